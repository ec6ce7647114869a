// Reading a book: labels kept once, sections and jumps in source order, the facts of its bytes.
#include "book/book.h"

#include <algorithm>
#include <stdexcept>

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
  Book& book;
  std::string_view line;
  std::uint64_t offset;  // of the line in the source
};

std::uint32_t InternFromLine(const LineLabels& labels, std::string_view bytes) {
  if (labels.reader.held_source.empty()) {
    return Intern(labels.book.labels, bytes, false);
  }
  const auto in_line = static_cast<std::size_t>(bytes.data() - labels.line.data());
  return Intern(labels.book.labels,
                labels.reader.held_source.substr(labels.offset + in_line, bytes.size()), true);
}

// The first of each kind of byte in the source that tells of its encoding or line ends.
void NoteBytes(Book& book, LinePiece line, LineEnd end) {
  SourceFacts& facts = book.facts;
  const std::uint64_t number = facts.lines;
  if (number == 1 && line.text.starts_with(kByteOrderMark)) {
    facts.byte_order_mark = true;
  }
  const LineBytes found = ScanLineBytes(line);
  if (found.line_feeds > 0 && facts.lone_lf == 0) {
    facts.first_line_feed = {number, found.first_line_feed + 1};
  }
  if (found.utf8_sequences > 0 && facts.utf8_sequences == 0) {
    facts.first_sequence = {number, found.first_sequence + 1};
  }
  if (found.foreign_bytes > 0 && facts.foreign_bytes == 0) {
    facts.first_foreign = {number, found.first_foreign + 1};
    facts.first_foreign_byte = static_cast<unsigned char>(line.text[found.first_foreign]);
  }
  facts.lone_lf += found.line_feeds;
  facts.utf8_sequences += found.utf8_sequences;
  facts.foreign_bytes += found.foreign_bytes;
  facts.crlf += end == LineEnd::kCrLf ? 1 : 0;
  facts.lone_cr += end == LineEnd::kCr ? 1 : 0;
  facts.ends_after_line_feed = end == LineEnd::kNone && line.text.ends_with('\n');
}

// The first line that almost opens a section under each label, for the jumps that meant it.
// Returns what is wrong with the line, if anything.
NearMiss NoteNearMiss(const LineLabels& labels, std::string_view line) {
  Book& book = labels.book;
  const NearMissMarker near_miss = FindNearMissMarker(line);
  if (near_miss.kind == NearMiss::kNone) {
    return NearMiss::kNone;
  }
  const std::uint32_t meant = InternFromLine(labels, near_miss.meant);
  std::uint32_t marker = meant;
  if (near_miss.kind != NearMiss::kIndented) {
    marker = InternFromLine(labels, line.substr(1));
  }
  Label& meant_label = book.labels.labels[meant];
  if (!meant_label.meant_by_near_miss) {
    meant_label.meant_by_near_miss = true;
    book.near_misses.push_back({meant, marker, book.facts.lines, near_miss.kind,
                                static_cast<unsigned char>(line[near_miss.offset])});
  }
  return near_miss.kind;
}

// A comment that runs past its line is noted where it opens; it is the book's unclosed one if
// no later line ends it.
void FollowComments(BookReader& reader, Book& book, std::string_view line) {
  HtmlComment& comment = reader.comment;
  if (!comment.open && line.find('<') == std::string_view::npos) {
    return;
  }
  const bool was_open = comment.open;
  const std::uint64_t closes_before = comment.closes;
  std::size_t from = 0;
  StrayAngleBracket found;
  while (NextStrayAngleBracket(line, from, comment, found)) {
  }
  const bool closed_here = comment.closes != closes_before;
  if (comment.open && (!was_open || closed_here)) {
    reader.comment_opened = {book.facts.lines, comment.opened_at + 1};
  }
}

void AddMarker(BookReader& reader, const LineLabels& labels, LinePiece line) {
  Book& book = labels.book;
  const std::uint32_t label = InternFromLine(labels, SectionLabel(line).text);
  ++book.section_markers;
  Label& record = book.labels.labels[label];
  if (record.section == kNoSection) {
    if (book.sections.size() >= kPreface) {
      throw std::length_error("sections");
    }
    record.section = static_cast<std::uint32_t>(book.sections.size());
    Section section;
    section.label = label;
    section.line = book.facts.lines;
    book.sections.push_back(section);
  }
  Section& section = book.sections[record.section];
  ++section.definitions;
  reader.current_section = record.section;
}

// The author's marks in a line of a section; a mark before the first section belongs to none
// (the findings say so).
void NoteMarks(const BookReader& reader, Book& book, std::string_view line) {
  if (reader.current_section == kPreface || line.find('<') == std::string_view::npos) {
    return;
  }
  Section& section = book.sections[reader.current_section];
  std::size_t from = 0;
  FoundMark mark;
  while (NextSectionMark(line, from, mark)) {
    section.victory = section.victory || mark.kind == SectionMark::kVictory;
    section.death = section.death || mark.kind == SectionMark::kDeath;
    section.hidden = section.hidden || mark.kind == SectionMark::kHidden;
  }
}

void AddReferences(BookReader& reader, const LineLabels& labels, LinePiece line) {
  Book& book = labels.book;
  Reference reference;
  LinePiece rest = line;
  while (NextReference(rest, reference)) {
    const std::uint32_t label = InternFromLine(labels, reference.label.text);
    book.labels.labels[label].referenced = true;
    ++book.references;
    // "#" alone links to the top of the page, not on to another section.
    if (!reference.label.text.empty()) {
      book.ways.push_back({reader.current_section, label});
      if (reader.current_section != kPreface) {
        book.sections[reader.current_section].has_way_out = true;
      }
    }
    rest = reference.rest;
  }
}

}  // namespace

void AddLine(BookReader& reader, Book& book, LinePiece line, LineEnd end, std::uint64_t offset) {
  ++book.facts.lines;
  const LineLabels labels{reader, book, line.text, offset};
  NoteBytes(book, line, end);
  const NearMiss near_miss = NoteNearMiss(labels, line.text);
  FollowComments(reader, book, line.text);
  if (IsSectionMarker(line.text)) {
    AddMarker(reader, labels, line);
    if (near_miss != NearMiss::kNone) {
      book.sections[reader.current_section].near_miss_marker = true;
    }
  } else {
    AddReferences(reader, labels, line);
    NoteMarks(reader, book, line.text);
  }
}

void FinishBook(BookReader& reader, Book& book) {
  if (reader.comment.open) {
    book.facts.unclosed_comment = reader.comment_opened;
  }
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
  FindWays(book);
}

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

Encoding EncodingOf(const Book& book) {
  return EncodingOf(book.facts.utf8_sequences, book.facts.foreign_bytes);
}

std::uint64_t LinesInAnEditor(const Book& book) {
  const SourceFacts& facts = book.facts;
  const std::uint64_t ends = facts.crlf + facts.lone_cr + facts.lone_lf;
  // The last line counts unless the text ends with a line end: after a CR that ended the last
  // line, the reader delivers no further line; after an LF alone, an editor shows none.
  const bool last_line_unended =
      facts.lines > facts.crlf + facts.lone_cr && !facts.ends_after_line_feed;
  return ends + (last_line_unended ? 1 : 0);
}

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
