// The line rules, in one pass over the line: no piece of it is copied before it is written.
#include "convert/convert_line.h"

#include "convert/line_scan.h"
#include "driver/failure.h"

namespace sprungel {

void ConvertLine(std::string_view line, TextFile& target) {
  if (line.empty()) {
    CheckIo(WriteLine(target, "<br><br>"), Location::kEmptyLine);
    return;
  }
  if (IsSectionMarker(line)) {
    const std::string_view label = SectionLabel(line);
    CheckIo(WriteLine(target, "<a name=\"", label, "\"><big>", label, "</big></a><br>"),
            Location::kSectionMarker);
    return;
  }
  Reference reference;
  if (!NextReference(line, reference)) {
    CheckIo(WriteLine(target, line), Location::kPlainLine);
    return;
  }
  // Each reference is written with the text before it; the terminator that ended its label
  // begins the rest and is written later as ordinary text.
  do {
    CheckIo(WriteText(target, reference.before, "<a href=\"#", reference.label, "\"><b>",
                      reference.label, "</b></a>"),
            Location::kReferencePiece);
  } while (NextReference(reference.rest, reference));
  CheckIo(WriteLine(target, reference.rest), Location::kLastRemainder);
}

}  // namespace sprungel
