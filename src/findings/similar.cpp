// Finding the sections a label may have meant: edits counted in a narrow band, candidates among
// the labels that begin or end as it does.
#include "findings/similar.h"

#include <algorithm>

#include "characters/characters.h"

namespace sprungel {
namespace {

// Not reached, and not hidden on purpose: a jump to it is likely missing.
bool IsUnreached(const Section& section) {
  return !section.reachable && !section.behind_hidden;
}

// Compares from the last byte towards the first, so labels with the same ending stand together and
// a shorter label comes before the longer ones that end with it: "ab", then "xab", then "yab".
bool Backwards(std::string_view left, std::string_view right) {
  return std::lexicographical_compare(left.rbegin(), left.rend(), right.rbegin(), right.rend());
}

// Fills the four orders with section numbers, not labels, so they hold only for the book they were
// made from, with its sections unchanged.
void Prepare(SimilarIndex& index, const Book& book) {
  index.utf8 = CodePageOf(book) == CodePage::kUtf8;
  const auto sections = static_cast<std::uint32_t>(book.sections.size());
  index.all_forwards.resize(sections);
  for (std::uint32_t section = 0; section < sections; ++section) {
    index.all_forwards[section] = section;
  }
  for (const std::uint32_t section : index.all_forwards) {
    if (IsUnreached(book.sections[section])) {
      index.unreached_forwards.push_back(section);
    }
  }
  const auto label_of = [&book](std::uint32_t section) {
    return LabelOf(book, book.sections[section]);
  };
  index.all_backwards = index.all_forwards;
  index.unreached_backwards = index.unreached_forwards;
  // These comparisons must stay the ones CompareNeighbours searches by; otherwise its binary
  // search lands in the wrong place.
  for (std::vector<std::uint32_t>* order : {&index.all_forwards, &index.unreached_forwards}) {
    std::sort(order->begin(), order->end(), [&](std::uint32_t left, std::uint32_t right) {
      return label_of(left) < label_of(right);
    });
  }
  for (std::vector<std::uint32_t>* order : {&index.all_backwards, &index.unreached_backwards}) {
    std::sort(order->begin(), order->end(), [&](std::uint32_t left, std::uint32_t right) {
      return Backwards(label_of(left), label_of(right));
    });
  }
  index.prepared = true;
}

struct Candidate {
  std::uint32_t section = 0;
  std::size_t edits = 0;
  // The negation of IsUnreached, so a section hidden on purpose counts as reached here and ranks
  // behind the unreached ones.
  bool reached = false;
};

// How many bytes two labels share at their beginning, or at their end.
std::size_t SharedBytes(std::string_view left, std::string_view right, bool backwards) {
  std::size_t shared = 0;
  // The shorter label bounds the count, which also keeps the indices from the end from wrapping
  // below zero.
  const std::size_t most = std::min(left.size(), right.size());
  while (shared < most &&
         (backwards ? left[left.size() - 1 - shared] == right[right.size() - 1 - shared]
                    : left[shared] == right[shared])) {
    ++shared;
  }
  return shared;
}

// Compares the question with its neighbours in one order, those that share more with it first,
// and keeps those a slip away.
void CompareNeighbours(const Book& book, const std::vector<std::uint32_t>& order, bool backwards,
                       std::string_view label, std::span<const std::uint32_t> wanted,
                       std::size_t most, bool utf8, std::vector<Candidate>& found) {
  const auto label_of = [&book](std::uint32_t section) {
    return LabelOf(book, book.sections[section]);
  };
  // The first section not before the question. Sections with the very same label start here; they
  // use up comparisons but are dropped below for having no edits.
  const auto place = std::lower_bound(
      order.begin(), order.end(), label, [&](std::uint32_t section, std::string_view wanted_label) {
        return backwards ? Backwards(label_of(section), wanted_label)
                         : label_of(section) < wanted_label;
      });
  auto below = place;  // the next neighbour before is the one before it
  auto above = place;
  std::vector<std::uint32_t> other;
  for (std::size_t compared = 0; compared < SimilarIndex::kNeighbours; ++compared) {
    const bool has_below = below != order.begin();
    const bool has_above = above != order.end();
    if (!has_below && !has_above) {
      return;
    }
    bool take_above = !has_below;
    // Shared bytes can only shrink with distance from the question's place, so taking the better
    // of the two sides each time visits the neighbours from most alike to least. On a tie the one
    // above goes first.
    if (has_below && has_above) {
      take_above = SharedBytes(label_of(*above), label, backwards) >=
                   SharedBytes(label_of(*(below - 1)), label, backwards);
    }
    const std::uint32_t section = take_above ? *above++ : *--below;
    CharactersInto(label_of(section), utf8, other);
    // What both share at their beginning and end takes no edit: only what lies between is
    // counted.
    std::span<const std::uint32_t> left = wanted;
    std::span<const std::uint32_t> right = other;
    while (!left.empty() && !right.empty() && left.front() == right.front()) {
      left = left.subspan(1);
      right = right.subspan(1);
    }
    // The emptiness checks keep a character from being taken off at both ends: for "aa" and "aaa"
    // the first loop empties the left side, and the one "a" remaining on the right counts as one
    // edit.
    while (!left.empty() && !right.empty() && left.back() == right.back()) {
      left = left.first(left.size() - 1);
      right = right.first(right.size() - 1);
    }
    // No edits means the label itself or a duplicate of it, which is no suggestion; `most` + 1
    // means too far away.
    if (const std::size_t edits = EditsWithin(left, right, most); edits > 0 && edits <= most) {
      found.push_back({section, edits, !IsUnreached(book.sections[section])});
    }
  }
}

}  // namespace

// Each cell holds the edits that turn the first `line` characters of `a` into the first `column`
// of `b`. A swapped pair is not edited again afterwards, so "ca" to "abc" takes three edits, not
// two.
std::size_t EditsWithin(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                        std::size_t most) {
  const std::size_t past = most + 1;
  // An edit changes the length by at most one, so a greater difference cannot be made up. This
  // also ensures that the band reaches the last column in the last row.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) {
    return past;
  }
  // Three rows of the table, each cell capped at `past`; cells outside the band stay `past`.
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> before(width, past);
  std::vector<std::size_t> above(width, past);
  std::vector<std::size_t> row(width, past);
  for (std::size_t column = 0; column < width && column <= most; ++column) {
    above[column] = column;
  }
  for (std::size_t line = 1; line <= a.size(); ++line) {
    const std::size_t first = line > most ? line - most : 0;
    const std::size_t last = std::min(b.size(), line + most);
    // After the swaps below this vector holds an older row, and the next line reads one cell
    // beyond this line's band, which must be `past`.
    std::fill(row.begin(), row.end(), past);
    std::size_t lowest = past;
    for (std::size_t column = first; column <= last; ++column) {
      std::size_t cell = column == 0 ? line : past;
      if (column > 0) {
        const std::size_t replace = above[column - 1] + (a[line - 1] == b[column - 1] ? 0 : 1);
        cell = std::min({replace, above[column] + 1, row[column - 1] + 1});
        // Two neighbours swapped: for "ab" and "ba" the last cell takes the 0 from two rows up and
        // becomes 1, where replacing both would cost 2.
        if (line > 1 && column > 1 && a[line - 1] == b[column - 2] &&
            a[line - 2] == b[column - 1]) {
          cell = std::min(cell, before[column - 2] + 1);
        }
      }
      row[column] = std::min(cell, past);
      lowest = std::min(lowest, row[column]);
    }
    // No later row can get back under the limit. Even a swap reaching over this row cannot: a
    // start low enough two rows up would have left a cell within `most` here, by way of a
    // replacement.
    if (lowest == past) {
      return past;
    }
    // The rows move up by one, and the oldest becomes the space for the next.
    std::swap(before, above);
    std::swap(above, row);
  }
  // The swaps left the last finished row in `above`; with an empty `a` it is still the first row,
  // which gives the length of `b`.
  return above[b.size()];
}

// The result is not capped: it equals that of EditsWithin up to `most`, and beyond that may be
// larger than `most` + 1.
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

std::size_t SlipEdits(std::size_t characters) {
  // Whole-number division: 3 characters give 0, raised to 1; 7 give 1; 8 give 2, and so does any
  // longer label.
  return std::min<std::size_t>(2, std::max<std::size_t>(1, characters / 4));
}

void CharactersInto(std::string_view label, bool utf8, std::vector<std::uint32_t>& characters) {
  characters.clear();
  for (std::size_t at = 0; at < label.size();) {
    std::uint32_t character = static_cast<unsigned char>(label[at]);
    const std::size_t length = utf8 ? DecodeUtf8(label, at, character) : 0;
    characters.push_back(character);
    // A length of 0, from a failed decoding or a book that is not UTF-8, moves on by one byte, so
    // the loop always ends.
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
  if (!index.prepared) {
    // Must come before the label is split into characters, since it sets `utf8`.
    Prepare(index, book);
  }
  const std::vector<std::uint32_t> wanted = CharactersOf(label, index.utf8);
  const std::size_t most = SlipEdits(wanted.size());
  const bool crowded = IsNumber(label) || wanted.size() < 4;
  std::vector<Candidate> found;
  CompareNeighbours(book, crowded ? index.unreached_forwards : index.all_forwards, false, label,
                    wanted, most, index.utf8, found);
  // The second order finds slips near the beginning: "Wald" and "wald" differ in their first byte,
  // but share three bytes at the end.
  CompareNeighbours(book, crowded ? index.unreached_backwards : index.all_backwards, true, label,
                    wanted, most, index.utf8, found);
  // A neighbour in both orders: each section once.
  std::sort(found.begin(), found.end(), [](const Candidate& left, const Candidate& right) {
    return left.section < right.section;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Candidate& left, const Candidate& right) {
                            return left.section == right.section;
                          }),
              found.end());
  std::sort(found.begin(), found.end(), [](const Candidate& left, const Candidate& right) {
    // An unreached section two edits away comes before a reached one a single edit away. The
    // section number settles ties, so the answer does not depend on how the sort treats equals.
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
    // Places from `count` on keep 0, which is also a valid section number, so a reader must stop
    // at `count`.
    similar.sections[similar.count++] = candidate.section;
  }
  // Once the bound is reached, kept answers stay and new questions are worked out each time. An
  // answer without suggestions is kept as well.
  if (label_index != kNoLabel && index.asked.size() < SimilarIndex::kMostKept) {
    index.asked.emplace(label_index, similar);
  }
  return similar;
}

}  // namespace sprungel
