// The numbering of sections: pins, the first section, source order, and a shuffle that hides
// the story and means the same book for the same seed on every machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "renumber/numbering.h"

namespace sprungel {
namespace {

std::vector<Jump> Chain(std::uint32_t sections) {
  std::vector<Jump> jumps;
  for (std::uint32_t section = 0; section + 1 < sections; ++section) {
    jumps.push_back({section, section + 1});
  }
  return jumps;
}

void ExpectPermutation(const std::vector<std::uint32_t>& numbers) {
  std::vector<std::uint32_t> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint32_t at = 0; at < sorted.size(); ++at) {
    ASSERT_EQ(sorted[at], at + 1) << "the numbers are not 1 to N, each once";
  }
}

std::uint64_t JumpsToNext(const std::vector<std::uint32_t>& numbers,
                          const std::vector<Jump>& jumps) {
  std::uint64_t count = 0;
  for (const Jump& jump : jumps) {
    count += numbers[jump.to] == numbers[jump.from] + 1 ? 1 : 0;
  }
  return count;
}

// The sequence is SplitMix64's: these are its first outputs from state 0, so a seed gives
// the same book whatever the compiler, its library and the platform.
TEST(Numbering, RandomSequenceIsTheSameEverywhere) {
  RandomSequence random{0};
  EXPECT_EQ(NextRandom(random), 0xE220A8397B1DCDAFu);
  EXPECT_EQ(NextRandom(random), 0x6E789E6AA1B965F4u);
  EXPECT_EQ(NextRandom(random), 0x06C45D188009454Fu);
  // Bounded draws stay below the bound and reach every value.
  std::set<std::uint32_t> seen;
  for (int draw = 0; draw < 1000; ++draw) {
    const std::uint32_t value = RandomBelow(random, 7);
    ASSERT_LT(value, 7u);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 7u);
}

TEST(Numbering, SourceOrderAroundPins) {
  struct Case {
    const char* name;
    std::uint32_t sections;
    std::vector<Pin> pins;
    std::vector<std::uint32_t> numbers;
  };
  const std::vector<Case> cases = {
      {"no pins: 1 to N in source order", 4, {}, {1, 2, 3, 4}},
      {"an ending pinned to the last number", 4, {{2, 4}}, {1, 2, 4, 3}},
      {"the second section pinned last", 4, {{1, 4}}, {1, 4, 2, 3}},
      {"the first section pinned elsewhere frees 1", 3, {{0, 3}}, {3, 1, 2}},
      {"another section pinned to 1 moves the first", 3, {{2, 1}}, {2, 3, 1}},
      {"the first pinned to 1 explicitly", 3, {{0, 1}, {1, 3}}, {1, 3, 2}},
      {"one section", 1, {}, {1}},
      {"no sections", 0, {}, {}},
  };
  for (const Case& test_case : cases) {
    const Numbering numbering =
        NumberSections(test_case.sections, {}, test_case.pins, std::nullopt);
    EXPECT_EQ(numbering.numbers, test_case.numbers) << test_case.name;
  }
}

TEST(Numbering, ShuffleKeepsPinsAndTheFirstSection) {
  const std::uint32_t sections = 60;
  const std::vector<Jump> jumps = Chain(sections);
  const std::vector<std::vector<Pin>> pin_sets = {
      {},
      {{59, 60}},
      {{10, 1}, {0, 30}, {59, 60}},
  };
  for (const auto& pins : pin_sets) {
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
      const Numbering numbering = NumberSections(sections, jumps, pins, seed);
      ExpectPermutation(numbering.numbers);
      for (const Pin& pin : pins) {
        EXPECT_EQ(numbering.numbers[pin.section], pin.number);
      }
      if (pins.size() < 2) {
        EXPECT_EQ(numbering.numbers[0], 1u) << "seed " << seed;
      }
    }
  }
}

// A chain gives the story away in source order: every jump goes to the next number. Shuffled,
// none does, and the numbering says what is left.
TEST(Numbering, ShuffleAvoidsJumpsToTheNextNumber) {
  const std::vector<std::uint32_t> sizes = {4, 5, 12, 100, 2000};
  for (const std::uint32_t sections : sizes) {
    const std::vector<Jump> jumps = Chain(sections);
    EXPECT_EQ(NumberSections(sections, jumps, {}, std::nullopt).jumps_to_next, sections - 1);
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      const Numbering numbering = NumberSections(sections, jumps, {}, seed);
      ExpectPermutation(numbering.numbers);
      EXPECT_EQ(JumpsToNext(numbering.numbers, jumps), 0u) << sections << " seed " << seed;
      EXPECT_EQ(numbering.jumps_to_next, 0u);
    }
  }
  // A book where each section jumps to every other: no order avoids it, and the count says so.
  std::vector<Jump> everywhere;
  for (std::uint32_t from = 0; from < 4; ++from) {
    for (std::uint32_t to = 0; to < 4; ++to) {
      everywhere.push_back({from, to});
    }
  }
  const Numbering dense = NumberSections(4, everywhere, {}, 5);
  ExpectPermutation(dense.numbers);
  EXPECT_EQ(dense.jumps_to_next, JumpsToNext(dense.numbers, everywhere));
  EXPECT_EQ(dense.jumps_to_next, 3u);
  // Pins that force a jump to the next number: it is counted, the rest are avoided.
  const std::vector<Jump> chain = Chain(30);
  const Numbering forced = NumberSections(30, chain, std::vector<Pin>{{5, 8}, {6, 9}}, 3);
  EXPECT_EQ(forced.jumps_to_next, 1u);
  EXPECT_EQ(JumpsToNext(forced.numbers, chain), 1u);
}

// On small books every order can be tried: where one without jumps to the next number exists,
// the shuffle finds one too.
TEST(Numbering, ShuffleFindsAnOrderWhereOneExists) {
  std::uint64_t state = 7;
  const auto draw = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  int books_with_an_order = 0;
  for (int book = 0; book < 300; ++book) {
    const std::uint32_t sections = 3 + draw(5);
    std::vector<Jump> jumps;
    const std::uint32_t jump_count = draw(2 * sections + 1);
    for (std::uint32_t jump = 0; jump < jump_count; ++jump) {
      jumps.push_back({draw(sections), draw(sections)});
    }
    std::sort(jumps.begin(), jumps.end());  // a book's jumps come each once
    jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
    std::vector<std::uint32_t> numbers(sections);
    for (std::uint32_t section = 0; section < sections; ++section) {
      numbers[section] = section + 1;
    }
    bool order_exists = false;
    do {  // the first section keeps 1
      order_exists = order_exists || JumpsToNext(numbers, jumps) == 0;
    } while (!order_exists && std::next_permutation(numbers.begin() + 1, numbers.end()));
    books_with_an_order += order_exists ? 1 : 0;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const Numbering numbering = NumberSections(sections, jumps, {}, seed);
      EXPECT_EQ(numbering.jumps_to_next, JumpsToNext(numbering.numbers, jumps));
      if (order_exists) {
        EXPECT_EQ(numbering.jumps_to_next, 0u) << "book " << book << " seed " << seed;
      } else {
        EXPECT_GT(numbering.jumps_to_next, 0u);
      }
    }
  }
  EXPECT_GT(books_with_an_order, 100);
  EXPECT_LT(books_with_an_order, 300);
}

TEST(Numbering, SameSeedSameNumbersOtherSeedOtherNumbers) {
  std::vector<Jump> jumps = Chain(50);
  jumps.push_back({49, 0});
  jumps.push_back({10, 30});
  const Numbering first = NumberSections(50, jumps, {}, 2026);
  EXPECT_EQ(NumberSections(50, jumps, {}, 2026).numbers, first.numbers);
  std::set<std::vector<std::uint32_t>> different;
  for (std::uint64_t seed = 0; seed < 8; ++seed) {
    different.insert(NumberSections(50, jumps, {}, seed).numbers);
  }
  EXPECT_EQ(different.size(), 8u);
  EXPECT_NE(first.numbers, NumberSections(50, jumps, {}, std::nullopt).numbers);
}

}  // namespace
}  // namespace sprungel
