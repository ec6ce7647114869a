// The line rules, in one pass over the line: no piece of it is copied before it is written.
#include "convert/convert_line.h"

#include "in_place.h"
#include "syntax/line_scan.h"

namespace sprungel {

[[gnu::flatten]] LineResult ConvertLine(LinePiece line, Writer& target) {
#if !defined(SPRUNGEL_PLAIN)
  // A target that only fills blocks gets the statements put together in place; the plain
  // build writes each through the writer, as a terminal always gets it.
  if (WriteRoom room; OpenRoom(target, room)) {
    LineResult result;
    in_place::PutConvertedLine(line, target, room, result);
    CloseRoom(target, room);
    return result;
  }
#endif
  if (line.text.empty()) {
    return {WriteLine(target, in_place::kEmptyLineRun.text), kLocationEmptyLine};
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

LineResult ConvertEmptyLines(std::size_t count, Writer& target) {
  return {count == 0 ? 0 : WriteLines(target, in_place::kEmptyLineRun, count), kLocationEmptyLine};
}

}  // namespace sprungel
