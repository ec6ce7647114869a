// A book to renumber: its sections in source order, the jumps between them, and what stands
// in the way of renumbering it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checker/adventure.h"

namespace sprungel {

// A jump from one section to another, by their places in source order.
struct Jump {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  friend bool operator==(const Jump&, const Jump&) = default;
  friend auto operator<=>(const Jump&, const Jump&) = default;
};

// Labels that the renumbering cannot replace without changing what the converter makes of
// the book.
enum class LabelProblem {
  kEmpty,          // "*" alone: no "#" can be told to mean it
  kEndsEveryJump,  // a byte no jump's label can hold: the text behind it would be replaced
  kLineFeed,       // an LF alone, which ends no line: the lines behind it would be replaced
};

struct BookProblem {
  std::uint64_t line = 0;
  std::uint64_t column = 0;  // of the byte in question, or of the asterisk
  LabelProblem kind = LabelProblem::kEmpty;
  std::uint32_t section = 0;
  unsigned char byte = 0;
};

struct Book {
  Adventure adventure;  // the checker's model of the same source, for its report
  // Each section's label, whole, in source order, and the line of its marker. A deque keeps
  // each string where it is, so that the index can view it.
  std::deque<std::string> labels;
  std::vector<std::uint64_t> lines;
  std::unordered_map<std::string_view, std::uint32_t> index;  // label to place in source order
  std::vector<Jump> jumps;  // each once, sorted; a jump from a section to itself included
  std::vector<BookProblem> problems;
  // The checker's label numbers to places in source order (kNoSection: no section).
  std::vector<std::uint32_t> section_of_label;
};

// Reads the named source; returns 0 or the error number of the failed operation. May throw
// std::bad_alloc.
int ReadBook(const char* name, Book& book);

// The section a label names, or kNoSection.
std::uint32_t FindSection(const Book& book, std::string_view label);

}  // namespace sprungel
