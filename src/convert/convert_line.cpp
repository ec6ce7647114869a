// The line rules, in one pass over the line, and the line loop that feeds them.
#include "convert/convert_line.h"

#include "emit.h"
#include "syntax/line_scan.h"

namespace sprungel {

LineResult ConvertLine(LinePiece line, Writer& target) {
  if (line.text.empty()) {
    return emit::EmptyLine(target);
  }
  if (IsSectionMarker(line.text)) {
    return emit::Anchor(target, SectionLabel(line));
  }
  Reference reference;
  if (!NextReference(line, reference)) {
    return emit::PlainLine(target, line);
  }
  // Each reference is written with the text before it; the terminator that ended its label
  // begins the rest and is written later as ordinary text.
  do {
    if (const LineResult written = emit::Link(target, reference.before, reference.label);
        written.error_number != 0) {
      return written;
    }
  } while (NextReference(reference.rest, reference));
  return emit::LastRemainder(target, reference.rest);
}

// The loop is built as one function, with the reads and the writes it calls (what that saves:
// bench/README.md, issue 33).
[[gnu::flatten]] SourceResult ConvertSource(Reader& source, Writer& target) {
  MarkReferenceOpeners(source);
  LineBuffer storage;
  SourceResult result;
  for (;;) {
    const NextLine next = ReadNextLine(source, storage);
    if (!next.has_line) {
      result.error_number = next.error_number;
      result.step =
          next.failed_in_end_test ? SourceResult::Step::kEndTest : SourceResult::Step::kReadLine;
      break;
    }
    LineResult written = ConvertLine({next.text, next.marks}, target);
    // Empty lines often come in runs (a text set with a blank line after each paragraph):
    // those the reader holds already go out together, each its own statement still.
    if (written.error_number == 0) {
      if (const std::size_t empty_lines = SkipEmptyLines(source); empty_lines > 0) {
        written = emit::EmptyLines(target, empty_lines);
      }
    }
    if (written.error_number != 0) {
      result = {written.error_number, SourceResult::Step::kWrite, written.location};
      break;
    }
  }
  ReleaseLine(storage);
  return result;
}

}  // namespace sprungel
