// The author's own HTML in a line, as a browser will read it: a "<" that opens no element the
// browser knows, and comments that run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sprungel {

// A "<" that opens no element a browser knows: the browser hides the text as an unknown tag
// (<Name>, <<Cardonal>>) or reads a stray "<" (<3). A run of "<" is one finding at its first.
struct StrayAngleBracket {
  std::size_t offset = 0;
  std::size_t length = 0;        // what to show: up to the closing ">" where it is near
  bool unknown_element = false;  // a tag of a name no browser knows, not just a "<"
};

// An HTML comment ("<!-- ... -->"), carried from line to line: whether one is open, where in
// the current line the last one opened, and how many have closed, so that a caller can tell a
// comment that never ends.
struct HtmlComment {
  bool open = false;
  std::size_t opened_at = 0;
  std::uint64_t closes = 0;
};

// Looks for the next stray "<" from `from` on and moves `from` past it; false when the line
// holds none.
bool NextStrayAngleBracket(std::string_view line, std::size_t& from, HtmlComment& comment,
                           StrayAngleBracket& found);

// Whether `name` (any case) is the name of an HTML element that browsers show or act on.
bool IsKnownElement(std::string_view name);

// How far a tag's closing ">" may stand from its "<" and still be shown with it.
inline constexpr std::size_t kNearTagEnd = 40;

}  // namespace sprungel
