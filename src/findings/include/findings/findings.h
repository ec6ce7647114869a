// What is wrong with a book, as data: each finding with its place and what it is about, made
// in source order by a second pass over the same lines. Writing about them is the report's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "book/book.h"
#include "findings/similar.h"
#include "textfile/reader.h"

namespace sprungel {

enum class Severity : unsigned char { kError, kWarning };

enum class FindingKind : unsigned char {
  // What the bytes say.
  kByteOrderMark,      // line 1 opens a section behind EF BB BF, which the converter keeps
  kLoneLineFeeds,      // at the first LF that ends no line; said before all others
  kForeignByte,        // the first byte that is no UTF-8, in a book that is UTF-8 otherwise
  kUtf8InWindows1252,  // the first UTF-8 sequence of a typed character, in a single-byte book
  kCp850,              // the first letter of code page 850 in a book saved in it
  kUtf16,              // a book saved in UTF-16: said alone, since no line of it reads right
  // Lines.
  kBlankLine,             // only blanks and tabs, between two lines of text
  kNearMissMarker,        // a section whose label no jump can match
  kIndentedMarker,        // an asterisk behind blanks, which a jump means
  kUnknownElement,        // a tag of a name no browser knows
  kStrayAngleBracket,     // a "<" that opens no element
  kOpenComment,           // a "<!--" that no "-->" ends
  kCommentHidesSections,  // a comment that reaches over section lines
  kOpenElement,           // an inline element left open past a section, or a block never closed
  kTargetLikeSection,     // the author's own <a name> or id of a section's label
  // Lines pasted from Markdown, each kind said once at its first line for all others like it.
  kMarkdownEmphasis,  // "*leise*" opens a section
  kMarkdownHeading,   // "## Titel" makes a jump
  // The author's marks ("<!-- sprungel: sieg -->"), each at its "<!--".
  kUnknownMark,         // of a word the tools do not know, or not closed in its line
  kMarkBeforeSections,  // before the first section, so it marks none
  kVictoryAndDeath,     // the second of "sieg" and "tod" in one section
  // Sections.
  kDuplicateSection,   // a second marker of a label
  kEmptySectionLabel,  // "*" alone
  // No path from the first section reaches it; a part may hang on it, and jumps that are slips
  // of a digit may have been meant for it.
  kUnreachableSection,
  kHiddenButReachable,  // marked as hidden on purpose, yet a path reaches it
  kClosedLoop,          // at the first section of a loop that no reader gets out of
  // Jumps.
  kEmptyReference,      // "#" alone
  kBrokenJump,          // to a label no section has; its cause says why, where it can
  kCharacterReference,  // a jump to a section that stands where a character reference would
  // Words of the text that name a section, without the "#" that would make them a jump; they
  // survive renumbering as they are.
  kBareLabel,      // a label that is no ordinary word
  kBareLabelWord,  // a label that is also a word: its uses counted, said once at the first
  kBareNumber,     // a section's number after a phrase the book puts before jumps
  // Labels that renumbering cannot replace without changing what the converter makes of them.
  kUnnumberableEmpty,          // "*" alone
  kUnnumberableLineFeed,       // an LF in the label: the lines behind it would be replaced
  kUnnumberableTrailingBlank,  // a blank at its end: no jump reaches it
  kUnnumberableTerminator,     // a byte that ends every jump's label: the text behind it is lost
  // A jump to a section right behind "&": numbered, it would read as a character reference.
  kUnnumberableAfterAmpersand,
};

// Why a jump leads nowhere, where the source says more than "no such section".
enum class JumpCause : unsigned char {
  kNone,
  kCharacterReference,  // "&#8211;": a numeric character reference, not a jump
  kNearMissMarker,      // a line that almost opens the section jumped to: `near_miss_note`
  kRunOn,               // the label runs on past a section's label: `meant_section`, `prefix`
  kNearName,  // a section whose label differs only by case, l and 1, O and 0: `meant_section`
  kSimilar,   // sections whose labels are a slip away: `similar`
};

// What each kind of finding is about, beside its place: one small record per shape, so that
// the compiler, not a comment, says which fields a kind fills. Views and pointers are into the
// line or the book, valid as long as the finding is.
struct NoDetail {};  // the kind and the place say it all

struct ByteDetail {  // kForeignByte, kCp850
  unsigned char byte = 0;
};

struct TextDetail {       // kUnknownElement, kStrayAngleBracket, kUnknownMark, kMarkBeforeSections
  std::string_view text;  // the bytes of the line the finding shows
};

struct NearMissDetail {            // kNearMissMarker
  std::string_view text;           // the label as the line has it, behind the asterisk
  std::uint32_t meant = kNoLabel;  // the label it means
  NearMiss near_miss = NearMiss::kNone;
  unsigned char byte = 0;  // where the near miss stands
};

struct IndentedDetail {            // kIndentedMarker
  std::uint32_t meant = kNoLabel;  // the label a jump means
};

struct CommentDetail {  // kOpenComment, kCommentHidesSections
  const HidingComment* comment = nullptr;
};

struct ElementDetail {  // kOpenElement
  const OpenElement* element = nullptr;
};

struct TargetDetail {     // kTargetLikeSection
  std::string_view text;  // the anchor's name or the id
  std::uint32_t section = kNoSection;
  bool is_id = false;  // an id, which the browser's jump prefers to any anchor
};

struct MarkdownDetail {  // kMarkdownEmphasis, kMarkdownHeading
  const MarkdownLines* markdown = nullptr;
  std::uint64_t count = 0;  // the other lines like it
};

struct SectionDetail {  // kVictoryAndDeath, kDuplicateSection, kHiddenButReachable
  std::uint32_t section = kNoSection;
};

struct UnreachableDetail {  // kUnreachableSection
  std::uint32_t section = kNoSection;
  const CutOffPart* part = nullptr;  // the part that hangs on it, if any
  // The jumps that may be slips of a digit for it, where placed.
  const DigitSlips* digit_slips = nullptr;
};

struct LoopDetail {                    // kClosedLoop
  std::uint32_t section = kNoSection;  // the first of the loop
  const ClosedLoop* loop = nullptr;
};

struct BrokenJumpDetail {          // kBrokenJump
  std::uint32_t label = kNoLabel;  // jumped to, which no section has
  JumpCause cause = JumpCause::kNone;
  const NearMissNote* near_miss_note = nullptr;
  std::uint32_t meant_section = kNoSection;
  std::size_t prefix = 0;  // of the label, the bytes that are the meant section's
  SimilarSections similar;
};

struct LabelDetail {  // kCharacterReference
  std::uint32_t label = kNoLabel;
};

struct BareLabelDetail {  // kBareLabel
  std::uint32_t label = kNoLabel;
  std::uint32_t section = kNoSection;
};

struct BareNumberDetail {  // kBareNumber
  std::uint32_t label = kNoLabel;
  std::uint32_t section = kNoSection;
  std::string_view phrase;  // before the number, one the book puts before jumps
};

struct BareLabelWordDetail {  // kBareLabelWord
  std::uint32_t label = kNoLabel;
  std::uint32_t section = kNoSection;
  std::uint64_t count = 0;  // of the uses the finding stands for
};

// kUnnumberableLineFeed, kUnnumberableTrailingBlank, kUnnumberableTerminator
struct UnnumberableDetail {
  std::string_view label;  // the section's, as its marker has it
  unsigned char byte = 0;  // that a jump's label cannot hold
};

using Detail =
    std::variant<NoDetail, ByteDetail, TextDetail, NearMissDetail, IndentedDetail, CommentDetail,
                 ElementDetail, TargetDetail, MarkdownDetail, SectionDetail, UnreachableDetail,
                 LoopDetail, BrokenJumpDetail, LabelDetail, BareLabelDetail, BareNumberDetail,
                 BareLabelWordDetail, UnnumberableDetail>;

// How many kinds there are: the last one's number and one (a kind added behind it moves this).
inline constexpr std::size_t kFindingKinds =
    static_cast<std::size_t>(FindingKind::kUnnumberableAfterAmpersand) + 1;

// The record a kind carries, empty: the one place that says it. The findings are made and the
// report reads them by it; a kind left out here is a warning of the switch.
constexpr Detail DetailOf(FindingKind kind) {
  switch (kind) {
    case FindingKind::kByteOrderMark:
    case FindingKind::kLoneLineFeeds:
    case FindingKind::kUtf8InWindows1252:
    case FindingKind::kUtf16:
    case FindingKind::kBlankLine:
    case FindingKind::kEmptySectionLabel:
    case FindingKind::kEmptyReference:
    case FindingKind::kUnnumberableEmpty:
      return NoDetail{};
    case FindingKind::kForeignByte:
    case FindingKind::kCp850:
      return ByteDetail{};
    case FindingKind::kUnknownElement:
    case FindingKind::kStrayAngleBracket:
    case FindingKind::kUnknownMark:
    case FindingKind::kMarkBeforeSections:
      return TextDetail{};
    case FindingKind::kNearMissMarker:
      return NearMissDetail{};
    case FindingKind::kIndentedMarker:
      return IndentedDetail{};
    case FindingKind::kOpenComment:
    case FindingKind::kCommentHidesSections:
      return CommentDetail{};
    case FindingKind::kOpenElement:
      return ElementDetail{};
    case FindingKind::kTargetLikeSection:
      return TargetDetail{};
    case FindingKind::kMarkdownEmphasis:
    case FindingKind::kMarkdownHeading:
      return MarkdownDetail{};
    case FindingKind::kVictoryAndDeath:
    case FindingKind::kDuplicateSection:
    case FindingKind::kHiddenButReachable:
      return SectionDetail{};
    case FindingKind::kUnreachableSection:
      return UnreachableDetail{};
    case FindingKind::kClosedLoop:
      return LoopDetail{};
    case FindingKind::kBrokenJump:
      return BrokenJumpDetail{};
    case FindingKind::kCharacterReference:
    case FindingKind::kUnnumberableAfterAmpersand:
      return LabelDetail{};
    case FindingKind::kBareLabel:
      return BareLabelDetail{};
    case FindingKind::kBareNumber:
      return BareNumberDetail{};
    case FindingKind::kBareLabelWord:
      return BareLabelWordDetail{};
    case FindingKind::kUnnumberableLineFeed:
    case FindingKind::kUnnumberableTrailingBlank:
    case FindingKind::kUnnumberableTerminator:
      return UnnumberableDetail{};
  }
  return NoDetail{};
}

// Whether a finding of `kind` carries `Record`.
template <typename Record>
constexpr bool Carries(FindingKind kind) {
  return std::holds_alternative<Record>(DetailOf(kind));
}

struct Finding {
  FindingKind kind = FindingKind::kBlankLine;
  Severity severity = Severity::kWarning;
  Place place;
  Detail detail;  // of the alternative DetailOf(kind) names
};

// A finding is made for every line that has one and copied into the line's notes: it must cost
// no allocation.
static_assert(std::is_trivially_copyable_v<Finding>);

// A finding of a kind known where it is made, with the record the kind carries.
template <FindingKind kind, typename Record>
constexpr Finding MakeFinding(Place place, const Record& record) {
  static_assert(Carries<Record>(kind), "the kind carries another record");
  return {kind, Severity::kWarning, place, record};
}

// Where the findings go, one by one, as they are made; the finding and the bytes it views are
// valid during the call only.
struct FindingSink {
  void* context = nullptr;
  void (*take)(void* context, const Finding& finding) = nullptr;
};

// A sink that takes the findings without looking at them, where the counts are all that is
// wanted.
FindingSink CountingOnly();

struct FindingCounts {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

struct FindingOptions {
  bool for_renumbering = false;  // also the labels that renumbering cannot replace
};

// The near names of sections, filed when the first broken jump asks, so that a clean book pays
// nothing for them.
struct JumpExplainer {
  bool prepared = false;
  // The sections whose label folding changes, by the hash of the folded label.
  std::vector<std::uint32_t> folded_slots;
  SimilarIndex similar;
};

// The second pass over a finished book's lines.
struct FindingScan {
  const Book* book = nullptr;
  FindingOptions options;
  FindingSink sink;
  FindingCounts counts;
  // The state of reading.
  LineReading lines;
  std::uint32_t current_section = kPreface;
  std::uint64_t blank_line = 0;
  bool last_line_is_text = false;
  std::uint64_t section_markers = 0;
  std::uint64_t references = 0;
  std::size_t next_part = 0;       // the first cut-off part whose entry has not been passed
  bool lines_meaningless = false;  // a book in UTF-16: its lines are not looked at
  std::size_t next_loop = 0;       // the first closed loop whose first section has not been passed
  std::size_t next_comment = 0;    // the first of the book's hiding comments not yet said
  std::size_t next_element = 0;    // the first of the book's open elements not yet said
  std::size_t next_digit_slips = 0;  // the first of Book::digit_slips not yet passed
  // The marks of the current section met so far.
  bool victory_seen = false;
  bool death_seen = false;
  // The lines that look like Markdown, said at the first of each kind.
  bool markdown_emphasis_said = false;
  bool markdown_heading_said = false;
  JumpExplainer explainer;
  // Words that name sections without a "#": what is worth looking up, and the labels that are
  // also words, whose uses are counted and said once at the end.
  bool numbered = false;  // most sections have numbers for labels
  std::size_t shortest_word_label = SIZE_MAX;
  std::size_t longest_word_label = 0;
  bool words_in_comment = false;
  bool words_in_tag = false;
  struct PlainUses {
    std::uint32_t label = kNoLabel;
    Place first;
    std::uint64_t count = 0;
  };
  std::vector<PlainUses> plain_uses;                             // in the order of their first uses
  std::unordered_map<std::uint32_t, std::size_t> plain_uses_of;  // by label
  // The lines are not those the book was read from (the file changed in between): the scan
  // has stopped.
  bool differs = false;
};

// Before the first line: the findings that concern the whole source.
void StartScan(FindingScan& scan);

// Takes the next line, as the reader delivers it, and hands its findings to the sink in the
// order they stand. May throw std::bad_alloc.
void ScanLine(FindingScan& scan, LinePiece line, LineEnd end);

// After the last line: the findings said once for the whole book; whether the lines were those
// of the book. May throw std::bad_alloc.
bool FinishScan(FindingScan& scan);

// Reads every line of an open source again and hands the book's findings to `sink`; returns 0
// or the error number of the failed read. `counts` and `differs` say what came of it. May
// throw std::bad_alloc.
int FindAll(Reader& source, const Book& book, FindingOptions options, FindingSink sink,
            FindingCounts& counts, bool& differs);

}  // namespace sprungel
