// The line rules, in one pass over the line: no piece of it is copied before it is written.
#include "convert/convert_line.h"

#include "syntax/line_scan.h"

namespace sprungel {
namespace {

constexpr std::string_view kLineBreaks = "<br><br>";
constexpr LineRun kEmptyLines = MakeLineRun(kLineBreaks);

}  // namespace

LineResult ConvertLine(LinePiece line, Writer& target) {
  if (line.text.empty()) {
    return {WriteLine(target, kLineBreaks), kLocationEmptyLine};
  }
  if (IsSectionMarker(line.text)) {
    const LinePiece label = SectionLabel(line);
    return {WriteLine(target, "<a name=\"", label, "\"><big>", label, "</big></a><br>"),
            kLocationSectionMarker};
  }
  Reference reference;
  if (!NextReference(line, reference)) {
    return {WriteLine(target, line), kLocationPlainLine};
  }
  // Each reference is written with the text before it; the terminator that ended its label
  // begins the rest and is written later as ordinary text.
  do {
    const LinePiece label = reference.label;
    if (const int error =
            WriteText(target, reference.before, "<a href=\"#", label, "\"><b>", label, "</b></a>");
        error != 0) {
      return {error, kLocationReferencePiece};
    }
  } while (NextReference(reference.rest, reference));
  return {WriteLine(target, reference.rest), kLocationLastRemainder};
}

SourceResult ConvertSource(Reader& source, Writer& target) {
  // One line buffer for the whole run: it grows to the longest line and no further.
  LineBuffer storage;
  SourceResult result;
  MarkReferenceOpeners(source);
  for (;;) {
    const NextLine next = ReadNextLine(source, storage);
    if (next.error_number != 0) {
      result.error_number = next.error_number;
      result.step =
          next.failed_in_end_test ? SourceResult::Step::kEndTest : SourceResult::Step::kReadLine;
      break;
    }
    if (!next.has_line) {
      break;
    }
    LineResult written = ConvertLine({next.text, next.marks}, target);
    // A run of empty lines that the read bytes hold goes through in one step.
    if (written.error_number == 0) {
      written = ConvertEmptyLines(SkipEmptyLines(source), target);
    }
    if (written.error_number != 0) {
      result.error_number = written.error_number;
      result.location = written.location;
      break;
    }
  }
  ReleaseLine(storage);
  return result;
}

LineResult ConvertEmptyLines(std::size_t count, Writer& target) {
  return {count == 0 ? 0 : WriteLines(target, kEmptyLines, count), kLocationEmptyLine};
}

}  // namespace sprungel
