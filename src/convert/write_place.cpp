// The statements of whole lines, counted out to the one that holds a target byte.
#include "write_place.h"

#include "convert/convert_line.h"
#include "in_place.h"
#include "syntax/line_scan.h"

namespace sprungel {

// Replays the target text's statements in the order they are written, without writing anything:
// the lambda takes each statement's size off `offset` until the remainder falls inside one. An
// empty line and a section marker are one statement each; other lines give one per reference and
// one for what is left.
std::uint32_t WritePlaceOf(std::string_view lines, std::uint64_t offset) {
  std::uint32_t place = kLocationPlainLine;
  // True once the statement of `size` bytes holds the offset.
  const auto holds = [&offset, &place](std::uint64_t size, std::uint32_t statement_place) {
    // Set before the test, so that an offset behind the last statement still returns that
    // statement's place.
    place = statement_place;
    if (offset < size) {
      return true;
    }
    offset -= size;
    return false;
  };
  std::size_t start = 0;
  while (start < lines.size() && lines[start] != static_cast<char>(kEndMark)) {
    std::size_t stop = start;
    while (stop < lines.size() && lines[stop] != '\r' &&
           lines[stop] != static_cast<char>(kEndMark)) {
      ++stop;
    }
    const std::string_view text = lines.substr(start, stop - start);
    if (text.empty()) {
      if (holds(in_place::kEmptyLine.size, kLocationEmptyLine)) {
        return place;
      }
    } else if (IsSectionMarker(text)) {
      // The label goes out twice, without its asterisk: "*12" counts 2 * (3 - 1) = 4 bytes plus
      // the fixed anchor text.
      if (holds(2 * (text.size() - 1) + in_place::kAnchorBytes, kLocationSectionMarker)) {
        return place;
      }
    } else {
      Reference reference;
      LinePiece rest{text, {}};
      std::uint32_t last_place = kLocationPlainLine;
      while (NextReference(rest, reference)) {
        if (holds(reference.before.text.size() + 2 * reference.label.text.size() +
                      in_place::kLinkBytes,
                  kLocationReferencePiece)) {
          return place;
        }
        rest = reference.rest;
        last_place = kLocationLastRemainder;
      }
      // Counted even when no text is left, since the line end belongs to this statement.
      if (holds(rest.text.size() + kLineEnd.size(), last_place)) {
        return place;
      }
    }
    if (stop == lines.size() || lines[stop] == static_cast<char>(kEndMark)) {
      break;
    }
    start = stop + 1;
    if (start < lines.size() && lines[start] == '\n') {
      ++start;
    }
  }
  return place;
}

}  // namespace sprungel
