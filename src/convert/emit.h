// The HTML of the line rules and the place of each write: the one place that spells them.
#pragma once

#include <cstddef>

#include "convert/convert_line.h"
#include "textfile/line_buffer.h"
#include "textfile/writer.h"

// Every way through the line rules writes through these; a new form of anchor or link is a
// change here and in the tests' model of the rules.
namespace sprungel::emit {

// The empty line's breaks, made once into a run of equal lines.
inline constexpr LineRun kEmptyLineRun = MakeLineRun("<br><br>");

// The fixed pieces of an anchor and of a link.
inline constexpr ShortText kAnchorOpen = MakeShortText("<a name=\"");
inline constexpr ShortText kAnchorMiddle = MakeShortText("\"><big>");
inline constexpr ShortText kAnchorClose = MakeShortText("</big></a><br>");
inline constexpr ShortText kLinkOpen = MakeShortText("<a href=\"#");
inline constexpr ShortText kLinkMiddle = MakeShortText("\"><b>");
inline constexpr ShortText kLinkClose = MakeShortText("</b></a>");

// `count` empty lines, each a statement of its own.
inline LineResult EmptyLines(Writer& target, std::size_t count) {
  return {WriteLines(target, kEmptyLineRun, count), kLocationEmptyLine};
}

inline LineResult EmptyLine(Writer& target) {
  return {WriteLine(target, kEmptyLineRun.text), kLocationEmptyLine};
}

// A section marker's named anchor, its label shown in large type.
inline LineResult Anchor(Writer& target, LinePiece label) {
  return {WriteLine(target, kAnchorOpen, label, kAnchorMiddle, label, kAnchorClose),
          kLocationSectionMarker};
}

// A reference: the text before it and the link to its label, shown in bold.
inline LineResult Link(Writer& target, LinePiece before, LinePiece label) {
  return {WriteText(target, before, kLinkOpen, label, kLinkMiddle, label, kLinkClose),
          kLocationReferencePiece};
}

// A line without references, as it stands.
inline LineResult PlainLine(Writer& target, LinePiece line) {
  return {WriteLine(target, line), kLocationPlainLine};
}

// What follows a line's last reference, from the terminator that ended its label on.
inline LineResult LastRemainder(Writer& target, LinePiece rest) {
  return {WriteLine(target, rest), kLocationLastRemainder};
}

}  // namespace sprungel::emit
