// The author's own HTML in a line, as a browser will read it: a "<" that opens no element the
// browser knows, and comments that run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// A run of a line's bytes that a comment hides from the reader: [begin, end), its "<!--" and
// "-->" included.
struct CommentSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool carried = false;  // opened in an earlier line: begin is the line's start
};

// The spans of a line that comments hide and its stray "<" outside them, in order, from one
// walk, so that the two never disagree; `comment` says whether one is open as the line begins
// and is left as the line leaves it.
void FindCommentsAndStrays(std::string_view line, HtmlComment& comment,
                           std::vector<CommentSpan>& spans, std::vector<StrayAngleBracket>& strays);

// Whether a comment hides the byte at `offset`: it stands in one of `spans`, and is not the
// "<" that opens that comment. For offsets that only grow, `next` (0 at first) keeps the place,
// so that a line costs one walk over its spans.
bool HiddenByComment(std::span<const CommentSpan> spans, std::size_t& next, std::size_t offset);

// A tag in a line: "<name" or "</name" with a name a browser reads as one.
struct Tag {
  std::size_t offset = 0;  // of its "<"
  std::string_view name;   // as written
  bool closing = false;
};

// Looks for the next tag from `from` on and moves `from` past its name; false when the line
// holds none. Comments are the caller's to skip.
bool NextTag(std::string_view line, std::size_t& from, Tag& tag);

// A target a browser's jump to "#value" can reach: the value of an id attribute, or of an a
// element's name attribute.
struct NamedTarget {
  std::size_t offset = 0;  // of the tag's "<"
  std::string_view value;  // as written, between its quotes
  bool is_id = false;
};

// Looks for the next named target in a tag from `from` on and moves `from` past it; false when
// the line holds none. A tag that goes on in the next line is read up to the line's end.
// Comments are the caller's to skip.
bool NextNamedTarget(std::string_view line, std::size_t& from, NamedTarget& found);

// What a tag does to the elements that run on: an inline element the browser carries on until
// its end tag (b, i, font, span ...), a block that only its end tag closes (div, blockquote ...),
// a table cell that closes what it holds, or none of these.
enum class TagRole : unsigned char { kOther, kInline, kBlock, kCell, kRow };

// The role of a tag's name (any case), and the name in lower case for an inline element or a
// block.
TagRole RoleOf(std::string_view name, std::string_view& lower);

// Whether `name` (any case) is the name of an HTML element that browsers show or act on.
bool IsKnownElement(std::string_view name);

// How far a tag's closing ">" may stand from its "<" and still be shown with it.
inline constexpr std::size_t kNearTagEnd = 40;

}  // namespace sprungel
