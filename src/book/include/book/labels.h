// The labels of a book: each label once, whole, with what the book says of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace sprungel {

inline constexpr std::uint32_t kNoLabel = UINT32_MAX;
inline constexpr std::uint32_t kNoSection = UINT32_MAX;

// One label: a section's, a jump's, or one that a line almost opening a section means. A book
// may hold millions: the record stays at 24 bytes.
struct Label {
  const char* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint32_t section = kNoSection;   // the section it names, by its place in Book::sections
  bool referenced : 1 = false;          // a jump names it
  bool meant_by_near_miss : 1 = false;  // a line that almost opens a section means it
};

inline std::string_view BytesOf(const Label& label) {
  return {label.bytes, static_cast<std::size_t>(label.size)};
}

struct LabelTable {
  std::deque<Label> labels;  // in order of first appearance; a deque never moves what it holds
  // Open addressing, at most half full: index + 1, 0 for a free slot.
  std::vector<std::uint32_t> slots;
  // Copies of labels whose bytes do not stay where they are (a source read line by line).
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t room = 0;  // free bytes at the end of the last block
};

// The label's index, filed on first sight: a view of `bytes` where they stay where they are
// for as long as the table lives (a source held in memory), a copy otherwise. May throw
// std::bad_alloc, and std::length_error past four thousand million labels.
std::uint32_t Intern(LabelTable& table, std::string_view bytes, bool bytes_stay);

// The label's index, or kNoLabel where the table does not hold it.
std::uint32_t FindLabel(const LabelTable& table, std::string_view bytes);

// The hash under which the table files a label's bytes; for other indexes of labels.
std::uint64_t HashLabel(std::string_view bytes);

}  // namespace sprungel
