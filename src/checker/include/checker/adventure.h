// The adventure as the checker sees it: sections, references, the ways between them, endings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "checker/traps.h"
#include "textfile/line_buffer.h"
#include "textfile/reader.h"

namespace sprungel {

inline constexpr std::uint32_t kNoSection = UINT32_MAX;

// Labels longer than this are kept by their first bytes, their length and two hashes of all
// their bytes: enough to tell them apart and to show them, without holding a long line twice.
inline constexpr std::size_t kKeptLabelBytes = 64;

// One label, section or jump target. A book may hold millions: the record stays at 24 bytes.
struct LabelRecord {
  const char* kept = nullptr;          // its kept bytes, in Adventure::label_text
  std::uint64_t first_definition = 0;  // line of its first section marker; 0: never defined
  std::uint32_t definitions = 0;
  std::uint8_t kept_length = 0;
  bool shortened : 1 = false;  // longer than kKeptLabelBytes: length and hashes follow the bytes
  bool reachable : 1 = false;
  // A reference with a label stands in one of its sections: the reader can go on from here.
  bool has_way_out : 1 = false;
  bool referenced : 1 = false;          // a jump names it
  bool meant_by_near_miss : 1 = false;  // a line that almost opens a section means it
  bool near_miss_marker : 1 = false;    // its own marker is a near miss, warned about as such
  bool part_entry : 1 = false;          // not reachable, and the entry of a cut-off part
};

// A section marker or a reference, in source order, in sixteen bytes. The section a reference
// stands in is the last marker before it.
struct AdventureEvent {
  std::uint32_t label = 0;       // index into Adventure::labels
  std::uint32_t column_low = 0;  // of the asterisk or the number sign, counted from 1
  std::uint64_t line : 46 = 0;   // counted from 1
  std::uint64_t column_high : 16 = 0;
  std::uint64_t is_marker : 1 = 0;
  std::uint64_t after_ampersand : 1 = 0;  // "&#": a numeric character reference, perhaps
};

inline std::uint64_t LineOf(const AdventureEvent& event) {
  return event.line;
}

inline std::uint64_t ColumnOf(const AdventureEvent& event) {
  return (std::uint64_t{event.column_high} << 32) | event.column_low;
}

// A trap found while reading, at the place where it stands.
enum class NoteKind : unsigned char {
  kByteOrderMark,      // line 1 begins with EF BB BF
  kFirstLoneLineFeed,  // the first LF that ends no line
  kFirstForeignByte,   // the first byte from 0x80 on that is part of no UTF-8 sequence
  kFirstUtf8Sequence,  // the first UTF-8 sequence
  kBlankLine,          // only blanks and tabs, between two lines of text
  kNearMissMarker,     // a line that almost opens a section
  kStrayAngleBracket,  // a "<" that opens no element a browser knows
  kOpenComment,        // a "<!--" whose line ends before its "-->"
};

struct AdventureNote {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  NoteKind kind = NoteKind::kBlankLine;
  NearMiss near_miss = NearMiss::kNone;
  unsigned char byte = 0;        // the byte the note is about, where there is one
  bool unknown_element = false;  // a stray "<": it opens a tag of an unknown name
  bool closed = false;           // an open comment: a later line ends it
  // A near miss: the label of the marker (for an indented one, what follows its asterisk),
  // and the label that jumps would have to match. A stray "<": the text shown, as a label.
  std::uint32_t label = 0;
  std::uint32_t meant = 0;
};

// What the source's bytes say beyond its lines.
struct SourceBytes {
  std::uint64_t crlf = 0;
  std::uint64_t lone_cr = 0;
  std::uint64_t lone_lf = 0;
  bool ends_after_line_feed = false;  // the text ends right after an LF that ends no line
  std::uint64_t utf8_sequences = 0;
  std::uint64_t foreign_bytes = 0;
};

// Sections cut off from the first: a part of the book that no jump reaches, with the section
// it is entered from (its first in source order among those no other part leads to) and how
// many sections hang on it besides. Fixing one jump to the entry brings the whole part back.
// Only parts of more than one section are kept as such; a lone cut-off section is only marked
// as the entry of its part.
struct CutOffPart {
  static constexpr std::uint32_t kShown = 4;
  std::uint32_t entry = 0;
  std::uint32_t shown_count = 0;
  std::uint64_t sections = 0;        // the entry included
  std::uint32_t shown[kShown] = {};  // the first few of the others, in source order
};

// Blocks that never move, so that a label's kept bytes stay where its record points.
struct LabelText {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t room = 0;  // free bytes at the end of the last block
};

struct Adventure {
  // Deques grow without copying what they hold, so a large book never needs its records twice.
  std::deque<LabelRecord> labels;  // each label once, in order of first appearance
  std::deque<AdventureEvent> events;
  std::deque<AdventureNote> notes;  // in source order
  SourceBytes bytes;
  LabelText label_text;
  // Open addressing over the labels while the source is read: index + 1, 0 for a free slot.
  std::vector<std::uint32_t> label_slots;
  std::uint64_t lines = 0;
  std::uint64_t section_markers = 0;
  std::uint64_t references = 0;
  std::uint32_t first_section = kNoSection;
  std::uint32_t current_section = kNoSection;  // the section the next line belongs to
  // A line of only blanks and tabs waits for the next line to tell whether it stands between
  // two lines of text.
  std::uint64_t blank_line = 0;
  bool last_line_is_text = false;
  HtmlComment html_comment;
  std::size_t open_comment_note = 0;  // the note of the comment that is open, if one is
  // After MarkReachable: the cut-off parts of several sections, in source order of their
  // entries.
  std::vector<CutOffPart> cut_off_parts;
};

// Takes the next line of the source, as the reader delivers it (kLineSlack readable bytes
// behind it), and how it ended. May throw std::bad_alloc.
void AddLine(Adventure& adventure, LinePiece line, LineEnd end = LineEnd::kCrLf);

// The source's encoding, from all its lines.
inline Encoding EncodingOf(const Adventure& adventure) {
  return EncodingOf(adventure.bytes.utf8_sequences, adventure.bytes.foreign_bytes);
}

// How many lines an editor shows, taking an LF alone for a line end as well.
std::uint64_t LinesInAnEditor(const Adventure& adventure);

// The hash under which the model files a label's bytes.
std::uint64_t HashLabel(std::string_view label);

// Reads the named source line by line; returns 0 or the error number of the failed
// operation. May throw std::bad_alloc.
int ReadAdventure(const char* name, Adventure& adventure);

// Marks every label that a path from the first section reaches and groups the sections it
// does not reach into cut-off parts. Call once, after the last line: it lets go of what only
// reading needs. May throw std::bad_alloc.
void MarkReachable(Adventure& adventure);

// A section from which no jump leads on: the map draws it as an ending and the summary counts it.
inline bool IsEnding(const LabelRecord& label) {
  return label.definitions > 0 && !label.has_way_out;
}

std::uint64_t CountEndings(const Adventure& adventure);

// The label's bytes as kept: all of them, or the first kKeptLabelBytes of a longer one.
inline std::string_view KeptBytes(const LabelRecord& label) {
  return {label.kept, label.kept_length};
}

std::uint64_t LengthOf(const LabelRecord& label);

inline bool IsEmptyLabel(const LabelRecord& label) {
  return label.kept_length == 0;
}

}  // namespace sprungel
