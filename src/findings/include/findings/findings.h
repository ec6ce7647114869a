// What is wrong with a book, as data: each finding with its place and what it is about, made
// in source order by a second pass over the same lines. Writing about them is the report's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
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
  kBlankLine,          // only blanks and tabs, between two lines of text
  kNearMissMarker,     // a section whose label no jump can match: `text`, `meant`, `near_miss`
  kIndentedMarker,     // an asterisk behind blanks, which a jump means: `meant`
  kUnknownElement,     // a tag of a name no browser knows: `text`
  kStrayAngleBracket,  // a "<" that opens no element: `text`
  kOpenComment,        // a "<!--" that no "-->" ends: `comment`
  kCommentHidesSections,  // a comment that reaches over section lines: `comment`
  // An inline element a section leaves open, which runs on, or a block never closed: `element`,
  // `section`.
  kOpenElement,
  // The author's own <a name> or id of a section's label: `text`, `section`; `byte` is 1 for an
  // id, which the browser's jump prefers to any anchor.
  kTargetLikeSection,
  // Lines pasted from Markdown, each kind said once at its first line: `count` others like it,
  // the first of them in `markdown`.
  kMarkdownEmphasis,  // "*leise*" opens a section
  kMarkdownHeading,   // "## Titel" makes a jump
  // The author's marks ("<!-- sprungel: sieg -->"), each at its "<!--".
  kUnknownMark,         // of a word the tools do not know, or not closed in its line: `text`
  kMarkBeforeSections,  // before the first section, so it marks none: `text`
  kVictoryAndDeath,     // the second of "sieg" and "tod" in one section: `section`, `text`
  // Sections.
  kDuplicateSection,    // a second marker of `label`
  kEmptySectionLabel,   // "*" alone
  kUnreachableSection,  // `section`, no path from the first reaches it; `part` hangs on it;
                        // `digit_slips` may have been meant for it
  kHiddenButReachable,  // `section`, marked as hidden on purpose, yet a path reaches it
  kClosedLoop,          // `section` is the first of `loop`, which no reader gets out of
  // Jumps.
  kEmptyReference,      // "#" alone
  kBrokenJump,          // to `label`, which no section has; `cause` says why, where it can
  kCharacterReference,  // a jump to a section that stands where a character reference would
  // Words of the text that name a section, without the "#" that would make them a jump; they
  // survive renumbering as they are.
  kBareLabel,      // a label that is no ordinary word: `label`
  kBareLabelWord,  // a label that is also a word: `count` uses, said once at the first
  kBareNumber,     // a section's number after a phrase the book puts before jumps: `label`, `text`
  // Labels that renumbering cannot replace without changing what the converter makes of them.
  kUnnumberableEmpty,          // "*" alone
  kUnnumberableLineFeed,       // an LF in the label: the lines behind it would be replaced
  kUnnumberableTrailingBlank,  // a blank at its end: no jump reaches it
  kUnnumberableTerminator,     // a byte that ends every jump's label: the text behind it is lost
};

// Why a jump leads nowhere, where the source says more than "no such section".
enum class JumpCause : unsigned char {
  kNone,
  kCharacterReference,  // "&#8211;": a numeric character reference, not a jump
  kNearMissMarker,      // a line that almost opens the section jumped to: `near_miss_note`
  kRunOn,               // the label runs on past a section's label: `meant_section`, `prefix`
  kNearName,            // a section whose label differs only by case, l and 1, O and 0
  kSimilar,             // sections whose labels are a slip away: `similar`
};

struct Finding {
  FindingKind kind = FindingKind::kBlankLine;
  Severity severity = Severity::kWarning;
  Place place;
  std::string_view text;               // bytes of the line the finding shows, where it shows any
  std::uint32_t label = kNoLabel;      // the label it is about
  std::uint32_t meant = kNoLabel;      // the label a near miss means
  std::uint32_t section = kNoSection;  // the section it is about
  NearMiss near_miss = NearMiss::kNone;
  unsigned char byte = 0;            // the byte it is about
  const CutOffPart* part = nullptr;  // for an unreachable section: the part that hangs on it
  // For an unreachable section: the jumps that may be slips of a digit for it, where placed.
  const DigitSlips* digit_slips = nullptr;
  const ClosedLoop* loop = nullptr;
  JumpCause cause = JumpCause::kNone;
  const NearMissNote* near_miss_note = nullptr;
  std::uint32_t meant_section = kNoSection;
  std::size_t prefix = 0;  // of the label, the bytes that are the meant section's
  SimilarSections similar;
  std::uint64_t count = 0;  // of the uses a finding stands for
  const HidingComment* comment = nullptr;
  const OpenElement* element = nullptr;
  const MarkdownLines* markdown = nullptr;
};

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
  std::uint64_t line = 0;         // the converter's lines
  std::uint64_t editor_line = 1;  // where the next line begins, as an editor counts
  std::uint32_t current_section = kPreface;
  HtmlComment comment;
  std::uint64_t blank_line = 0;
  bool last_line_is_text = false;
  std::uint64_t section_markers = 0;
  std::uint64_t references = 0;
  std::size_t next_part = 0;       // the first cut-off part whose entry has not been passed
  bool lines_meaningless = false;  // a book in UTF-16: its lines are not looked at
  std::size_t next_loop = 0;       // the first closed loop whose first section has not been passed
  std::size_t next_comment = 0;    // the first of the book's hiding comments not yet said
  std::size_t next_element = 0;    // the first of the book's open elements not yet said
  std::vector<CommentSpan> comment_spans;  // of the current line, for its marks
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
