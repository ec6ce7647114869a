// The words of a line's text, outside jumps, tags and comments, and the phrases an author puts
// before a jump ("weiter bei #12"): where a label or a number stands without its "#".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sprungel {

// Letters, digits, "_" and "-", and every byte of a character beyond ASCII.
inline bool IsWordByte(unsigned char byte) {
  return byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
}

// A label that reads like an ordinary word: letters only, none upper case after the first.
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
};

// The next word: its start and length; false at the end of the line.
bool NextWord(WordScan& scan, std::size_t& start, std::size_t& length);

// The phrases before the book's jumps: the one, two and three words right before a "#",
// separated by blanks alone, in ASCII lower case, counted. A phrase counts as the book's own
// where it stands before two jumps or more; one word alone must be four bytes or longer (to,
// zu and bei stand before numbers of every kind).
struct JumpPhrases {
  static constexpr std::size_t kMostPhrases = 4096;  // a book of random words learns no more
  std::unordered_map<std::string, std::uint32_t> counts;
};

// Learns the phrases before the "#" at `number_sign`. May throw std::bad_alloc.
void LearnPhrases(JumpPhrases& phrases, std::string_view line, std::size_t number_sign);

// The longest of the book's own phrases that ends right before the word at `start`, blanks
// between; empty where there is none. A view of `line`.
std::string_view PhraseBefore(const JumpPhrases& phrases, std::string_view line, std::size_t start);

}  // namespace sprungel
