// The checker's traps in-process: UTF-8 against its edges, near-miss markers, numeric character
// references, labels that run on, and folded labels.
#include "checker/traps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace sprungel {
namespace {

using namespace std::string_literals;

// Offsets are zero-based byte positions within the line, not character positions.
TEST(Traps, Utf8SequencesAndForeignBytes) {
  struct BytesCase {
    std::string line;
    // Counts whole sequences, not their bytes: the row with a three-byte and a four-byte sequence
    // expects 2.
    std::uint64_t sequences;
    // Counts single bytes: a malformed sequence is not one find but as many as it has bytes, so
    // the surrogate \xED\xA0\x80 gives 3.
    std::uint64_t foreign;
    std::size_t first_sequence;
    std::size_t first_foreign;
  };
  constexpr std::size_t kNone = std::string_view::npos;
  // In the last row 100 letters put \xE4 at offset 100; it and 50 more letters put the valid
  // sequence at 151. The y after \xE4 is no continuation byte, so \xE4 is foreign.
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
    // The padded line is a temporary that lives until the end of this statement, hence through the
    // whole scan.
    const LineBytes bytes = ScanLineBytes(test::PaddedLine(row.line).Piece());
    EXPECT_EQ(bytes.utf8_sequences, row.sequences);
    EXPECT_EQ(bytes.foreign_bytes, row.foreign);
    EXPECT_EQ(bytes.first_sequence, row.first_sequence);
    EXPECT_EQ(bytes.first_foreign, row.first_foreign);
  }
  // Line feeds inside a piece are counted too: here they stand at offsets 1 and 3.
  const LineBytes feeds = ScanLineBytes(test::PaddedLine("a\nb\n").Piece());
  EXPECT_EQ(feeds.line_feeds, 2u);
  EXPECT_EQ(feeds.first_line_feed, 1u);
  // Two zeros are equal as well, yet must give kAscii and not the kUtf8 of other equal numbers.
  EXPECT_EQ(EncodingOf(0, 0), Encoding::kAscii);
  EXPECT_EQ(EncodingOf(3, 3), Encoding::kUtf8);
  EXPECT_EQ(EncodingOf(2, 3), Encoding::kWindows1252);
}

TEST(Traps, NearMissMarkers) {
  struct MarkerCase {
    std::string line;
    NearMiss kind;
    // For a trailing blank or a terminator this is the first byte after the label, as 4 in `*Der
    // Brunnen`; for a leading blank it is the byte after the star; for an indented marker it is
    // the star itself.
    std::size_t offset;
    std::string meant;
  };
  // Indentation outranks what follows the label: `\t\t*2.` is kIndented although a dot ends its
  // label. A blank counts as trailing only if nothing but blanks follows, so `*12 #13` is a
  // kTerminator.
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
    // The piece of the line that a find covers. A short tag is shown with its closing bracket, but
    // the name of 60 letters is cut after 61 bytes, before it.
    std::string shown;
    // True where something like a tag name follows, as in `</x>` or `<!x>`; false for a bare
    // bracket such as `<3`, `<?` or one at the line's end.
    bool unknown_element;
    bool operator==(const Found&) const = default;
  };
  struct BracketCase {
    std::string line;
    bool in_comment_before;
    std::vector<Found> found;
    bool in_comment_after;
  };
  // A doubled bracket is one find before an unknown name (`<<Cardonal>`), but before a known
  // element or a comment only the first bracket is reported. In `noch <x> --> <z>` the line starts
  // inside a comment, so `<x>` is hidden and the first find is at 13.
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
      {"<" + std::string(60, 'x') + ">", false, {{0, "<" + std::string(60, 'x'), true}}, false},
  };
  for (const BracketCase& row : cases) {
    SCOPED_TRACE(row.line);
    std::vector<Found> found;
    HtmlComment comment;
    comment.open = row.in_comment_before;
    // Nothing in the loop moves `from`, so each call has to advance it past its find.
    std::size_t from = 0;
    StrayAngleBracket stray;
    while (NextStrayAngleBracket(row.line, from, comment, stray)) {
      found.push_back(
          {stray.offset, row.line.substr(stray.offset, stray.length), stray.unknown_element});
      // No row expects more than three finds; the limit ends a scan that would report the same
      // bracket forever.
      ASSERT_LE(found.size(), 10u);
    }
    EXPECT_EQ(found, row.found);
    // The state is what the next line would start with: `<<!-- Notiz` reports a bracket and still
    // leaves the comment open.
    EXPECT_EQ(comment.open, row.in_comment_after);
  }
  EXPECT_TRUE(IsKnownElement("TABLE"));
  EXPECT_FALSE(IsKnownElement("tables"));
  EXPECT_FALSE(IsKnownElement(""));
}

// The argument is the part between `&#` and the semicolon. Decimal 8211 and hexadecimal 2013 are
// the same number, so both lead to `&ndash;`; a number without a known name gives an empty string.
TEST(Traps, NumericCharacterReferencesAndTheirNames) {
  EXPECT_TRUE(IsNumericCharacterReference("8211"));
  EXPECT_TRUE(IsNumericCharacterReference("x2013"));
  EXPECT_TRUE(IsNumericCharacterReference("X20aC"));
  EXPECT_FALSE(IsNumericCharacterReference("x"));
  EXPECT_FALSE(IsNumericCharacterReference("12a"));
  EXPECT_FALSE(IsNumericCharacterReference("brunnen"));
  EXPECT_FALSE(IsNumericCharacterReference("12345678"));
  EXPECT_EQ(NamedReference("8211"), "&ndash;");
  EXPECT_EQ(NamedReference("x2013"), "&ndash;");
  EXPECT_EQ(NamedReference("35"), "&num;");
  EXPECT_EQ(NamedReference("x20AC"), "&euro;");
  EXPECT_EQ(NamedReference("9999"), "");
}

TEST(Traps, RunOnPrefixesAndFoldedLabels) {
  struct RunOnCase {
    std::string label;
    // Lengths in bytes of the shorter labels that may have been meant, longest first: `a-b-c`
    // gives 3 for `a-b` and 1 for `a`. `-12` gives none, since its prefix would be empty.
    std::vector<std::size_t> prefixes;
  };
  const std::vector<RunOnCase> cases = {
      {"12", {}},         {"12-14", {2}},    {"7<br>", {4, 1}}, {"16\xE2\x80\x9C", {2}},
      {"5\tweiter", {1}}, {"a-b-c", {3, 1}}, {"-12", {}},
  };
  for (const RunOnCase& row : cases) {
    SCOPED_TRACE(row.label);
    // The 8 passed along is the room in this array; the return value says how many entries to
    // read.
    std::size_t lengths[8];
    const std::size_t found = RunOnPrefixes(row.label, lengths, 8);
    EXPECT_EQ(std::vector<std::size_t>(lengths, lengths + found), row.prefixes);
  }
  char folded[16];
  EXPECT_EQ(FoldLabel("Turm", folded), "turm");
  // Lookalikes fold to digits: l becomes 1, and O and o become 0, so labels that differ only in
  // these come out equal.
  EXPECT_EQ(FoldLabel("lO1o", folded), "1010");
  // Only the ASCII letter B is lowered; the two bytes of the umlaut stay. The literal is split so
  // that the c does not join the hex escape.
  EXPECT_EQ(FoldLabel("Br\xC3\xBC"
                      "cke",
                      folded),
            "br\xC3\xBC"
            "cke");
}

}  // namespace
}  // namespace sprungel
