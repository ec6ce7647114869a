// sprungel-nummern end to end: generated books renumbered and shuffled keep their jump graph
// and every byte outside labels, each section whole in number order; refusals leave every file
// as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "rules_model.h"

namespace sprungel {
namespace {

using test::ChildResult;

ChildResult Renumber(const std::vector<std::string>& arguments, const std::string& directory) {
  return test::RunChild(
      {.arguments = arguments, .program = test::RenumberPath(), .directory = directory});
}

// A book read by the notation's rules, written down here once more and plainly: lines end at
// CR LF or a lone CR (at LF, in a book whose text holds LFs and no CR at all, as its editor
// shows it), Ctrl-Z ends the text, a line that begins with "*" opens a section, and "#" starts a
// label that runs to the first of the line end, blank and ! ) , . : ; ?
struct ReadBook {
  std::string skeleton;             // the bytes with each label replaced by a NUL
  std::vector<std::string> labels;  // every label in order: markers and references
  std::vector<bool> is_marker;
  std::vector<std::string> sections;                    // markers' labels, in order
  std::set<std::pair<std::string, std::string>> jumps;  // section to label
};

bool EndsLinesInLineFeeds(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  return text.find('\r') == std::string::npos && text.find('\n') != std::string::npos;
}

// Where the line that begins at `at` ends, before its line end or the end of the text.
std::size_t LineEndAt(const std::string& bytes, std::size_t at, std::size_t text_end,
                      bool line_feeds) {
  const std::size_t end = bytes.find(line_feeds ? '\n' : '\r', at);
  return std::min(end == std::string::npos ? text_end : end, text_end);
}

// How many bytes the line end at `at` takes.
std::size_t LineEndLength(const std::string& bytes, std::size_t at, bool line_feeds) {
  return !line_feeds && bytes.compare(at, 2, "\r\n") == 0 ? 2 : 1;
}

ReadBook Parse(const std::string& bytes, bool line_feeds = false) {
  ReadBook book;
  std::string terminators = sprungel::test::kTerminatorsByTheRules;
  if (line_feeds) {
    terminators += '\n';
  }
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  std::size_t at = 0;
  std::string section;
  bool in_section = false;
  while (at < text_end) {
    const std::size_t line_end = LineEndAt(bytes, at, text_end, line_feeds);
    const std::string line = bytes.substr(at, line_end - at);
    if (!line.empty() && line[0] == '*') {
      book.skeleton += "*";
      book.skeleton += '\0';
      book.labels.push_back(line.substr(1));
      book.is_marker.push_back(true);
      book.sections.push_back(line.substr(1));
      section = line.substr(1);
      in_section = true;
    } else {
      std::size_t from = 0;
      for (std::size_t sign; (sign = line.find('#', from)) != std::string::npos;) {
        std::size_t end = line.find_first_of(terminators, sign + 1);
        end = end == std::string::npos ? line.size() : end;
        book.skeleton += line.substr(from, sign + 1 - from);
        book.skeleton += '\0';
        const std::string label = line.substr(sign + 1, end - sign - 1);
        book.labels.push_back(label);
        book.is_marker.push_back(false);
        if (in_section) {
          book.jumps.insert({section, label});
        }
        from = end;
      }
      book.skeleton += line.substr(from);
    }
    at = line_end;
    if (at < text_end) {
      const std::size_t ending = LineEndLength(bytes, at, line_feeds);
      book.skeleton += bytes.substr(at, ending);
      at += ending;
    }
  }
  book.skeleton += bytes.substr(text_end);
  return book;
}

// The table of --liste: old label, tab, new number, one section a line (CR LF).
std::vector<std::pair<std::string, std::string>> ParseList(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, end - at);
    const std::size_t tab = line.rfind('\t');
    rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
    at = end + 2;
  }
  return rows;
}

// A book that checks clean: named and numbered labels (numbers that other sections will get),
// a preface with jumps, cycles, endings, every kind of line end, prose with a lone LF and
// umlauts, sometimes a last line without a line end, and sometimes bytes behind an end mark.
std::string GenerateBook(std::mt19937& random) {
  const auto pick = [&random](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  const std::size_t sections = 1 + pick(30);
  std::vector<std::string> labels;
  const std::vector<std::string> names = {"brunnen", "turm",  "T\xC3\xBCr", "keller", "a#b",
                                          "x-1",     "Weg_2", "tor",        "moor"};
  for (std::size_t section = 0; section < sections; ++section) {
    std::string label;
    do {
      label = pick(2) == 0 ? std::to_string(1 + pick(sections + 3))
                           : names[pick(names.size())] + std::to_string(pick(4));
    } while (std::find(labels.begin(), labels.end(), label) != labels.end());
    labels.push_back(label);
  }
  const std::vector<std::string> line_ends = {"\r\n", "\r\n", "\r\n", "\r"};
  const std::vector<std::string> terminators = {" ", ".", "!", ")", ",", ":", ";", "?"};
  const auto jump = [&]() { return "#" + labels[pick(sections)] + terminators[pick(8)]; };
  std::string book;
  if (pick(2) == 0) {
    book += "Vorwort: beginne bei " + jump() + " oder lies (" + jump() + line_ends[pick(4)];
  }
  for (std::size_t section = 0; section < sections; ++section) {
    book += "*" + labels[section] + line_ends[pick(4)];
    const std::size_t lines = pick(4);
    for (std::size_t line = 0; line < lines; ++line) {
      switch (pick(5)) {
        case 0:
          book += line_ends[pick(4)];
          break;
        case 1:
          book += "Die T\xC3\xBCr knarrt.\nWeiter &amp; so" + line_ends[pick(4)];
          break;
        default:
          book += "Geh zu " + jump() + "oder zu " + jump() + "mehr" + line_ends[pick(4)];
      }
    }
  }
  // A last line without a line end: a marker, or text with a jump.
  if (pick(4) == 0) {
    book += "*" + labels[0] + "-ende";
  } else if (pick(3) == 0) {
    book += "Zuletzt " + jump() + "ohne Zeilenende";
  }
  if (pick(4) == 0) {
    book += "\x1A#nicht mehr Text *3\r\n";
  }
  return book;
}

// A book cut into the text before its first section, its sections from each marker line to the
// next, and the end mark with all behind it, by the plain rules above.
struct SectionBlocks {
  std::string preface;
  std::vector<std::string> sections;
  std::string tail;
};

SectionBlocks SplitIntoSections(const std::string& bytes, bool line_feeds = false) {
  SectionBlocks split;
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  std::string* block = &split.preface;
  for (std::size_t at = 0; at < text_end;) {
    std::size_t next = LineEndAt(bytes, at, text_end, line_feeds);
    if (next < text_end) {
      next += LineEndLength(bytes, next, line_feeds);
    }
    if (bytes[at] == '*') {
      block = &split.sections.emplace_back();
    }
    block->append(bytes, at, next - at);
    at = next;
  }
  split.tail = bytes.substr(text_end);
  return split;
}

// `renumbered` is `original` with each label the table names replaced by its number.
void ExpectRelabelled(const std::string& original, const std::string& renumbered,
                      const std::map<std::string, std::string>& table, bool line_feeds) {
  const ReadBook before = Parse(original, line_feeds);
  const ReadBook after = Parse(renumbered, line_feeds);
  EXPECT_EQ(after.skeleton, before.skeleton) << "a byte outside the labels changed";
  ASSERT_EQ(after.labels.size(), before.labels.size());
  for (std::size_t at = 0; at < before.labels.size(); ++at) {
    const std::string& old_label = before.labels[at];
    const auto found = table.find(old_label);
    EXPECT_EQ(after.labels[at], found != table.end() ? found->second : old_label)
        << "label " << at << " was " << old_label;
  }
}

enum class Order { kNumbers, kSource };

// The renumbered book is the original with each label replaced as the list says, its sections
// in the order asked for: by number, each section with the very bytes it had apart from its
// labels, the text before the first section first and the end mark's bytes last; or as they
// stood. The jump graph is the original's under the list; the result checks clean and converts.
void ExpectRenumberedAs(const std::string& original, const std::string& renumbered,
                        const std::string& list, const std::string& directory, Order order) {
  const bool line_feeds = EndsLinesInLineFeeds(original);
  const ReadBook before = Parse(original, line_feeds);
  const ReadBook after = Parse(renumbered, line_feeds);
  const auto rows = ParseList(list);
  ASSERT_EQ(rows.size(), before.sections.size());
  std::map<std::string, std::string> table;
  std::set<std::string> numbers;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(rows[row].first, before.sections[row]) << "the list is not in source order";
    table[rows[row].first] = rows[row].second;
    numbers.insert(rows[row].second);
  }
  for (std::size_t number = 1; number <= rows.size(); ++number) {
    EXPECT_TRUE(numbers.contains(std::to_string(number))) << number << " is missing";
  }
  std::set<std::pair<std::string, std::string>> mapped;
  for (const auto& [from, to] : before.jumps) {
    mapped.insert({table[from], table.contains(to) ? table[to] : to});
  }
  EXPECT_EQ(after.jumps, mapped);
  const SectionBlocks source = SplitIntoSections(original, line_feeds);
  const SectionBlocks target = SplitIntoSections(renumbered, line_feeds);
  const std::size_t sections = source.sections.size();
  ASSERT_EQ(target.sections.size(), sections);
  EXPECT_EQ(target.tail, source.tail);
  ExpectRelabelled(source.preface, target.preface, table, line_feeds);
  std::vector<std::size_t> placed(sections);  // the source's section at each place
  for (std::size_t at = 0; at < sections; ++at) {
    placed[at] = at;
  }
  if (order == Order::kNumbers) {
    std::sort(placed.begin(), placed.end(), [&](std::size_t left, std::size_t right) {
      return std::stoul(table[before.sections[left]]) < std::stoul(table[before.sections[right]]);
    });
    for (std::size_t at = 0; at < sections; ++at) {
      EXPECT_EQ(after.sections[at], std::to_string(at + 1)) << "not in number order";
    }
  }
  // Only the source's last section may end without a line end; where it moves up, it gets
  // one in the book's style: CR LF, unless lone CRs outnumber them, or LF in a book of LFs.
  const std::string text = original.substr(0, original.find('\x1A'));
  const std::size_t crlf = test::CountOf(text, "\r\n");
  const std::string line_end = line_feeds                                ? "\n"
                               : test::CountOf(text, "\r") - crlf > crlf ? "\r"
                                                                         : "\r\n";
  for (std::size_t at = 0; at < sections; ++at) {
    SCOPED_TRACE("section " + std::to_string(at + 1) + " of the target");
    std::string expected = source.sections[placed[at]];
    const bool ended = line_feeds ? expected.ends_with('\n')
                                  : expected.ends_with('\r') || expected.ends_with("\r\n");
    if (placed[at] + 1 == sections && at + 1 < sections && !ended) {
      expected += line_end;
    }
    ExpectRelabelled(expected, target.sections[at], table, line_feeds);
  }
  test::WriteBytes(directory + "/geprueft.txt", renumbered);
  const ChildResult check = test::RunChild(
      {.arguments = {"geprueft.txt"}, .program = test::CheckerPath(), .directory = directory});
  EXPECT_EQ(check.exit_status, 0) << check.standard_output;
  EXPECT_EQ(test::RunChild({.arguments = {"geprueft.txt", "geprueft.htm"}, .directory = directory})
                .exit_status,
            0);
}

TEST(Renumber, GeneratedBooksKeepTheirGraphAndEveryOtherByte) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 60; ++round) {
    test::ScratchDir dir;
    const std::string original = GenerateBook(random);
    test::WriteBytes(dir.Path("q.txt"), original);
    const ChildResult check = test::RunChild(
        {.arguments = {"q.txt"}, .program = test::CheckerPath(), .directory = dir.path});
    ASSERT_EQ(check.exit_status, 0) << "the generator made a book with errors:\n"
                                    << check.standard_output;
    const std::size_t sections = Parse(original).sections.size();
    const std::string seed = "--mischen=" + std::to_string(round);
    const std::string last = Parse(original).sections.back();
    struct Run {
      std::vector<std::string> options;
      Order order;
      bool shuffled;
      bool last_pinned;
    };
    const std::vector<Run> runs = {
        {{}, Order::kNumbers, false, false},
        {{"--reihenfolge", "quelle"}, Order::kSource, false, false},
        {{"--fest", last + "=1"}, Order::kNumbers, false, false},
        {{seed}, Order::kNumbers, true, false},
        {{seed, "--reihenfolge=quelle"}, Order::kSource, true, false},
        {{seed, "--fest", last + "=letzte", "--reihenfolge", "nummern"},
         Order::kNumbers,
         true,
         true},
    };
    std::string unshuffled;
    for (const Run& run : runs) {
      SCOPED_TRACE(original);
      SCOPED_TRACE(::testing::PrintToString(run.options));
      std::vector<std::string> arguments = run.options;
      arguments.insert(arguments.end(), {"q.txt", "z.txt", "--liste", "l.txt"});
      const ChildResult result = Renumber(arguments, dir.path);
      ASSERT_EQ(result.exit_status, 0) << result.standard_error;
      const std::string renumbered = test::ReadBytes(dir.Path("z.txt"));
      const std::string list = test::ReadBytes(dir.Path("l.txt"));
      ExpectRenumberedAs(original, renumbered, list, dir.path, run.order);
      const auto rows = ParseList(list);
      if (run.options.empty()) {  // numbered in source order: both orders agree
        for (std::size_t row = 0; row < rows.size(); ++row) {
          EXPECT_EQ(rows[row].second, std::to_string(row + 1));
        }
        unshuffled = renumbered;
      } else if (run.order == Order::kSource && !run.shuffled) {
        EXPECT_EQ(renumbered, unshuffled);
      }
      if (run.shuffled) {
        EXPECT_EQ(rows.front().second, sections > 1 && run.last_pinned && rows.front().first == last
                                           ? std::to_string(sections)
                                           : "1");
        // The same seed gives the same book.
        ASSERT_EQ(Renumber(arguments, dir.path).exit_status, 0);
        EXPECT_EQ(test::ReadBytes(dir.Path("z.txt")), renumbered);
      }
      if (run.last_pinned) {
        EXPECT_EQ(rows.back().second, std::to_string(sections)) << "the pin did not hold";
      }
    }
  }
}

// A book told as a chain gives its story away in source order; shuffled, no jump leads to
// the next number.
TEST(Renumber, ShuffledChainHasNoJumpToTheNextNumber) {
  std::string book;
  for (int section = 0; section < 40; ++section) {
    book += "*s" + std::to_string(section) + "\r\nWeiter bei #s" + std::to_string(section + 1) +
            ".\r\n";
  }
  book += "*s40\r\nENDE\r\n";
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("kette.txt"), book);
  for (const std::string seed : {"1", "2", "77", "123456789"}) {
    const ChildResult result =
        Renumber({"--mischen=" + seed, "kette.txt", "gemischt.txt"}, dir.path);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output,
              "gemischt.txt: 41 Abschnitte nummeriert und nach Nummern geordnet, gemischt mit "
              "--mischen=" +
                  seed + "\n");
    EXPECT_EQ(result.standard_error, "");
    const ReadBook shuffled = Parse(test::ReadBytes(dir.Path("gemischt.txt")));
    EXPECT_EQ(shuffled.sections.front(), "1");
    for (const auto& [from, to] : shuffled.jumps) {
      EXPECT_NE(std::stoi(to), std::stoi(from) + 1) << "seed " << seed;
    }
  }
  // Without a seed the tool chooses one and says which, so that the book can be made again.
  const ChildResult fresh = Renumber({"--mischen", "kette.txt", "gemischt.txt"}, dir.path);
  ASSERT_EQ(fresh.exit_status, 0);
  const std::string prefix =
      "gemischt.txt: 41 Abschnitte nummeriert und nach Nummern geordnet, gemischt mit ";
  ASSERT_EQ(fresh.standard_output.substr(0, prefix.size()), prefix);
  const std::string again = fresh.standard_output.substr(prefix.size());
  const std::string first_bytes = test::ReadBytes(dir.Path("gemischt.txt"));
  ASSERT_EQ(Renumber({again.substr(0, again.size() - 1), "kette.txt", "nochmal.txt"}, dir.path)
                .exit_status,
            0);
  EXPECT_EQ(test::ReadBytes(dir.Path("nochmal.txt")), first_bytes);
}

// A book saved as UTF-8 with a byte-order mark is read as its editor shows it: the first line
// opens its section behind the mark. The mark stays the file's first bytes, once, wherever that
// section goes; every label is numbered, every jump leads where it led in the book the editor
// shows, and the renumbered book renumbers to itself.
TEST(Renumber, AByteOrderMarkStaysFirst) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string cave =
      "*Start\r\nGeh zu #Tor oder #Turm.\r\n*Turm\r\nHinab zu #Keller.\r\n*Keller\r\n"
      "Zurueck zu #Start!\r\n*Tor\r\nFrei.\r\n";
  std::string unix_cave = cave;
  for (std::size_t at; (at = unix_cave.find("\r\n")) != std::string::npos;) {
    unix_cave.replace(at, 2, "\n");
  }
  struct Case {
    const char* name;
    std::string source;  // behind the mark
    std::vector<std::string> options;
    Order order;
  };
  const std::vector<Case> cases = {
      {"in source order", "*Start\r\nWeiter bei #Ende.\r\n*Ende\r\nFrei.\r\n", {}, Order::kNumbers},
      {"shuffled, the first section moved to the end",
       cave,
       {"--mischen=11", "--fest", "Start=letzte"},
       Order::kNumbers},
      {"shuffled, the sections as they stand",
       cave,
       {"--mischen=4", "--reihenfolge=quelle"},
       Order::kSource},
      {"Unix line ends", "*Start\nWeiter bei #Ende.\n*Ende\nFrei.\n", {}, Order::kNumbers},
      {"Unix line ends, shuffled",
       unix_cave,
       {"--mischen=11", "--fest", "Start=letzte"},
       Order::kNumbers},
      {"text before the first section",
       "Vorwort: lies #Start.\r\n*Ende\r\nFrei.\r\n*Start\r\nWeiter bei #Ende.\r\n",
       {"--fest", "Start=1"},
       Order::kNumbers},
      {"a last line without a line end, moved up",
       "*Start\r\n#b\r\n*b\r\nEnde",
       {"--fest", "Start=2"},
       Order::kNumbers},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), mark + test_case.source);
    std::vector<std::string> arguments = test_case.options;
    arguments.insert(arguments.end(), {"q.txt", "z.txt", "--liste", "l.txt"});
    const ChildResult result = Renumber(arguments, dir.path);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string renumbered = test::ReadBytes(dir.Path("z.txt"));
    ASSERT_TRUE(renumbered.starts_with(mark)) << renumbered;
    EXPECT_EQ(test::CountOf(renumbered, mark), 1u) << renumbered;
    const std::string behind_mark = renumbered.substr(mark.size());
    ExpectRenumberedAs(test_case.source, behind_mark, test::ReadBytes(dir.Path("l.txt")), dir.path,
                       test_case.order);
    const ReadBook book = Parse(behind_mark, EndsLinesInLineFeeds(behind_mark));
    for (const std::string& label : book.labels) {
      const std::size_t number =
          label.find_first_not_of("0123456789") == std::string::npos ? std::stoul("0" + label) : 0;
      EXPECT_TRUE(number >= 1 && number <= book.sections.size()) << label << " is no number";
    }
    if (test_case.order == Order::kSource) {
      continue;  // not in number order: renumbered again, the numbers would follow its order
    }
    const ChildResult again = Renumber({"z.txt", "wieder.txt"}, dir.path);
    EXPECT_EQ(again.exit_status, 0) << again.standard_error;
    if (again.exit_status == 0) {
      EXPECT_EQ(test::ReadBytes(dir.Path("wieder.txt")), renumbered);
    }
  }
}

// A preface may open a frame around the whole book that the last section closes at its very
// end. Wherever that section goes, the lines of end tags that close the frame stay at the end
// of the book, with their own line ends, before the end mark; every section keeps the rest of
// its text whole. End tags of what the last section opened itself go with it, and a book whose
// last section stays last comes out as it always did.
TEST(Renumber, TheFrameOfTheBookStaysAtItsEnd) {
  const std::string sections =
      "*tor\r\nGeh zu #hof oder #turm.\r\n\r\n*hof\r\n<p>Ein Hof.</p>\r\nWeiter bei #turm.\r\n"
      "\r\n*turm\r\nHinab zu #keller.\r\n\r\n*keller\r\nZur\xC3\xBC"
      "ck zu #tor oder weiter zu #ende.\r\n\r\n*ende\r\nENDE.\r\n";
  const std::string framed =
      "<div class=\"buch\">\r\nVorwort: beginne bei #tor.\r\n\r\n" + sections + "</div>\r\n";
  std::string unix_framed = framed;
  for (std::size_t at; (at = unix_framed.find("\r\n")) != std::string::npos;) {
    unix_framed.replace(at, 2, "\n");
  }
  const std::vector<std::string> moved = {"--fest", "ende=2"};
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    std::string kept;  // the end of the text that stays last; empty where none does
    Order order = Order::kNumbers;
  };
  const std::vector<Case> cases = {
      {"shuffled", framed, {"--mischen=2"}, "</div>\r\n"},
      {"the last section pinned elsewhere", framed, moved, "</div>\r\n"},
      {"Unix line ends", unix_framed, {"--mischen=2"}, "</div>\n"},
      {"several end tags on a line and on several lines, blanks among them",
       "<center><table><tr><td>\r\n" + sections + "</td></tr>\r\n\r\n  </table> \r\n</CENTER>\r\n",
       moved, "</td></tr>\r\n\r\n  </table> \r\n</CENTER>\r\n"},
      {"a last line without a line end", "<div>\r\n" + sections + "</div>", moved, "</div>"},
      {"behind a byte-order mark", "\xEF\xBB\xBF<div>\r\n" + sections + "</div>\r\n", moved,
       "</div>\r\n"},
      {"a comment beside them", "<div>\r\n" + sections + "</div> <!-- Buch -->\r\n", moved,
       "</div> <!-- Buch -->\r\n"},
      {"the end mark and all behind it stay behind them",
       "<div>\r\n" + sections + "</div>\r\n\x1A</div> #tor\r\n", moved, "</div>\r\n"},
      {"what the last section opened closes with it, the frame stays",
       "<div>\r\n" + sections + "<div class=\"ende\">Sieg</div >\r\n<div>\r\n</div>\r\n</div>\r\n",
       moved, "</div>\r\n"},
      {"a paragraph another section left open is not the frame",
       "<div>\r\n" + sections + "<p>Zuletzt\r\n*nachwort\r\nAus.\r\n</p>\r\n</div>\r\n",
       {"--fest", "nachwort=3"},
       "</div>\r\n"},
      {"end tags of what the page around the book opened",
       sections + "</div>\r\n</body>\r\n</html>\r\n", moved, "</div>\r\n</body>\r\n</html>\r\n"},
      {"in source order nothing moves", framed, {}, ""},
      {"shuffled, the sections as they stand",
       framed,
       {"--mischen=7", "--reihenfolge", "quelle"},
       "",
       Order::kSource},
      {"the last section's own table goes with it",
       sections + "<table>\r\n<tr><td>Sieg</td></tr>\r\n</table>\r\n", moved, ""},
      {"the last section's own end tag after its text", sections + "<b>Sieg!\r\n</b>\r\n", moved,
       ""},
      {"empty lines at the end are no frame", "<div>\r\n" + sections + "\r\n\r\n", moved, ""},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    test::ScratchDir dir;
    const std::string& source = test_case.source;
    test::WriteBytes(dir.Path("q.txt"), source);
    std::vector<std::string> arguments = test_case.options;
    arguments.insert(arguments.end(), {"q.txt", "z.txt", "--liste", "l.txt"});
    const ChildResult result = Renumber(arguments, dir.path);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string renumbered = test::ReadBytes(dir.Path("z.txt"));
    const std::string list = test::ReadBytes(dir.Path("l.txt"));
    const std::string tail = source.substr(std::min(source.find('\x1A'), source.size()));
    const std::size_t kept = test_case.kept.size();
    ASSERT_TRUE(source.ends_with(test_case.kept + tail));
    EXPECT_TRUE(renumbered.ends_with(test_case.kept + tail)) << renumbered;
    if (kept > 0) {
      const auto rows = ParseList(list);
      ASSERT_NE(rows.back().second, std::to_string(rows.size())) << "the last section stayed";
    }
    // Without the lines that stay, the book is renumbered as any other: each section whole.
    const auto without_kept = [&](const std::string& book) {
      return book.substr(0, book.size() - tail.size() - kept) + tail;
    };
    ExpectRenumberedAs(without_kept(source), without_kept(renumbered), list, dir.path,
                       test_case.order);
  }
}

// The line on standard output says how the numbers came and whether the sections moved.
TEST(Renumber, SummarySaysHowTheNumbersCame) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), "*a\r\n#b #c\r\n*b\r\nEnde\r\n*c\r\nEnde\r\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ", in der Reihenfolge der Quelle"},
      {{"--fest", "c=2"},
       " und nach Nummern geordnet, 1 festgelegt, die uebrigen in der Reihenfolge der Quelle"},
      {{"--fest", "c=2", "--reihenfolge", "quelle"},
       ", 1 festgelegt, die uebrigen in der Reihenfolge der Quelle"},
      {{"--fest", "a=1"}, ", 1 festgelegt, die uebrigen in der Reihenfolge der Quelle"},
  };
  for (const auto& [options, how] : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"q.txt", "z.txt"});
    const ChildResult result = Renumber(arguments, dir.path);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "z.txt: 3 Abschnitte nummeriert" + how + "\n");
  }
}

// Small books at the edges: what is refused (exit 1, nothing written, the old target as it
// was) and what is renumbered.
TEST(Renumber, RefusalsAndEdges) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    int status;
    std::string target;  // after the run; "alt" where it must stay as it was
    std::string error;   // a piece of standard error
  };
  const std::vector<Case> cases = {
      {"numbers already in use by other sections are renumbered like names",
       "*2\r\n#1 oder #2\r\n*1\r\nEnde\r\n",
       {},
       0,
       "*1\r\n#2 oder #1\r\n*2\r\nEnde\r\n",
       ""},
      {"an empty label",
       "*1\r\n#1\r\n*\r\nEnde\r\n",
       {},
       1,
       "alt",
       "q.txt:3:1: fehler: * ohne Marke"},
      {"a jump to a section that exists twice",
       "*a\r\n#b\r\n*b\r\nx\r\n*b\r\ny\r\n",
       {},
       1,
       "alt",
       "q.txt:5:1: fehler: Abschnitt *b doppelt, zuerst in Zeile 3"},
      {"a broken jump", "*a\r\n#c\r\n", {}, 1, "alt", "fehler: Sprung #c fuehrt ins Leere"},
      {"a label with a blank: the text behind it would be lost",
       "*Der Anfang\r\nGeh zu #b.\r\n*b\r\nENDE\r\n",
       {},
       1,
       "alt",
       "q.txt:1:5: fehler: die Marke *Der Anfang enthaelt \" \", an dem jeder Sprung endet"},
      {"a jump right behind an ampersand would become a character reference",
       "*a\r\nWeiter &#b.\r\n*b\r\nENDE\r\n",
       {},
       1,
       "alt",
       "q.txt:2:9: fehler: Sprung #b direkt nach &: nummeriert waere es eine Zeichenreferenz"},
      {"a label that ends in a blank",
       "*a \r\nENDE\r\n",
       {},
       1,
       "alt",
       "q.txt:1:3: fehler: die Marke *a\\x20 endet mit einem Leerzeichen"},
      {"a pin given in the other encoding",
       "*a\r\n#Br\xFC"
       "cke\r\n*Br\xFC"
       "cke\r\n",
       {"--fest",
        "Br\xC3\xBC"
        "cke=1"},
       0,
       "*1\r\n*2\r\n#1\r\n",
       ""},
      // Unix line ends throughout are kept; an LF alone among CR LF runs into a label.
      {"Unix line ends", "*a\nGeh zu #b.\n*b\nENDE\n", {}, 0, "*1\nGeh zu #2.\n*2\nENDE\n", ""},
      {"an LF alone in a label",
       "*a\nGeh zu #b.\r\n*b\r\nENDE\r\n",
       {},
       1,
       "alt",
       "q.txt:1:3: fehler: die Marke *a\\x0AGeh"},
      {"a jump that may be a slip of a digit is named where it stands",
       "*10\r\n#20 #21\r\n*20\r\n*21\r\n*12\r\n",
       {},
       0,
       "*1\r\n#2 #3\r\n*2\r\n*3\r\n*4\r\n",
       "q.txt:5:1: warnung: Abschnitt *12 ist von Abschnitt *10 aus nicht erreichbar; vielleicht "
       "ist #21 in q.txt:2:5 verschrieben und meint *12\n"},
      {"a lone # and an empty line stay; warnings are shown",
       "*a\r\nPreis: 5 # oder #b.\r\n\r\n*b\r\nENDE\r\n*c\r\n",
       {},
       0,
       "*1\r\nPreis: 5 # oder #2.\r\n\r\n*2\r\nENDE\r\n*3\r\n",
       "warnung: Abschnitt *c ist von Abschnitt *a aus nicht erreichbar"},
      {"pins: the sections by number",
       "*a\r\n#b #c #d\r\n*b\r\n*c\r\n*d\r\n",
       {"--fest", "d=1", "--fest", "a=letzte"},
       0,
       "*1\r\n*2\r\n*3\r\n*4\r\n#2 #3 #1\r\n",
       ""},
      {"pins, the sections as they stand",
       "*a\r\n#b #c #d\r\n*b\r\n*c\r\n*d\r\n",
       {"--fest", "d=1", "--fest", "a=letzte", "--reihenfolge", "quelle"},
       0,
       "*4\r\n#2 #3 #1\r\n*2\r\n*3\r\n*1\r\n",
       ""},
      {"the text before the first section stays first",
       "Vorwort, lies #b.\r\n\r\n*a\r\n#b\r\n\r\n*b\r\nEnde\r\n",
       {"--fest", "b=1"},
       0,
       "Vorwort, lies #1.\r\n\r\n*1\r\nEnde\r\n*2\r\n#1\r\n\r\n",
       ""},
      // Moved up, a last line without a line end would run into the next marker, which would
      // open no section then.
      {"a last line without a line end gets one in the book's style",
       "*a\r\n#b\r\n*b\r\nEnde",
       {"--fest", "b=1"},
       0,
       "*1\r\nEnde\r\n*2\r\n#1\r\n",
       ""},
      {"in a book of lone CRs, a lone CR",
       "*a\r#b\r*b\rEnde",
       {"--fest", "b=1"},
       0,
       "*1\rEnde\r*2\r#1\r",
       ""},
      {"a last marker without a line end",
       "*a\r\n#b #c\r\n*c\r\nEnde\r\n*b",
       {"--fest", "b=2"},
       0,
       "*1\r\n#2 #3\r\n*2\r\n*3\r\nEnde\r\n",
       ""},
      {"behind a lone LF too",
       "*a\r\n#b\r\n*b\r\nEnde\n",
       {"--fest", "b=1"},
       0,
       "*1\r\nEnde\n\r\n*2\r\n#1\r\n",
       "warnung: Zeilenenden"},
      {"in a book of Unix line ends, an LF",
       "*a\n#c\n*b\nEnde.\n*c\nWeiter #b",
       {"--fest", "c=2"},
       0,
       "*1\n#2\n*2\nWeiter #3\n*3\nEnde.\n",
       ""},
      {"the frame's end tags stay at the end of the book",
       "<div class=\"buch\">\r\n*a\r\n#b\r\n*b\r\nEnde\r\n</div>\r\n",
       {"--fest", "b=1"},
       0,
       "<div class=\"buch\">\r\n*1\r\nEnde\r\n*2\r\n#1\r\n</div>\r\n",
       ""},
      // Moved with the last section, an end tag of the frame would land amid the book.
      {"an end tag of the frame in a line of text",
       "<div class=\"buch\">\r\n*a\r\n#b\r\n*b\r\nEnde</div>\r\n",
       {"--fest", "b=1"},
       1,
       "alt",
       "q.txt:5:5: fehler: </div> schliesst das <div> aus Zeile 1 vor dem ersten Abschnitt, doch "
       "in seiner Zeile steht noch anderes vom letzten Abschnitt *b: beim Umordnen kaeme es "
       "mitten ins Buch; was den Rahmen schliesst, allein in die letzten Zeilen setzen\n"},
      {"text behind the frame's end",
       "<div class=\"buch\">\r\n*a\r\n#b\r\n*b\r\nEnde\r\n</div>\r\nImpressum\r\n",
       {"--mischen=1", "--fest", "a=2"},
       1,
       "alt",
       "q.txt:6:1: fehler: </div> schliesst das <div> aus Zeile 1 vor dem ersten Abschnitt, doch "
       "dahinter geht der letzte Abschnitt *b weiter (Zeile 7): beim Umordnen kaeme es mitten "
       "ins Buch; was den Rahmen schliesst, allein in die letzten Zeilen setzen\n"},
      {"text behind the frame's end, the sections as they stand",
       "<div class=\"buch\">\r\n*a\r\n#b\r\n*b\r\nEnde\r\n</div>\r\nImpressum\r\n",
       {"--fest", "b=1", "--reihenfolge", "quelle"},
       0,
       "<div class=\"buch\">\r\n*2\r\n#1\r\n*1\r\nEnde\r\n</div>\r\nImpressum\r\n",
       ""},
      {"a frame opened in the first section",
       "*a\r\n<div class=\"buch\">\r\n#b\r\n*b\r\nEnde\r\n</div>\r\n",
       {"--fest", "b=1"},
       1,
       "alt",
       "q.txt:6:1: fehler: </div> schliesst das <div> aus Zeile 2 in Abschnitt *a, nicht eines "
       "vor dem ersten Abschnitt: beim Umordnen zoege es mit dem letzten Abschnitt *b um; was das "
       "ganze Buch umschliesst, vor den ersten Abschnitt setzen\n"},
      {"the end mark and all behind it stay last",
       "*a\r\n#b\r\n*b\r\nEnde\x1A*c #a\r\nRest",
       {"--fest", "b=1"},
       0,
       "*1\r\nEnde\r\n*2\r\n#1\r\n\x1A*c #a\r\nRest",
       ""},
      {"an order that is neither",
       "*a\r\n",
       {"--reihenfolge", "zufall"},
       2,
       "alt",
       "--reihenfolge ist quelle oder nummern, nicht zufall"},
      {"a pin of a label with =",
       "*a=b\r\n#c\r\n*c\r\n",
       {"--fest", "a=b=2"},
       0,
       "*1\r\n*2\r\n#1\r\n",
       ""},
      {"a label without its # survives renumbering: shown first",
       "*a\r\nturn to Dickicht_im_Wald.\r\n#Dickicht_im_Wald\r\n*Dickicht_im_Wald\r\n",
       {},
       0,
       "*1\r\nturn to Dickicht_im_Wald.\r\n#2\r\n*2\r\n",
       "q.txt:2:9: warnung: Dickicht_im_Wald ohne #"},
      {"a pin of no section", "*a\r\n", {"--fest", "b=1"}, 2, "alt", "--fest: kein Abschnitt *b\n"},
      {"a pin with a slip",
       "*Anfang\r\n#Brunnen\r\n*Brunnen\r\n",
       {"--fest", "Brunen=1"},
       2,
       "alt",
       "--fest: kein Abschnitt *Brunen; gemeint ist vielleicht *Brunnen?\n"},
      {"a pin past the last number",
       "*a\r\n#b\r\n*b\r\n",
       {"--fest", "b=3"},
       2,
       "alt",
       "die Nummer muss zwischen 1 und 2 liegen"},
      {"two pins on one number",
       "*a\r\n#b\r\n*b\r\n",
       {"--fest", "b=1", "--fest", "a=1"},
       2,
       "alt",
       "die Nummer 1 ist zweimal vergeben"},
      {"a section pinned twice",
       "*a\r\n#b\r\n*b\r\n",
       {"--fest", "b=1", "--fest", "b=2"},
       2,
       "alt",
       "Abschnitt *b ist zweimal festgelegt"},
      {"a seed that is no number",
       "*a\r\n",
       {"--mischen=abc"},
       2,
       "alt",
       "die Saat muss eine Zahl sein"},
      {"a book without sections is copied", "Nur Text.\r\n", {}, 0, "Nur Text.\r\n", ""},
      {"labels longer than the reader's window",
       "*" + std::string(10'000, 'l') + "\r\n#" + std::string(10'000, 'l') + ". #k\r\n*k\r\n",
       {},
       0,
       "*1\r\n#1. #2\r\n*2\r\n",
       ""},
      {"the end mark and all behind it stay",
       "*x\r\nA\x1A*y #z\r\nB",
       {},
       0,
       "*1\r\nA\x1A*y #z\r\nB",
       ""},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), test_case.source);
    test::WriteBytes(dir.Path("z.txt"), "alt");
    std::vector<std::string> arguments = test_case.options;
    arguments.insert(arguments.end(), {"q.txt", "z.txt"});
    const ChildResult result = Renumber(arguments, dir.path);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, test_case.status) << result.standard_error;
    EXPECT_EQ(test::ReadBytes(dir.Path("z.txt")), test_case.target);
    EXPECT_NE(result.standard_error.find(test_case.error), std::string::npos)
        << result.standard_error;
    if (test_case.status == 1) {
      EXPECT_TRUE(result.standard_error.ends_with(
          "sprungel-nummern: nicht nummeriert: 1 Fehler in der Quelle; nichts geschrieben\n"))
          << result.standard_error;
    }
    EXPECT_EQ(test::ReadBytes(dir.Path("q.txt")), test_case.source);
    EXPECT_EQ(test::FilesIn(dir.path), (std::vector<std::string>{"q.txt", "z.txt"}));
  }
}

// The source is never written, under any name; a failure leaves the old files and no new one.
TEST(Renumber, CommandLineAndFailures) {
  const std::string book = "*a\r\nGeh zu #b.\r\n*b\r\nENDE\r\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {{"q.txt", "./q.txt"}, 2, "sprungel-nummern: \"./q.txt\" ist die Quelldatei"},
      {{"q.txt", "z.txt", "--liste", "../d/q.txt"},
       2,
       "sprungel-nummern: \"../d/q.txt\" ist die Quelldatei"},
      {{"q.txt", "z.txt", "--liste", "z.txt"}, 2, "sprungel-nummern: Liste und Ziel sind"},
      {{"fehlt.txt", "z.txt"},
       2,
       "sprungel-nummern: Quelldatei \"fehlt.txt\" kann nicht gelesen werden: nicht vorhanden\n"},
      {{"q.txt", "kein/ordner/z.txt"},
       2,
       "sprungel-nummern: neben dem Ziel \"kein/ordner/z.txt\" kann keine neue Datei angelegt"},
      {{"q.txt", "z.txt", "--liste", "kein/l.txt"},
       2,
       "sprungel-nummern: neben der Liste \"kein/l.txt\" kann keine neue Datei angelegt"},
      {{"q.txt", "z.txt", "--liste", ""}, 2, "sprungel-nummern: --liste braucht einen Dateinamen"},
      // Two names of one file not made yet: the list would be renamed over the book.
      {{"q.txt", "z.txt", "--liste", "./z.txt"},
       2,
       "sprungel-nummern: Liste und Ziel sind dieselbe Datei: \"./z.txt\"\n"},
      {{"q.txt", "fifo"},
       2,
       "sprungel-nummern: Ziel \"fifo\" ist eine Pipe oder ein Socket, keine Datei; ersetzt "
       "werden nur Dateien\n"},
      {{"fifo", "z.txt"},
       2,
       "sprungel-nummern: Quelldatei \"fifo\" kann nicht gelesen werden: ist eine Pipe oder ein "
       "Socket, keine Datei\n"},
      {{"q.txt", "z.txt", "--liste=../d"},
       2,
       "sprungel-nummern: Liste \"../d\" ist ein Ordner; ersetzt werden nur Dateien\n"},
      {{"q.txt"}, 2, "sprungel-nummern: Quelle und Ziel fehlen\nAufruf: sprungel-nummern"},
      {{"q.txt", "z.txt", "drei"}, 2, "sprungel-nummern: nur eine Quelle und ein Ziel"},
      {{"--gibtsnicht", "q.txt", "z.txt"}, 2, "sprungel-nummern: unbekannte Option --gibtsnicht"},
      {{"q.txt", "z.txt", "--fest"}, 2, "sprungel-nummern: --fest braucht einen Wert"},
      {{"q.txt", "z.txt", "--fest", "b"}, 2, "sprungel-nummern: --fest braucht MARKE=NUMMER"},
  };
  for (const Case& test_case : cases) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir.Path("d"));
    const std::string folder = dir.Path("d");
    test::WriteBytes(folder + "/q.txt", book);
    // A pipe would give its bytes to the first of the two readings only, and a new file
    // renamed over it would replace the pipe itself. Nobody writes to it: it is never opened.
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    const ChildResult result = Renumber(test_case.arguments, folder);
    EXPECT_EQ(result.exit_status, test_case.status) << result.standard_error;
    EXPECT_EQ(result.standard_error.substr(0, test_case.error.size()), test_case.error);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(test::ReadBytes(folder + "/q.txt"), book);
    EXPECT_EQ(test::FilesIn(folder), (std::vector<std::string>{"fifo", "q.txt"}));
  }
  test::ScratchDir dir;
  const ChildResult help = Renumber({"--hilfe"}, dir.path);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.standard_output.substr(0, 24), "Aufruf: sprungel-nummern");
  EXPECT_EQ(Renumber({"--version"}, dir.path).standard_output, "sprungel-nummern 1.01\n");
  // A list that names an existing target under another spelling is refused before anything is
  // written.
  test::WriteBytes(dir.Path("q.txt"), book);
  test::WriteBytes(dir.Path("z.txt"), "alt");
  const ChildResult same = Renumber({"q.txt", "z.txt", "--liste", "./z.txt"}, dir.path);
  EXPECT_EQ(same.exit_status, 2);
  EXPECT_EQ(same.standard_error,
            "sprungel-nummern: Liste und Ziel sind dieselbe Datei: \"./z.txt\"\n");
  EXPECT_EQ(test::ReadBytes(dir.Path("z.txt")), "alt");
  // Standard output that refuses the summary: the book is written, the status says it failed.
  test::WriteBytes(dir.Path("q.txt"), book);
  const ChildResult full = test::RunChild({.arguments = {"q.txt", "z.txt"},
                                           .program = test::RenumberPath(),
                                           .output = test::OutputKind::kDevFull,
                                           .directory = dir.path});
  EXPECT_EQ(full.exit_status, 2);
  EXPECT_EQ(full.standard_error,
            "sprungel-nummern: Ausgabe fehlgeschlagen: kein Platz mehr auf dem Datentraeger\n");
}

// Every call of a run made to fail in turn, each kind counted apart: the run ends with exit 2
// and one line saying what failed, the old target and list stay as they were and nothing new
// is left beside them; or, where the failure changed nothing (closing the source once it is
// read, say), the book is written whole. Where only the summary on standard output failed,
// the book and its list are in place.
TEST(Renumber, EachFailedCallLeavesTheOldFiles) {
  test::ScratchDir dir;
  std::string book;
  for (int section = 0; section + 1 < 300; ++section) {
    book += "*raum" + std::to_string(section) + "\r\nWeiter bei #raum" +
            std::to_string(section + 1) + " oder zurueck zu #raum0.\r\n";
  }
  book += "*raum299\r\nENDE\r\n";
  test::WriteBytes(dir.Path("q.txt"), book);
  const std::vector<std::string> arguments = {"--mischen=3", "--liste", "l.txt", "q.txt", "z.txt"};
  ASSERT_EQ(Renumber(arguments, dir.path).exit_status, 0);
  const std::string renumbered = test::ReadBytes(dir.Path("z.txt"));
  const std::string list = test::ReadBytes(dir.Path("l.txt"));
  const test::ChildRun run = {
      .arguments = arguments, .program = test::RenumberPath(), .directory = dir.path};
  for (const auto& [operation, calls] : test::CountCalls(run, dir.Path("calls"))) {
    for (long call = 1; call <= calls; ++call) {
      SCOPED_TRACE(operation + " " + std::to_string(call));
      test::WriteBytes(dir.Path("z.txt"), "altes Ziel");
      test::WriteBytes(dir.Path("l.txt"), "alte Liste");
      test::ChildRun failing = run;
      failing.environment = test::FailCall(operation, call);
      const ChildResult result = test::RunChild(failing);
      ASSERT_TRUE(result.exited) << "signal " << result.signal;
      EXPECT_EQ(test::ReadBytes(dir.Path("q.txt")), book);
      EXPECT_EQ(test::FilesIn(dir.path), (std::vector<std::string>{"l.txt", "q.txt", "z.txt"}));
      if (result.exit_status == 0) {
        EXPECT_EQ(test::ReadBytes(dir.Path("z.txt")), renumbered);
        EXPECT_EQ(test::ReadBytes(dir.Path("l.txt")), list);
        continue;
      }
      ASSERT_EQ(result.exit_status, 2);
      EXPECT_TRUE(result.standard_error.starts_with("sprungel-nummern: ")) << result.standard_error;
      EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);
      const bool summary_only =
          result.standard_error.find("Ausgabe fehlgeschlagen") != std::string::npos;
      const bool list_only =
          result.standard_error.find("(das Ziel ist geschrieben)") != std::string::npos;
      EXPECT_EQ(test::ReadBytes(dir.Path("z.txt")),
                summary_only || list_only ? renumbered : "altes Ziel")
          << result.standard_error;
      EXPECT_EQ(test::ReadBytes(dir.Path("l.txt")), summary_only ? list : "alte Liste")
          << result.standard_error;
    }
  }
}

// The source is read once: a jump changed while the book is renumbered cannot reach the target,
// which holds the renumbered book that was checked.
TEST(Renumber, ASourceSavedDuringTheRunCannotReachTheTarget) {
  test::ScratchDir dir;
  std::string book;
  for (int section = 0; section + 1 < 3000; ++section) {
    book += "*raum" + std::to_string(section) + "\r\nWeiter bei #raum" +
            std::to_string(section + 1) + " oder zurueck zu #raum0.\r\n";
  }
  book += "*raum2999\r\nENDE\r\n";
  test::WriteBytes(dir.Path("q.txt"), book);
  ASSERT_EQ(Renumber({"q.txt", "erwartet.txt"}, dir.path).exit_status, 0);
  const std::string pause = dir.Path("pause");
  test::RunningChild child = test::StartChild(
      {test::RenumberPath(), "q.txt", "z.txt"}, dir.path,
      {.environment = test::Injection(
           {"SPRUNGEL_FAIL_OP=close", "SPRUNGEL_PAUSE_CALL=1", "SPRUNGEL_PAUSE_FILE=" + pause}),
       .error_file = dir.Path("stderr")});
  for (int waited = 0; waited < 1000 && !test::Exists(pause); ++waited) {
    ::usleep(10'000);
  }
  ASSERT_TRUE(test::Exists(pause));  // the source is read
  std::string changed = book;
  changed.replace(changed.find("#raum1 "), 6, "#nirgendwo");
  test::WriteBytes(dir.Path("q.txt"), changed);
  std::filesystem::remove(pause);
  EXPECT_EQ(test::StopChild(child, 0), 0) << test::ReadBytes(dir.Path("stderr"));
  EXPECT_EQ(test::ReadBytes(dir.Path("z.txt")), test::ReadBytes(dir.Path("erwartet.txt")));
}

// The author's way: write with names, shuffle, build the page.
TEST(Renumber, ShuffledSampleBuildsAPage) {
  test::ScratchDir dir;
  const std::string sample = test::ReadBytes(SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt");
  test::WriteBytes(dir.Path("moorturm.txt"), sample);
  const ChildResult result =
      Renumber({"--mischen=5", "moorturm.txt", "gemischt.txt", "--liste", "liste.txt"}, dir.path);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  ExpectRenumberedAs(sample, test::ReadBytes(dir.Path("gemischt.txt")),
                     test::ReadBytes(dir.Path("liste.txt")), dir.path, Order::kNumbers);
  const ChildResult page = test::RunChild({.arguments = {"gemischt.txt", "seite.html"},
                                           .program = test::PageBuilderPath(),
                                           .directory = dir.path});
  EXPECT_EQ(page.exit_status, 0) << page.standard_error;
}

}  // namespace
}  // namespace sprungel
