// The one analysis of a line that every reading of a book shares.
#include "book/line_analysis.h"

#include <algorithm>
#include <cstring>

#include "syntax/line_scan.h"

namespace sprungel {
namespace {

void FindLineFeeds(std::string_view text, std::size_t first, std::vector<std::size_t>& offsets) {
  for (std::size_t at = first; at != std::string_view::npos; at = text.find('\n', at + 1)) {
    offsets.push_back(at);
  }
}

}  // namespace

Place PlaceIn(const EditorPlaces& places, std::size_t offset) {
  const std::span<const std::size_t> feeds = places.line_feeds;
  // The LFs before the byte: the last of them ends the editor's line before the byte's.
  const auto before = static_cast<std::size_t>(
      std::lower_bound(feeds.begin(), feeds.end(), offset) - feeds.begin());
  if (before == 0) {
    return {places.first_line, offset + 1};
  }
  return {places.first_line + before, offset - feeds[before - 1]};
}

AnalyzedLine AnalyzeLine(LineReading& reading, LinePiece line) {
  AnalyzedLine analyzed;
  analyzed.number = ++reading.line;
  analyzed.byte_order_mark = ByteOrderMarkLength(analyzed.number, line.text);
  line = PartOf(line, analyzed.byte_order_mark);
  analyzed.line = line;
  const std::string_view text = line.text;
  analyzed.bytes = ScanLineBytes(line);
  reading.line_feeds.clear();
  if (analyzed.bytes.line_feeds > 0) {
    FindLineFeeds(text, analyzed.bytes.first_line_feed, reading.line_feeds);
  }
  analyzed.places = {text, reading.editor_line, reading.line_feeds};
  reading.editor_line = NextLineStart(analyzed.places);
  analyzed.marker = IsSectionMarker(text);
  analyzed.near_miss = FindNearMissMarker(text);
  analyzed.comment_before = reading.comment;
  FindCommentsAndStrays(text, reading.comment, reading.comment_spans, reading.strays);
  analyzed.comment_spans = reading.comment_spans;
  analyzed.strays = reading.strays;
  reading.marks.clear();
  // A section line holds a label, no marks; a mark begins with "<".
  if (!analyzed.marker && !reading.comment_spans.empty()) {
    std::size_t from = 0;
    std::size_t next_span = 0;
    FoundMark mark;
    while (from < text.size() && NextSectionMark(text, from, mark)) {
      // A mark inside a comment is only its text.
      if (!HiddenByComment(reading.comment_spans, next_span, mark.offset)) {
        reading.marks.push_back(mark);
      }
    }
  }
  analyzed.marks = reading.marks;
  return analyzed;
}

}  // namespace sprungel
