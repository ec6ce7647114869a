// Characters and code pages in-process: the one UTF-8 decoder at its edges, the tables of
// Windows-1252 and code page 850, and text taken from one code page into another.
#include "characters/characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sprungel {
namespace {

// The one decoder at the edges of each length, and Windows-1252 both ways.
TEST(Characters, DecodingAndWindows1252) {
  struct DecodeCase {
    std::string bytes;
    std::size_t length;
    std::uint32_t character;
  };
  const std::vector<DecodeCase> cases = {
      {"a", 0, 0},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},  // overlong
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},  // below and at the surrogates
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},  // past U+10FFFF, cut off
  };
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.bytes);
    std::uint32_t character = 0;
    EXPECT_EQ(DecodeUtf8(row.bytes, 0, character), row.length);
    if (row.length > 0) {
      EXPECT_EQ(character, row.character);
      std::string again;
      AppendUtf8(again, character);
      EXPECT_EQ(again, row.bytes);
    }
  }
  EXPECT_EQ(Windows1252ToUtf8("Gr\xF6\xDF"
                              "e \x80 \x84"
                              "a\x93"),
            "Gr\xC3\xB6\xC3\x9F"
            "e \xE2\x82\xAC \xE2\x80\x9E"
            "a\xE2\x80\x9C");
  std::string converted;
  EXPECT_TRUE(
      Utf8ToWindows1252("Gr\xC3\xB6\xC3\x9F"
                        "e \xE2\x82\xAC",
                        converted));
  EXPECT_EQ(converted,
            "Gr\xF6\xDF"
            "e \x80");
  EXPECT_FALSE(Utf8ToWindows1252("\xE2\x86\x92", converted));  // an arrow has no byte there
  EXPECT_FALSE(Utf8ToWindows1252("\xF6", converted));          // no UTF-8
}

// The German letters of code page 850 where its consoles show them, and text taken into a code
// page and out again; what a code page lacks is spelt in ASCII.
TEST(Characters, CodePagesBothWays) {
  EXPECT_EQ(Cp850Character(0x81), 0x00FCu);  // ü
  EXPECT_EQ(Cp850Character(0x84), 0x00E4u);  // ä
  EXPECT_EQ(Cp850Character(0x94), 0x00F6u);  // ö
  EXPECT_EQ(Cp850Character(0xE1), 0x00DFu);  // ß
  EXPECT_EQ(Cp850Character(0xC4), 0x2500u);  // a frame's line
  struct ConversionCase {
    std::string utf8;
    CodePage page;
    std::string bytes;
  };
  const std::vector<ConversionCase> cases = {
      {"F\xC3\xBChrt ins Leere", CodePage::kCp850, "F\x81hrt ins Leere"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       CodePage::kWindows1252,
       "Gr\xF6\xDF"
       "e"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       CodePage::kAscii, "Groesse"},
      {"\xE2\x80\x9EJa\xE2\x80\x9C \xE2\x80\x93 1 \xE2\x82\xAC", CodePage::kCp850,
       "\"Ja\" - 1 EUR"},
      {"\xE2\x80\x9EJa\xE2\x80\x9C", CodePage::kWindows1252, "\x84Ja\x93"},
      {"\xE2\x98\x83", CodePage::kWindows1252, "?"},
      {"plain", CodePage::kUtf8, "plain"},
  };
  for (const ConversionCase& row : cases) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(FromUtf8(row.utf8, row.page), row.bytes);
    if (row.page != CodePage::kAscii && row.bytes.find('?') == std::string::npos &&
        row.bytes.find('"') == std::string::npos) {
      EXPECT_EQ(ToUtf8(row.bytes, row.page), row.utf8);
    }
  }
  // UTF-8 text keeps its sequences; a stray byte in it is taken for Windows-1252.
  EXPECT_EQ(ToUtf8("K\xC3\xA4se, Gr\xF6\xDF"
                   "e",
                   CodePage::kUtf8),
            "K\xC3\xA4se, Gr\xC3\xB6\xC3\x9F"
            "e");
  EXPECT_EQ(FromUtf8("a\xF6"
                     "b",
                     CodePage::kAscii),
            "a\xF6"
            "b");
}

}  // namespace
}  // namespace sprungel
