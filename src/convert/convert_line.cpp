// The line rules, in one pass over the line: no piece of it is copied before it is written.
#include "convert/convert_line.h"

#include <array>

#include "driver/failure.h"

namespace sprungel {
namespace {

constexpr std::array<bool, 256> MakeReferenceTerminators() {
  std::array<bool, 256> table{};
  for (const unsigned char byte : {'\r', ' ', '!', ')', ',', '.', ':', ';', '?'}) {
    table[byte] = true;
  }
  return table;
}

constexpr std::array<bool, 256> kReferenceTerminators = MakeReferenceTerminators();

// Position of the byte that ends the label starting at `from`, or the line's length.
std::size_t LabelEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && !kReferenceTerminators[static_cast<unsigned char>(text[from])]) {
    ++from;
  }
  return from;
}

}  // namespace

bool IsReferenceTerminator(unsigned char byte) {
  return kReferenceTerminators[byte];
}

void ConvertLine(std::string_view line, TextFile& target) {
  if (line.empty()) {
    CheckIo(WriteLine(target, {"<br><br>"}), Location::kEmptyLine);
    return;
  }
  if (line.front() == '*') {
    // A section marker is never searched for references: a # in it is part of the label.
    const std::string_view label = line.substr(1);
    CheckIo(WriteLine(target, {"<a name=\"", label, "\"><big>", label, "</big></a><br>"}),
            Location::kSectionMarker);
    return;
  }
  std::size_t number_sign = line.find('#');
  if (number_sign == std::string_view::npos) {
    CheckIo(WriteLine(target, {line}), Location::kPlainLine);
    return;
  }
  // Each reference is written with the text before it; the terminator that ended its label
  // begins the remainder and is written as ordinary text.
  std::string_view remainder = line;
  do {
    const std::size_t label_end = LabelEnd(remainder, number_sign + 1);
    const std::string_view before = remainder.substr(0, number_sign);
    const std::string_view label = remainder.substr(number_sign + 1, label_end - number_sign - 1);
    CheckIo(WriteText(target, {before, "<a href=\"#", label, "\"><b>", label, "</b></a>"}),
            Location::kReferencePiece);
    remainder = remainder.substr(label_end);
    number_sign = remainder.find('#');
  } while (number_sign != std::string_view::npos);
  CheckIo(WriteLine(target, {remainder}), Location::kLastRemainder);
}

}  // namespace sprungel
