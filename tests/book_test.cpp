// The book the companion tools share, in-process: sections, ways, reachability, endings and
// cut-off parts from tables of small sources; its labels whole at any length; what the bytes
// tell; and the traps a line may hold.
#include "book/book.h"
#include "book/digit_slips.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "book/encoding.h"
#include "book/html.h"
#include "book/lines.h"
#include "book/section_marks.h"
#include "book/traps.h"
#include "support.h"

namespace sprungel {
namespace {

using namespace std::string_literals;
using Labels = std::set<std::string>;

// The book of a source held in memory, read as the tools read it.
Book BookOf(const std::string& source, bool held = true) {
  Book book;
  Reader reader;
  OpenBytesForReading(reader, source);
  EXPECT_EQ(ReadBook(reader, book, held ? std::string_view(source) : std::string_view()), 0);
  return book;
}
// The labels view the source: it must outlive the book.
Book BookOf(std::string&& source, bool held = true) = delete;

std::string Join(const std::vector<std::string>& lines) {
  std::string source;
  for (const std::string& line : lines) {
    source += line + "\r\n";
  }
  return source;
}

std::string TextOf(const Book& book, std::uint32_t section) {
  return std::string(LabelOf(book, book.sections[section]));
}

TEST(Book, SectionsWaysReachabilityAndEndings) {
  struct BookCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> sections;  // in source order
    Labels endings;
    Labels unreachable;  // sections no path from the first reaches
    Labels missing;      // labels of jumps that no section has
    std::size_t ways;    // jumps with a label
  };
  const std::vector<BookCase> cases = {
      {"a chain",
       {"*1", "Weiter bei #2.", "*2", "#3", "*3", "ENDE"},
       {"1", "2", "3"},
       {"3"},
       {},
       {},
       2},
      // A section is an ending when none of its markers leads on, in report and map alike.
      {"a duplicate whose second marker leads on",
       {"*1", "#2", "*2", "ENDE", "*2", "#1"},
       {"1", "2"},
       {},
       {},
       {},
       2},
      {"jumps before the first section reach nothing",
       {"Beginne bei #2.", "*1", "ENDE", "*2", "ENDE"},
       {"1", "2"},
       {"1", "2"},
       {"2"},
       {},
       1},
      {"# alone is no way on", {"*1", "Nummer #.", "*2", "#1"}, {"1", "2"}, {"1"}, {"2"}, {}, 1},
      {"a broken jump is still a way on", {"*1", "#9"}, {"1"}, {}, {}, {"9"}, 1},
      {"a cycle is reachable",
       {"*1", "#2", "*2", "#3 #1", "*3", "#2"},
       {"1", "2", "3"},
       {},
       {},
       {},
       4},
      {"an empty first line", {"", "*1"}, {"1"}, {"1"}, {}, {}, 0},
      {"an empty source", {}, {}, {}, {}, {}, 0},
      // As the converter reads them: one label "2#3", no jumps in "*" lines, a tab in a label.
      {"labels as the converter reads them",
       {"*1", "#2#3 #a\tb", "*2#3", "*a\tb #x"},
       {"1", "2#3", "a\tb #x"},
       {"2#3", "a\tb #x"},
       {"a\tb #x"},
       {"a\tb"},
       2},
  };
  for (const BookCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string source = Join(row.lines);
    const Book book = BookOf(source);
    std::vector<std::string> sections;
    Labels endings;
    Labels unreachable;
    for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
      sections.push_back(TextOf(book, section));
      if (IsEnding(book.sections[section])) {
        endings.insert(TextOf(book, section));
      }
      if (!book.sections[section].reachable) {
        unreachable.insert(TextOf(book, section));
      }
    }
    Labels missing;
    for (const Way& way : book.ways) {
      if (book.labels.labels[way.to].section == kNoSection) {
        missing.insert(std::string(BytesOf(book.labels.labels[way.to])));
      }
    }
    EXPECT_EQ(sections, row.sections);
    EXPECT_EQ(endings, row.endings);
    EXPECT_EQ(unreachable, row.unreachable);
    EXPECT_EQ(missing, row.missing);
    EXPECT_EQ(book.ways.size(), row.ways);
    EXPECT_EQ(book.endings, row.endings.size());
  }
}

// Cut-off sections grouped into the parts that hang together: one entry per part, the first
// in source order of a group no other cut-off section leads to.
TEST(Book, CutOffPartsAndTheirEntries) {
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
    const std::string source = Join(row.lines);
    const Book book = BookOf(source);
    std::vector<std::pair<std::string, std::uint64_t>> parts;
    std::set<std::string> entries;
    for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
      if (book.sections[section].part_entry) {
        entries.insert(TextOf(book, section));
      }
    }
    for (const CutOffPart& part : book.cut_off_parts) {
      parts.emplace_back(TextOf(book, part.entry), part.sections);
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
  std::string chain = "*start\r\n";
  for (int section = 0; section < 1'000'000; ++section) {
    chain += "*" + std::to_string(section) + "\r\n#" + std::to_string(section + 1) + "\r\n";
  }
  chain += "*1000000\r\n#0\r\n";
  const Book book = BookOf(chain);
  ASSERT_EQ(book.cut_off_parts.size(), 1u);
  EXPECT_EQ(book.cut_off_parts[0].sections, 1'000'001u);
  EXPECT_EQ(TextOf(book, book.cut_off_parts[0].entry), "0");
  EXPECT_EQ(TextOf(book, ShownOf(book, book.cut_off_parts[0].shown)[0]), "1");
}

// The author's marks, found in any spelling a typist may use, and what they make of a book.
TEST(Book, MarksFoundInALine) {
  struct MarkCase {
    std::string line;
    std::vector<std::pair<std::size_t, SectionMark>> marks;  // offset and kind
  };
  const std::vector<MarkCase> cases = {
      {"<!-- sprungel: sieg -->", {{0, SectionMark::kVictory}}},
      {"Tot.<!--sprungel:tod--> <!-- SPRUNGEL : Versteckt \t-->",
       {{4, SectionMark::kDeath}, {24, SectionMark::kHidden}}},
      {"<!-- sprungel tod -->", {{0, SectionMark::kDeath}}},
      {"<!-- Notiz --> <!-- sprungelei: sieg --> <!--sprungel-->", {}},
      {"<!-- sprungel: seig --> <!-- sprungel: sieg und tod --> <!-- sprungel: -->",
       {{0, SectionMark::kUnknown}, {24, SectionMark::kUnknown}, {56, SectionMark::kUnknown}}},
      {"<!-- sprungel: sieg", {{0, SectionMark::kUnknown}}},
  };
  for (const MarkCase& row : cases) {
    SCOPED_TRACE(row.line);
    std::vector<std::pair<std::size_t, SectionMark>> found;
    std::size_t from = 0;
    FoundMark mark;
    while (NextSectionMark(row.line, from, mark)) {
      found.emplace_back(mark.offset, mark.kind);
      ASSERT_LE(mark.offset + mark.length, row.line.size());
      ASSERT_LE(found.size(), 10u);
    }
    EXPECT_EQ(found, row.marks);
  }
}

// The shape of small books: endings by their marks, the shortest way to a victory, the loops
// no reader leaves, and what hangs on sections hidden on purpose.
TEST(Book, ShapeOfTheBook) {
  struct ShapeCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> way;                 // to a victory, first and victory included
    std::vector<std::vector<std::string>> loops;  // first, then the others shown
    Labels endings;
    Labels hidden;  // hidden on purpose or hanging on such a section
    std::uint64_t behind_hidden;
  };
  const std::vector<ShapeCase> cases = {
      // The nearer victory is found, whichever comes first in source order.
      {"the shortest of two ways",
       {"*1", "#2 #5", "*2", "#3", "*3", "#4", "*4", "<!-- sprungel: sieg -->", "*5", "#6", "*6",
        "<!-- sprungel: sieg -->"},
       {"1", "5", "6"},
       {},
       {"4", "6"},
       {},
       0},
      {"a victory at the start",
       {"*1", "<!-- sprungel: sieg --> #2", "*2"},
       {"1"},
       {},
       {"1", "2"},
       {},
       0},
      {"a victory nothing reaches",
       {"*1", "#2", "*2", "ENDE", "*3", "<!-- sprungel: sieg -->"},
       {},
       {},
       {"2", "3"},
       {},
       0},
      {"deaths that lead on are endings",
       {"*1", "#2 #3", "*2", "<!-- sprungel: tod --> #1", "*3", "<!-- sprungel: tod --> #1"},
       {},
       {},
       {"2", "3"},
       {},
       0},
      {"a closed loop, shown from its first section",
       {"*1", "#2 #a", "*2", "ENDE", "*c", "#b", "*b", "#a #c", "*a", "#b"},
       {},
       {{"c", "b", "a"}},
       {"2"},
       {},
       0},
      {"two loops, one entered through the other's way out",
       {"*1", "#x #9", "*x", "#x #y", "*y", "#z", "*z", "#y", "*9", "ENDE"},
       {},
       {{"y", "z"}},
       {"9"},
       {},
       0},
      {"hidden sections and what hangs on them",
       {"*1", "ENDE", "*h", "<!-- sprungel: versteckt --> #a", "*a", "#b", "*b", "#a", "*h2",
        "<!-- sprungel: versteckt --> #a", "*c", "#a"},
       {},
       {},
       {"1"},
       {"h", "a", "b", "h2"},
       2},
      {"a hidden victory",
       {"*1", "ENDE", "*h", "<!-- sprungel: versteckt --> #s", "*s", "<!-- sprungel: sieg -->"},
       {},
       {},
       {"1", "s"},
       {"h", "s"},
       1},
  };
  for (const ShapeCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string source = Join(row.lines);
    const Book book = BookOf(source);
    std::vector<std::string> way;
    for (const std::uint32_t section : book.way_to_victory) {
      way.push_back(TextOf(book, section));
    }
    EXPECT_EQ(way, row.way);
    std::vector<std::vector<std::string>> loops;
    for (const ClosedLoop& loop : book.closed_loops) {
      loops.push_back({TextOf(book, loop.first)});
      for (const std::uint32_t section : ShownOf(book, loop.shown)) {
        loops.back().push_back(TextOf(book, section));
      }
      EXPECT_EQ(loop.sections, loops.back().size());
    }
    EXPECT_EQ(loops, row.loops);
    Labels endings;
    Labels hidden;
    Labels in_loops;
    for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
      const Section& record = book.sections[section];
      if (IsEnding(record)) {
        endings.insert(TextOf(book, section));
      }
      if (record.behind_hidden) {
        hidden.insert(TextOf(book, section));
        EXPECT_FALSE(record.reachable || record.part_entry);
      }
      if (record.closed_loop) {
        in_loops.insert(TextOf(book, section));
      }
    }
    Labels expected_in_loops;
    for (const auto& loop : row.loops) {
      expected_in_loops.insert(loop.begin(), loop.end());
    }
    EXPECT_EQ(endings, row.endings);
    EXPECT_EQ(book.endings, row.endings.size());
    EXPECT_EQ(hidden, row.hidden);
    EXPECT_EQ(in_loops, expected_in_loops);
    EXPECT_EQ(book.behind_hidden, row.behind_hidden);
  }
}

// A way to victory through half a million sections beside a loop of as many: no recursion,
// and the loop shows only its first few.
TEST(Book, ShapeOfALargeBook) {
  constexpr int kLength = 500'000;
  std::string source;
  for (int section = 0; section < kLength; ++section) {
    source += "*w" + std::to_string(section) + "\r\n#w" + std::to_string(section + 1) +
              (section == 0 ? " #r0" : "") + "\r\n";
  }
  source += "*w" + std::to_string(kLength) + "\r\n<!-- sprungel: sieg -->\r\n";
  for (int section = 0; section < kLength; ++section) {
    source += "*r" + std::to_string(section) + "\r\n#r" + std::to_string((section + 1) % kLength) +
              "\r\n";
  }
  const Book book = BookOf(source);
  EXPECT_EQ(book.way_to_victory.size(), std::size_t{kLength} + 1);
  ASSERT_EQ(book.closed_loops.size(), 1u);
  const ClosedLoop& loop = book.closed_loops[0];
  EXPECT_EQ(TextOf(book, loop.first), "r0");
  EXPECT_EQ(loop.sections, std::uint64_t{kLength});
  ASSERT_EQ(loop.shown.count, ShownSections::kMost);
  EXPECT_EQ(TextOf(book, ShownOf(book, loop.shown)[0]), "r1");
  EXPECT_EQ(TextOf(book, ShownOf(book, loop.shown).back()),
            "r" + std::to_string(ShownSections::kMost));
}

// Labels are kept whole, viewed where the source stays in memory and copied where it is read
// line by line: equal ones must meet and different ones stay apart wherever they differ.
TEST(Book, LabelsAreWholeAtAnyLength) {
  const std::string prefix(64, 'p');
  const std::vector<std::string> labels = {
      prefix,
      prefix + "a",
      prefix + "b",
      prefix + "ax",
      "q" + prefix,
      std::string(100'000, 'p'),
      std::string(100'000, 'p') + "q",
      std::string(50'000, 'r'),  // larger than a quarter of a block of copies
  };
  std::vector<std::string> lines = {"*start"};
  for (const std::string& label : labels) {
    lines.push_back("#" + label);
  }
  for (const std::string& label : labels) {
    lines.push_back("*" + label);  // defines each one: none may be missing or doubled
  }
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "viewed" : "copied");
    const std::string source = Join(lines);
    const Book book = BookOf(source, held);
    ASSERT_EQ(book.sections.size(), labels.size() + 1);
    for (std::size_t index = 0; index < labels.size(); ++index) {
      SCOPED_TRACE(index);
      const Section& section = book.sections[index + 1];
      EXPECT_EQ(LabelOf(book, section), labels[index]);
      EXPECT_EQ(section.definitions, 1u);
      EXPECT_TRUE(section.reachable);
      EXPECT_EQ(FindLabel(book.labels, labels[index]), section.label);
      const char* const bytes = book.labels.labels[section.label].bytes;
      const bool in_source = bytes >= source.data() && bytes < source.data() + source.size();
      EXPECT_EQ(in_source, held);
    }
    EXPECT_EQ(FindLabel(book.labels, prefix + "c"), kNoLabel);
  }
}

// The table of labels grows while it is filled: every label must be found again afterwards.
TEST(Book, ManyLabelsAreFoundAgain) {
  std::string source;
  for (int label = 0; label < 20'000; ++label) {
    source += "*" + std::to_string(label) + "\r\n#" + std::to_string(label + 1) + "\r\n";
  }
  const Book book = BookOf(source, false);
  EXPECT_EQ(book.labels.labels.size(), 20'001u);
  EXPECT_EQ(book.ways.size(), 20'000u);
  for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
    EXPECT_EQ(TextOf(book, section), std::to_string(section));
    EXPECT_TRUE(book.sections[section].reachable) << section;
    EXPECT_EQ(FindLabel(book.labels, std::to_string(section)), book.sections[section].label);
  }
  EXPECT_EQ(book.labels.labels[FindLabel(book.labels, "20000")].section, kNoSection);
}

// What comments hide from the reader: a comment kept where it reaches over section lines or
// never ends, with the sections it hides; jumps and marks inside a comment lead nowhere.
TEST(Book, CommentsThatHideSections) {
  struct Kept {
    Place opened;
    std::uint64_t closed_line = 0;  // 0: it never ends
    std::string first;              // the first and last section it hides, "" for none
    std::string last;
    std::uint64_t sections = 0;
  };
  struct CommentCase {
    const char* name;
    std::string source;
    std::vector<Kept> kept;
    std::size_t ways = 0;
    bool last_is_victory = false;
  };
  const std::vector<CommentCase> rows = {
      {"comments within their lines and one over lines of text",
       "*1\r\na <!-- b --> #2\r\n<!-- c\r\nd -->\r\n*2\r\n",
       {},
       1},
      {"one that never ends, opened behind one that does",
       "*1\r\na <!-- b\r\nc --> <!-- d\r\ne\r\n",
       {{{3, 7}, 0, "", "", 0}},
       0},
      {"one that never ends, at a line's end",
       "<!-- a --> <!-- b\r\n",
       {{{1, 12}, 0, "", "", 0}},
       0},
      {"one over a section line: its jump and the mark behind it are no ways and no marks",
       "*1\r\n<!-- TODO\r\nWeiter bei #2.\r\n*2\r\nFrei. <!-- sprungel: sieg -->\r\n",
       {{{2, 1}, 5, "2", "2", 1}},
       0},
      {"one over three section lines, then a real mark and jump",
       "*1\r\nx <!-- alt\r\n*2\r\n*3\r\n#1\r\n*4 -->\r\n#2 <!-- sprungel: sieg -->\r\n",
       {{{2, 3}, 6, "2", "4 -->", 3}},
       1,
       true},
      {"one that never ends over a section line",
       "*1\r\n<!--\r\n*2\r\n#1\r\n",
       {{{2, 1}, 0, "2", "2", 1}},
       0},
  };
  for (const CommentCase& row : rows) {
    SCOPED_TRACE(row.name);
    const Book book = BookOf(row.source);
    ASSERT_EQ(book.hiding_comments.size(), row.kept.size());
    for (std::size_t at = 0; at < row.kept.size(); ++at) {
      const HidingComment& comment = book.hiding_comments[at];
      const Kept& kept = row.kept[at];
      EXPECT_EQ(comment.opened.line, kept.opened.line);
      EXPECT_EQ(comment.opened.column, kept.opened.column);
      EXPECT_EQ(comment.closed.line, kept.closed_line);
      EXPECT_EQ(comment.sections, kept.sections);
      if (kept.sections > 0) {
        EXPECT_EQ(LabelOf(book, book.sections[comment.first_section]), kept.first);
        EXPECT_EQ(LabelOf(book, book.sections[comment.last_section]), kept.last);
      }
    }
    EXPECT_EQ(book.ways.size(), row.ways);
    EXPECT_EQ(!book.sections.empty() && book.sections.back().victory, row.last_is_victory);
  }
}

// Inline elements that a section leaves open run on over the sections after it; those the
// preface opens (a wrapper of the whole book), those closed in their section, those a table cell
// closes and those inside a comment do not.
TEST(Book, InlineElementsLeftOpen) {
  struct Run {
    std::string name;
    Place opened;
    std::string section;
    std::string closed_in;  // "" where it runs to the end of the book
  };
  struct ElementCase {
    const char* name;
    std::string source;
    std::vector<Run> runs;
  };
  const std::vector<ElementCase> rows = {
      {"closed in their sections, in any case",
       "*1\r\n<i>a</I> <B>b\r\nc</b>\r\n*2\r\n<font color=red>x</font>\r\n",
       {}},
      {"one left open to the end, one closed two sections on",
       "*1\r\nIm <i>Wald #2\r\n*2\r\n<b>x</b> <em>y\r\n*3\r\nz</em>\r\n*4\r\n",
       {{"i", {2, 4}, "1", ""}, {"em", {4, 10}, "2", "3"}}},
      {"the preface's wrapper, a cell's own element, a comment's tag",
       "<font face=x><small>\r\n*1\r\n<table><tr><td><b>Name</td><td>6</td></tr></table>\r\n"
       "<!-- <u> -->\r\n*2\r\n</small></font>\r\n",
       {}},
      {"the last of a name is closed first",
       "*1\r\n<span>a<span>b</span>\r\n*2\r\n",
       {{"span", {2, 1}, "1", ""}}},
      {"an element opened in a section line's label is none", "*1 <i>\r\n*2\r\n", {}},
      {"a block closed sections later, one closed by its cell, one never closed",
       "<div class=buch>\r\n*1\r\n<div>a #2\r\n*2\r\nb</div> <table><tr><td><div>c</td></tr>"
       "</table>\r\n<blockquote>\r\n",
       {{"div", {1, 1}, "", ""}, {"blockquote", {6, 1}, "2", ""}}},
      {"placed as an editor shows a line that holds LFs alone",
       "*1\r\na <b>x</b>\nb <u>c\r\n*2\r\n",
       {{"u", {3, 3}, "1", ""}}},
  };
  for (const ElementCase& row : rows) {
    SCOPED_TRACE(row.name);
    const Book book = BookOf(row.source);
    ASSERT_EQ(book.open_elements.size(), row.runs.size());
    for (std::size_t at = 0; at < row.runs.size(); ++at) {
      const OpenElement& element = book.open_elements[at];
      const Run& run = row.runs[at];
      EXPECT_EQ(element.name, run.name);
      EXPECT_EQ(element.opened.line, run.opened.line);
      EXPECT_EQ(element.opened.column, run.opened.column);
      EXPECT_EQ(element.section == kPreface
                    ? std::string()
                    : std::string(LabelOf(book, book.sections[element.section])),
                run.section);
      EXPECT_EQ(element.closed_in == kNoSection
                    ? std::string()
                    : std::string(LabelOf(book, book.sections[element.closed_in])),
                run.closed_in);
    }
  }
}

// What the bytes say beyond the lines: line ends, the first byte of each kind, a byte-order
// mark, a comment that never ends, the encoding.
TEST(Book, FactsOfTheBytes) {
  const std::string source =
      "\xEF\xBB\xBF*1\r\nK\xC3\xA4se\nx\r\nGr\xF6\xDF"
      "e\r*2\nEnde";
  const Book mixed = BookOf(source);
  const SourceFacts& facts = mixed.facts;
  EXPECT_TRUE(facts.byte_order_mark);
  EXPECT_EQ(facts.lines, 4u);
  EXPECT_EQ(facts.crlf, 2u);
  EXPECT_EQ(facts.lone_cr, 1u);
  EXPECT_EQ(facts.lone_lf, 2u);
  EXPECT_EQ(facts.first_line_feed.line, 2u);
  EXPECT_EQ(facts.first_line_feed.column, 6u);
  // The byte-order mark is a sequence, but no character anybody types.
  EXPECT_EQ(facts.first_typed_sequence.line, 2u);
  EXPECT_EQ(facts.first_typed_sequence.column, 2u);
  EXPECT_EQ(facts.first_foreign.line, 4u);  // as an editor counts: the LF before ended a line
  EXPECT_EQ(facts.first_foreign.column, 3u);
  EXPECT_EQ(facts.first_foreign_byte, 0xF6);
  // One typed character against two bytes of no sequence: a single-byte code page.
  EXPECT_EQ(EncodingOf(mixed), Encoding::kWindows1252);
  EXPECT_EQ(LinesInAnEditor(mixed), 6u);

  for (const auto& [text, lines] :
       {std::pair<std::string, std::uint64_t>{"a\r\nb\n", 2}, {"a\r\nb", 2}, {"a\r\n", 1}}) {
    EXPECT_EQ(LinesInAnEditor(BookOf(text)), lines) << text;  // an LF alone ends the last line
  }
}

// An editor ends a line at an LF alone too: places in and after a line that holds LFs.
TEST(Book, PlacesAsAnEditorShowsThem) {
  LineReading reading;
  reading.editor_line = 5;
  const test::PaddedLine line("ab\ncd\n\nx");
  const EditorPlaces places = AnalyzeLine(reading, line.Piece()).places;
  const std::vector<std::pair<std::size_t, std::pair<std::uint64_t, std::uint64_t>>> cases = {
      {0, {5, 1}}, {2, {5, 3}}, {3, {6, 1}}, {4, {6, 2}}, {6, {7, 1}}, {7, {8, 1}},
  };
  for (const auto& [offset, place] : cases) {
    EXPECT_EQ(PlaceIn(places, offset).line, place.first) << offset;
    EXPECT_EQ(PlaceIn(places, offset).column, place.second) << offset;
  }
  EXPECT_EQ(NextLineStart(places), 9u);
  EXPECT_EQ(reading.editor_line, 9u);
  EXPECT_EQ(NextLineStart({"abc", 5, {}}), 6u);

  // A book whose lines all end in LF, read with LFs ending lines: its sections where an editor
  // shows them, and the same book as with CR LF.
  const std::string unix_text = "*1\nA #2\n\n*2\n#1\n";
  Book book;
  Reader reader;
  OpenHeldSource(reader, unix_text, true);
  ASSERT_EQ(ReadBook(reader, book, unix_text), 0);
  ASSERT_EQ(book.sections.size(), 2u);
  EXPECT_EQ(book.sections[1].line, 4u);
  EXPECT_TRUE(EndsLinesInLineFeeds(book));
  EXPECT_EQ(book.facts.lone_lf, 0u);
  EXPECT_EQ(book.ways.size(), 2u);
  EXPECT_EQ(book.endings, 0u);
}

// A book's digit slips, one line a section: "*275: #257 2:4, #265 (3)", with the places where
// they have one and the count of all.
std::vector<std::string> SlipsOf(const Book& book) {
  std::vector<std::string> lines;
  for (const DigitSlips& slips : book.digit_slips) {
    std::string line = "*" + TextOf(book, slips.section) + ":";
    for (std::size_t at = 0; at < slips.count; ++at) {
      const DigitSlips::Jump& jump = slips.jumps[at];
      line += (at > 0 ? ", #" : " #") +
              std::string(BytesOf(book.labels.labels[book.ways[jump.way].to]));
      if (jump.place.line != 0) {
        line += " " + std::to_string(jump.place.line) + ":" + std::to_string(jump.place.column);
      }
    }
    lines.push_back(line + " (" + std::to_string(slips.total) + ")");
  }
  return lines;
}

// Which jumps may be slips of a digit for a section no jump reaches, from the finished book
// alone; where there are none, the source needs no further reading.
TEST(Book, DigitSlipsFromTheLabelsAndWays) {
  struct SlipCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> slips;
  };
  const std::vector<SlipCase> cases = {
      {"every section reached", {"*1", "#12 #21", "*12", "Ende", "*21", "Ende"}, {}},
      {"two digits swapped",
       {"*1", "#2 #257", "*2", "Ende", "*257", "Ende", "*275", "Ende"},
       {"*275: #257 (1)"}},
      {"a digit changed, both sections there",
       {"*10", "#37 #20", "*20", "Ende", "*37", "Ende", "*38", "Ende"},
       {"*38: #37 (1)"}},
      {"the jump after the section",
       {"*10", "#30", "*27", "Ende", "*30", "#72", "*72", "Ende"},
       {"*27: #72 (1)"}},
      {"swapped digits first, then source order; all counted",
       {"*1", "#265 #276 #285 #257 #175 #265", "*265", "*276", "*285", "*257", "*175", "*275"},
       {"*275: #257, #265, #276 (6)"}},
      {"no slips of a number of one digit", {"*1", "#2 #3", "*2", "*3", "*4"}, {}},
      {"no slips of a name", {"*a1", "#a2", "*a2", "*a3"}, {}},
      {"a jump from a cut-off section brings nothing back",
       {"*10", "Ende", "*20", "#21", "*21", "Ende"},
       {}},
      {"nor one before the first section",
       {"Vorwort: #21", "*10", "#21", "*21", "Ende", "*12", "Ende"},
       {"*12: #21 (1)"}},
      {"a section hidden on purpose",
       {"*10", "#21", "*21", "*12", "<!-- sprungel: versteckt -->"},
       {}},
      {"a jump into nothing is no slip", {"*10", "#257", "*275"}, {}},
      {"the entry of a cut-off part",
       {"*10", "#20 #34", "*20", "Ende", "*34", "Ende", "*43", "#44", "*44", "Ende"},
       {"*43: #34 (1)"}},
      {"one jump a slip for two sections",
       {"*10", "#277", "*277", "Ende", "*275", "Ende", "*276", "Ende"},
       {"*275: #277 (1)", "*276: #277 (1)"}},
  };
  for (const SlipCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string source = Join(row.lines);
    const Book book = BookOf(source);
    EXPECT_EQ(SlipsOf(book), row.slips);
    EXPECT_EQ(DigitSlipsNeedPlaces(book), !row.slips.empty());
  }
}

// The places of the slips' jumps from one more reading, as an editor counts them; a reading of
// other lines than the book was made of leaves no slips.
TEST(Book, DigitSlipsPlacedByAnotherReading) {
  struct PlaceCase {
    std::string name;
    std::string source;
    std::string again;  // what the further reading reads, where the source changed
    std::vector<std::string> slips;
  };
  const std::string plain = "*1\r\n#2 #257\r\n*2\r\n*257\r\n*275\r\n";
  const std::vector<PlaceCase> cases = {
      {"CR LF", plain, plain, {"*275: #257 2:4 (1)"}},
      {"LF line ends", "*1\n#2 #257\n*2\n*257\n*275\n", "", {"*275: #257 2:4 (1)"}},
      {"an LF alone in a line",
       "*1\r\nText\nGeh zu #2 oder #257\r\n*2\r\n*257\r\n*275\r\n",
       "",
       {"*275: #257 3:16 (1)"}},
      // Behind the mark, the first line opens a section and holds no jump.
      {"a byte-order mark",
       "\xEF\xBB\xBF*1#9\r\n#2 #257\r\n*2\r\n*257\r\n*275\r\n",
       "",
       {"*275: #257 2:4 (1)"}},
      {"slips of two sections, in one reading",
       "*10\r\n#20 #37\r\n*20\r\n#257\r\n*37\r\n*38\r\n*257\r\n*275\r\n",
       "",
       {"*38: #37 2:5 (1)", "*275: #257 4:1 (1)"}},
      {"another label there", plain, "*1\r\n#2 #258\r\n*2\r\n*257\r\n*275\r\n", {}},
      {"a line less", plain, "*1\r\n*2\r\n*257\r\n*275\r\n", {}},
  };
  for (const PlaceCase& row : cases) {
    SCOPED_TRACE(row.name);
    const bool line_feeds = EndsLinesInLineFeeds(row.source);
    Book book;
    Reader reader;
    OpenHeldSource(reader, row.source, line_feeds);
    ASSERT_EQ(ReadBook(reader, book, row.source), 0);
    ASSERT_TRUE(DigitSlipsNeedPlaces(book));
    const std::string& again = row.again.empty() ? row.source : row.again;
    OpenHeldSource(reader, again, line_feeds);
    ASSERT_EQ(PlaceDigitSlips(reader, book), 0);
    EXPECT_EQ(SlipsOf(book), row.slips);
  }
}

TEST(Encoding, Utf8SequencesAndForeignBytes) {
  struct BytesCase {
    std::string line;
    std::uint64_t sequences;
    std::uint64_t foreign;
    std::size_t first_sequence;
    std::size_t first_foreign;
  };
  constexpr std::size_t kNone = std::string_view::npos;
  const std::vector<BytesCase> cases = {
      {"Tuer und Bruecke", 0, 0, kNone, kNone},
      {"T\xC3\xBCr", 1, 0, 1, kNone},
      {"\xE2\x80\x93 und \xF0\x9F\x98\x80", 2, 0, 0, kNone},
      {"T\xFCr", 0, 1, kNone, 1},
      // Overlong forms, surrogates, beyond U+10FFFF and lone continuation bytes fit no sequence.
      {"\xC0\xAF", 0, 2, kNone, 0},
      {"\xE0\x80\xAF", 0, 3, kNone, 0},
      {"\xED\xA0\x80", 0, 3, kNone, 0},
      {"\xF4\x90\x80\x80", 0, 4, kNone, 0},
      {"\x80\xBF", 0, 2, kNone, 0},
      // A sequence cut off by the line's end.
      {"ab\xE2\x80", 0, 2, kNone, 2},
      {"a\xC3", 0, 1, kNone, 1},
      // Both kinds, and bytes far into a long line.
      {std::string(100, 'x') + "\xE4" + std::string(50, 'y') + "\xC3\xA4", 1, 1, 151, 100},
  };
  for (const BytesCase& row : cases) {
    SCOPED_TRACE(row.line);
    const LineBytes bytes = ScanLineBytes(test::PaddedLine(row.line).Piece());
    EXPECT_EQ(bytes.utf8_sequences, row.sequences);
    EXPECT_EQ(bytes.foreign_bytes, row.foreign);
    EXPECT_EQ(bytes.first_sequence, row.first_sequence);
    EXPECT_EQ(bytes.first_foreign, row.first_foreign);
  }
  const LineBytes feeds = ScanLineBytes(test::PaddedLine("a\nb\n").Piece());
  EXPECT_EQ(feeds.line_feeds, 2u);
  EXPECT_EQ(feeds.first_line_feed, 1u);
}

// Which encoding a book's bytes speak for: typed characters in UTF-8, the letters of one code
// page or the other, or UTF-16, each by the book's own text.
TEST(Encoding, TheBooksOwnBytesDecide) {
  struct EncodingCase {
    std::string name;
    std::string text;
    Encoding encoding;
  };
  const std::vector<EncodingCase> cases = {
      {"ASCII", "*1\r\nTuer\r\n", Encoding::kAscii},
      {"UTF-8",
       "*1\r\nT\xC3\xBCr und \xE2\x80\x9EGr\xC3\xB6\xC3\x9F"
       "e\xE2\x80\x9C\r\n",
       Encoding::kUtf8},
      {"UTF-8 of a script far away", "*1\r\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\r\n", Encoding::kUtf8},
      {"UTF-8 with one stray byte",
       "*1\r\nT\xC3\xBCr, Br\xC3\xBC"
       "cke, Gr\xF6\xC3\x9F"
       "e\r\n",
       Encoding::kUtf8},
      // "ß“" in Windows-1252 happens to be a valid UTF-8 pair, of a letter nobody types here.
      {"Windows-1252 whose bytes form a pair",
       "*1\r\n\x84"
       "Das macht Spa\xDF\x93\r\n",
       Encoding::kWindows1252},
      {"Windows-1252",
       "*1\r\nK\xE4se und Br\xFC"
       "cke, \x84"
       "ja\x93\r\n",
       Encoding::kWindows1252},
      {"code page 850",
       "*1\r\nT\x81r und \x8Erger, Gr\x94\xE1"
       "e\r\n",
       Encoding::kCp850},
      {"code page 850 by its frames", "*1\r\n\xDA\xC4\xC4\xC4\xBF\r\n\xB3 x \xB3\r\n",
       Encoding::kCp850},
      {"UTF-16 by its byte-order mark",
       "\xFF\xFE*\0"
       "1\0\r\0\n\0",
       Encoding::kUtf16},
      {"UTF-16 by its NULs",
       std::string("*\0"
                   "1\0\r\0\n\0A\0b\0c\0\r\0\n\0",
                   18),
       Encoding::kUtf16},
  };
  for (const EncodingCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EncodingOf(BookOf(row.text)), row.encoding);
  }
  EXPECT_TRUE(IsTypedCharacter(0x00E4));
  EXPECT_TRUE(IsTypedCharacter(0x201E));
  EXPECT_TRUE(IsTypedCharacter(0x20AC));
  EXPECT_FALSE(IsTypedCharacter(0x0085));
  EXPECT_FALSE(IsTypedCharacter(0x07D3));
  EXPECT_FALSE(IsTypedCharacter(0xFEFF));
}

TEST(Traps, NearMissMarkers) {
  struct MarkerCase {
    std::string line;
    NearMiss kind;
    std::size_t offset;
    std::string meant;
  };
  const std::vector<MarkerCase> cases = {
      {"*10", NearMiss::kNone, 0, ""},
      {"*10 ", NearMiss::kTrailingBlank, 3, "10"},
      {"*10\t \t", NearMiss::kTrailingBlank, 3, "10"},
      {"* 10", NearMiss::kLeadingBlank, 1, "10"},
      {"*\t10", NearMiss::kLeadingBlank, 1, "10"},
      {"*3.", NearMiss::kTerminator, 2, "3"},
      {"*Der Brunnen", NearMiss::kTerminator, 4, "Der"},
      {"*12 #13", NearMiss::kTerminator, 3, "12"},
      {" *2", NearMiss::kIndented, 1, "2"},
      {"\t\t*2.", NearMiss::kIndented, 2, "2"},
      // Nothing a jump could mean.
      {"*", NearMiss::kNone, 0, ""},
      {"* ", NearMiss::kNone, 0, ""},
      {"*.", NearMiss::kNone, 0, ""},
      {" * ", NearMiss::kNone, 0, ""},
      {"  ", NearMiss::kNone, 0, ""},
      {"Text *2", NearMiss::kNone, 0, ""},
      // In a line that holds LFs, the line ends are what is wrong.
      {"*10 \nweiter", NearMiss::kNone, 0, ""},
  };
  for (const MarkerCase& row : cases) {
    SCOPED_TRACE(row.line);
    const NearMissMarker marker = FindNearMissMarker(row.line);
    EXPECT_EQ(marker.kind, row.kind);
    if (row.kind != NearMiss::kNone) {
      EXPECT_EQ(marker.offset, row.offset);
      EXPECT_EQ(marker.meant, row.meant);
    }
  }
}

// What a browser hides or misreads: a "<" that opens no element it knows. Known elements,
// comments across lines and declarations stay silent.
TEST(Traps, StrayAngleBrackets) {
  struct Found {
    std::size_t offset;
    std::string shown;
    bool unknown_element;
    bool operator==(const Found&) const = default;
  };
  struct BracketCase {
    std::string line;
    bool in_comment_before;
    std::vector<Found> found;
    bool in_comment_after;
  };
  const std::string far_tag = "<x " + std::string(kNearTagEnd - 4, 'y') + ">";
  const std::string too_far_tag = "<x " + std::string(kNearTagEnd - 3, 'y') + ">";
  const std::vector<BracketCase> cases = {
      {"kein Zeichen", false, {}, false},
      {"<i>kursiv</i>, <B>fett</B>, <br>, <br/>, <a href=\"#1\">, <hr >", false, {}, false},
      {"<Name> und <foo-bar>", false, {{0, "<Name>", true}, {11, "<foo-bar>", true}}, false},
      {"Das Schiff <<Cardonal>> legt an", false, {{11, "<<Cardonal>", true}}, false},
      {"ich <3 dich, a < b, am Ende <",
       false,
       {{4, "<3", false}, {15, "< ", false}, {28, "<", false}},
       false},
      {"<<b>fett</b>", false, {{0, "<", false}}, false},
      {"</3> und </x>", false, {{0, "</", false}, {9, "</x>", true}}, false},
      {"<!-- <x> --> <y>", false, {{13, "<y>", true}}, false},
      {"<!-- offen <x>", false, {}, true},
      {"noch <x> --> <z> <!DOCTYPE html> <?php",
       true,
       {{13, "<z>", true}, {33, "<?", false}},
       false},
      {"<bigger> ist nicht <big>", false, {{0, "<bigger>", true}}, false},
      {"<!--> und <!---> enden gleich, <x>", false, {{31, "<x>", true}}, false},
      {"<!x> versteckt x, <!doctype html>, <![CDATA[ ]]>", false, {{0, "<!x>", true}}, false},
      {"<<!-- Notiz", false, {{0, "<", false}}, true},
      // A ">" near the "<" is shown with it; one further away is not.
      {far_tag, false, {{0, far_tag, true}}, false},
      {too_far_tag, false, {{0, "<x", true}}, false},
  };
  for (const BracketCase& row : cases) {
    SCOPED_TRACE(row.line);
    std::vector<Found> found;
    HtmlComment comment;
    comment.open = row.in_comment_before;
    std::vector<CommentSpan> spans;
    std::vector<StrayAngleBracket> strays;
    FindCommentsAndStrays(row.line, comment, spans, strays);
    for (const StrayAngleBracket& stray : strays) {
      found.push_back(
          {stray.offset, row.line.substr(stray.offset, stray.length), stray.unknown_element});
    }
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(comment.open, row.in_comment_after);
  }
}

// The standard's elements, its obsolete ones included: a browser parses each as an element, so
// none is an unknown tag. Near names are not elements.
TEST(Traps, KnownElements) {
  for (const std::string_view name :
       {"TABLE",    "acronym", "Rb",       "rtc",     "listing", "plaintext", "noembed", "noframes",
        "image",    "applet",  "basefont", "bgsound", "blink",   "isindex",   "keygen",  "menuitem",
        "multicol", "nextid",  "spacer",   "search",  "slot",    "wbr"}) {
    EXPECT_TRUE(IsKnownElement(name)) << name;
  }
  for (const std::string_view name :
       {"tables", "", "acronyms", "r", "images", "blinks", "frames"}) {
    EXPECT_FALSE(IsKnownElement(name)) << name;
  }
  // In a line: the obsolete element stays silent, a made-up one does not.
  HtmlComment comment;
  std::vector<CommentSpan> spans;
  std::vector<StrayAngleBracket> strays;
  const std::string line = "<acronym title=\"x\">NPC</acronym> <rb>a</rb><rtc>b</rtc> <Zwerg>";
  FindCommentsAndStrays(line, comment, spans, strays);
  ASSERT_EQ(strays.size(), 1u);
  EXPECT_EQ(line.substr(strays[0].offset, strays[0].length), "<Zwerg>");
}

TEST(Traps, NumericCharacterReferencesAndTheirNames) {
  EXPECT_TRUE(IsNumericCharacterReference("8211"));
  EXPECT_TRUE(IsNumericCharacterReference("x2013"));
  EXPECT_TRUE(IsNumericCharacterReference("X20aC"));
  // Seven digits hold the largest character (1114111); eight are no reference a browser reads.
  EXPECT_TRUE(IsNumericCharacterReference("1114111"));
  EXPECT_TRUE(IsNumericCharacterReference("x10FFFF"));
  EXPECT_FALSE(IsNumericCharacterReference("12345678"));
  EXPECT_FALSE(IsNumericCharacterReference("x"));
  EXPECT_FALSE(IsNumericCharacterReference("12a"));
  EXPECT_FALSE(IsNumericCharacterReference("brunnen"));
  EXPECT_EQ(NamedReference("8211"), "&ndash;");
  EXPECT_EQ(NamedReference("x2013"), "&ndash;");
  EXPECT_EQ(NamedReference("35"), "&num;");
  EXPECT_EQ(NamedReference("x20AC"), "&euro;");
  EXPECT_EQ(NamedReference("9999"), "");
}

TEST(Traps, RunOnPrefixesAndFoldedLabels) {
  struct RunOnCase {
    std::string label;
    std::vector<std::size_t> prefixes;
  };
  const std::vector<RunOnCase> cases = {
      {"12", {}},         {"12-14", {2}},    {"7<br>", {4, 1}}, {"16\xE2\x80\x9C", {2}},
      {"5\tweiter", {1}}, {"a-b-c", {3, 1}}, {"-12", {}},
  };
  for (const RunOnCase& row : cases) {
    SCOPED_TRACE(row.label);
    std::size_t lengths[8];
    const std::size_t found = RunOnPrefixes(row.label, lengths, 8);
    EXPECT_EQ(std::vector<std::size_t>(lengths, lengths + found), row.prefixes);
  }
  char folded[16];
  EXPECT_EQ(FoldLabel("Turm", folded), "turm");
  EXPECT_EQ(FoldLabel("lO1o", folded), "1010");
  EXPECT_EQ(FoldLabel("Br\xC3\xBC"
                      "cke",
                      folded),
            "br\xC3\xBC"
            "cke");
  EXPECT_TRUE(IsBlankLine(" \t "));
  EXPECT_FALSE(IsBlankLine(""));
  EXPECT_FALSE(IsBlankLine(" x "));
}

}  // namespace
}  // namespace sprungel
