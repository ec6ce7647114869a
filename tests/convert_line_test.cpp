// The line rules as a table of source lines and the target text each must give, the place
// each write reports when it fails, and the scanner they stand on.
#include "convert/convert_line.h"
#include "syntax/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rules_model.h"
#include "support.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel {
namespace {

using namespace std::string_literals;

struct LineCase {
  std::string source;
  std::string target;  // without the line end every line gets
};

// Converts each line through a real target file and returns the file's bytes. Each line is
// converted twice, as a line whose number signs the reader marked and as one it did not, and
// both ways must give the same bytes.
std::string ConvertThroughFile(const std::vector<std::string>& lines) {
  test::ScratchDir dir;
  std::string converted[2];
  for (const bool marked : {false, true}) {
    const std::string path = dir.Path(marked ? "markiert.htm" : "ziel.htm");
    Writer target;
    EXPECT_EQ(CreateForWriting(target, path.c_str(), nullptr), 0);
    for (const std::string& line : lines) {
      const test::PaddedLine padded(line);
      EXPECT_EQ(ConvertLine(marked ? padded.MarkedPiece() : padded.Piece(), target).error_number,
                0);
    }
    EXPECT_EQ(Close(target), 0);
    converted[marked] = test::ReadBytes(path);
  }
  EXPECT_EQ(converted[true], converted[false]) << "with and without marks";
  return converted[false];
}

constexpr auto& Link = test::LinkByTheRules;
constexpr auto& Anchor = test::AnchorByTheRules;

TEST(ConvertLine, TableOfLines) {
  const std::vector<LineCase> cases = {
      // Empty lines and plain text.
      {"", "<br><br>"},
      {"   ", "   "},
      {"Du stehst im Wald.", "Du stehst im Wald."},
      {"\x80\xFF & \"<b>\" '\x84'", "\x80\xFF & \"<b>\" '\x84'"},
      {"a\0b"s, "a\0b"s},
      // Section markers: the label is everything after the asterisk, untrimmed, unsearched.
      {"*", Anchor("")},
      {"*12", Anchor("12")},
      {"* 12 ", Anchor(" 12 ")},
      {"*12 #13", Anchor("12 #13")},
      {"**", Anchor("*")},
      {" *12", " *12"},
      // References: labels end at a terminator or the end of the line.
      {"#", Link("")},
      {"Text #", "Text " + Link("")},
      {"#.", Link("") + "."},
      {"# #", Link("") + " " + Link("")},
      {"#12", Link("12")},
      {"(#12)", "(" + Link("12") + ")"},
      {"#12.", Link("12") + "."},
      {"#12,", Link("12") + ","},
      {"#1!#2)#3,#4.#5:#6;#7?#8 x", Link("1") + "!" + Link("2") + ")" + Link("3") + "," +
                                        Link("4") + "." + Link("5") + ":" + Link("6") + ";" +
                                        Link("7") + "?" + Link("8") + " x"},
      {"Weiter bei #12 oder #13.", "Weiter bei " + Link("12") + " oder " + Link("13") + "."},
      {"x.#", "x." + Link("")},
      // What does not end a label.
      {"##12", Link("#12")},
      {"#12#13", Link("12#13")},
      {"#12-14", Link("12-14")},
      {"#12\tweiter", Link("12\tweiter")},
      {"#12<br>", Link("12<br>")},
      {"#(12/3=4)", Link("(12/3=4") + ")"},
      {"#\"12\"", Link("\"12\"")},
      {"#\xE4\xFC", Link("\xE4\xFC")},
      {"b #12\nc", "b " + Link("12\nc")},
      {"#1\0 2"s, Link("1\0"s) + " 2"},
      // A CR never comes from the reader, but it ends a label like the other terminators.
      {"#12\r3", Link("12") + "\r3"},
  };
  std::vector<std::string> sources;
  std::string expected;
  for (const LineCase& line_case : cases) {
    sources.push_back(line_case.source);
    expected += line_case.target + "\r\n";
    // Each line on its own as well, so that a mismatch names its line.
    EXPECT_EQ(ConvertThroughFile({line_case.source}), line_case.target + "\r\n")
        << "source line: " << line_case.source;
  }
  // All lines through one target: no line leaves state behind for the next.
  EXPECT_EQ(ConvertThroughFile(sources), expected);
}

TEST(ConvertLine, LinesBeyondSixteenBitPositions) {
  const std::string text(70'000, 'x');
  const std::string label(70'000, '7');
  const std::vector<LineCase> cases = {
      {text + "#12 y", text + Link("12") + " y"},
      {"#" + label + ".", Link(label) + "."},
      {text + "#1 " + text + "#2", text + Link("1") + " " + text + Link("2")},
      {"*" + text + "#", Anchor(text + "#")},
  };
  for (const LineCase& line_case : cases) {
    EXPECT_EQ(ConvertThroughFile({line_case.source}), line_case.target + "\r\n");
  }
}

// Every byte value at every offset of a label long enough for the scan sixteen bytes at a time:
// the label ends right before the byte exactly when it is one of the nine terminators. Checked
// through the scanner that ConvertLine calls.
TEST(LineScan, EveryByteAtEveryOffsetOfALongLabel) {
  const std::string members = "\r !),.:;?";
  constexpr std::size_t kLabelLength = 48;
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    const bool ends_label = members.find(byte) != std::string::npos;
    for (std::size_t offset = 0; offset < kLabelLength; ++offset) {
      std::string line = "x#" + std::string(kLabelLength, 'L') + "y";
      line[2 + offset] = byte;
      Reference reference;
      const test::PaddedLine padded(line);
      ASSERT_TRUE(NextReference(padded.MarkedPiece(), reference));
      const std::size_t expected = ends_label ? offset : kLabelLength + 1;
      ASSERT_EQ(reference.label.text.size(), expected) << "byte " << value << " at " << offset;
      EXPECT_EQ(reference.before.text, "x");
      EXPECT_EQ(reference.rest.text, std::string_view(line).substr(2 + expected));
    }
  }
}

// Labels of every length up to a few times sixteen bytes, ended by each terminator in turn:
// wherever the terminator falls, the label stops right before it.
TEST(ConvertLine, EveryTerminatorEndsLabelsOfEveryLength) {
  for (const char terminator : std::string("\r !),.:;?")) {
    for (std::size_t length = 0; length <= 50; ++length) {
      std::string label;
      for (std::size_t index = 0; index < length; ++index) {
        label += "0123456789-#\t"[index % 13];
      }
      const std::string line = "#" + label + terminator + "x#";
      EXPECT_EQ(ConvertThroughFile({line}), Link(label) + terminator + "x" + Link("") + "\r\n")
          << "length " << length << ", terminator " << static_cast<int>(terminator);
    }
  }
}

// An empty line may come as a view without any bytes behind it (an empty line buffer).
TEST(LineScan, LineWithoutBytesHoldsNoReference) {
  Reference reference;
  EXPECT_FALSE(NextReference(LinePiece{}, reference));
  EXPECT_FALSE(IsSectionMarker(std::string_view()));
}

// A source of many kinds of lines, from a seed: lines of text, with references and without,
// section markers, runs of empty lines, lone CRs, lines around the length the reader gathers,
// now and then an end mark or no line end at the end.
std::string MixedSource(unsigned seed) {
  std::mt19937 random(seed);
  const auto below = [&random](std::size_t limit) {
    return static_cast<std::size_t>(random() % limit);
  };
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789-\xc3\xa4\t\n\"<>";
  const std::string terminators = "\r !),.:;?";
  const auto text = [&](std::size_t length) {
    std::string bytes;
    for (std::size_t index = 0; index < length; ++index) {
      bytes += letters[below(letters.size())];
    }
    return bytes;
  };
  std::string source;
  while (source.size() < 40'000 + seed * 300) {
    const std::size_t ending = below(10);
    std::string line;
    const std::size_t kind = below(30);
    if (kind < 3) {
      line = "*" + text(below(12)) + (below(4) == 0 ? "#7" : "");
    } else if (kind < 6) {
      // Now and then a run over many blocks, which may move the reader's window.
      for (std::size_t run = 1 + below(below(8) == 0 ? 3000 : 70); run > 0; --run) {
        source += below(9) == 0 ? "\r" : "\r\n";
      }
      continue;
    } else if (kind < 7) {
      line = text(4090 + below(12)) + (below(2) == 0 ? "#12." : "");
    } else if (kind < 8) {
      // A long line of many references, which the reader gathers: short and long text between
      // them, short and long labels, number signs inside labels, now and then a label that
      // runs to the line's end.
      const std::size_t length = 4000 + below(6000);
      while (line.size() < length) {
        line += text(below(4) == 0 ? below(60) : below(3));
        line += "#";
        line += text(below(5) == 0 ? below(50) : below(8));
        if (below(7) == 0) {
          line += "#";
        }
        line += terminators[below(terminators.size() - 1) + 1];
      }
      if (below(3) == 0) {
        line += "#";
        line += text(below(30));
      }
    } else if (kind < 10) {
      // A line of many references, most of them shorter than the length the reader gathers:
      // its target text may outgrow the writer's room before the line's end has been read.
      for (std::size_t count = 20 + below(below(3) == 0 ? 1000 : 150); count > 0; --count) {
        line += text(below(3)) + "#" + text(1 + below(4)) + " ";
      }
    } else if (kind < 11) {
      // A section marker with a long label, which may run on into the next block.
      line = "*" + text(20 + below(300));
    } else {
      line = text(below(130));
      for (std::size_t count = below(4); count > 0; --count) {
        line.insert(below(line.size() + 1),
                    "#" + text(below(20)) + terminators[below(terminators.size() - 1) + 1]);
      }
      if (below(6) == 0) {
        line += "#";
      }
    }
    source += line + (ending == 0 ? "\r" : "\r\n");
  }
  switch (seed % 4) {
    case 1:
      source += "ohne Zeilenende #9";
      break;
    case 2:
      source.insert(source.size() / 2, "\x1a");
      break;
    default:
      break;
  }
  return source;
}

// Converts a whole source, read from a file or held in memory, into a target file.
std::string ConvertSourceThroughFile(const std::string& source, bool from_memory) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("quelle.txt"), source);
  Reader reader;
  if (from_memory) {
    OpenBytesForReading(reader, source);
  } else {
    EXPECT_EQ(OpenForReading(reader, dir.Path("quelle.txt").c_str()), 0);
  }
  Writer target;
  EXPECT_EQ(CreateForWriting(target, dir.Path("ziel.htm").c_str(), nullptr), 0);
  EXPECT_EQ(ConvertSource(reader, target).error_number, 0);
  EXPECT_EQ(Close(target), 0);
  EXPECT_EQ(Close(reader), 0);
  return test::ReadBytes(dir.Path("ziel.htm"));
}

// Whole sources, through the reader's window from a file and from memory: every line comes out
// as the rules make it, wherever it falls among the blocks, whichever way it is converted.
TEST(ConvertSource, WholeSourcesComeOutLineByLine) {
  for (unsigned seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string source = MixedSource(seed);
    const std::string expected = test::SourceByTheRules(source);
    EXPECT_EQ(ConvertSourceThroughFile(source, false), expected);
    EXPECT_EQ(ConvertSourceThroughFile(source, true), expected);
  }
}

TEST(ConvertLine, ReferenceTerminatorsAreExactlyTheNineBytes) {
  const std::string members = "\r !),.:;?";
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = members.find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(IsReferenceTerminator(static_cast<unsigned char>(byte)), expected) << byte;
  }
}

}  // namespace
}  // namespace sprungel
