// Finding the book's frame: the elements open at each line, followed from the first line, and
// the end tags at the end of the last section.
#include "renumber/frame.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "book/labels.h"
#include "book/lines.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

// Elements without an end tag: their start tags leave nothing open.
constexpr std::string_view kVoidElements[] = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",  "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr",
};

// Elements whose end a browser implies where the next one begins: an author leaves them open
// all the time, and an end tag of one that moves does no harm worth refusing the book for.
constexpr std::string_view kImpliedEnds[] = {
    "body", "caption", "colgroup", "dd",  "dt",    "head", "html",  "li", "optgroup", "option", "p",
    "rb",   "rp",      "rt",       "rtc", "tbody", "td",   "tfoot", "th", "thead",    "tr",
};

template <std::size_t kCount>
bool IsOneOf(std::string_view name, const std::string_view (&names)[kCount]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool IsAsciiLetter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Where a tag's name ends: a browser's tag goes on with attributes, "/" or ">".
std::size_t NameEnd(std::string_view line, std::size_t from) {
  return std::min(line.find_first_of(" \t\n\f/>", from), line.size());
}

// An element whose start tag stands open at the current line.
struct OpenElement {
  std::uint32_t name = 0;  // in Elements::names
  std::uint32_t section = kPreface;
  std::uint64_t line = 0;
  std::string_view written;  // its name as the start tag has it
};

struct Elements {
  LabelTable names;               // in lower case, as browsers compare them
  std::vector<OpenElement> open;  // the outermost first
  // The places in `open` of each name's open elements, so that an end tag finds its element
  // without a search through the others, whatever is left open.
  std::vector<std::vector<std::size_t>> open_by_name;
  bool in_comment = false;
  std::string lowered;  // the name at hand
};

void Lower(Elements& elements, std::string_view name) {
  elements.lowered.assign(name);
  for (char& byte : elements.lowered) {
    byte = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
  }
}

void Open(Elements& elements, std::string_view name, std::uint32_t section, std::uint64_t line) {
  Lower(elements, name);
  if (IsOneOf(elements.lowered, kVoidElements)) {
    return;
  }
  const std::uint32_t id = Intern(elements.names, elements.lowered, false);
  if (id >= elements.open_by_name.size()) {
    elements.open_by_name.resize(std::size_t{id} + 1);
  }
  elements.open_by_name[id].push_back(elements.open.size());
  elements.open.push_back({id, section, line, name});
}

// The element an end tag closes, taken off with all opened inside it; none where no element of
// its name is open.
std::optional<OpenElement> Close(Elements& elements, std::string_view name) {
  Lower(elements, name);
  const std::uint32_t id = FindLabel(elements.names, elements.lowered);
  if (id == kNoLabel || elements.open_by_name[id].empty()) {
    return std::nullopt;
  }
  const std::size_t at = elements.open_by_name[id].back();
  const OpenElement closed = elements.open[at];
  while (elements.open.size() > at) {
    elements.open_by_name[elements.open.back().name].pop_back();
    elements.open.pop_back();
  }
  return closed;
}

// What a line holds, for the last section's end.
struct LineTags {
  bool other = false;     // text, a start tag, a comment that runs on: anything but end tags
  bool end_tags = false;  // it holds an end tag
  // One of them closes an element of a section: the last one's, or another's.
  bool closes_section = false;
  std::optional<StrayingEndTag> frame_end;    // the first that closes the preface's element
  std::optional<StrayingEndTag> foreign_end;  // the first that closes another section's
};

// Reads the tags of a line of `section` into `elements`; `last` is the book's last section.
LineTags ReadTags(Elements& elements, const EditorPlaces& places, std::uint32_t section,
                  std::uint32_t last) {
  const std::string_view line = places.text;
  LineTags tags;
  tags.other = elements.in_comment;
  for (std::size_t at = 0; at < line.size();) {
    if (elements.in_comment) {
      const std::size_t end = line.find("-->", at);
      elements.in_comment = end == std::string_view::npos;
      at = elements.in_comment ? line.size() : end + 3;
      continue;
    }
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    const std::string_view rest = line.substr(at);
    if (rest.starts_with("<!--")) {
      elements.in_comment = true;
      at += 4;
      continue;
    }
    const bool end_tag = rest.starts_with("</") && rest.size() > 2 && IsAsciiLetter(rest[2]);
    const bool start_tag = rest[0] == '<' && rest.size() > 1 && IsAsciiLetter(rest[1]);
    if (!end_tag && !start_tag) {
      tags.other = true;
      at = std::min(line.find('<', at + 1), line.size());
      continue;
    }
    const std::size_t name_start = at + (end_tag ? 2 : 1);
    const std::size_t name_end = NameEnd(line, name_start);
    const std::string_view name = line.substr(name_start, name_end - name_start);
    const std::size_t tag_end = line.find('>', name_end);
    if (start_tag || tag_end == std::string_view::npos) {
      // A tag that runs on past its line is text here; a start tag is the section's own.
      tags.other = true;
      if (start_tag && (tag_end == std::string_view::npos || line[tag_end - 1] != '/')) {
        Open(elements, name, section, PlaceIn(places, at).line);
      }
      at = tag_end == std::string_view::npos ? line.size() : tag_end + 1;
      continue;
    }
    tags.end_tags = true;
    const std::optional<OpenElement> closed = Close(elements, name);
    if (closed.has_value()) {
      const bool implied = IsOneOf(elements.lowered, kImpliedEnds);
      const StrayingEndTag straying = {PlaceIn(places, at), line.substr(at, tag_end + 1 - at),
                                       closed->written,     closed->line,
                                       closed->section,     0};
      if (closed->section != kPreface) {
        tags.closes_section = true;
      }
      if (closed->section == kPreface && !implied && !tags.frame_end.has_value()) {
        tags.frame_end = straying;
      }
      if (closed->section != kPreface && closed->section != last && !implied &&
          !tags.foreign_end.has_value()) {
        tags.foreign_end = straying;
      }
    }
    at = tag_end + 1;
  }
  tags.other = tags.other || elements.in_comment;
  return tags;
}

}  // namespace

int FindBookFrame(std::string_view source, const Book& book, BookFrame& frame) {
  frame = {};
  if (book.sections.empty()) {
    return 0;
  }
  const auto last = static_cast<std::uint32_t>(book.sections.size() - 1);
  Elements elements;
  std::uint32_t section = kPreface;
  LineReading reading;
  // The last section's lines so far: where the closing lines would begin, and the frame's first
  // end tag among them; an end tag of the frame the section went on behind; the first end tag
  // of another section's element among its last lines of end tags.
  std::uint64_t closing = kNoClosing;
  std::optional<StrayingEndTag> closing_frame_end;
  std::optional<StrayingEndTag> frame_end_amid;
  std::optional<StrayingEndTag> foreign_end;
  Reader lines;
  OpenHeldSource(lines, source, EndsLinesInLineFeeds(book));
  const int read_error = ForEachLine(lines, [&](LinePiece line, LineEnd, std::uint64_t offset) {
    // The book was read behind a byte-order mark, and so are its places.
    const AnalyzedLine analyzed = AnalyzeLine(reading, line);
    line = analyzed.line;
    offset += analyzed.byte_order_mark;
    const EditorPlaces& places = analyzed.places;
    if (analyzed.marker) {
      const std::uint32_t label = FindLabel(book.labels, SectionLabel(line).text);
      section = label == kNoLabel ? kPreface : book.labels.labels[label].section;
      return;
    }
    const LineTags tags = ReadTags(elements, places, section, last);
    if (section != last || (!tags.other && !tags.end_tags)) {
      return;  // an empty line, or one of blanks and comments: no closing lines begin or end
    }
    if (!tags.other && !tags.closes_section) {
      closing = closing == kNoClosing ? offset : closing;
      closing_frame_end = closing_frame_end.has_value() ? closing_frame_end : tags.frame_end;
    } else {
      if (closing_frame_end.has_value() && !frame_end_amid.has_value()) {
        frame_end_amid = closing_frame_end;
        frame_end_amid->section_goes_on = places.first_line;
      }
      if (tags.frame_end.has_value() && !frame_end_amid.has_value()) {
        frame_end_amid = tags.frame_end;
      }
      closing = kNoClosing;
      closing_frame_end.reset();
    }
    if (tags.other) {
      foreign_end.reset();
    } else if (!foreign_end.has_value()) {
      foreign_end = tags.foreign_end;
    }
  });
  if (read_error != 0) {
    return read_error;
  }
  if (frame_end_amid.has_value() || foreign_end.has_value()) {
    frame.unclear = true;
    frame.straying = frame_end_amid.has_value() ? *frame_end_amid : *foreign_end;
  } else {
    frame.closing = closing;
  }
  return 0;
}

}  // namespace sprungel
