// Numbering the sections: pins first, then source order or a shuffle that hides the story.
#include "renumber/numbering.h"

#include <algorithm>
#include <utility>

namespace sprungel {

std::uint64_t NextRandom(RandomSequence& random) {
  std::uint64_t mixed = (random.state += 0x9E3779B97F4A7C15u);
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
  return mixed ^ (mixed >> 31);
}

std::uint32_t RandomBelow(RandomSequence& random, std::uint32_t bound) {
  // Values below 2^64 mod bound would come up once more often than the rest: drawn again.
  const std::uint64_t wide_bound = bound;
  const std::uint64_t skipped = (0 - wide_bound) % wide_bound;
  for (;;) {
    if (const std::uint64_t value = NextRandom(random); value >= skipped) {
      return static_cast<std::uint32_t>(value % wide_bound);
    }
  }
}

namespace {

// The jumps by section, both ways, each in one array.
struct JumpIndex {
  std::vector<std::uint32_t> out_start;
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> in_start;
  std::vector<std::uint32_t> in;
};

void Group(std::uint32_t sections, std::span<const Jump> jumps, bool outgoing,
           std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& ends) {
  start.assign(sections + 1, 0);
  for (const Jump& jump : jumps) {
    ++start[(outgoing ? jump.from : jump.to) + 1];
  }
  for (std::uint32_t section = 0; section < sections; ++section) {
    start[section + 1] += start[section];
  }
  ends.resize(jumps.size());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (const Jump& jump : jumps) {
    ends[fill[outgoing ? jump.from : jump.to]++] = outgoing ? jump.to : jump.from;
  }
}

struct Shuffle {
  std::vector<std::uint32_t>& numbers;
  JumpIndex index;
  std::uint64_t work = 0;  // jumps looked at, to bound the search on books that allow no order

  bool LeadsToNext(std::uint32_t from, std::uint32_t to) const {
    return numbers[to] == numbers[from] + 1;
  }

  // Jumps to the next number that touch `section`.
  std::uint32_t Touching(std::uint32_t section) {
    std::uint32_t count = 0;
    for (std::uint32_t at = index.out_start[section]; at < index.out_start[section + 1]; ++at) {
      count += LeadsToNext(section, index.out[at]) ? 1 : 0;
    }
    for (std::uint32_t at = index.in_start[section]; at < index.in_start[section + 1]; ++at) {
      count += LeadsToNext(index.in[at], section) ? 1 : 0;
    }
    work += index.out_start[section + 1] - index.out_start[section] + index.in_start[section + 1] -
            index.in_start[section] + 1;
    return count;
  }

  // Jumps to the next number that touch either section, each once.
  std::uint32_t TouchingEither(std::uint32_t first, std::uint32_t second) {
    std::uint32_t between = 0;
    for (std::uint32_t at = index.out_start[first]; at < index.out_start[first + 1]; ++at) {
      between += index.out[at] == second && LeadsToNext(first, second) ? 1 : 0;
    }
    for (std::uint32_t at = index.out_start[second]; at < index.out_start[second + 1]; ++at) {
      between += index.out[at] == first && LeadsToNext(second, first) ? 1 : 0;
    }
    return Touching(first) + Touching(second) - between;
  }
};

void ShuffleFreeNumbers(std::vector<std::uint32_t>& numbers,
                        const std::vector<std::uint32_t>& free_sections, RandomSequence& random) {
  for (std::size_t at = free_sections.size(); at > 1; --at) {
    std::swap(numbers[free_sections[at - 1]],
              numbers[free_sections[RandomBelow(random, static_cast<std::uint32_t>(at))]]);
  }
}

// Swaps numbers of free sections while that leaves fewer jumps to the next number: each try
// looks only at the jumps of the two sections, so a book of any size is searched in time
// proportional to its jumps. Where the search sticks, it starts again from a fresh shuffle,
// keeping the best order found, until the work allowed for the book is done. Returns the
// jumps to the next number that are left.
std::uint64_t AvoidJumpsToNext(std::vector<std::uint32_t>& numbers, std::span<const Jump> jumps,
                               const std::vector<std::uint32_t>& free_sections,
                               const std::vector<bool>& pinned, RandomSequence& random) {
  std::vector<Jump> proper;  // a jump to its own section never leads to the next number
  for (const Jump& jump : jumps) {
    if (jump.from != jump.to) {
      proper.push_back(jump);
    }
  }
  std::sort(proper.begin(), proper.end());
  proper.erase(std::unique(proper.begin(), proper.end()), proper.end());
  const auto sections = static_cast<std::uint32_t>(numbers.size());
  Shuffle shuffle{numbers, {}, 0};
  Group(sections, proper, true, shuffle.index.out_start, shuffle.index.out);
  Group(sections, proper, false, shuffle.index.in_start, shuffle.index.in);
  const std::uint64_t book_size = std::uint64_t{sections} + proper.size();
  const std::uint64_t work_limit = 256 * book_size + 100000;
  const std::uint64_t work_per_start = 16 * book_size + 2000;
  const auto count_left = [&]() {
    std::vector<Jump> left;
    for (const Jump& jump : proper) {
      if (shuffle.LeadsToNext(jump.from, jump.to)) {
        left.push_back(jump);
      }
    }
    return left;
  };
  const auto movable = [&pinned](const std::vector<Jump>& left) {
    return std::any_of(left.begin(), left.end(), [&pinned](const Jump& jump) {
      return !pinned[jump.from] || !pinned[jump.to];
    });
  };
  const auto free_count = static_cast<std::uint32_t>(free_sections.size());
  std::vector<Jump> left = count_left();
  std::vector<std::uint32_t> best = numbers;
  std::size_t best_left = left.size();
  while (best_left > 0 && free_count >= 2 && movable(left) && shuffle.work < work_limit) {
    const std::uint64_t start_limit = std::min(work_limit, shuffle.work + work_per_start);
    while (!left.empty() && movable(left) && shuffle.work < start_limit) {
      for (const Jump& jump : left) {
        constexpr int kTries = 32;
        for (int attempt = 0; attempt < kTries && shuffle.LeadsToNext(jump.from, jump.to) &&
                              shuffle.work < start_limit;
             ++attempt) {
          std::uint32_t moved = jump.to;
          if (pinned[moved] || (!pinned[jump.from] && NextRandom(random) % 2 == 0)) {
            moved = jump.from;
          }
          if (pinned[moved]) {
            break;  // both ends are pinned: no order moves this jump
          }
          const std::uint32_t other = free_sections[RandomBelow(random, free_count)];
          if (other == moved) {
            continue;
          }
          const std::uint32_t before = shuffle.TouchingEither(moved, other);
          std::swap(numbers[moved], numbers[other]);
          // Only a swap that leaves fewer jumps to the next number is kept; where none does,
          // a fresh shuffle moves the search on. Swaps that only mend this jump at the price of
          // another were tried: on small books where nearly every section jumps to every other
          // they left fewer such jumps, on larger dense ones more, on books as people write
          // them no difference.
          if (shuffle.TouchingEither(moved, other) >= before) {
            std::swap(numbers[moved], numbers[other]);
          }
        }
      }
      left = count_left();
      shuffle.work += proper.size();
    }
    if (left.size() < best_left) {
      best = numbers;
      best_left = left.size();
    }
    if (best_left > 0 && shuffle.work < work_limit) {
      ShuffleFreeNumbers(numbers, free_sections, random);
      left = count_left();
      if (left.size() < best_left) {  // the fresh shuffle may be best as it stands
        best = numbers;
        best_left = left.size();
      }
    }
  }
  numbers = best;
  return best_left;
}

}  // namespace

Numbering NumberSections(std::uint32_t sections, std::span<const Jump> jumps,
                         std::span<const Pin> pins, std::optional<std::uint64_t> seed) {
  Numbering numbering;
  numbering.numbers.assign(sections, 0);
  if (sections == 0) {
    return numbering;
  }
  std::vector<bool> pinned(sections, false);
  std::vector<bool> number_taken(std::size_t{sections} + 1, false);
  for (const Pin& pin : pins) {
    numbering.numbers[pin.section] = pin.number;
    pinned[pin.section] = true;
    number_taken[pin.number] = true;
  }
  // The reader starts at 1: the first section stays there unless the author moved it or 1.
  if (!pinned[0] && !number_taken[1]) {
    numbering.numbers[0] = 1;
    pinned[0] = true;
    number_taken[1] = true;
  }
  std::vector<std::uint32_t> free_numbers;
  for (std::uint32_t number = 1; number <= sections; ++number) {
    if (!number_taken[number]) {
      free_numbers.push_back(number);
    }
  }
  std::vector<std::uint32_t> free_sections;
  for (std::uint32_t section = 0; section < sections; ++section) {
    if (!pinned[section]) {
      free_sections.push_back(section);
    }
  }
  RandomSequence random{seed.value_or(0)};
  if (seed.has_value()) {
    for (std::size_t at = free_numbers.size(); at > 1; --at) {
      std::swap(free_numbers[at - 1],
                free_numbers[RandomBelow(random, static_cast<std::uint32_t>(at))]);
    }
  }
  for (std::size_t at = 0; at < free_sections.size(); ++at) {
    numbering.numbers[free_sections[at]] = free_numbers[at];
  }
  if (seed.has_value()) {
    numbering.jumps_to_next =
        AvoidJumpsToNext(numbering.numbers, jumps, free_sections, pinned, random);
  } else {
    for (const Jump& jump : jumps) {
      numbering.jumps_to_next +=
          numbering.numbers[jump.to] == numbering.numbers[jump.from] + 1 ? 1 : 0;
    }
  }
  return numbering;
}

}  // namespace sprungel
