// The findings of small books as data: each one's place, kind, severity and cause, in source
// order; how the German report words them is the checker's golden tests' business.
#include "findings/findings.h"
#include "findings/similar.h"

#include "book/digit_slips.h"
#include "book/lines.h"
#include "book/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <tuple>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace sprungel {
namespace {

struct Found {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  FindingKind kind = FindingKind::kBlankLine;
  Severity severity = Severity::kWarning;
  JumpCause cause = JumpCause::kNone;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.line << ":" << found.column << " kind " << static_cast<int>(found.kind)
             << (found.severity == Severity::kError ? " error" : " warning") << " cause "
             << static_cast<int>(found.cause);
}

Found Error(std::uint64_t line, std::uint64_t column, FindingKind kind,
            JumpCause cause = JumpCause::kNone) {
  return {line, column, kind, Severity::kError, cause};
}

Found Warning(std::uint64_t line, std::uint64_t column, FindingKind kind) {
  return {line, column, kind, Severity::kWarning, JumpCause::kNone};
}

struct Collected {
  std::string source;  // the book's labels view it
  Book book;
  std::vector<Found> found;
  std::vector<Finding> findings;  // with views that are gone: only their plain fields count
  FindingCounts counts;
};

// The record a finding carries; std::get fails the test where the kind carries another.
template <typename Record>
const Record& DetailIn(const Finding& finding) {
  return std::get<Record>(finding.detail);
}

void Collect(void* context, const Finding& finding) {
  Collected& collected = *static_cast<Collected*>(context);
  // Made with the record its kind carries, or the report would write nothing of it.
  EXPECT_EQ(finding.detail.index(), DetailOf(finding.kind).index())
      << "kind " << static_cast<int>(finding.kind);
  const auto* jump = std::get_if<BrokenJumpDetail>(&finding.detail);
  collected.found.push_back({finding.place.line, finding.place.column, finding.kind,
                             finding.severity, jump != nullptr ? jump->cause : JumpCause::kNone});
  collected.findings.push_back(finding);
}

// The book of a source, then its findings from a second reading of the same bytes, its lines
// ended as the tools end them; a reading in between where the book has digit slips to place.
void FindIn(const std::string& source, Collected& collected, FindingOptions options = {}) {
  collected.source = source;
  const bool line_feeds = EndsLinesInLineFeeds(source);
  Reader reader;
  OpenHeldSource(reader, collected.source, line_feeds);
  ASSERT_EQ(ReadBook(reader, collected.book, collected.source), 0);
  if (DigitSlipsNeedPlaces(collected.book)) {
    OpenHeldSource(reader, collected.source, line_feeds);
    ASSERT_EQ(PlaceDigitSlips(reader, collected.book), 0);
  }
  OpenHeldSource(reader, collected.source, line_feeds);
  bool differs = true;
  ASSERT_EQ(
      FindAll(reader, collected.book, options, {&collected, Collect}, collected.counts, differs),
      0);
  EXPECT_FALSE(differs);
}

struct FindingCase {
  std::string name;
  std::string source;
  std::vector<Found> found;
};

void ExpectFindings(const std::vector<FindingCase>& cases, FindingOptions options = {}) {
  for (const FindingCase& row : cases) {
    SCOPED_TRACE(row.name);
    Collected collected;
    FindIn(row.source, collected, options);
    EXPECT_EQ(collected.found, row.found);
    std::uint64_t errors = 0;
    for (const Found& found : row.found) {
      errors += found.severity == Severity::kError ? 1 : 0;
    }
    EXPECT_EQ(collected.counts.errors, errors);
    EXPECT_EQ(collected.counts.warnings, row.found.size() - errors);
  }
}

using Kind = FindingKind;
using Cause = JumpCause;

TEST(Findings, SectionsAndJumps) {
  ExpectFindings({
      {"clean", "*1\r\nGeh zu #2 oder #3.\r\n\r\n*2\r\nENDE\r\n*3\r\nZurueck zu (#1)!\r\n", {}},
      {"a broken jump",
       "*1\r\nWeiter bei #2, oder #7.\r\n*2\r\nENDE\r\n",
       {Error(2, 21, Kind::kBrokenJump)}},
      {"a section three times",
       "*1\r\n#2\r\n*2\r\nENDE\r\n*2\r\nauch ENDE\r\n*2\r\n",
       {Error(5, 1, Kind::kDuplicateSection), Error(7, 1, Kind::kDuplicateSection)}},
      {"an empty first line", "\r", {}},
      {"an empty source", "", {}},
      {"an unreachable section",
       "*1\r\n#2\r\n*2\r\nENDE\r\n*3\r\n#2\r\n",
       {Warning(5, 1, Kind::kUnreachableSection)}},
      {"a cycle that leads on to an ending",
       "*1\r\n#2\r\n*2\r\n#3 #1\r\n*3\r\n#2 #4\r\n*4\r\n",
       {}},
      {"a book of one cycle and no ending is a closed loop",
       "*1\r\n#2\r\n*2\r\n#3 #1\r\n*3\r\n#2\r\n",
       {Warning(1, 1, Kind::kClosedLoop)}},
      {"jumps before the first section are checked but reach nothing",
       "Beginne bei #2 (nicht bei #9).\r\n*1\r\nENDE\r\n*2\r\nENDE\r\n",
       {Error(1, 27, Kind::kBrokenJump, Cause::kSimilar),
        Warning(4, 1, Kind::kUnreachableSection)}},
      {"empty labels",
       "*1\r\nNummer #, oder #2.\r\n*\r\n*2\r\n",
       {Warning(2, 8, Kind::kEmptyReference), Warning(3, 1, Kind::kEmptySectionLabel),
        Warning(3, 1, Kind::kUnreachableSection)}},
      {"labels and lines as the converter reads them",
       "*1\r\n#2#3 #4\tx #5#9\r\n*2#3\r\n*4\tx\r\n*5#9\r\n\x1A*6\r\n#6\r\n",
       {}},
      {"a lone CR ends a line too", "*1\r#2\r*2\rEnde", {}},
  });
}

// Each trap that silently breaks a page, where it stands, and the broken jumps it explains.
TEST(Findings, Traps) {
  ExpectFindings({
      // Unix line ends throughout: read as an editor shows them.
      {"Unix line ends", "*1\n#2\n*2\n", {}},
      {"Unix line ends and a broken jump",
       "Vorspann\n*1\n\n#3\n",
       {Error(4, 1, Kind::kBrokenJump)}},
      // Mixed with CR LF: the lone LFs are said first, and places count them as an editor does.
      {"CR LF mixed with lone LFs in a label",
       "*1\r\n#2\nx\r\n",
       {Warning(2, 3, Kind::kLoneLineFeeds), Error(2, 1, Kind::kBrokenJump)}},
      {"a lone LF behind the last line stays in its label",
       "*1\r\n#2\r\n*2\n",
       {Warning(3, 3, Kind::kLoneLineFeeds), Error(2, 1, Kind::kBrokenJump, Cause::kNearMissMarker),
        Warning(3, 1, Kind::kUnreachableSection)}},
      {"a pasted part with Unix line ends",
       "*1\r\nGo to #2 or #3.\r\n*2\nPasted line\n*3\r\nEnd.\r\n*1\r\nDuplicate. #9\r\n",
       {Warning(3, 3, Kind::kLoneLineFeeds), Error(2, 7, Kind::kBrokenJump, Cause::kNearMissMarker),
        Error(2, 13, Kind::kBrokenJump, Cause::kNearMissMarker),
        Warning(3, 1, Kind::kUnreachableSection), Error(7, 1, Kind::kDuplicateSection),
        Error(8, 12, Kind::kBrokenJump)}},
      {"places inside a line that holds LFs",
       "*1\r\nA\nB <x>\nC #9\r\n",
       {Warning(2, 2, Kind::kLoneLineFeeds), Warning(3, 3, Kind::kUnknownElement),
        Error(4, 3, Kind::kBrokenJump)}},
      {"a section behind the byte-order mark: opened, and the converter's reading said",
       "\xEF\xBB\xBF*1\r\nA\r\n*2\r\n#1\r\n",
       {Warning(1, 1, Kind::kByteOrderMark), Warning(3, 1, Kind::kUnreachableSection)}},
      {"text behind the byte-order mark: nothing to say",
       "\xEF\xBB\xBFVorwort #1\r\n*1\r\nEnde\r\n",
       {}},
      {"a no-break space behind a label",
       "*1\r\n#12\r\n*12\xC2\xA0\r\nEnde\r\n",
       {Error(2, 1, Kind::kBrokenJump, Cause::kNearMissMarker),
        Warning(3, 4, Kind::kNearMissMarker)}},
      {"a no-break space of Windows-1252 before it",
       "*1\r\n#12\r\n*\xA0"
       "12\r\nEnde\r\n",
       {Error(2, 1, Kind::kBrokenJump, Cause::kNearMissMarker),
        Warning(3, 2, Kind::kNearMissMarker)}},
      {"byte-order mark",
       "\xEF\xBB\xBF*1\r\n#2\r\n*2\r\nEnde\r\n",
       {Warning(1, 1, Kind::kByteOrderMark)}},
      {"Windows-1252",
       "*1\r\nK\xE4se und Br\xFC"
       "cke\r\n",
       {}},
      {"UTF-8 with a stray Windows-1252 byte",
       "*1\r\nK\xC3\xA4se, Br\xC3\xBC"
       "cke, Gr\xF6\xC3\x9F"
       "e\r\n",
       {Warning(2, 19, Kind::kForeignByte)}},
      {"Windows-1252 with UTF-8 pasted in",
       "*1\r\nK\xE4se, Br\xFC"
       "cke, Gr\xC3\xB6\xDF"
       "e\r\n",
       {Warning(2, 17, Kind::kUtf8InWindows1252)}},
      // "ß“" in Windows-1252 happen to be a UTF-8 pair, of a character nobody types here.
      {"Windows-1252 whose bytes form a pair",
       "*1\r\n\x84"
       "Das macht Spa\xDF\x93\r\n",
       {}},
      {"code page 850",
       "*1\r\nDie T\x81r, \x8Erger und Gr\x94\xE1"
       "e\r\n",
       {Warning(2, 6, Kind::kCp850)}},
      {"UTF-16: said alone",
       "\xFF\xFE*\0"
       "1\0\r\0\n\0#\0"
       "9\0\r\0\n\0",
       {Error(1, 1, Kind::kUtf16)}},
      {"numeric character references",
       "*1\r\nA &#8211; B &#x2013; C &#35; D &#9999; #2.\r\n*2\r\n",
       {Error(2, 4, Kind::kBrokenJump, Cause::kCharacterReference),
        Error(2, 14, Kind::kBrokenJump, Cause::kCharacterReference),
        Error(2, 25, Kind::kBrokenJump, Cause::kCharacterReference),
        Error(2, 33, Kind::kBrokenJump, Cause::kCharacterReference)}},
      {"a numeric character reference that happens to name a section",
       "*1\r\nBis &#160;#160\r\n*160\r\n",
       {Error(2, 6, Kind::kCharacterReference)}},
      {"one that names a section is no way to it",
       "*1\r\nKing&#39;s Ende. &#x27; #2\r\n*2\r\nEnde\r\n*39\r\nEnde\r\n*27\r\n",
       {Error(2, 6, Kind::kCharacterReference),
        Error(2, 19, Kind::kBrokenJump, Cause::kCharacterReference),
        Warning(5, 1, Kind::kUnreachableSection), Warning(7, 1, Kind::kUnreachableSection)}},
      {"section lines that almost are",
       "*1\r\nWeiter bei #10, #2, #3 oder #4.\r\n*10 \r\nZehn\r\n *2\r\nZwei\r\n*3.\r\n"
       "Drei\r\n*\t4\r\n",
       {Error(2, 12, Kind::kBrokenJump, Cause::kNearMissMarker),
        Error(2, 17, Kind::kBrokenJump, Cause::kNearMissMarker),
        Error(2, 21, Kind::kBrokenJump, Cause::kNearMissMarker),
        Error(2, 29, Kind::kBrokenJump, Cause::kNearMissMarker),
        Warning(3, 4, Kind::kNearMissMarker), Warning(5, 2, Kind::kIndentedMarker),
        Warning(7, 3, Kind::kNearMissMarker), Warning(9, 2, Kind::kNearMissMarker)}},
      {"an indented asterisk no jump means is a list, not a near miss",
       "*1\r\nDu hast:\r\n * ein Schwert\r\n * einen Schild\r\n",
       {}},
      {"jumps that run on",
       "*1\r\nZu #16\xE2\x80\x9C, #12-14, #7<br>, #5\tweiter oder #3\xEF\xBC\x89.\r\n*16\r\n*12\r\n"
       "*7\r\n*5\r\n*3\r\n",
       {Error(2, 4, Kind::kBrokenJump, Cause::kRunOn),
        Error(2, 12, Kind::kBrokenJump, Cause::kRunOn),
        Error(2, 20, Kind::kBrokenJump, Cause::kRunOn),
        Error(2, 28, Kind::kBrokenJump, Cause::kRunOn),
        Error(2, 43, Kind::kBrokenJump, Cause::kRunOn), Warning(3, 1, Kind::kUnreachableSection),
        Warning(4, 1, Kind::kUnreachableSection), Warning(5, 1, Kind::kUnreachableSection),
        Warning(6, 1, Kind::kUnreachableSection), Warning(7, 1, Kind::kUnreachableSection)}},
      {"near names",
       "*1\r\n#Brunnen, #Ol, #1O oder #TURM.\r\n*brunnen\r\n*01\r\n*10\r\n*Turm\r\n",
       {Error(2, 1, Kind::kBrokenJump, Cause::kNearName),
        Error(2, 11, Kind::kBrokenJump, Cause::kNearName),
        Error(2, 16, Kind::kBrokenJump, Cause::kNearName),
        Error(2, 25, Kind::kBrokenJump, Cause::kNearName), Warning(3, 1, Kind::kUnreachableSection),
        Warning(4, 1, Kind::kUnreachableSection), Warning(5, 1, Kind::kUnreachableSection),
        Warning(6, 1, Kind::kUnreachableSection)}},
      {"lines that look empty",
       "*1\r\nErster Absatz.\r\n  \t\r\nZweiter Absatz, #2.\r\n \r\n\r\n*2\r\nEnde\r\n",
       {Warning(3, 1, Kind::kBlankLine)}},
      {"text in angle brackets",
       "*1\r\nDas Schiff <<Cardonal>> liegt vor <i>Anker</i> <!-- Notiz\r\nmit <x> --> und "
       "<Name>, <3 #2\r\n*2\r\n<b>ENDE</b>\r\n",
       {Warning(2, 12, Kind::kUnknownElement), Warning(3, 17, Kind::kUnknownElement),
        Warning(3, 25, Kind::kStrayAngleBracket)}},
      {"a comment that never ends hides the rest of the book",
       "*1\r\n<!-- a --> Hallo <!-- Notiz\r\n#2 -->\r\n*2\r\nENDE <!-- offen\r\n<Name>\r\n",
       {Warning(4, 1, Kind::kUnreachableSection), Error(5, 6, Kind::kOpenComment)}},
      // Notes, stray brackets and jumps of one line come in the order of their columns.
      {"a line's findings in column order",
       "*1\r\n<a1> #9 <b2> K\xC3\xA4se \xF6 #\r\n",
       {Warning(2, 1, Kind::kUnknownElement), Error(2, 6, Kind::kBrokenJump),
        Warning(2, 9, Kind::kUnknownElement), Warning(2, 20, Kind::kForeignByte),
        Warning(2, 22, Kind::kEmptyReference)}},
  });
}

// Words that name a section without the "#" of a jump: a label that is no ordinary word at
// every use; one that is also a word once, at its first use, when the book is through (with its
// count); a number only after a phrase the book itself puts before its jumps.
TEST(Findings, LabelsWithoutTheirNumberSign) {
  ExpectFindings({
      {"a label that is no ordinary word",
       "*Anfang\r\nturn to Dickicht_unter_den_Eichen. #Dickicht_unter_den_Eichen\r\n"
       "*Dickicht_unter_den_Eichen\r\nDickicht_unter_den_Eichen!\r\n",
       {Warning(2, 9, Kind::kBareLabel), Warning(4, 1, Kind::kBareLabel)}},
      {"jumps, tags, comments and entities hold no words",
       "*Anfang\r\n#Turm2 <a title=\"Turm2\"> <!-- Turm2\r\nTurm2 --> &Turm2; "
       "x#Turm2\r\n*Turm2\r\n",
       {}},
      {"a label that is also a word: once, when the book is through",
       "*Anfang\r\nAm Tor steht #Tor.\r\n*Tor\r\nDas Tor ist zu. Tore, "
       "tor.\r\n#Wald\r\n*Wald\r\nTor\r\n",
       {Warning(2, 4, Kind::kBareLabelWord)}},
      {"in capitals too",
       "*Anfang\r\n#ENDE #TurmZwei ENDE TurmZwei\r\n*ENDE\r\nENDE\r\n*TurmZwei\r\n",
       {Warning(2, 22, Kind::kBareLabel), Warning(2, 17, Kind::kBareLabelWord)}},
      {"numbers after the book's own phrases",
       "*1\r\nWeiter bei #2. Sonst weiter bei #3. Lies #2 oder lies #3.\r\n*2\r\n"
       "Weiter bei 3. lies 3. Du hast 3 Pfeile. Bis zu 3 Tage. Weiter bei 4 Toren.\r\n*3\r\n",
       {Warning(4, 12, Kind::kBareNumber), Warning(4, 20, Kind::kBareNumber)}},
      {"a number with a decimal point or comma names no section",
       "*1\r\nin Section #2. Sonst in Section #3.\r\n*2\r\nSee in Section 1.5 of the License, "
       "in Section 3,0 and in Section 3.\r\n*3\r\n",
       {Warning(4, 66, Kind::kBareNumber)}},
      {"a phrase before one jump only is not the book's",
       "*1\r\nWeiter bei #2.\r\n*2\r\nWeiter bei 1.\r\n",
       {}},
      {"a short word alone is no phrase", "*1\r\nzu #2, zu #2\r\n*2\r\nzu 1\r\n", {}},
      {"numbers in a book of word labels are no labels",
       "*a\r\nWeiter bei #12. Weiter bei #12.\r\n*12\r\nWeiter bei 12.\r\n",
       {}},
      {"a numbered book may keep a name or two",
       "*Start\r\nWeiter bei #2. Weiter bei #3.\r\n*2\r\nWeiter bei 3.\r\n*3\r\n#Start\r\n",
       {Warning(4, 12, Kind::kBareNumber)}},
      {"typographic quotes and the ellipsis part words in UTF-8",
       "*Anfang\r\n#Dickicht_x \xE2\x80\x9E"
       "Dickicht_x\xE2\x80\x9C Dickicht_x\xE2\x80\xA6\r\n*Dickicht_x\r\n",
       {Warning(2, 16, Kind::kBareLabel), Warning(2, 30, Kind::kBareLabel)}},
      {"and in Windows-1252",
       "*Anfang\r\n#Dickicht_x\r\n*Dickicht_x\r\n\x84"
       "Dickicht_x\x93 Dickicht_x\x96\r\n",
       {Warning(4, 2, Kind::kBareLabel), Warning(4, 14, Kind::kBareLabel)}},
      {"letters beyond ASCII are no separators",
       "*Anfang\r\n#\xC3\x84rger\r\n*\xC3\x84rger\r\n",
       {}},
      {"a no-break space or a tag between a phrase and its number",
       "*1\r\nWeiter bei #2. <i>Weiter bei</i> #3.\r\n*2\r\nWeiter bei&nbsp;3. Weiter "
       "bei\xC2\xA0"
       "3. Weiter bei <b>3</b>.\r\n*3\r\n",
       {Warning(4, 17, Kind::kBareNumber), Warning(4, 32, Kind::kBareNumber),
        Warning(4, 49, Kind::kBareNumber)}},
      {"a < that opens no tag and an & without ; hold words",
       "*Anfang\r\n#Turm2 a < b Turm2 > c R&Turm2\r\n*Turm2\r\n",
       {Warning(2, 10, Kind::kStrayAngleBracket), Warning(2, 14, Kind::kBareLabel),
        Warning(2, 26, Kind::kBareLabel)}},
      {"a tag over two lines holds no words",
       "*Anfang\r\n#Turm2 <span\r\ntitle=\"Turm2\">Turm2</span>\r\n*Turm2\r\n",
       {Warning(3, 15, Kind::kBareLabel)}},
      {"choices listed after a jump make no phrase",
       "*1\r\nKämpfst du #2 oder #3? Fliehst du #2 oder #3?\r\n*2\r\nZeigen sie 2 oder 3, "
       "hast du Glück.\r\n*3\r\n",
       {}},
  });
  Collected collected;
  FindIn("*Anfang\r\nAm Tor steht #Tor.\r\n*Tor\r\nDas Tor ist zu.\r\n", collected);
  ASSERT_EQ(collected.findings.size(), 1u);
  const auto& word = DetailIn<BareLabelWordDetail>(collected.findings[0]);
  EXPECT_EQ(word.count, 2u);
  EXPECT_EQ(LabelOf(collected.book, collected.book.sections[word.section]), "Tor");
  EXPECT_EQ(collected.counts.warnings, 1u);
  // The phrases learned hold short words only, however long the words before the jumps.
  Collected long_words;
  FindIn("*1\r\n" + std::string(5000, 'x') + " " + std::string(5000, 'y') + " #1 " +
             std::string(40, 'z') + " kurz #1\r\n",
         long_words);
  for (const auto& [phrase, count] : long_words.book.jump_phrases.counts) {
    EXPECT_LE(phrase.size(), 4u) << phrase.substr(0, 40);
  }
}

// The book's shape: loops a reader cannot leave, sections hidden on purpose, and the author's
// marks where they mark nothing or contradict each other.
TEST(Findings, LoopsHiddenSectionsAndMarks) {
  ExpectFindings({
      {"a death that offers to start again is an ending, not a loop",
       "*1\r\n#2 #3\r\n*2\r\n<!-- sprungel: sieg -->\r\n*3\r\nTot. <!-- sprungel: tod --> "
       "Nochmal: #1\r\n",
       {}},
      {"without its mark the same death is a loop with the first section",
       "*1\r\n#3\r\n*2\r\n<!-- sprungel: sieg -->\r\n*3\r\nTot. Nochmal: #1\r\n",
       {Warning(1, 1, Kind::kClosedLoop), Warning(3, 1, Kind::kUnreachableSection)}},
      {"a loop with a way out to an ending", "*1\r\n#2\r\n*2\r\n#3 #1\r\n*3\r\nENDE\r\n", {}},
      {"a loop beside the story, named at its first section",
       "*1\r\n#2 #4\r\n*2\r\nENDE\r\n*3\r\n#4\r\n*4\r\n#3\r\n",
       {Warning(5, 1, Kind::kClosedLoop)}},
      // 2-3 can be left, for 4-5; only 4-5 is closed.
      {"a loop that leads into another",
       "*1\r\n#2 #9\r\n*2\r\n#3\r\n*3\r\n#2 #4\r\n*4\r\n#5\r\n*5\r\n#4\r\n*9\r\nENDE\r\n",
       {Warning(7, 1, Kind::kClosedLoop)}},
      {"a section that leads only to itself",
       "*1\r\n#2 #3\r\n*2\r\nENDE\r\n*3\r\nNoch einmal: #3\r\n",
       {Warning(5, 1, Kind::kClosedLoop)}},
      {"a dead end of broken jumps is no loop",
       "*1\r\n#2 #3\r\n*2\r\nENDE\r\n*3\r\n#9\r\n",
       {Error(6, 1, Kind::kBrokenJump)}},
      {"a loop nothing reaches is a cut-off part",
       "*1\r\nENDE\r\n*2\r\n#3\r\n*3\r\n#2\r\n",
       {Warning(3, 1, Kind::kUnreachableSection)}},
      // 3 is hidden and 4 hangs on it; 5 leads only to 4, so it stands alone; 6 is hidden too.
      {"sections hidden on purpose, and what hangs on them",
       "*1\r\n#2\r\n*2\r\nENDE\r\n*3\r\n<!-- sprungel: versteckt -->\r\n#4\r\n*4\r\nENDE\r\n"
       "*5\r\n#4\r\n*6\r\nDie L\xC3\xB6sung. <!--SPRUNGEL:Versteckt--> #2\r\n",
       {Warning(10, 1, Kind::kUnreachableSection)}},
      {"a hidden section a jump gives away",
       "*1\r\n#2\r\n*2\r\n<!-- sprungel: versteckt -->ENDE\r\n",
       {Warning(3, 1, Kind::kHiddenButReachable)}},
      {"marks that mark nothing or contradict each other",
       "<!-- sprungel: sieg -->\r\n*1\r\n#2 <!-- sprungel: seig --> <!-- Sprungel:TOD-->\r\n"
       "<!-- sprungel: sieg\r\n-->\r\n*2\r\n<!-- sprungel: sieg --><!-- sprungel  tod -->\r\n"
       "<!-- sprungelei: sieg --> <!-- sprungel -->\r\n",
       {Warning(1, 1, Kind::kMarkBeforeSections), Warning(3, 4, Kind::kUnknownMark),
        Warning(4, 1, Kind::kUnknownMark), Warning(7, 24, Kind::kVictoryAndDeath),
        Warning(8, 27, Kind::kUnknownMark)}},
      {"a marker line holds a label, no mark",
       "*1\r\n#2\r\n*2 <!-- sprungel: seig -->\r\n",
       {Error(2, 1, Kind::kBrokenJump, Cause::kNearMissMarker),
        Warning(3, 3, Kind::kNearMissMarker)}},
  });
}

// Markdown pasted in: a line of emphasis opens a section, a heading's "#" makes a jump. Each
// kind is said once, at its first line, instead of what follows from it line by line; what it
// does to the book's other sections stays.
TEST(Findings, MarkdownPastedIn) {
  const std::string pasted =
      "# Der Turm im Moor\n\n*Ein Soloabenteuer*\n\n*1\nDu stehst am Rand des Moors.\n"
      "**Was tust du?**\n*\xE2\x86\x92 Zum Turm: #2*\n*\xE2\x86\x92 Ins Dorf: #3*\n*2\n"
      "## Am Turm\nDie T\xC3\xBCr ist zu. Geh zu #3.\n**ENDE**\n*3\nDu kehrst heim.\n**ENDE**\n";
  ExpectFindings({
      // *1 and *2 lose their jumps to the lines of emphasis: that they are cut off stays.
      {"a pasted book",
       pasted,
       {Error(1, 1, Kind::kMarkdownHeading), Error(3, 1, Kind::kMarkdownEmphasis),
        Warning(5, 1, Kind::kUnreachableSection), Warning(10, 1, Kind::kUnreachableSection)}},
      {"a single line of emphasis",
       "*1\r\nDu f\xC3\xA4llst.\r\n*Schade.*\r\n",
       {Error(3, 1, Kind::kMarkdownEmphasis)}},
      {"a line of emphasis cuts its section: what hangs on it is said",
       "*1\r\nDu gehst.\r\n*Leise!*\r\nWeiter bei #2.\r\n*2\r\nEnde\r\n",
       {Error(3, 1, Kind::kMarkdownEmphasis), Warning(3, 1, Kind::kUnreachableSection)}},
      {"bold, repeated: no section twice",
       "*1\r\n**Ende**\r\n**Ende**\r\n",
       {Error(2, 1, Kind::kMarkdownEmphasis)}},
      {"blanks behind it", "*1\r\n*leise* \t\r\n", {Error(2, 1, Kind::kMarkdownEmphasis)}},
      // "#" alone links to the top of the page; "##" and more make a jump into nothing.
      {"a heading of one number sign",
       "*1\r\n# Kapitel 1\r\nEnde\r\n",
       {Warning(2, 1, Kind::kMarkdownHeading)}},
      {"before the first section", "# Titel\r\n*1\r\n", {Warning(1, 1, Kind::kMarkdownHeading)}},
      {"a tab behind the number sign belongs to its label",
       "*1\r\n#\tTitel\r\n",
       {Error(2, 1, Kind::kMarkdownHeading)}},
      {"headings of two and more, closed",
       "*1\r\n## Teil 2 ##\r\n###### Sechs\r\n",
       {Error(2, 1, Kind::kMarkdownHeading)}},
      {"a jump in a heading is a jump",
       "*1\r\n## Zu #2 oder #9\r\n*2\r\n",
       {Error(2, 1, Kind::kMarkdownHeading), Error(2, 15, Kind::kBrokenJump)}},
      // A jump naming the label says that the author meant the section.
      {"a section with a star that a jump names", "*1\r\n#Stern*\r\n*Stern*\r\n", {}},
      {"one named, two not",
       "*1\r\n#Stern*\r\n*Stern*\r\n*Mond*\r\n*Sonne*\r\n",
       {Error(4, 1, Kind::kMarkdownEmphasis)}},
      // What is no Markdown keeps the findings it has.
      {"sections and jumps at a line's start", "*1\r\n#12 weiter, #Ende\r\n*12\r\n*Ende\r\n", {}},
      {"no blank behind the number sign", "*1\r\n#Kapitel 1\r\n", {Error(2, 1, Kind::kBrokenJump)}},
      {"seven number signs", "*1\r\n####### sieben\r\n", {Error(2, 1, Kind::kBrokenJump)}},
      {"a label with a star inside",
       "*1\r\nEnde\r\n*a*b\r\n",
       {Warning(3, 1, Kind::kUnreachableSection)}},
      {"stars alone", "*1\r\nEnde\r\n***\r\n", {Warning(3, 1, Kind::kUnreachableSection)}},
      {"a blank inside the stars",
       "*1\r\nEnde\r\n* Punkt *\r\n",
       {Warning(3, 2, Kind::kNearMissMarker)}},
      {"a line that holds an LF alone",
       "*1\r\n**a**\n**b**\r\n",
       {Warning(2, 6, Kind::kLoneLineFeeds), Warning(2, 1, Kind::kUnreachableSection)}},
  });

  // Said once: the lines like it are counted and the first of them kept.
  const auto lines_of = [](const Finding& finding) {
    const MarkdownLines& lines = *DetailIn<MarkdownDetail>(finding).markdown;
    return std::vector<std::uint64_t>(lines.first.begin(), lines.first.begin() + lines.kept);
  };
  Collected book;
  FindIn(pasted, book);
  ASSERT_EQ(book.findings.size(), 4u);
  EXPECT_EQ(DetailIn<MarkdownDetail>(book.findings[0]).count, 1u);
  EXPECT_EQ(lines_of(book.findings[0]), (std::vector<std::uint64_t>{1, 11}));
  EXPECT_EQ(DetailIn<MarkdownDetail>(book.findings[1]).count, 5u);
  EXPECT_EQ(lines_of(book.findings[1]), (std::vector<std::uint64_t>{3, 7, 8, 9, 13, 16}));
  Collected named;
  FindIn("*1\r\n#Stern*\r\n*Stern*\r\n*Mond*\r\n*Sonne*\r\n", named);
  ASSERT_EQ(named.findings.size(), 1u);
  EXPECT_EQ(DetailIn<MarkdownDetail>(named.findings[0]).count, 1u);
  EXPECT_EQ(lines_of(named.findings[0]), (std::vector<std::uint64_t>{4, 5}));
  // More named sections than are kept before the first line that is Markdown: the count holds.
  std::string many = "*1\r\n";
  for (int star = 0; star < 12; ++star) {
    many += "#S" + std::to_string(star) + "*\r\n";
  }
  for (int star = 0; star < 12; ++star) {
    many += "*S" + std::to_string(star) + "*\r\n";
  }
  many += "*fett*\r\n*leise*\r\n*laut*\r\n";
  Collected crowded;
  FindIn(many, crowded);
  ASSERT_EQ(crowded.findings.size(), 1u);
  EXPECT_EQ(crowded.findings[0].kind, FindingKind::kMarkdownEmphasis);
  EXPECT_EQ(crowded.findings[0].place.line, 26u);
  EXPECT_EQ(DetailIn<MarkdownDetail>(crowded.findings[0]).count, 2u);
}

// What the findings point to, beyond their places.
TEST(Findings, WhatTheyPointTo) {
  Collected collected;
  FindIn("*1\r\n#2-3 #Turm #5\r\n*2\r\n#4 #6\r\n*turm\r\n *5\r\n*4\r\n#6\r\n*6\r\nEnde\r\n",
         collected);
  const Book& book = collected.book;
  ASSERT_EQ(collected.findings.size(), 6u);
  const auto& run_on = DetailIn<BrokenJumpDetail>(collected.findings[0]);
  EXPECT_EQ(run_on.cause, JumpCause::kRunOn);
  EXPECT_EQ(LabelOf(book, book.sections[run_on.meant_section]), "2");
  EXPECT_EQ(run_on.prefix, 1u);
  const auto& near_name = DetailIn<BrokenJumpDetail>(collected.findings[1]);
  EXPECT_EQ(near_name.cause, JumpCause::kNearName);
  EXPECT_EQ(LabelOf(book, book.sections[near_name.meant_section]), "turm");
  const auto& near_miss = DetailIn<BrokenJumpDetail>(collected.findings[2]);
  ASSERT_EQ(near_miss.cause, JumpCause::kNearMissMarker);
  EXPECT_EQ(near_miss.near_miss_note->line, 6u);
  EXPECT_EQ(near_miss.near_miss_note->kind, NearMiss::kIndented);
  // *2 is cut off, and 4 and 6 hang on it.
  EXPECT_EQ(collected.findings[3].kind, FindingKind::kUnreachableSection);
  const auto& cut_off = DetailIn<UnreachableDetail>(collected.findings[3]);
  EXPECT_EQ(LabelOf(book, book.sections[cut_off.section]), "2");
  ASSERT_NE(cut_off.part, nullptr);
  EXPECT_EQ(cut_off.part->sections, 3u);
  EXPECT_EQ(collected.findings[4].kind, FindingKind::kUnreachableSection);
  EXPECT_EQ(DetailIn<UnreachableDetail>(collected.findings[4]).part, nullptr);  // *turm alone
  EXPECT_EQ(collected.findings[5].kind, FindingKind::kIndentedMarker);
  EXPECT_EQ(BytesOf(book.labels.labels[DetailIn<IndentedDetail>(collected.findings[5]).meant]),
            "5");
}

// Labels that renumbering cannot replace, at the byte in question, for the first marker only.
TEST(Findings, LabelsThatCannotBeNumbered) {
  FindingOptions renumbering;
  renumbering.for_renumbering = true;
  ExpectFindings(
      {
          {"clean", "*a\r\n#b\r\n*b\r\n", {}},
          {"an empty label",
           "*1\r\n#1\r\n*\r\nEnde\r\n",
           {Warning(1, 1, Kind::kClosedLoop), Warning(3, 1, Kind::kEmptySectionLabel),
            Warning(3, 1, Kind::kUnreachableSection), Error(3, 1, Kind::kUnnumberableEmpty)}},
          {"a blank in the label",
           "*Der Anfang\r\nGeh zu #b.\r\n*b\r\n",
           {Warning(1, 5, Kind::kNearMissMarker), Error(1, 5, Kind::kUnnumberableTerminator)}},
          {"a blank at its end",
           "*a \r\nENDE\r\n",
           {Warning(1, 3, Kind::kNearMissMarker), Error(1, 3, Kind::kUnnumberableTrailingBlank)}},
          // Its blank follows from the Markdown, whose error stops renumbering as well.
          {"a line of emphasis", "*1\r\n**Kapitel 2**\r\n", {Error(2, 1, Kind::kMarkdownEmphasis)}},
          // Unix line ends throughout are line ends; mixed in, an LF runs into the label.
          {"Unix line ends", "*a\nGeh zu #b.\n*b\nENDE\n", {}},
          {"an LF alone in a label",
           "*a\nGeh zu #b.\r\n*b\r\nENDE\r\n",
           {Warning(1, 3, Kind::kLoneLineFeeds), Error(1, 3, Kind::kUnnumberableLineFeed),
            Warning(3, 1, Kind::kUnreachableSection)}},
      },
      renumbering);
}

// A second reading that meets other lines than the book was made of says so and stops.
TEST(Findings, ASourceThatChangedIsNoticed) {
  const std::string first = "*1\r\n#2\r\n*2\r\nEnde\r\n";
  for (const std::string& second :
       {std::string("*1\r\n#3\r\n*2\r\nEnde\r\n"),
        std::string("*1\r\n#2\r\n*2\r\nEnde\r\nmehr\r\n"), std::string("*1\r\n#2\r\n*2\r\n*3\r\n"),
        std::string("*1\r\n")}) {
    SCOPED_TRACE(second);
    Book book;
    Reader reader;
    OpenBytesForReading(reader, first);
    ASSERT_EQ(ReadBook(reader, book), 0);
    OpenBytesForReading(reader, second);
    FindingCounts counts;
    bool differs = false;
    EXPECT_EQ(FindAll(reader, book, {}, CountingOnly(), counts, differs), 0);
    EXPECT_TRUE(differs);
  }
}

// A broken jump names the sections a slip away: those no jump reaches first, then the fewest
// edits; short labels allow one edit, long ones two; in a numbered book only sections no jump
// reaches count, since every number is a slip away from others.
TEST(Findings, SuggestionsForBrokenJumps) {
  struct SuggestionCase {
    std::string name;
    std::string source;  // its first broken jump is asked about
    std::vector<std::string> suggested;
  };
  const std::vector<SuggestionCase> cases = {
      {"a letter wrong",
       "*Anfang\r\n#Rechter_Phad #Linker_Pfad\r\n*Linker_Pfad\r\n*Rechter_Pfad\r\n",
       {"Rechter_Pfad"}},
      {"unreached first",
       "*Start\r\n#Tarm #Tarn\r\n*Tarn\r\nEnde\r\n*Turm\r\nEnde\r\n",
       {"Turm", "Tarn"}},
      {"neighbours swapped are one edit", "*1\r\n#Burnnen\r\n*Brunnen\r\n", {"Brunnen"}},
      {"two edits in eight characters", "*1\r\n#Wahcturn\r\n*Wachturm\r\n", {"Wachturm"}},
      {"but not in seven", "*1\r\n#Wachtrn\r\n*Wachturm\r\n", {}},
      {"one edit in three characters, by characters", "*1\r\n#T\xC3\xBCr\r\n*Tor\r\n", {"Tor"}},
      {"nothing near", "*1\r\n#ab\r\n*xy\r\n", {}},
      {"at most three, fewest edits first",
       "*1\r\n#Schatzkammer1\r\n*Schatzkamer12\r\n*Schatzkammer2\r\n*Schatzkammer3\r\n"
       "*Schatzkammer4\r\n",
       {"Schatzkammer2", "Schatzkammer3", "Schatzkammer4"}},
      {"numbers: only what no jump reaches",
       "*1\r\n#2 #11 #12\r\n*2\r\nEnde\r\n*11\r\nEnde\r\n*21\r\nEnde\r\n*13\r\nEnde\r\n",
       {"21", "13"}},
      {"short words too", "*Start\r\n#Tpr #Tor\r\n*Tor\r\n*Tur\r\n", {"Tur"}},
      // A hidden section is meant to have no jump: it is no likelier than one that is reached.
      {"hidden on purpose is not unreached",
       "*Start\r\n#Tarm #Tarn\r\n*Tarn\r\nEnde\r\n*Turm\r\n<!-- sprungel: versteckt -->\r\n",
       {"Tarn", "Turm"}},
      {"numbers: not what is hidden on purpose",
       "*1\r\n#2 #11 #13\r\n*2\r\nEnde\r\n*11\r\nEnde\r\n*12\r\n<!-- sprungel: versteckt "
       "-->\r\n",
       {}},
  };
  for (const SuggestionCase& row : cases) {
    SCOPED_TRACE(row.name);
    Collected collected;
    FindIn(row.source, collected);
    const auto broken = std::find_if(
        collected.findings.begin(), collected.findings.end(),
        [](const Finding& finding) { return finding.kind == FindingKind::kBrokenJump; });
    ASSERT_NE(broken, collected.findings.end());
    const auto& jump = DetailIn<BrokenJumpDetail>(*broken);
    std::vector<std::string> suggested;
    for (std::size_t at = 0; at < jump.similar.count; ++at) {
      suggested.emplace_back(
          LabelOf(collected.book, collected.book.sections[jump.similar.sections[at]]));
    }
    EXPECT_EQ(suggested, row.suggested);
    EXPECT_EQ(jump.cause, row.suggested.empty() ? JumpCause::kNone : JumpCause::kSimilar);
  }
}

// An unreachable section's warning names the jumps that may be slips of a digit for it, where
// they stand, before or after it; a jump into nothing has its own finding, and a section hidden
// on purpose none.
TEST(Findings, DigitSlipsForASectionNoJumpReaches) {
  struct SlipCase {
    std::string name;
    std::string source;
    std::vector<Found> found;
    std::vector<std::string> slips;  // of the unreachable section's warning: "#257 2:4"
    std::uint64_t total = 0;
  };
  const std::vector<SlipCase> cases = {
      {"two digits swapped, the jump before the section",
       "*1\r\n#2 #257\r\n*2\r\nEnde\r\n*257\r\nEnde\r\n*275\r\nEnde\r\n",
       {Warning(7, 1, Kind::kUnreachableSection)},
       {"#257 2:4"},
       1},
      {"a digit changed, both sections there",
       "*10\r\n#37 #20\r\n*20\r\nEnde\r\n*37\r\nEnde\r\n*38\r\nEnde\r\n",
       {Warning(7, 1, Kind::kUnreachableSection)},
       {"#37 2:1"},
       1},
      {"the jump after the section",
       "*10\r\n#30\r\n*27\r\nEnde\r\n*30\r\nWeiter bei #72.\r\n*72\r\nEnde\r\n",
       {Warning(3, 1, Kind::kUnreachableSection)},
       {"#72 6:12"},
       1},
      {"the first few, swapped digits first, the rest counted",
       "*1\r\n#265 #276 #285\r\n#257 #175 #265\r\n*265\r\n*276\r\n*285\r\n*257\r\n*175\r\n*275\r\n",
       {Warning(9, 1, Kind::kUnreachableSection)},
       {"#257 3:1", "#265 2:1", "#276 2:6"},
       6},
      {"the entry of a cut-off part",
       "*10\r\n#20 #34\r\n*20\r\nEnde\r\n*34\r\nEnde\r\n*43\r\n#44\r\n*44\r\nEnde\r\n",
       {Warning(7, 1, Kind::kUnreachableSection)},
       {"#34 2:5"},
       1},
      {"a jump into nothing is not named again",
       "*1\r\n#2 #257\r\n*2\r\nEnde\r\n*275\r\nEnde\r\n",
       {Error(2, 4, Kind::kBrokenJump, Cause::kSimilar), Warning(5, 1, Kind::kUnreachableSection)},
       {},
       0},
      {"hidden on purpose",
       "*1\r\n#2 #257\r\n*2\r\n*257\r\n*275\r\n<!-- sprungel: versteckt -->\r\n",
       {},
       {},
       0},
      {"LF line ends",
       "*1\n#2 #257\n*2\n*257\n*275\n",
       {Warning(5, 1, Kind::kUnreachableSection)},
       {"#257 2:4"},
       1},
      {"an LF alone before the jump",
       "*1\r\nText\nGeh zu #2 oder #257\r\n*2\r\n*257\r\n*275\r\n",
       {Warning(2, 5, Kind::kLoneLineFeeds), Warning(6, 1, Kind::kUnreachableSection)},
       {"#257 3:16"},
       1},
  };
  for (const SlipCase& row : cases) {
    SCOPED_TRACE(row.name);
    Collected collected;
    FindIn(row.source, collected);
    EXPECT_EQ(collected.found, row.found);
    std::vector<std::string> slips;
    std::uint64_t total = 0;
    for (const Finding& finding : collected.findings) {
      const auto* unreachable = std::get_if<UnreachableDetail>(&finding.detail);
      if (unreachable == nullptr || unreachable->digit_slips == nullptr) {
        continue;
      }
      const DigitSlips& named = *unreachable->digit_slips;
      EXPECT_EQ(named.section, unreachable->section);
      for (std::size_t at = 0; at < named.count; ++at) {
        const DigitSlips::Jump& jump = named.jumps[at];
        slips.push_back(
            "#" +
            std::string(BytesOf(collected.book.labels.labels[collected.book.ways[jump.way].to])) +
            " " + std::to_string(jump.place.line) + ":" + std::to_string(jump.place.column));
      }
      total += named.total;
    }
    EXPECT_EQ(slips, row.slips);
    EXPECT_EQ(total, row.total);
  }
  // Without the reading that places them, the warning names none.
  const std::string source = "*1\r\n#2 #257\r\n*2\r\n*257\r\n*275\r\n";
  Book book;
  Reader reader;
  OpenBytesForReading(reader, source);
  ASSERT_EQ(ReadBook(reader, book, source), 0);
  ASSERT_TRUE(DigitSlipsNeedPlaces(book));
  OpenBytesForReading(reader, source);
  bool named = false;
  const auto look = [](void* context, const Finding& finding) {
    const auto* unreachable = std::get_if<UnreachableDetail>(&finding.detail);
    *static_cast<bool*>(context) |= unreachable != nullptr && unreachable->digit_slips != nullptr;
  };
  FindingCounts counts;
  bool differs = true;
  ASSERT_EQ(FindAll(reader, book, {}, {&named, look}, counts, differs), 0);
  EXPECT_FALSE(differs);
  EXPECT_EQ(counts.warnings, 1u);
  EXPECT_FALSE(named);
}

// The band agrees with the whole table wherever the answer is within it, and says "more"
// wherever it is not; the limit grows with the label up to two.
TEST(Findings, EditsCountedInABand) {
  std::mt19937 random(2026);
  for (int round = 0; round < 20000; ++round) {
    const auto make = [&random] {
      std::vector<std::uint32_t> characters(random() % 9);
      for (std::uint32_t& character : characters) {
        character = 'a' + random() % 3;
      }
      return characters;
    };
    const std::vector<std::uint32_t> a = make();
    const std::vector<std::uint32_t> b = make();
    const std::size_t most = random() % 4;
    const std::size_t whole = EditsByWholeTable(a, b);
    ASSERT_EQ(EditsWithin(a, b, most), std::min(whole, most + 1)) << round;
  }
  EXPECT_EQ(EditsByWholeTable(CharactersOf("Brunnen", true), CharactersOf("Burnnen", true)), 1u);
  EXPECT_EQ(CharactersOf("T\xC3\xBCr", true).size(), 3u);
  EXPECT_EQ(CharactersOf("T\xC3\xBCr", false).size(), 4u);
  for (const auto& [characters, edits] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {3, 1}, {7, 1}, {8, 2}, {64, 2}}) {
    EXPECT_EQ(SlipEdits(characters), edits) << characters;
  }
}

// A book of many broken jumps is checked in bounded time: past a budget of work, no more
// suggestions; labels asked again are answered from what was found.
// Pathological lines take time in proportion to their length: a line of "<" that no ">"
// closes, and long words before jumps, against a line of ordinary words of the same length.
TEST(Findings, WordsAreFoundInLinearTime) {
  const auto seconds_for = [](const std::string& line) {
    const std::string book = "*Anfang\r\n#Turm2\r\n*Turm2\r\n" + line + "\r\n";
    const auto started = std::chrono::steady_clock::now();
    Collected collected;
    FindIn(book, collected);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  constexpr std::size_t kLength = 1 << 20;
  std::string words;
  while (words.size() < kLength) {
    words += "ab cd ";
  }
  const double plain = seconds_for(words);
  std::string long_words;
  while (long_words.size() < kLength) {
    long_words += std::string(4000, 'x') + " " + std::string(4000, 'y') + " #Turm2 ";
  }
  for (const std::string& line :
       {std::string(kLength, '<'), std::string(kLength, '>'),
        std::string(kLength / 2, '<') + std::string(kLength / 2, 'a'), long_words}) {
    // A quadratic scan of these takes minutes; a linear one about as long as the plain line.
    EXPECT_LT(seconds_for(line), 20 * plain + 0.5) << line.substr(0, 8);
  }
}

// Every broken jump gets its suggestion, however many there are and however many labels are near
// each other; labels of any length are found, wherever they stand in the source.
TEST(Findings, SuggestionsForEveryBrokenJump) {
  std::string source;
  constexpr int kSections = 20'000;
  for (int section = 0; section < kSections; ++section) {
    source +=
        "*Turm" + std::to_string(section) + "\r\n#Turm" + std::to_string(section + 1) + "\r\n";
  }
  Collected collected;
  FindIn(source, collected);
  const Book& book = collected.book;
  SimilarIndex index;
  int named = 0;
  for (int section = 0; section < kSections; ++section) {
    const std::string meant = "Turm" + std::to_string(section);
    const std::string typed = (section % 2 == 0 ? "Turn" : "Trum") + std::to_string(section);
    const SimilarSections similar = FindSimilarSections(index, book, typed);
    named += similar.count > 0 && LabelOf(book, book.sections[similar.sections[0]]) == meant;
  }
  EXPECT_EQ(named, kSections);
  const std::string long_label(299, 'A');
  for (const std::string& long_source :
       {"*" + long_label + "x\r\n*" + long_label + "xyzw\r\n*Ende\r\n",
        "*Ende\r\n*" + long_label + "xyzw\r\n*" + long_label + "x\r\n"}) {
    Collected long_book;
    FindIn(long_source, long_book);
    SimilarIndex fresh;
    const SimilarSections similar = FindSimilarSections(fresh, long_book.book, long_label + "y");
    ASSERT_EQ(similar.count, 1);
    EXPECT_EQ(LabelOf(long_book.book, long_book.book.sections[similar.sections[0]]),
              long_label + "x");
  }
}

// The sections the search names are those a plain comparison with every candidate names, where
// the book has no more sections than a question looks at; in a larger book, those it names are
// such candidates, in their order. Random books of near labels (numbers, short and long ones),
// random questions.
TEST(Findings, SuggestionsAreThoseOfAPlainSearch) {
  std::mt19937 random(11);
  const std::string alphabet = "ab1";
  const auto random_label = [&](std::size_t longest) {
    std::string label(1 + random() % longest, ' ');
    for (char& byte : label) {
      byte = alphabet[random() % alphabet.size()];
    }
    return label;
  };
  for (int round = 0; round < 80; ++round) {
    const bool small = round % 2 == 0;
    std::vector<std::string> labels;
    while (labels.size() < (small ? SimilarIndex::kNeighbours : 150)) {
      const std::string label = random_label(10);
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
        labels.push_back(label);
      }
    }
    std::string source;
    for (const std::string& label : labels) {
      source += "*" + label + "\r\n";
      for (int jump = 0; jump < 2; ++jump) {
        source += "#" + (random() % 3 == 0 ? random_label(10) : labels[random() % labels.size()]) +
                  " \r\n";
      }
    }
    Collected collected;
    FindIn(source, collected);
    const Book& book = collected.book;
    SimilarIndex index;
    for (int question = 0; question < 30; ++question) {
      const std::string wanted = random_label(11);
      SCOPED_TRACE(source + " ? " + wanted);
      const std::vector<std::uint32_t> characters = CharactersOf(wanted, false);
      const std::size_t most = SlipEdits(characters.size());
      const bool crowded = IsNumber(wanted) || characters.size() < 4;
      struct Expected {
        bool reached;
        std::size_t edits;
        std::uint32_t section;
        bool operator<(const Expected& other) const {
          return std::tie(reached, edits, section) <
                 std::tie(other.reached, other.edits, other.section);
        }
      };
      std::vector<Expected> expected;
      for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
        const Section& record = book.sections[section];
        const bool reached = record.reachable || record.behind_hidden;
        const std::size_t edits =
            EditsByWholeTable(characters, CharactersOf(LabelOf(book, record), false));
        if (edits > 0 && edits <= most && (!crowded || !reached)) {
          expected.push_back({reached, edits, section});
        }
      }
      std::sort(expected.begin(), expected.end());
      const SimilarSections found = FindSimilarSections(index, book, wanted);
      if (small) {
        ASSERT_EQ(found.count, std::min<std::size_t>(expected.size(), SimilarSections::kMost));
        for (std::size_t at = 0; at < found.count; ++at) {
          EXPECT_EQ(found.sections[at], expected[at].section) << at;
        }
        continue;
      }
      auto next = expected.begin();
      for (std::size_t at = 0; at < found.count; ++at) {
        next = std::find_if(next, expected.end(), [&](const Expected& candidate) {
          return candidate.section == found.sections[at];
        });
        ASSERT_NE(next, expected.end()) << at;
      }
    }
  }
}

}  // namespace
}  // namespace sprungel
