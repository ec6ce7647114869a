// The book's frame: end tags at the very end of its last section that close what the text before
// the first section opened, which stay at the end of the book when that section moves.
#pragma once

#include <cstdint>
#include <string_view>

#include "book/book.h"
#include "renumber/rewrite.h"

namespace sprungel {

// An end tag of the last section that could not stay where it belongs once the section moves.
struct StrayingEndTag {
  Place place;                         // of its "<", as an editor counts
  std::string_view tag;                // from "<" to ">", as it stands
  std::string_view element;            // the name in the start tag it closes, as it stands there
  std::uint64_t opened_line = 0;       // of that start tag
  std::uint32_t opened_in = kPreface;  // the section that start tag stands in
  // For an end tag of the frame: the line behind it where the last section goes on; 0 where its
  // own line holds more of the section.
  std::uint64_t section_goes_on = 0;
};

struct BookFrame {
  // Where the lines that stay at the end of the text begin, as an offset in the source.
  std::uint64_t closing = kNoClosing;
  // The frame cannot be told apart from the last section: `straying` says where.
  bool unclear = false;
  StrayingEndTag straying;
};

// Follows the book's elements from its first line, by the rule browsers read end tags with: one
// closes the innermost open element of its name and all opened inside it. The closing lines
// are the last section's last lines from the first one that holds an end tag on, each holding
// only end tags, comments and blanks, every end tag closing an element that the text before
// the first section opened, or one that is not open (the page around the book opened it). The
// frame is unclear where the last section closes an element of that text anywhere else, or
// where its last lines of end tags close an element that another section opened: either end
// tag would move with the section. An element whose end a browser implies (a paragraph, a
// table cell) makes nothing unclear. The source must be the one the book was read from.
// Returns 0 or the error number of the failed read. May throw std::bad_alloc.
int FindBookFrame(std::string_view source, const Book& book, BookFrame& frame);

}  // namespace sprungel
