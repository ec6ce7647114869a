// The words of a line's text, outside jumps, tags and comments, and the phrases an author puts
// before a jump ("weiter bei #12"): where a label or a number stands without its "#".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sprungel {

// Letters, digits, "_" and "-", and every byte of a character beyond ASCII; but see
// SeparatorAt.
inline bool IsWordByte(unsigned char byte) {
  return byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
}

// The length of a character beyond ASCII at `at` that parts words as a blank or a mark does
// (typographic quotes, dashes, the ellipsis, no-break spaces), 0 where there is none. In UTF-8
// it is a whole sequence; in Windows-1252 one byte, taken so only after an ASCII byte or at the
// start, where UTF-8 has no byte of that range.
std::size_t SeparatorAt(std::string_view text, std::size_t at);

// A label that reads like an ordinary word: letters only, none upper case after the first, or
// all of them.
// Text uses such words as words ("am Tor"), which a label such as "Dickicht_unter_den_Eichen"
// or "Turm2" never is.
bool IsPlainWord(std::string_view label);

bool IsNumber(std::string_view word);

// Reading the words of one line in turn. A jump's label ("#" and what the converter takes for
// its label), a tag, a comment and an entity ("&amp;") hold no words; a comment may run on from
// an earlier line.
struct WordScan {
  std::string_view text;
  std::size_t from = 0;
  bool in_comment = false;  // carried from line to line by the caller
  bool in_tag = false;      // a tag whose ">" is on a later line; carried as well
};

// The next word: its start and length; false at the end of the line.
bool NextWord(WordScan& scan, std::size_t& start, std::size_t& length);

// The phrases before the book's jumps: the one, two and three words right before a "#",
// separated by blanks, no-break spaces or tags alone, in ASCII lower case, counted. A phrase
// counts as the book's own where it stands before two jumps or more; one word alone must be
// four bytes or longer (to, zu and bei stand before numbers of every kind). One word alone
// between two jumps ("#2 oder #3") lists choices and makes no phrase, and no word longer than
// kLongestWord is part of one: memory stays small whatever the text.
struct JumpPhrases {
  static constexpr std::size_t kMostPhrases = 4096;  // a book of random words learns no more
  static constexpr std::size_t kLongestWord = 32;
  std::unordered_map<std::string, std::uint32_t> counts;
};

// Learns the phrases before the "#" at `number_sign`; `previous_jump_end` is where the jump
// before it on the line ends, or npos. May throw std::bad_alloc.
void LearnPhrases(JumpPhrases& phrases, std::string_view line, std::size_t number_sign,
                  std::size_t previous_jump_end);

// The longest of the book's own phrases that ends right before the word at `start`, blanks,
// no-break spaces or tags between; empty where there is none. A view of `line` from the
// phrase's first word to the end of its last.
std::string_view PhraseBefore(const JumpPhrases& phrases, std::string_view line, std::size_t start);

}  // namespace sprungel
