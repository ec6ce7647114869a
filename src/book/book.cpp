// Reading a book: labels kept once, sections and jumps in source order, the facts of its bytes.
#include "book/book.h"

#include <algorithm>
#include <stdexcept>

#include "book/digit_slips.h"
#include "book/lines.h"
#include "book/section_marks.h"
#include "book/ways.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

// Files a label that stands in the current line: viewed in the source where it is held in
// memory, copied otherwise.
struct LineLabels {
  const BookReader& reader;
  // Changed through this reference, although the helpers take the struct itself as const.
  Book& book;
  std::string_view line;
  std::uint64_t offset;  // of the line in the source
};

// With a held source, `bytes` must be a view into `labels.line`, since its place is found by
// subtracting pointers: a label 5 bytes into a line at offset 100 is taken from offset 105 of the
// source. The source then has to outlive the book's labels.
std::uint32_t InternFromLine(const LineLabels& labels, std::string_view bytes) {
  if (labels.reader.held_source.empty()) {
    return Intern(labels.book.labels, bytes, false);
  }
  const auto in_line = static_cast<std::size_t>(bytes.data() - labels.line.data());
  return Intern(labels.book.labels,
                labels.reader.held_source.substr(labels.offset + in_line, bytes.size()), true);
}

// The first of each kind of byte in the source that tells of its encoding or line ends.
void NoteBytes(Book& book, const EditorPlaces& places, const LineBytes& found, LineEnd end) {
  SourceFacts& facts = book.facts;
  const std::string_view text = places.text;
  if (facts.lines == 1) {
    facts.utf16 = LooksLikeUtf16(text);
  }
  if (found.line_feeds > 0 && facts.lone_lf == 0) {
    facts.first_line_feed = PlaceIn(places, found.first_line_feed);
  }
  if (found.typed_sequences > 0 && facts.encoding.typed_sequences == 0) {
    facts.first_typed_sequence = PlaceIn(places, found.first_typed_sequence);
  }
  if (found.foreign_bytes > 0 && facts.encoding.foreign_bytes == 0) {
    facts.first_foreign = PlaceIn(places, found.first_foreign);
    facts.first_foreign_byte = static_cast<unsigned char>(text[found.first_foreign]);
  }
  if (found.cp850_letters > 0 && facts.encoding.cp850_letters == 0) {
    facts.first_cp850_letter = PlaceIn(places, found.first_cp850_letter);
    facts.first_cp850_byte = static_cast<unsigned char>(text[found.first_cp850_letter]);
  }
  facts.lone_lf += found.line_feeds;
  AddCounts(facts.encoding, found);
  facts.crlf += end == LineEnd::kCrLf ? 1 : 0;
  facts.lone_cr += end == LineEnd::kCr ? 1 : 0;
  facts.lf_ends += end == LineEnd::kLf ? 1 : 0;
  facts.ends_after_line_feed = end == LineEnd::kNone && text.ends_with('\n');
}

void AddNearMissNote(const LineLabels& labels, std::string_view meant_bytes, std::uint32_t marker,
                     std::uint64_t line, NearMiss kind, unsigned char byte) {
  const std::uint32_t meant = InternFromLine(labels, meant_bytes);
  Label& meant_label = labels.book.labels.labels[meant];
  // The flag lets just the first near miss for a label through. NearMissFor relies on it too, as
  // its quick answer for labels that have no note.
  if (!meant_label.meant_by_near_miss) {
    meant_label.meant_by_near_miss = true;
    // Without a label of the marker's own, the meant label stands in for it, so the note never
    // holds kNoLabel there.
    labels.book.near_misses.push_back(
        {meant, marker == kNoLabel ? meant : marker, line, kind, byte});
  }
}

// The first line that almost opens a section under each label, for the jumps that meant it.
// Returns what is wrong with the line, if anything.
NearMiss NoteNearMiss(const LineLabels& labels, const AnalyzedLine& analyzed) {
  const std::string_view line = analyzed.line.text;
  const NearMissMarker& near_miss = analyzed.near_miss;
  if (near_miss.kind == NearMiss::kNone) {
    return NearMiss::kNone;
  }
  const std::uint32_t marker =
      near_miss.kind == NearMiss::kIndented ? kNoLabel : InternFromLine(labels, line.substr(1));
  AddNearMissNote(labels, near_miss.meant, marker, analyzed.places.first_line, near_miss.kind,
                  static_cast<unsigned char>(line[near_miss.offset]));
  return near_miss.kind;
}

// Markers an editor shows that the converter does not take for markers: around an LF alone,
// which an editor takes for a line end.
void NoteHiddenMarkers(const LineLabels& labels, const EditorPlaces& places) {
  const std::string_view line = places.text;
  if (places.line_feeds.empty()) {
    return;
  }
  std::uint64_t editor_line = places.first_line;
  for (std::size_t start = 0; start <= line.size(); ++editor_line) {
    const std::size_t end = std::min(line.find('\n', start), line.size());
    const std::string_view piece = line.substr(start, end - start);
    const bool after_line_feed = start > 0;
    if (IsSectionMarker(piece) && (after_line_feed || end < line.size())) {
      const std::string_view meant = MeantLabel(piece.substr(1));
      if (!meant.empty()) {
        AddNearMissNote(labels, meant, kNoLabel, editor_line,
                        after_line_feed ? NearMiss::kLineFeedBefore : NearMiss::kLineFeedAfter,
                        '\n');
      }
    }
    start = end + 1;
  }
}

// The spans of the line that comments hide. A comment that runs past its line is noted where it
// opens; it is kept where it hides section lines or never ends.
void FollowComments(BookReader& reader, Book& book, const AnalyzedLine& analyzed) {
  if (analyzed.comment_spans.empty()) {
    return;
  }
  const HtmlComment& comment = reader.lines.comment;
  const bool was_open = analyzed.comment_before.open;
  const std::uint64_t closes_before = analyzed.comment_before.closes;
  const EditorPlaces& places = analyzed.places;
  HidingComment& open = reader.open_comment;
  if (was_open && comment.closes != closes_before) {
    // The one carried in ends in this line, at the end of its span.
    open.closed = PlaceIn(places, analyzed.comment_spans.front().end - 3);
    if (open.sections > 0) {
      book.hiding_comments.push_back(open);
    }
  }
  if (comment.open && (!was_open || comment.closes != closes_before)) {
    open = {};
    open.opened = PlaceIn(places, comment.opened_at);
    open.line = book.facts.lines;
    open.offset = comment.opened_at;
  }
}

// Opens the section of a marker line. A repeated label makes no second section: the first one
// keeps its line, its count of definitions grows, and the lines that follow are added to it again.
void AddMarker(BookReader& reader, const LineLabels& labels, LinePiece line,
               std::uint64_t editor_line) {
  Book& book = labels.book;
  const std::uint32_t label = InternFromLine(labels, SectionLabel(line).text);
  ++book.section_markers;
  Label& record = book.labels.labels[label];
  if (record.section == kNoSection) {
    // kPreface stands for "before the first section" wherever a section's index is kept, so no
    // real index may reach it.
    if (book.sections.size() >= kPreface) {
      throw std::length_error("sections");
    }
    record.section = static_cast<std::uint32_t>(book.sections.size());
    Section section;
    section.label = label;
    section.line = editor_line;
    book.sections.push_back(section);
  }
  // Taken only after the push_back above, which may move the sections in memory.
  Section& section = book.sections[record.section];
  ++section.definitions;
  reader.current_section = record.section;
}

// The author's marks in a line of a section; a mark before the first section belongs to none
// (the findings say so).
void NoteMarks(const BookReader& reader, Book& book, std::span<const FoundMark> marks) {
  if (reader.current_section == kPreface) {
    return;
  }
  Section& section = book.sections[reader.current_section];
  for (const FoundMark& mark : marks) {
    section.victory = section.victory || mark.kind == SectionMark::kVictory;
    section.death = section.death || mark.kind == SectionMark::kDeath;
    section.hidden = section.hidden || mark.kind == SectionMark::kHidden;
  }
}

// How many inline elements are followed at once: more open at a time is no book's HTML, and the
// bound keeps each end tag's search short.
constexpr std::size_t kMostOpenElements = 256;

// An element ends, by its end tag, a table cell's end or the book's: kept where a section opened
// it and it ran over a section line.
void EndElement(Book& book, const OpenElement& element, std::uint32_t closed_in, Place closed) {
  const bool kept = element.block ? closed_in == kNoSection && closed.line == 0
                                  : element.section != kPreface && closed_in != element.section;
  if (!element.name.empty() && kept) {
    OpenElement run = element;
    run.closed_in = closed_in;
    run.closed = closed;
    book.open_elements.push_back(run);
  }
}

// Ends what a table cell holds: the elements opened since the cell began, and the cell.
void EndCell(BookReader& reader, Book& book, Place place) {
  std::vector<OpenElement>& open = reader.open_elements;
  const auto cell = std::find_if(open.rbegin(), open.rend(),
                                 [](const OpenElement& element) { return element.name.empty(); });
  if (cell == open.rend()) {
    return;
  }
  const auto first = cell.base() - 1;
  for (auto element = first + 1; element != open.end(); ++element) {
    EndElement(book, *element, reader.current_section, place);
  }
  open.erase(first, open.end());
}

OpenElement OpenedAt(const BookReader& reader, const Book& book, Place place, std::size_t offset,
                     std::string_view name) {
  OpenElement element;
  element.opened = place;
  element.line = book.facts.lines;
  element.offset = offset;
  element.name = name;
  element.section = reader.current_section;
  return element;
}

// The inline elements a line opens and closes, outside comments.
void FollowElements(BookReader& reader, Book& book, const AnalyzedLine& analyzed) {
  const std::string_view line = analyzed.line.text;
  if (line.find('<') == std::string_view::npos) {
    return;
  }
  std::vector<OpenElement>& open = reader.open_elements;
  std::size_t from = 0;
  std::size_t next_span = 0;
  Tag tag;
  while (NextTag(line, from, tag)) {
    if (HiddenByComment(analyzed.comment_spans, next_span, tag.offset)) {
      continue;
    }
    std::string_view name;
    const TagRole role = RoleOf(tag.name, name);
    if (role == TagRole::kOther) {
      continue;
    }
    const Place place = PlaceIn(analyzed.places, tag.offset);
    if (role == TagRole::kCell || role == TagRole::kRow) {
      // A cell's start or end, or a row's, ends the cell before; a new cell begins one.
      EndCell(reader, book, place);
      if (role == TagRole::kCell && !tag.closing) {
        open.push_back(OpenedAt(reader, book, place, tag.offset, {}));
      }
      continue;
    }
    if (!tag.closing) {
      if (open.size() == kMostOpenElements) {
        // The oldest is followed no further. Opened in an earlier section, it has run over a
        // section line already, and its warning is due: as one that no end tag closes.
        if (open.front().section != reader.current_section) {
          EndElement(book, open.front(), kNoSection, {});
        }
        open.erase(open.begin());
      }
      open.push_back(OpenedAt(reader, book, place, tag.offset, name));
      open.back().block = role == TagRole::kBlock;
      continue;
    }
    // An end tag closes the last element of its name, as long as no cell stands in between.
    for (auto element = open.rbegin(); element != open.rend() && !element->name.empty();
         ++element) {
      if (element->name == name) {
        EndElement(book, *element, reader.current_section, place);
        open.erase(element.base() - 1);
        break;
      }
    }
  }
}

void AddReferences(const BookReader& reader, const LineLabels& labels,
                   const AnalyzedLine& analyzed) {
  const LinePiece line = analyzed.line;
  Book& book = labels.book;
  Reference reference;
  LinePiece rest = line;
  std::size_t previous_jump_end = std::string_view::npos;
  std::size_t next_span = 0;
  while (NextReference(rest, reference)) {
    const std::uint32_t label = InternFromLine(labels, reference.label.text);
    book.labels.labels[label].referenced = true;
    ++book.references;
    const auto label_start =
        static_cast<std::size_t>(reference.label.text.data() - line.text.data());
    LearnPhrases(book.jump_phrases, line.text, label_start - 1, previous_jump_end);
    previous_jump_end = label_start + reference.label.text.size();
    if (IsWay(line.text, reference.label.text, analyzed.comment_spans, next_span)) {
      book.ways.push_back({reader.current_section, label});
      if (reader.current_section != kPreface) {
        book.sections[reader.current_section].has_way_out = true;
      }
    }
    rest = reference.rest;
  }
}

// A line that looks like Markdown is counted, and kept among the first few, for the report; a
// section it opens is marked as one nobody meant.
void NoteMarkdown(const BookReader& reader, Book& book, LinePiece line,
                  const EditorPlaces& places) {
  const std::string_view text = line.text;
  MarkdownLines* lines = nullptr;
  std::uint32_t label = kNoLabel;
  if (IsSectionMarker(text)) {
    if (!LooksLikeMarkdownEmphasis(text)) {
      return;
    }
    Section& section = book.sections[reader.current_section];
    section.markdown = true;
    label = section.label;
    lines = &book.markdown_emphasis;
  } else {
    if (!LooksLikeMarkdownHeading(text)) {
      return;
    }
    lines = &book.markdown_headings;
    Reference reference;
    LinePiece rest = line;
    while (NextReference(rest, reference)) {
      const std::string_view jump = reference.label.text;
      const auto number_sign = static_cast<std::size_t>(jump.data() - text.data()) - 1;
      lines->jumps = lines->jumps || (!jump.empty() && IsHeadingMark(number_sign, jump));
      rest = reference.rest;
    }
  }
  if (lines->kept < MarkdownLines::kKept) {
    lines->first[lines->kept] = places.first_line;
    lines->labels[lines->kept] = label;
    ++lines->kept;
  }
  ++lines->lines;
}

// A jump to a section whose marker looks like emphasis says that the author meant the section:
// its lines are no Markdown.
void FinishMarkdown(Book& book) {
  MarkdownLines& emphasis = book.markdown_emphasis;
  if (emphasis.lines == 0) {
    return;
  }
  for (Section& section : book.sections) {
    if (section.markdown && book.labels.labels[section.label].referenced) {
      section.markdown = false;
      emphasis.lines -= section.definitions;
    }
  }
  std::size_t kept = 0;
  for (std::size_t at = 0; at < emphasis.kept; ++at) {
    if (SectionOf(book, emphasis.labels[at])->markdown) {
      emphasis.first[kept] = emphasis.first[at];
      emphasis.labels[kept] = emphasis.labels[at];
      ++kept;
    }
  }
  emphasis.kept = kept;
}

}  // namespace

bool IsWay(std::string_view line, std::string_view label, std::span<const CommentSpan> spans,
           std::size_t& next_span) {
  const auto number_sign = static_cast<std::size_t>(label.data() - line.data()) - 1;
  const bool character_reference =
      number_sign >= 1 && line[number_sign - 1] == '&' && IsNumericCharacterReference(label);
  return !label.empty() && !character_reference && !HiddenByComment(spans, next_span, number_sign);
}

void AddLine(BookReader& reader, Book& book, LinePiece line, LineEnd end, std::uint64_t offset) {
  ++book.facts.lines;
  const AnalyzedLine analyzed = AnalyzeLine(reader.lines, line);
  // An editor shows nothing of a byte-order mark: the line is what follows it.
  if (analyzed.byte_order_mark > 0) {
    book.facts.byte_order_mark = true;
    book.facts.marker_behind_byte_order_mark = analyzed.marker;
    offset += analyzed.byte_order_mark;
  }
  line = analyzed.line;
  const EditorPlaces& places = analyzed.places;
  const LineLabels labels{reader, book, line.text, offset};
  NoteBytes(book, places, analyzed.bytes, end);
  const NearMiss near_miss = NoteNearMiss(labels, analyzed);
  NoteHiddenMarkers(labels, places);
  if (analyzed.marker) {
    AddMarker(reader, labels, line, places.first_line);
    // A section line inside a comment is hidden by it, even where the comment ends in it.
    if (analyzed.comment_before.open) {
      HidingComment& comment = reader.open_comment;
      comment.first_section =
          comment.sections == 0 ? reader.current_section : comment.first_section;
      comment.last_section = reader.current_section;
      ++comment.sections;
    }
    FollowComments(reader, book, analyzed);
    if (near_miss != NearMiss::kNone) {
      book.sections[reader.current_section].near_miss_marker = true;
    }
  } else {
    FollowComments(reader, book, analyzed);
    AddReferences(reader, labels, analyzed);
    NoteMarks(reader, book, analyzed.marks);
    FollowElements(reader, book, analyzed);
  }
  NoteMarkdown(reader, book, line, places);
}

void FinishBook(BookReader& reader, Book& book) {
  if (reader.lines.comment.open) {
    book.hiding_comments.push_back(reader.open_comment);
  }
  for (const OpenElement& element : reader.open_elements) {
    EndElement(book, element, kNoSection, {});
  }
  reader.open_elements.clear();
  std::sort(book.open_elements.begin(), book.open_elements.end(),
            [](const OpenElement& left, const OpenElement& right) {
              return left.line != right.line ? left.line < right.line : left.offset < right.offset;
            });
  std::sort(
      book.near_misses.begin(), book.near_misses.end(),
      [](const NearMissNote& left, const NearMissNote& right) { return left.meant < right.meant; });
  book.endings = 0;
  book.victories = 0;
  book.deaths = 0;
  for (const Section& section : book.sections) {
    book.endings += IsEnding(section) ? 1 : 0;
    book.victories += section.victory ? 1 : 0;
    book.deaths += section.death ? 1 : 0;
  }
  FinishMarkdown(book);
  FindWays(book);
  FindDigitSlips(book);
}

// An empty `held_source` means that labels are copied; otherwise it has to be the same text that
// `source` reads, as the line offsets are applied to it. On an error the code is returned before
// FinishBook, which leaves the book partly filled, its near misses unsorted and its sums not
// taken.
int ReadBook(Reader& source, Book& book, std::string_view held_source) {
  BookReader reader;
  reader.held_source = held_source;
  const int error = ForEachLine(source, [&](LinePiece line, LineEnd end, std::uint64_t offset) {
    AddLine(reader, book, line, end, offset);
  });
  if (error != 0) {
    return error;
  }
  FinishBook(reader, book);
  return 0;
}

// The UTF-16 finding from the first line overrides the counts, which are not weighed at all in
// that case.
Encoding EncodingOf(const Book& book) {
  return book.facts.utf16 ? Encoding::kUtf16 : EncodingOf(book.facts.encoding);
}

CodePage CodePageOf(const Book& book) {
  switch (EncodingOf(book)) {
    case Encoding::kCp850:
      return CodePage::kCp850;
    case Encoding::kWindows1252:
    case Encoding::kUtf16:
      return CodePage::kWindows1252;
    case Encoding::kAscii:
    case Encoding::kUtf8:
      break;
  }
  // Plain ASCII ends up here as well, since its bytes mean the same in UTF-8.
  return CodePage::kUtf8;
}

// An LF alone ends a line in an editor but not for the reader: "a\nb\n" is one line to the reader,
// yet its two LFs make two here, and nothing is added for the end. "a\r\nb" has one line end and
// an unended last line, which also makes two.
std::uint64_t LinesInAnEditor(const Book& book) {
  const SourceFacts& facts = book.facts;
  const std::uint64_t ends = facts.crlf + facts.lone_cr + facts.lone_lf;
  // The last line counts unless the text ends with a line end: after a CR that ended the last
  // line, the reader delivers no further line; after an LF alone, an editor shows none.
  const bool last_line_unended =
      facts.lines > facts.crlf + facts.lone_cr && !facts.ends_after_line_feed;
  return ends + (last_line_unended ? 1 : 0);
}

// Valid after FinishBook, which sorts the notes by `meant`. The pointer leads into the book's own
// list and lasts only until that list changes; null means that no line almost opened this label.
const NearMissNote* NearMissFor(const Book& book, std::uint32_t meant) {
  if (!book.labels.labels[meant].meant_by_near_miss) {
    return nullptr;
  }
  const auto found = std::lower_bound(
      book.near_misses.begin(), book.near_misses.end(), meant,
      [](const NearMissNote& note, std::uint32_t wanted) { return note.meant < wanted; });
  return found != book.near_misses.end() && found->meant == meant ? &*found : nullptr;
}

}  // namespace sprungel
