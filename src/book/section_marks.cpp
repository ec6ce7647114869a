// Finding the author's marks in a line: "<!--", "sprungel", a colon or blank, a word, "-->".
#include "book/section_marks.h"

#include <algorithm>
#include <array>

namespace sprungel {
namespace {

// Goes from one "<!--" to the next and reports, one per call, those whose text starts with the
// tools' name. `from` is the only state between calls, so a caller keeps it and calls again until
// the result is false. The word behind the name is trimmed and looked up in a small table; a word
// not found there is still reported, as unknown.
bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

char LowerAscii(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// `lower` must already be lower case, since only `text` is folded.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char byte, char lower_byte) { return LowerAscii(byte) == lower_byte; });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

struct MarkWord {
  std::string_view word;
  SectionMark kind;
};
constexpr std::array<MarkWord, 3> kMarkWords = {{
    {"sieg", SectionMark::kVictory},
    {"tod", SectionMark::kDeath},
    {"versteckt", SectionMark::kHidden},
}};

}  // namespace

bool NextSectionMark(std::string_view line, std::size_t& from, FoundMark& found) {
  constexpr std::string_view kOpen = "<!--";
  constexpr std::string_view kClose = "-->";
  constexpr std::string_view kName = "sprungel";
  while (from < line.size()) {
    const std::size_t open = line.find(kOpen, from);
    if (open == std::string_view::npos) {
      from = line.size();
      return false;
    }
    // Only the opening is skipped, so the search goes on inside an ordinary comment: "<!-- a <!--
    // sprungel: tod -->" still yields its second opening.
    from = open + kOpen.size();
    std::size_t at = from;
    while (at < line.size() && IsBlank(line[at])) {
      ++at;
    }
    // A name that ends the line is no mark; testing that first keeps line[after_name] in range.
    const std::size_t after_name = at + kName.size();
    if (after_name >= line.size() || !EqualsIgnoringCase(line.substr(at, kName.size()), kName) ||
        (line[after_name] != ':' && !IsBlank(line[after_name]))) {
      continue;  // an ordinary comment
    }
    found.offset = open;
    const std::size_t close = line.find(kClose, after_name);
    if (close == std::string_view::npos) {
      found.kind = SectionMark::kUnknown;
      found.length = line.size() - open;
      from = line.size();
      return true;
    }
    found.length = close + kClose.size() - open;
    from = close + kClose.size();
    // " : tod " becomes ": tod", then "tod"; only one colon is dropped, so ":: tod" stays unknown.
    std::string_view word = Trimmed(line.substr(after_name, close - after_name));
    if (word.starts_with(':')) {
      word = Trimmed(word.substr(1));
    }
    found.kind = SectionMark::kUnknown;
    for (const MarkWord& known : kMarkWords) {
      if (EqualsIgnoringCase(word, known.word)) {
        found.kind = known.kind;
      }
    }
    return true;
  }
  return false;
}

}  // namespace sprungel
