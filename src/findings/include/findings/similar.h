// Labels a few edits apart: the sections a broken jump or an unknown label may have meant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book/book.h"

namespace sprungel {

// The edits (a character put in, left out, replaced, or two neighbours swapped) that turn `a`
// into `b`, or `most` + 1 where more are needed. Only the band of `most` cells beside the
// diagonal is filled, and it stops as soon as every cell of a row is past `most`.
std::size_t EditsWithin(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                        std::size_t most);

// The same by the whole table: slow, plain, and what the band must agree with.
std::size_t EditsByWholeTable(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

// How many edits still count as a slip in a label of `characters` characters: two, and no more
// than a quarter of the label (at least one), so that short labels do not all resemble each
// other.
std::size_t SlipEdits(std::size_t characters);

// Labels are compared by characters: UTF-8 sequences in a UTF-8 book, bytes in any other.
std::vector<std::uint32_t> CharactersOf(std::string_view label, bool utf8);
void CharactersInto(std::string_view label, bool utf8, std::vector<std::uint32_t>& characters);

struct SimilarSections {
  static constexpr std::size_t kMost = 3;
  std::array<std::uint32_t, kMost> sections{};
  std::uint8_t count = 0;
};

// What the search for similar labels keeps from one question to the next: the sections in the
// order of their labels' bytes and in the order of their bytes read backwards, all of them and
// those no jump reaches (and not hidden on purpose), made when the first question comes; answers
// kept for labels asked again (up to a bound). A slip leaves what stands before it or what stands
// after it alike, and the longer of the two is at least half the label: labels a slip away stand
// near the question in one of the orders. Each question looks at a few neighbours in each, so
// that every broken jump gets its suggestions while the whole stays linear.
struct SimilarIndex {
  static constexpr std::size_t kMostKept = 65536;
  // The neighbours each question compares in each order: those sharing the longest beginning or
  // end with it come first.
  static constexpr std::size_t kNeighbours = 24;
  bool prepared = false;
  bool utf8 = false;
  // 4 bytes a section in each order.
  std::vector<std::uint32_t> all_forwards;
  std::vector<std::uint32_t> all_backwards;
  std::vector<std::uint32_t> unreached_forwards;
  std::vector<std::uint32_t> unreached_backwards;
  std::unordered_map<std::uint32_t, SimilarSections> asked;  // by label
};

// The sections whose labels are a slip away from `label`: those no jump reaches first, then
// the fewest edits, then source order. A number or a label under four characters is a slip away
// from too many others: for it, only sections no jump reaches are named. `label_index` is the
// label's index where it has one (for keeping the answer), else kNoLabel. May throw std::bad_alloc.
SimilarSections FindSimilarSections(SimilarIndex& index, const Book& book, std::string_view label,
                                    std::uint32_t label_index = kNoLabel);

}  // namespace sprungel
