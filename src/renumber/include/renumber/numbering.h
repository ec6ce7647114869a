// Giving each section its number: in source order or shuffled, around the author's pins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sprungel {

// A jump from one section to another, by their places in source order.
struct Jump {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  friend bool operator==(const Jump&, const Jump&) = default;
  friend auto operator<=>(const Jump&, const Jump&) = default;
};

// A section held at a number by the author (places in source order, numbers from 1).
struct Pin {
  std::uint32_t section = 0;
  std::uint32_t number = 0;
};

struct Numbering {
  std::vector<std::uint32_t> numbers;  // of each section in source order, 1 to N
  // Distinct jumps that still lead to the number right after their own section's: only where
  // the pins or the book's jumps leave no other order that the search found.
  std::uint64_t jumps_to_next = 0;
};

// Numbers `sections` sections. Pinned sections keep their numbers, which must be distinct and
// from 1 to `sections`; the first section is 1 unless a pin says otherwise about it or about 1.
// The other sections take the other numbers: in source order, or, with a seed, shuffled so
// that no jump leads to the number right after its own section's where another order allows
// it. The same seed gives the same numbers on every machine. May throw std::bad_alloc.
Numbering NumberSections(std::uint32_t sections, std::span<const Jump> jumps,
                         std::span<const Pin> pins, std::optional<std::uint64_t> seed);

// A pseudo-random sequence of our own (SplitMix64), so that a seed means the same book
// whatever the compiler and its library.
struct RandomSequence {
  std::uint64_t state = 0;
};

std::uint64_t NextRandom(RandomSequence& random);

// Uniform in [0, bound), bound > 0.
std::uint32_t RandomBelow(RandomSequence& random, std::uint32_t bound);

}  // namespace sprungel
