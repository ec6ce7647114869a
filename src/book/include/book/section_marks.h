// The author's marks for the tools, in HTML comments that the converter passes through
// unchanged: "<!-- sprungel: sieg -->" makes its section a victory, "tod" a death, and
// "versteckt" says that no jump is meant to reach it.
#pragma once

#include <cstddef>
#include <string_view>

namespace sprungel {

enum class SectionMark : unsigned char {
  kVictory,  // sieg
  kDeath,    // tod
  kHidden,   // versteckt
  kUnknown,  // a word the tools do not know, or a mark that does not close on its line
};

struct FoundMark {
  SectionMark kind = SectionMark::kUnknown;
  std::size_t offset = 0;  // of its "<!--"
  std::size_t length = 0;  // up to and with its "-->", or to the end of the line
};

// Looks for the next mark from `from` on and moves `from` past it; false when the line holds
// none. A comment whose text begins with "sprungel" and a colon or blank is a mark; the case of
// its letters and the blanks around its words do not matter, so that an author's way of typing
// it never loses it silently.
bool NextSectionMark(std::string_view line, std::size_t& from, FoundMark& found);

}  // namespace sprungel
