// Finding the sections a label may have meant: edits counted in a narrow band, candidates by
// length.
#include "findings/similar.h"

#include <algorithm>

#include "characters/characters.h"

namespace sprungel {
namespace {

// Counts in the same steps as CharactersInto, so a length found here equals the size of the vector
// made there. FindSimilarSections relies on that when it starts and ends its scan by length. A
// byte at which no UTF-8 sequence is decoded counts as one character, so the loop moves on even in
// broken text.
std::size_t CharacterCount(std::string_view label, bool utf8) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < label.size(); ++characters) {
    std::uint32_t character = 0;
    const std::size_t length = utf8 ? DecodeUtf8(label, at, character) : 0;
    at += length == 0 ? 1 : length;
  }
  return characters;
}

// Not reached, and not hidden on purpose: a jump to it is likely missing.
bool IsUnreached(const Section& section) {
  return !section.reachable && !section.behind_hidden;
}

// Fills both lists once for the index. `utf8` has to be set first, since the lengths depend on it.
void Prepare(SimilarIndex& index, const Book& book) {
  index.utf8 = CodePageOf(book) == CodePage::kUtf8;
  const auto sections = static_cast<std::uint32_t>(book.sections.size());
  std::vector<std::size_t> length_of(sections);
  index.all.resize(sections);
  for (std::uint32_t section = 0; section < sections; ++section) {
    index.all[section] = section;
    length_of[section] = CharacterCount(LabelOf(book, book.sections[section]), index.utf8);
  }
  // The list starts in source order and the sort is stable, so labels of equal length stay in
  // source order.
  std::stable_sort(index.all.begin(), index.all.end(),
                   [&length_of](std::uint32_t left, std::uint32_t right) {
                     return length_of[left] < length_of[right];
                   });
  // Filtering the sorted list leaves `unreached` sorted by length too, which the binary search in
  // FindSimilarSections needs.
  for (const std::uint32_t section : index.all) {
    if (IsUnreached(book.sections[section])) {
      index.unreached.push_back(section);
    }
  }
  index.prepared = true;
}

struct Candidate {
  std::uint32_t section = 0;
  std::size_t edits = 0;
  bool reached = false;
};

}  // namespace

std::size_t EditsWithin(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                        std::size_t most) {
  const std::size_t past = most + 1;
  // Each character of difference in length costs at least one edit, so such a pair needs no table.
  // The larger size comes first because the sizes are unsigned.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) {
    return past;
  }
  // Three rows of the table, each cell capped at `past`; cells outside the band stay `past`.
  const std::size_t width = b.size() + 1;
  // `before` is the row two up, needed only for swapped neighbours; `above` starts as row 0, where
  // reaching column n takes n insertions.
  std::vector<std::size_t> before(width, past);
  std::vector<std::size_t> above(width, past);
  std::vector<std::size_t> row(width, past);
  for (std::size_t column = 0; column < width && column <= most; ++column) {
    above[column] = column;
  }
  for (std::size_t line = 1; line <= a.size(); ++line) {
    const std::size_t first = line > most ? line - most : 0;
    const std::size_t last = std::min(b.size(), line + most);
    // The storage still holds a row from three lines ago. The next line reads one cell beyond this
    // line's band, and an old value there would pass for a cheap way.
    std::fill(row.begin(), row.end(), past);
    std::size_t lowest = past;
    for (std::size_t column = first; column <= last; ++column) {
      std::size_t cell = column == 0 ? line : past;
      if (column > 0) {
        const std::size_t replace = above[column - 1] + (a[line - 1] == b[column - 1] ? 0 : 1);
        cell = std::min({replace, above[column] + 1, row[column - 1] + 1});
        if (line > 1 && column > 1 && a[line - 1] == b[column - 2] &&
            a[line - 2] == b[column - 1]) {
          cell = std::min(cell, before[column - 2] + 1);
        }
      }
      row[column] = std::min(cell, past);
      lowest = std::min(lowest, row[column]);
    }
    // No later row can come back under the limit. A swap skips this row, but a cell two rows up
    // low enough to allow it would have given a cell within `most` here, on the same diagonal.
    if (lowest == past) {
      return past;
    }
    // After both swaps `above` is the row just filled, `before` the one over it, and `row` the
    // oldest storage, free for reuse.
    std::swap(before, above);
    std::swap(above, row);
  }
  // The last filled row is in `above`. For an empty `a` that is still row 0, and the answer is the
  // length of `b`.
  return above[b.size()];
}

std::size_t EditsByWholeTable(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t line = 0; line <= a.size(); ++line) {
    for (std::size_t column = 0; column <= b.size(); ++column) {
      if (line == 0 || column == 0) {
        table[line][column] = line + column;
        continue;
      }
      std::size_t cell =
          std::min({table[line - 1][column] + 1, table[line][column - 1] + 1,
                    table[line - 1][column - 1] + (a[line - 1] == b[column - 1] ? 0 : 1)});
      if (line > 1 && column > 1 && a[line - 1] == b[column - 2] && a[line - 2] == b[column - 1]) {
        cell = std::min(cell, table[line - 2][column - 2] + 1);
      }
      table[line][column] = cell;
    }
  }
  return table[a.size()][b.size()];
}

// Up to 7 characters allow one edit, 8 and more allow two: 7 / 4 = 1, 8 / 4 = 2, 40 / 4 = 10 cut
// to 2.
std::size_t SlipEdits(std::size_t characters) {
  return std::min<std::size_t>(2, std::max<std::size_t>(1, characters / 4));
}

// Replaces what the vector held but can reuse its storage, so the scan over many candidates need
// not allocate for each.
void CharactersInto(std::string_view label, bool utf8, std::vector<std::uint32_t>& characters) {
  characters.clear();
  for (std::size_t at = 0; at < label.size();) {
    std::uint32_t character = static_cast<unsigned char>(label[at]);
    const std::size_t length = utf8 ? DecodeUtf8(label, at, character) : 0;
    characters.push_back(character);
    at += length == 0 ? 1 : length;
  }
}

std::vector<std::uint32_t> CharactersOf(std::string_view label, bool utf8) {
  std::vector<std::uint32_t> characters;
  CharactersInto(label, utf8, characters);
  return characters;
}

SimilarSections FindSimilarSections(SimilarIndex& index, const Book& book, std::string_view label,
                                    std::uint32_t label_index) {
  if (label_index != kNoLabel) {
    if (const auto known = index.asked.find(label_index); known != index.asked.end()) {
      return known->second;
    }
  }
  // The character count below needs the encoding, while Prepare waits until the work bound has let
  // the question through.
  if (!index.prepared) {
    index.utf8 = CodePageOf(book) == CodePage::kUtf8;
  }
  const std::size_t characters = CharacterCount(label, index.utf8);
  const std::size_t most = SlipEdits(characters);
  // The price of one comparison: rows times the width of the band. A label of 8 characters costs 9
  // * 5 = 45 cells.
  const std::uint64_t cells = (characters + 1) * (2 * most + 1);
  // This empty answer is not kept in `asked`.
  if (index.cells_left < cells) {
    return {};
  }
  if (!index.prepared) {
    Prepare(index, book);
  }
  const std::vector<std::uint32_t> wanted = CharactersOf(label, index.utf8);
  const bool crowded = IsNumber(label) || wanted.size() < 4;
  const std::vector<std::uint32_t>& sections = crowded ? index.unreached : index.all;
  // Held at 0 because the sizes are unsigned. For 8 characters and 2 edits the scan covers lengths
  // 6 to 10.
  const std::size_t shortest = wanted.size() > most ? wanted.size() - most : 0;
  const auto shorter = [&book, &index](std::uint32_t section, std::size_t length) {
    return CharacterCount(LabelOf(book, book.sections[section]), index.utf8) < length;
  };
  std::vector<Candidate> found;
  std::vector<std::uint32_t> other;
  for (auto at = std::lower_bound(sections.begin(), sections.end(), shortest, shorter);
       at != sections.end() && index.cells_left >= cells; ++at) {
    // Charged before the comparison, and the loop condition keeps it from going below zero. When
    // the cells run out midway, the candidates found so far still make the answer.
    index.cells_left -= cells;
    CharactersInto(LabelOf(book, book.sections[*at]), index.utf8, other);
    // The list is sorted by length, so every later label is too long as well.
    if (other.size() > wanted.size() + most) {
      break;
    }
    // Zero edits means the same label, which is no suggestion.
    if (const std::size_t edits = EditsWithin(wanted, other, most); edits > 0 && edits <= most) {
      found.push_back({*at, edits, !IsUnreached(book.sections[*at])});
    }
  }
  std::sort(found.begin(), found.end(), [](const Candidate& left, const Candidate& right) {
    if (left.reached != right.reached) {
      return !left.reached;
    }
    if (left.edits != right.edits) {
      return left.edits < right.edits;
    }
    return left.section < right.section;
  });
  SimilarSections similar;
  for (const Candidate& candidate : found) {
    if (similar.count == SimilarSections::kMost) {
      break;
    }
    similar.sections[similar.count++] = candidate.section;
  }
  // Empty answers are kept too. Once the map is full, further labels are worked out anew each time
  // they are asked.
  if (label_index != kNoLabel && index.asked.size() < SimilarIndex::kMostKept) {
    index.asked.emplace(label_index, similar);
  }
  return similar;
}

}  // namespace sprungel
