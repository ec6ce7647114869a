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
  const std::string& members = test::kTerminatorsByTheRules;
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
  for (const char terminator : test::kTerminatorsByTheRules) {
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

// Sources whose lines hold labels of 1.6 to 4.4 KB, a section's number, heading and paragraph
// on one line: converted from a file, each gives the target the rules give it, wherever its
// long line falls among the blocks.
TEST(ConvertSource, LongLabelsGiveTheTargetTheRulesGive) {
  const std::string label(4000, 'a');
  std::vector<std::string> sources = {
      "*1\r\n*" + label + "\r\nEnde\r\n",
      "x#" + label,
      std::string(288, '\r') + "aaaaaaaaaaaa#" + std::string(1818, 'a'),
  };
  for (std::size_t length = 1600; length <= 4400; length += 200) {
    for (const std::size_t offset : {0, 1, 63, 64, 100, 127}) {
      sources.push_back(std::string(offset, '\r') + "*7 Du stehst vor " + std::string(length, 'D') +
                        "\r\nWeiter bei #" + std::string(length, '8') + ".\r\n");
    }
  }
  for (const std::string& source : sources) {
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("quelle.txt"), source);
    Reader reader;
    ASSERT_EQ(OpenForReading(reader, dir.Path("quelle.txt").c_str()), 0);
    Writer target;
    ASSERT_EQ(CreateForWriting(target, dir.Path("ziel.htm").c_str(), &reader), 0);
    EXPECT_EQ(ConvertSource(reader, target).error_number, 0);
    EXPECT_EQ(Close(target), 0);
    EXPECT_EQ(Close(reader), 0);
    const std::string target_bytes = test::ReadBytes(dir.Path("ziel.htm"));
    EXPECT_TRUE(target_bytes == test::SourceByTheRules(source))
        << source.size() << " bytes of source gave " << target_bytes.size() << " instead of "
        << test::SourceByTheRules(source).size();
  }
}

// The one list of terminators is the nine bytes, and nothing else ends a label: every other
// test takes the terminators from that list.
TEST(ConvertLine, ReferenceTerminatorsAreExactlyTheNineBytes) {
  const std::string members = "\r !),.:;?";
  EXPECT_EQ(std::string(kReferenceTerminatorList.begin(), kReferenceTerminatorList.end()), members);
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = members.find(static_cast<char>(byte)) != std::string::npos;
    EXPECT_EQ(IsReferenceTerminator(static_cast<unsigned char>(byte)), expected) << byte;
  }
}

}  // namespace
}  // namespace sprungel
