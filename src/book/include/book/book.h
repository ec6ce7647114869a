// A book as its tools see it: its labels, its sections in source order, the jumps between them,
// the ways a reader can go, and what its bytes say beyond its lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "book/encoding.h"
#include "book/html.h"
#include "book/labels.h"
#include "book/line_analysis.h"
#include "book/traps.h"
#include "book/words.h"
#include "textfile/line_buffer.h"
#include "textfile/reader.h"

namespace sprungel {

// A section, by its label; a label that opens several sections is one section, and an error.
struct Section {
  std::uint32_t label = kNoLabel;
  std::uint32_t definitions = 0;  // the markers that open it
  std::uint64_t line : 48 = 0;    // of its first marker, as an editor counts from 1
  // A jump with a label stands in it: the reader can go on from here.
  bool has_way_out : 1 = false;
  bool reachable : 1 = false;         // from the first section
  bool part_entry : 1 = false;        // not reachable, and the entry of a cut-off part
  bool near_miss_marker : 1 = false;  // its own marker almost opens another section
  // The author's marks (book/section_marks.h).
  bool victory : 1 = false;
  bool death : 1 = false;
  bool hidden : 1 = false;  // no jump is meant to reach it
  // Not reachable from the first section, but from one hidden on purpose (itself included):
  // what hangs on a hidden section is hidden with it.
  bool behind_hidden : 1 = false;
  bool closed_loop : 1 = false;  // reachable, in a closed loop
  // Its marker looks like Markdown emphasis, and no jump names it: a section nobody meant.
  bool markdown : 1 = false;
};

// The text before the first section: its jumps are checked, but lead nowhere a reader goes.
inline constexpr std::uint32_t kPreface = UINT32_MAX - 1;

// A jump with a label, in source order: from a section (its place in Book::sections) or the
// preface, to a label, which may name no section.
struct Way {
  std::uint32_t from = kPreface;
  std::uint32_t to = kNoLabel;
};

// The first line that almost opens a section under a label.
struct NearMissNote {
  std::uint32_t meant = kNoLabel;   // the label that jumps would have to match
  std::uint32_t marker = kNoLabel;  // the label its asterisk opens (for an indented one: meant)
  std::uint64_t line = 0;           // as an editor counts
  NearMiss kind = NearMiss::kNone;
  unsigned char byte = 0;  // the byte that is wrong there
};

// What the source's bytes say beyond its lines.
struct SourceFacts {
  std::uint64_t lines = 0;
  std::uint64_t crlf = 0;
  std::uint64_t lone_cr = 0;
  std::uint64_t lone_lf = 0;
  std::uint64_t lf_ends = 0;  // lines that an LF ended, where the reader was told LFs end lines
  bool ends_after_line_feed = false;  // the text ends right after an LF that ends no line
  bool byte_order_mark = false;       // line 1 begins with EF BB BF
  // Line 1 opens a section behind the mark, which the converter itself takes for text.
  bool marker_behind_byte_order_mark = false;
  bool utf16 = false;  // the first bytes are UTF-16
  EncodingCounts encoding;
  Place first_line_feed;
  Place first_typed_sequence;
  Place first_foreign;
  unsigned char first_foreign_byte = 0;
  Place first_cp850_letter;
  unsigned char first_cp850_byte = 0;
};

// A comment that hides section lines from the reader, or one that never ends: the browser shows
// nothing of what it holds, though the converter made sections and jumps of it.
struct HidingComment {
  Place opened;                              // its "<!--", as an editor counts
  std::uint64_t line = 0;                    // the line it opens in, as the converter counts lines
  std::size_t offset = 0;                    // of its "<!--" in that line
  Place closed;                              // its "-->"; line 0 where it never ends
  std::uint32_t first_section = kNoSection;  // of the section lines it hides
  std::uint32_t last_section = kNoSection;
  std::uint64_t sections = 0;  // section lines it hides
};

// An inline element (<i>, <b>, <font>, <span> ...) that a section opens and leaves open at the
// next section line: the browser carries it on over the sections after it, until its end tag
// or the end of the book. On the stack of elements open while reading, an entry without a name
// stands for a table cell, which closes what opened in it.
struct OpenElement {
  Place opened;                          // its "<", as an editor counts
  std::uint64_t line = 0;                // the line it opens in, as the converter counts lines
  std::size_t offset = 0;                // of its "<" in that line
  std::string_view name;                 // in lower case (the tools' own storage)
  std::uint32_t section = kPreface;      // the section it opens in
  std::uint32_t closed_in = kNoSection;  // the section its end tag stands in; none: never closed
  Place closed;                          // its end tag
  // A block (div ...): kept only where it is never closed, wherever it opened, since a block
  // may well hold several sections but not the rest of the page.
  bool block = false;
};

// The sections a report names of a part or a loop besides its first: a run of
// Book::shown_sections, the first few in source order. A report line never has room for more
// than kMost.
struct ShownSections {
  static constexpr std::uint32_t kMost = 32;
  std::uint32_t from = 0;
  std::uint32_t count = 0;
};

// Sections cut off from the first: a part of the book that no jump reaches, with the section
// it is entered from (its first in source order among those no other part leads to) and how
// many sections hang on it besides. Fixing one jump to the entry brings the whole part back.
// Only parts of more than one section are kept as such; a lone cut-off section is only marked
// as the entry of its part. What hangs on a section hidden on purpose is no cut-off part.
struct CutOffPart {
  std::uint32_t entry = 0;
  std::uint64_t sections = 0;  // the entry included
  ShownSections shown;         // of the others
};

// Reachable sections that lead only among themselves, none of them to an ending: a reader who
// gets in never gets to an end. A strongly connected group that no way leaves, with a way
// round (a section that leads only to itself is one).
struct ClosedLoop {
  std::uint32_t first = 0;  // its first section in source order
  std::uint64_t sections = 0;
  ShownSections shown;  // of the others
};

// The lines of one kind that look like Markdown (book/traps.h): how many, and the first few in
// source order, so that a report can say it once, at the first, with the others counted. A few
// more are kept than a report shows, since a jump may yet name the label of one: then it is a
// section after all, and FinishBook leaves it out.
struct MarkdownLines {
  static constexpr std::size_t kKept = 8;
  std::uint64_t lines = 0;  // of emphasis: those a jump names too, until FinishBook
  std::array<std::uint64_t, kKept> first{};   // as an editor counts
  std::array<std::uint32_t, kKept> labels{};  // of emphasis: the label each opens
  std::size_t kept = 0;
  bool jumps = false;  // of headings: the number signs of one make a jump into nothing ("##")
};

// The jumps that may be slips of a digit for a section that no jump reaches. In a book numbered
// 1 to N most such slips land on a section that exists ("#257" meant for "*275"), so no jump
// leads into nothing and only the section's warning shows them. Their labels are two
// neighbouring digits swapped, or one digit changed, away from the section's; they stand in
// sections a reader gets to (book/digit_slips.h says which). Named: swapped digits first (a
// number has few such neighbours, so a jump to one is seldom chance), then in source order.
struct DigitSlips {
  static constexpr std::size_t kMost = 3;
  struct Jump {
    std::uint64_t way = 0;  // its place in Book::ways
    Place place;            // of its "#"; line 0 until a reading of the source has found it
  };
  std::uint32_t section = 0;
  std::array<Jump, kMost> jumps{};
  std::uint8_t count = 0;
  std::uint64_t total = 0;  // such jumps in all, the named ones included
};

struct Book {
  LabelTable labels;
  // Deques grow without copying what they hold, so a large book never needs its records twice.
  std::deque<Section> sections;                // in source order of their first markers
  std::deque<Way> ways;                        // in source order, none that a comment hides
  std::vector<HidingComment> hiding_comments;  // in source order
  std::vector<OpenElement> open_elements;      // in source order of their opening tags
  std::vector<NearMissNote> near_misses;       // by meant label, once FinishBook has sorted them
  SourceFacts facts;
  JumpPhrases jump_phrases;           // what the author writes before a jump
  std::uint64_t section_markers = 0;  // every marker, a second one of a label included
  std::uint64_t references = 0;       // every reference, "#" alone included
  MarkdownLines markdown_emphasis;    // lines that open sections
  MarkdownLines markdown_headings;
  // Once the book is finished:
  std::vector<CutOffPart> cut_off_parts;  // in source order of their entries
  std::vector<ClosedLoop> closed_loops;   // in source order of their first sections
  std::vector<std::uint32_t> shown_sections;
  // The shortest way from the first section to a victory, by jumps: the sections a reader
  // passes through, the first and the victory included. Empty where no victory is reachable.
  std::vector<std::uint32_t> way_to_victory;
  std::uint64_t endings = 0;
  std::uint64_t victories = 0;
  std::uint64_t deaths = 0;
  std::uint64_t hidden = 0;         // sections hidden on purpose that no path reaches
  std::uint64_t behind_hidden = 0;  // unmarked sections that hang on them
  // By section in source order; empty where every section is reached, or none has a slip.
  std::vector<DigitSlips> digit_slips;
};

// The state of reading a book line by line.
struct BookReader {
  // The whole source, where it is held in memory for as long as the book lives: labels view
  // it instead of keeping copies. Empty for a source read line by line.
  std::string_view held_source;
  std::uint32_t current_section = kPreface;  // the section the next line belongs to
  LineReading lines;
  HidingComment open_comment;              // the comment open as the next line begins, while one is
  std::vector<OpenElement> open_elements;  // the inline elements open, the last opened last
};

// Whether a jump's label (viewed in its line) makes a way a reader can go: "#" alone links to
// the top of the page, a jump that a comment hides leads nowhere, and "&#39;" was meant as a
// character. `spans` are the line's comment spans, `next_span` as HiddenByComment keeps it.
bool IsWay(std::string_view line, std::string_view label, std::span<const CommentSpan> spans,
           std::size_t& next_span);

// Takes the next line of the source, as the reader delivers it (kLineSlack readable bytes
// behind it), how it ended and where in the source it begins. May throw std::bad_alloc.
void AddLine(BookReader& reader, Book& book, LinePiece line, LineEnd end, std::uint64_t offset);

// After the last line: the ways a reader can go, the cut-off parts, the closed loops, the way
// to victory, the endings. May throw std::bad_alloc.
void FinishBook(BookReader& reader, Book& book);

// Reads every line of an open source into the book and finishes it; returns 0 or the error
// number of the failed read. `held_source` is the source's bytes where the reader reads them
// from memory, and they outlive the book: the labels view them. May throw std::bad_alloc.
int ReadBook(Reader& source, Book& book, std::string_view held_source = {});

// The source's encoding, from all its lines.
Encoding EncodingOf(const Book& book);

// The code page the book's bytes are written in, for showing its labels elsewhere.
CodePage CodePageOf(const Book& book);

// How many lines an editor shows, taking an LF alone for a line end as well.
std::uint64_t LinesInAnEditor(const Book& book);

// Whether the book was read with LFs ending its lines (it has no CR at all).
inline bool EndsLinesInLineFeeds(const Book& book) {
  return book.facts.lf_ends > 0;
}

// A section from which no jump leads on, or one the author marked as a victory or a death (a
// death may well offer to start again): an ending.
inline bool IsEnding(const Section& section) {
  return !section.has_way_out || section.victory || section.death;
}

// The sections a part or loop shows besides its first.
inline std::span<const std::uint32_t> ShownOf(const Book& book, ShownSections shown) {
  return std::span(book.shown_sections).subspan(shown.from, shown.count);
}

// The first line that almost opens a section under `meant`, or null.
const NearMissNote* NearMissFor(const Book& book, std::uint32_t meant);

// The section a label names, or null.
inline const Section* SectionOf(const Book& book, std::uint32_t label) {
  const std::uint32_t section = book.labels.labels[label].section;
  return section == kNoSection ? nullptr : &book.sections[section];
}

// The label of a section.
inline std::string_view LabelOf(const Book& book, const Section& section) {
  return BytesOf(book.labels.labels[section.label]);
}

}  // namespace sprungel
