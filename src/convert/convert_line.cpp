// The line rules, in one pass over the line: no piece of it is copied before it is written.
#include "convert/convert_line.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/failure.h"

namespace sprungel {
namespace {

constexpr std::array<char, 9> kReferenceTerminatorBytes = {'\r', ' ', '!', ')', ',',
                                                           '.',  ':', ';', '?'};

constexpr std::array<bool, 256> MakeReferenceTerminators() {
  std::array<bool, 256> table{};
  for (const char byte : kReferenceTerminatorBytes) {
    table[static_cast<unsigned char>(byte)] = true;
  }
  return table;
}

constexpr std::array<bool, 256> kReferenceTerminators = MakeReferenceTerminators();

// Position of the byte that ends the label starting at `from`, or the line's length. Long
// labels are searched sixteen bytes at a time where the processor allows.
std::size_t LabelEnd(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  while (text.size() - from >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    // Six of the nine terminators pair up on one bit: ' ' '!', ':' ';' and ',' '.'.
    const auto equals = [chunk](char byte) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte)); };
    const auto pair = [chunk](char bit, char byte) {
      return _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(bit)), _mm_set1_epi8(byte));
    };
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(equals('\r'), equals(')')),
                                                   _mm_or_si128(equals('?'), pair(1, '!'))),
                                      _mm_or_si128(pair(1, ';'), pair(2, '.')));
    if (const int found = _mm_movemask_epi8(hits); found != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
    from += 16;
  }
#endif
  while (from < text.size() && !kReferenceTerminators[static_cast<unsigned char>(text[from])]) {
    ++from;
  }
  return from;
}

// Position of the next number sign from the start of `text`, or npos. It usually stands right
// behind the terminator of the reference before, so a few bytes are looked at before the
// library's search is called.
std::size_t NextNumberSign(std::string_view text) {
  const std::size_t near = text.size() < 4 ? text.size() : 4;
  for (std::size_t index = 0; index < near; ++index) {
    if (text[index] == '#') {
      return index;
    }
  }
  const void* const found = std::memchr(text.data() + near, '#', text.size() - near);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

bool IsReferenceTerminator(unsigned char byte) {
  return kReferenceTerminators[byte];
}

void ConvertLine(std::string_view line, TextFile& target) {
  if (line.empty()) {
    CheckIo(WriteLine(target, "<br><br>"), Location::kEmptyLine);
    return;
  }
  if (line.front() == '*') {
    // A section marker is never searched for references: a # in it is part of the label.
    const std::string_view label = line.substr(1);
    CheckIo(WriteLine(target, "<a name=\"", label, "\"><big>", label, "</big></a><br>"),
            Location::kSectionMarker);
    return;
  }
  std::size_t number_sign = line.find('#');
  if (number_sign == std::string_view::npos) {
    CheckIo(WriteLine(target, line), Location::kPlainLine);
    return;
  }
  // Each reference is written with the text before it; the terminator that ended its label
  // begins the remainder and is written as ordinary text.
  std::string_view remainder = line;
  do {
    const std::size_t label_end = LabelEnd(remainder, number_sign + 1);
    const std::string_view before(remainder.data(), number_sign);
    const std::string_view label(remainder.data() + number_sign + 1, label_end - number_sign - 1);
    CheckIo(WriteText(target, before, "<a href=\"#", label, "\"><b>", label, "</b></a>"),
            Location::kReferencePiece);
    remainder.remove_prefix(label_end);
    number_sign = NextNumberSign(remainder);
  } while (number_sign != std::string_view::npos);
  CheckIo(WriteLine(target, remainder), Location::kLastRemainder);
}

}  // namespace sprungel
