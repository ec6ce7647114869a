// One analysis of each line for every reading of a book: where its bytes stand in an editor,
// what they say of the encoding, whether the line opens a section or almost does, what its
// comments hide, its stray "<" and the author's marks. The book and its findings see a line
// through it alone, so that they never disagree about one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "book/encoding.h"
#include "book/html.h"
#include "book/section_marks.h"
#include "book/traps.h"
#include "textfile/line_buffer.h"

namespace sprungel {

// A place in the source, counted from 1; line 0 is no place.
struct Place {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Where a line's bytes stand as an editor shows them: an editor ends a line at an LF alone
// too, so a line that holds LFs spans several of its lines. Places in the book and in its
// findings count so, whatever the converter takes for a line.
struct EditorPlaces {
  std::string_view text;                    // the line
  std::uint64_t first_line = 1;             // the editor's line of its first byte
  std::span<const std::size_t> line_feeds;  // the offsets of its LFs, in order
};

// The editor's line and column (counted from 1) of the byte at `offset`: a search among the
// line's LFs, so that a line of many LFs and many findings costs no count per finding.
Place PlaceIn(const EditorPlaces& places, std::size_t offset);

// The editor's line of the first byte of the next line.
inline std::uint64_t NextLineStart(const EditorPlaces& places) {
  return places.first_line + 1 + places.line_feeds.size();
}

// What carries from one line to the next while a book is read, and the storage of the current
// line's parts, kept so that a reading asks for memory only as lines grow.
struct LineReading {
  std::uint64_t line = 0;         // the last line analysed, as the converter counts from 1
  std::uint64_t editor_line = 1;  // where the next line begins, as an editor counts
  HtmlComment comment;            // as the next line begins
  std::vector<std::size_t> line_feeds;
  std::vector<CommentSpan> comment_spans;
  std::vector<StrayAngleBracket> strays;
  std::vector<FoundMark> marks;
};

// A line as every reading of the book sees it. Its spans view the reading's storage, valid
// until the next line is analysed.
struct AnalyzedLine {
  std::uint64_t number = 0;         // as the converter counts lines, from 1
  LinePiece line;                   // behind line 1's byte-order mark (ByteOrderMarkLength)
  std::size_t byte_order_mark = 0;  // the bytes read past
  EditorPlaces places;
  LineBytes bytes;
  bool marker = false;         // the line opens a section
  NearMissMarker near_miss;    // the line almost opens a section, or is indented
  HtmlComment comment_before;  // the comment state as the line begins
  std::span<const CommentSpan> comment_spans;
  std::span<const StrayAngleBracket> strays;  // outside comments
  std::span<const FoundMark> marks;           // outside comments, in a line that opens no section
};

// How many bytes of a line (`line_number` counted from 1) are the source's byte-order mark,
// which the companion tools read past as every editor does; the converter itself keeps it and
// takes the first line for text.
inline std::size_t ByteOrderMarkLength(std::uint64_t line_number, std::string_view text) {
  return line_number == 1 && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// Analyses the next line as the reader delivers it (kLineSlack readable bytes behind it).
// May throw std::bad_alloc.
AnalyzedLine AnalyzeLine(LineReading& reading, LinePiece line);

}  // namespace sprungel
