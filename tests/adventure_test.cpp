// The checker's model in-process: sections, ways, reachability and endings from tables of lines.
#include "checker/adventure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace sprungel {
namespace {

using Labels = std::set<std::string>;

struct ModelCase {
  std::string name;
  std::vector<std::string> lines;
  Labels endings;
  Labels unreachable;  // defined sections no path from the first reaches
  Labels missing;      // labels of references that no section defines
};

Adventure ModelOf(const std::vector<std::string>& lines) {
  Adventure adventure;
  for (const std::string& line : lines) {
    AddLine(adventure, test::PaddedLine(line).Piece());
  }
  MarkReachable(adventure);
  return adventure;
}

std::string TextOf(const LabelRecord& label) {
  return std::string(KeptBytes(label)) + (label.shortened ? "..." : "");
}

TEST(Adventure, WaysReachabilityAndEndings) {
  const std::vector<ModelCase> cases = {
      {"a chain", {"*1", "Weiter bei #2.", "*2", "#3", "*3", "ENDE"}, {"3"}, {}, {}},
      // A section is an ending when none of its definitions leads on, in report and map alike.
      {"a duplicate whose second definition leads on",
       {"*1", "#2", "*2", "ENDE", "*2", "#1"},
       {},
       {},
       {}},
      {"references before the first section reach nothing",
       {"Beginne bei #2.", "*1", "ENDE", "*2", "ENDE"},
       {"1", "2"},
       {"2"},
       {}},
      {"# alone is no way on", {"*1", "Nummer #.", "*2", "#1"}, {"1"}, {"2"}, {}},
      {"a broken jump is still a way on", {"*1", "#9"}, {}, {}, {"9"}},
      {"a cycle is reachable", {"*1", "#2", "*2", "#3 #1", "*3", "#2"}, {}, {}, {}},
      {"an empty first line", {"", "*1"}, {"1"}, {}, {}},
      {"an empty source", {}, {}, {}, {}},
      {"labels as the converter reads them",
       {"*1", "#2#3 #a\tb", "*2#3", "*a\tb"},
       {"2#3", "a\tb"},
       {},
       {}},
  };
  for (const ModelCase& row : cases) {
    SCOPED_TRACE(row.name);
    const Adventure adventure = ModelOf(row.lines);
    Labels endings, unreachable, missing;
    for (const LabelRecord& label : adventure.labels) {
      if (IsEnding(label)) {
        endings.insert(TextOf(label));
      }
      if (label.definitions > 0 && !label.reachable) {
        unreachable.insert(TextOf(label));
      }
      if (label.definitions == 0 && !IsEmptyLabel(label)) {
        missing.insert(TextOf(label));
      }
    }
    EXPECT_EQ(endings, row.endings);
    EXPECT_EQ(unreachable, row.unreachable);
    EXPECT_EQ(missing, row.missing);
    EXPECT_EQ(CountEndings(adventure), row.endings.size());
  }
}

// Cut-off sections grouped into the parts that hang together: one entry per part, the first
// in source order of a group no other cut-off section leads to.
TEST(Adventure, CutOffPartsAndTheirEntries) {
  struct PartCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::uint64_t>> parts;  // entry and size, in source order
  };
  const std::vector<PartCase> cases = {
      {"nothing cut off", {"*1", "#2", "*2", "#1"}, {}},
      {"one cut: a forgotten jump cuts off a chain",
       {"*1", "#2", "*2", "ENDE", "*3", "#4", "*4", "#5", "*5", "ENDE"},
       {{"3", 3}}},
      {"two cuts",
       {"*1", "ENDE", "*2", "#3", "*3", "ENDE", "*4", "#5 #1", "*5", "ENDE"},
       {{"2", 2}, {"4", 2}}},
      {"a cut-off loop that leads back into the story",
       {"*1", "#2", "*2", "#3", "*3", "#1", "*4", "#5", "*5", "#4 #2"},
       {{"4", 2}}},
      // The story runs 1-2-3-4 and back to 2; the jump from 2 to 3 is forgotten.
      {"a cut inside a cycle", {"*1", "#2", "*2", "Weiter.", "*3", "#4", "*4", "#2"}, {{"3", 2}}},
      // The loop 6-7 is entered from 9 only: 9 is the entry, although 6 comes first.
      {"a part entered from a later section",
       {"*1", "ENDE", "*6", "#7", "*7", "#6 #8", "*8", "ENDE", "*9", "#7"},
       {{"9", 4}}},
      {"two entries into one part: the first claims it",
       {"*1", "ENDE", "*2", "#4", "*3", "#4", "*4", "#5", "*5", "ENDE"},
       {{"2", 3}, {"3", 1}}},
      {"lone sections and jumps to themselves",
       {"*1", "ENDE", "*2", "#2", "*3", "#1"},
       {{"2", 1}, {"3", 1}}},
  };
  for (const PartCase& row : cases) {
    SCOPED_TRACE(row.name);
    const Adventure adventure = ModelOf(row.lines);
    std::vector<std::pair<std::string, std::uint64_t>> parts;
    std::set<std::string> entries;
    for (const LabelRecord& label : adventure.labels) {
      if (label.part_entry) {
        entries.insert(TextOf(label));
      }
    }
    for (const CutOffPart& part : adventure.cut_off_parts) {
      parts.emplace_back(TextOf(adventure.labels[part.entry]), part.sections);
    }
    std::vector<std::pair<std::string, std::uint64_t>> several;
    std::set<std::string> expected_entries;
    for (const auto& [entry, sections] : row.parts) {
      expected_entries.insert(entry);
      if (sections > 1) {
        several.emplace_back(entry, sections);
      }
    }
    EXPECT_EQ(parts, several);
    EXPECT_EQ(entries, expected_entries);
  }
  // A chain of a million cut-off sections: no recursion, and one part.
  Adventure chain;
  AddLine(chain, test::PaddedLine("*start").Piece());
  for (int section = 0; section < 1'000'000; ++section) {
    AddLine(chain, test::PaddedLine("*" + std::to_string(section)).Piece());
    AddLine(chain, test::PaddedLine("#" + std::to_string(section + 1)).Piece());
  }
  AddLine(chain, test::PaddedLine("*1000000").Piece());
  AddLine(chain, test::PaddedLine("#0").Piece());
  MarkReachable(chain);
  ASSERT_EQ(chain.cut_off_parts.size(), 1u);
  EXPECT_EQ(chain.cut_off_parts[0].sections, 1'000'001u);
  EXPECT_EQ(TextOf(chain.labels[chain.cut_off_parts[0].entry]), "0");
  EXPECT_EQ(TextOf(chain.labels[chain.cut_off_parts[0].shown[0]]), "1");
}

// Long labels are kept by their first bytes and hashes: equal ones must meet, different ones
// must stay apart wherever they differ.
TEST(Adventure, LongLabelsAreToldApartWhereverTheyDiffer) {
  const std::string prefix(kKeptLabelBytes, 'p');
  const std::vector<std::string> labels = {
      prefix,              // exactly the kept length: kept whole
      prefix + "a",        // one byte longer
      prefix + "b",        // differs in the byte after the kept ones
      prefix + "a" + "x",  // differs in length only after the same next byte
      "q" + prefix,        // differs in the first byte
      std::string(100'000, 'p'),
  };
  std::vector<std::string> lines = {"*start"};
  for (const std::string& label : labels) {
    lines.push_back("#" + label);
  }
  for (const std::string& label : labels) {
    lines.push_back("*" + label);  // defines each one: none may be missing or doubled
  }
  const Adventure adventure = ModelOf(lines);
  ASSERT_EQ(adventure.labels.size(), labels.size() + 1);
  for (std::size_t index = 1; index < adventure.labels.size(); ++index) {
    const LabelRecord& record = adventure.labels[index];
    SCOPED_TRACE(index);
    EXPECT_EQ(record.definitions, 1u);
    EXPECT_EQ(LengthOf(record), labels[index - 1].size());
    EXPECT_EQ(record.shortened, labels[index - 1].size() > kKeptLabelBytes);
    EXPECT_TRUE(record.reachable);
  }
}

// The table of labels grows while it is filled: every label must be found again afterwards.
TEST(Adventure, ManyLabelsAreFoundAgain) {
  std::vector<std::string> lines;
  for (int label = 0; label < 20'000; ++label) {
    lines.push_back("*" + std::to_string(label));
    lines.push_back("#" + std::to_string(label + 1));
  }
  const Adventure adventure = ModelOf(lines);
  EXPECT_EQ(adventure.labels.size(), 20'001u);
  EXPECT_EQ(adventure.events.size(), 40'000u);
  for (std::size_t index = 0; index + 1 < adventure.labels.size(); ++index) {
    EXPECT_EQ(adventure.labels[index].definitions, 1u) << index;
    EXPECT_TRUE(adventure.labels[index].reachable) << index;
  }
  EXPECT_EQ(adventure.labels.back().definitions, 0u);
}

}  // namespace
}  // namespace sprungel
