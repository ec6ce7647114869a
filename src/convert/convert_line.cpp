// The line rules, in one pass over the line: no piece of it is copied before it is written.
#include "convert/convert_line.h"

#include "syntax/line_scan.h"

namespace sprungel {

LineResult ConvertLine(std::string_view line, Writer& target) {
  if (line.empty()) {
    return {WriteLine(target, "<br><br>"), kLocationEmptyLine};
  }
  if (IsSectionMarker(line)) {
    const std::string_view label = SectionLabel(line);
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
    if (const int error = WriteText(target, reference.before, "<a href=\"#", reference.label,
                                    "\"><b>", reference.label, "</b></a>");
        error != 0) {
      return {error, kLocationReferencePiece};
    }
  } while (NextReference(reference.rest, reference));
  return {WriteLine(target, reference.rest), kLocationLastRemainder};
}

}  // namespace sprungel
