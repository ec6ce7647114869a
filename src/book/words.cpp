// Words of a line and the phrases before jumps.
#include "book/words.h"

#include <array>

#include "characters/characters.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

constexpr std::size_t kPhraseWords = 3;
constexpr std::uint32_t kTimesBeforeJumps = 2;
constexpr std::size_t kShortestOneWordPhrase = 4;
// A tag between a phrase and its jump ("bei <b>#2</b>") is looked for this far back, so that a
// line of ">" costs no more than a line of letters.
constexpr std::size_t kLongestTagInAGap = 64;

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

bool IsUpperAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z';
}

bool IsAsciiLetter(unsigned char byte) {
  return IsUpperAscii(byte) || (byte >= 'a' && byte <= 'z');
}

unsigned char ByteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// The characters beyond ASCII that part words: no-break, thin and narrow no-break spaces, « »
// ‹ ›, – —, ‘ ’ ‚ “ ” „ and …
bool IsSeparatorCharacter(std::uint32_t character) {
  switch (character) {
    case 0x00A0:
    case 0x2009:
    case 0x202F:
    case 0x00AB:
    case 0x00BB:
    case 0x2039:
    case 0x203A:
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2026:
      return true;
    default:
      return false;
  }
}

bool IsSpaceCharacter(std::uint32_t character) {
  return character == 0x00A0 || character == 0x2009 || character == 0x202F;
}

struct Separator {
  std::size_t length = 0;  // 0: none
  std::uint32_t character = 0;
};

// A UTF-8 sequence, or a Windows-1252 byte after an ASCII byte or at the start: within UTF-8
// text a byte beyond ASCII never follows an ASCII byte unless it begins a sequence.
Separator FindSeparator(std::string_view text, std::size_t at) {
  const unsigned char byte = ByteAt(text, at);
  if (byte < 0x80) {
    return {};
  }
  std::uint32_t character = 0;
  if (const std::size_t length = DecodeUtf8(text, at, character); length > 0) {
    return IsSeparatorCharacter(character) ? Separator{length, character} : Separator{};
  }
  character = Windows1252Character(byte);
  const bool after_ascii = at == 0 || ByteAt(text, at - 1) < 0x80;
  return after_ascii && IsSeparatorCharacter(character) ? Separator{1, character} : Separator{};
}

// The separator that ends right before `end`, if any.
Separator SeparatorBefore(std::string_view text, std::size_t end) {
  for (std::size_t length = 3; length > 0; --length) {
    if (end >= length) {
      if (const Separator found = FindSeparator(text, end - length); found.length == length) {
        return found;
      }
    }
  }
  return {};
}

// A no-break space as a character or as "&nbsp;", ending right before `end`: its length.
std::size_t NoBreakSpaceBefore(std::string_view text, std::size_t end) {
  if (text.substr(0, end).ends_with("&nbsp;")) {
    return 6;
  }
  const Separator found = SeparatorBefore(text, end);
  return IsSpaceCharacter(found.character) ? found.length : 0;
}

// A tag such as "<b>" or "</i>" ending right before `end`: its length, 0 where none does.
std::size_t TagBefore(std::string_view text, std::size_t end) {
  if (end == 0 || text[end - 1] != '>') {
    return 0;
  }
  const std::size_t lowest = end > kLongestTagInAGap ? end - kLongestTagInAGap : 0;
  for (std::size_t at = end - 1; at > lowest; --at) {
    if (text[at - 1] == '<') {
      const unsigned char next = ByteAt(text, at);
      return IsAsciiLetter(next) || next == '/' ? end - (at - 1) : 0;
    }
    if (text[at - 1] == '>') {
      return 0;
    }
  }
  return 0;
}

// Where the blanks, no-break spaces and tags that end right before `end` begin.
std::size_t StartOfGap(std::string_view text, std::size_t end) {
  for (;;) {
    if (end > 0 && IsBlank(text[end - 1])) {
      --end;
    } else if (const std::size_t space = NoBreakSpaceBefore(text, end); space > 0) {
      end -= space;
    } else if (const std::size_t tag = TagBefore(text, end); tag > 0) {
      end -= tag;
    } else {
      return end;
    }
  }
}

struct WordPlace {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Up to three words that end right before `end`, with only a gap between them; the nearest
// first. A word after anything but a gap ("(siehe") is the phrase's first, and a word longer
// than a phrase's words may be ends the phrase before it. Returns how many.
std::size_t WordsBefore(std::string_view line, std::size_t end,
                        std::array<WordPlace, kPhraseWords>& words) {
  std::size_t found = 0;
  std::size_t at = end;
  while (found < kPhraseWords) {
    std::size_t word_start = at;
    while (word_start > 0 && at - word_start <= JumpPhrases::kLongestWord &&
           IsWordByte(ByteAt(line, word_start - 1)) &&
           SeparatorBefore(line, word_start).length == 0) {
      --word_start;
    }
    // A word right after a "#" is a jump's label, no word of the text.
    if (word_start == at || at - word_start > JumpPhrases::kLongestWord ||
        (word_start > 0 && line[word_start - 1] == '#')) {
      break;
    }
    words[found++] = {word_start, at};
    const std::size_t gap = StartOfGap(line, word_start);
    if (gap == word_start) {
      break;
    }
    at = gap;
  }
  return found;
}

// The phrase of the `count` nearest words as it is counted: in ASCII lower case, one blank
// between them.
std::string PhraseKey(std::string_view line, const std::array<WordPlace, kPhraseWords>& words,
                      std::size_t count) {
  std::string key;
  for (std::size_t word = count; word > 0; --word) {
    if (!key.empty()) {
      key += ' ';
    }
    for (std::size_t at = words[word - 1].start; at < words[word - 1].end; ++at) {
      const unsigned char byte = ByteAt(line, at);
      key += static_cast<char>(IsUpperAscii(byte) ? byte - 'A' + 'a' : byte);
    }
  }
  return key;
}

bool IsTagStart(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) {
    return false;
  }
  const unsigned char next = ByteAt(text, at + 1);
  return IsAsciiLetter(next) || next == '/' || next == '!' || next == '?';
}

}  // namespace

std::size_t SeparatorAt(std::string_view text, std::size_t at) {
  return FindSeparator(text, at).length;
}

bool IsPlainWord(std::string_view label) {
  if (label.empty()) {
    return false;
  }
  // "Tor", "tor" and "ENDE" are words; "TurmZwei" is a name.
  const bool capitals = label.size() > 1 && IsUpperAscii(static_cast<unsigned char>(label[1]));
  for (std::size_t at = 0; at < label.size(); ++at) {
    const auto byte = static_cast<unsigned char>(label[at]);
    const bool letter = byte >= 0x80 || (byte >= 'a' && byte <= 'z') || IsUpperAscii(byte);
    if (!letter || (at > 0 && byte < 0x80 && IsUpperAscii(byte) != capitals)) {
      return false;
    }
  }
  return true;
}

bool IsNumber(std::string_view word) {
  if (word.empty()) {
    return false;
  }
  for (const char byte : word) {
    if (byte < '0' || byte > '9') {
      return false;
    }
  }
  return true;
}

bool NextWord(WordScan& scan, std::size_t& start, std::size_t& length) {
  const std::string_view text = scan.text;
  std::size_t at = scan.from;
  while (at < text.size()) {
    if (scan.in_comment || scan.in_tag) {
      const std::size_t close = text.find(scan.in_comment ? "-->" : ">", at);
      if (close == std::string_view::npos) {
        at = text.size();
        break;
      }
      at = close + (scan.in_comment ? 3 : 1);
      scan.in_comment = false;
      scan.in_tag = false;
      continue;
    }
    const auto byte = ByteAt(text, at);
    if (byte == '#') {
      // The converter's label: up to the first byte that ends one.
      ++at;
      while (at < text.size() && !IsReferenceTerminator(ByteAt(text, at))) {
        ++at;
      }
      continue;
    }
    if (byte == '<' && text.substr(at, 4) == "<!--") {
      scan.in_comment = true;
      at += 4;
      continue;
    }
    // A "<" that opens no tag ("a < b", "<3") is text, as browsers show it.
    if (byte == '<' && IsTagStart(text, at)) {
      scan.in_tag = true;
      ++at;
      continue;
    }
    if (const std::size_t separator = SeparatorAt(text, at); separator > 0) {
      at += separator;
      continue;
    }
    if (!IsWordByte(byte)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && IsWordByte(ByteAt(text, end)) && SeparatorAt(text, end) == 0) {
      ++end;
    }
    // "&amp;" is a character; "R&D" holds words.
    const bool entity = at > 0 && text[at - 1] == '&' && end < text.size() && text[end] == ';';
    if (entity) {
      at = end;
      continue;
    }
    start = at;
    length = end - at;
    scan.from = end;
    return true;
  }
  scan.from = text.size();
  return false;
}

void LearnPhrases(JumpPhrases& phrases, std::string_view line, std::size_t number_sign,
                  std::size_t previous_jump_end) {
  const std::size_t end = StartOfGap(line, number_sign);
  if (end == number_sign) {
    return;  // "zu#12": nothing between the word and the "#", no phrase
  }
  std::array<WordPlace, kPhraseWords> words{};
  const std::size_t found = WordsBefore(line, end, words);
  if (found == 0) {
    return;
  }
  if (found == 1 && previous_jump_end != std::string_view::npos &&
      previous_jump_end <= words[0].start) {
    // One word alone between two jumps lists choices ("#2 oder #3", "#2, und #3"); after the
    // end of a sentence it may begin one ("#2. Lies #3").
    bool list = true;
    for (std::size_t at = previous_jump_end; at < words[0].start && list; ++at) {
      const unsigned char byte = ByteAt(line, at);
      list = !IsWordByte(byte) && byte != '.' && byte != '!' && byte != '?' && byte != ':' &&
             byte != ';';
    }
    if (list) {
      return;
    }
  }
  for (std::size_t count = 1; count <= found; ++count) {
    std::string key = PhraseKey(line, words, count);
    if (const auto known = phrases.counts.find(key); known != phrases.counts.end()) {
      ++known->second;
    } else if (phrases.counts.size() < JumpPhrases::kMostPhrases) {
      phrases.counts.emplace(std::move(key), 1);
    }
  }
}

std::string_view PhraseBefore(const JumpPhrases& phrases, std::string_view line,
                              std::size_t start) {
  if (phrases.counts.empty()) {
    return {};
  }
  const std::size_t end = StartOfGap(line, start);
  if (end == start) {
    return {};
  }
  std::array<WordPlace, kPhraseWords> words{};
  const std::size_t found = WordsBefore(line, end, words);
  for (std::size_t count = found; count > 0; --count) {
    const std::size_t from = words[count - 1].start;
    if (count == 1 && end - from < kShortestOneWordPhrase) {
      continue;
    }
    const auto known = phrases.counts.find(PhraseKey(line, words, count));
    if (known != phrases.counts.end() && known->second >= kTimesBeforeJumps) {
      return line.substr(from, end - from);
    }
  }
  return {};
}

}  // namespace sprungel
