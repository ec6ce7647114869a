// The renumbered book, written line by line beside the source's own bytes.
#include "renumber/rewrite.h"

#include <string_view>

#include "book/lines.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

std::string_view LineEndText(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kCr:
      return "\r";
    case LineEnd::kLf:
      return "\n";
    case LineEnd::kNone:
      break;
  }
  return "";  // not a null view: the writer copies every piece
}

// The label as it is to stand in the new book: a section's number, or the label itself.
std::string_view NewLabel(const Book& book, const std::vector<std::string>& number_texts,
                          std::string_view label) {
  const std::uint32_t index = FindLabel(book.labels, label);
  const std::uint32_t section = index == kNoLabel ? kNoSection : book.labels.labels[index].section;
  return section == kNoSection ? label : std::string_view(number_texts[section]);
}

int RewriteLine(Writer& target, const Book& book, const std::vector<std::string>& number_texts,
                LinePiece line, LineEnd end) {
  if (IsSectionMarker(line.text)) {
    return WriteText(target, "*", NewLabel(book, number_texts, SectionLabel(line).text),
                     LineEndText(end));
  }
  Reference reference;
  LinePiece rest = line;
  while (NextReference(rest, reference)) {
    if (const int error = WriteText(target, reference.before, "#",
                                    NewLabel(book, number_texts, reference.label.text));
        error != 0) {
      return error;
    }
    rest = reference.rest;
  }
  return WriteText(target, rest, LineEndText(end));
}

}  // namespace

RewriteResult RewriteSource(Reader& source, Writer& target, const Book& book,
                            const std::vector<std::string>& number_texts) {
  RewriteResult result;
  const int read_error = ForEachLine(source, [&](LinePiece line, LineEnd end, std::uint64_t) {
    if (result.error_number == 0) {
      if (const int error = RewriteLine(target, book, number_texts, line, end); error != 0) {
        result = {error, true};
      }
    }
  });
  if (result.error_number != 0) {
    return result;
  }
  if (read_error != 0) {
    return {read_error, false};
  }
  std::string rest;
  if (const int error = ReadRest(source, rest); error != 0) {
    return {error, false};
  }
  if (const int error = WriteText(target, std::string_view(rest)); error != 0) {
    return {error, true};
  }
  return result;
}

}  // namespace sprungel
