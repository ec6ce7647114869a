// The renumbered book, written line by line beside the source's own bytes.
#include "renumber/rewrite.h"

#include <string_view>

#include "syntax/line_scan.h"

namespace sprungel {
namespace {

std::string_view LineEndText(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kCr:
      return "\r";
    case LineEnd::kNone:
      break;
  }
  return "";  // not a null view: the writer copies every piece
}

// The label as it is to stand in the new book: a section's number, or the label itself.
std::string_view NewLabel(const Book& book, const std::vector<std::string>& number_texts,
                          std::string_view label) {
  const std::uint32_t section = FindSection(book, label);
  return section == kNoSection ? label : std::string_view(number_texts[section]);
}

// What the second reading has met so far, to compare with the book.
struct Seen {
  std::size_t sections = 0;
  std::uint64_t references = 0;
  bool different = false;
};

int RewriteLine(Writer& target, const Book& book, const std::vector<std::string>& number_texts,
                LinePiece line, LineEnd end, Seen& seen) {
  if (IsSectionMarker(line.text)) {
    const std::string_view label = SectionLabel(line).text;
    seen.different = seen.different || seen.sections >= book.labels.size() ||
                     book.labels[seen.sections] != label;
    ++seen.sections;
    return WriteText(target, "*", NewLabel(book, number_texts, label), LineEndText(end));
  }
  Reference reference;
  LinePiece rest = line;
  while (NextReference(rest, reference)) {
    ++seen.references;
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
  LineBuffer line;
  Seen seen;
  MarkReferenceOpeners(source);
  try {
    NextLine next;
    while ((next = ReadNextLine(source, line)).has_line) {
      if (const int error =
              RewriteLine(target, book, number_texts, {next.text, next.marks}, next.end, seen);
          error != 0) {
        result = {error, true};
        break;
      }
    }
    if (result.error_number == 0 && next.error_number != 0) {
      result = {next.error_number, false};
    }
    std::string rest;
    if (result.error_number == 0) {
      if (const int error = ReadRest(source, rest); error != 0) {
        result = {error, false};
      } else if (const int write_error = WriteText(target, std::string_view(rest));
                 write_error != 0) {
        result = {write_error, true};
      }
    }
  } catch (...) {
    ReleaseLine(line);
    throw;
  }
  ReleaseLine(line);
  result.source_changed =
      result.error_number == 0 && (seen.different || seen.sections != book.labels.size() ||
                                   seen.references != book.adventure.references);
  return result;
}

}  // namespace sprungel
