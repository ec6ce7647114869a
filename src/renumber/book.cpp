// Reading a book to renumber: the checker's model and the whole labels, in one pass.
#include "renumber/book.h"

#include <algorithm>

#include "syntax/line_scan.h"
#include "textfile/reader.h"

namespace sprungel {
namespace {

constexpr unsigned char kLineFeed = 0x0A;

// The first byte of a section's label that a jump's label cannot hold, if there is one.
void NoteLabelProblem(Book& book, std::string_view label, std::uint32_t section) {
  BookProblem problem;
  problem.line = book.lines[section];
  problem.section = section;
  problem.column = 1;
  if (label.empty()) {
    problem.kind = LabelProblem::kEmpty;
    book.problems.push_back(problem);
    return;
  }
  for (std::size_t at = 0; at < label.size(); ++at) {
    const auto byte = static_cast<unsigned char>(label[at]);
    if (byte == kLineFeed || IsReferenceTerminator(byte)) {
      problem.kind = byte == kLineFeed ? LabelProblem::kLineFeed : LabelProblem::kEndsEveryJump;
      problem.column = at + 2;  // behind the asterisk, counted from 1
      problem.byte = byte;
      book.problems.push_back(problem);
      return;
    }
  }
}

void NoteSection(Book& book, std::string_view label) {
  const std::uint32_t label_number = book.adventure.current_section;
  if (book.section_of_label.size() <= label_number) {
    book.section_of_label.resize(label_number + 1, kNoSection);
  }
  if (book.index.contains(label)) {
    return;  // a second marker: an error of the checker's, which refuses the book
  }
  const auto section = static_cast<std::uint32_t>(book.labels.size());
  book.labels.emplace_back(label);
  book.lines.push_back(book.adventure.lines);
  book.index.emplace(book.labels.back(), section);
  book.section_of_label[label_number] = section;
  NoteLabelProblem(book, label, section);
}

// The jumps, from the model's events: a reference with a label, inside a section, to a section.
void LinkJumps(Book& book) {
  std::uint32_t from = kNoSection;
  const auto section_of = [&book](std::uint32_t label) {
    return label < book.section_of_label.size() ? book.section_of_label[label] : kNoSection;
  };
  for (const AdventureEvent& event : book.adventure.events) {
    if (event.is_marker) {
      from = section_of(event.label);
    } else if (const std::uint32_t to = section_of(event.label);
               from != kNoSection && to != kNoSection) {
      book.jumps.push_back({from, to});
    }
  }
  std::sort(book.jumps.begin(), book.jumps.end());
  book.jumps.erase(std::unique(book.jumps.begin(), book.jumps.end()), book.jumps.end());
}

}  // namespace

int ReadBook(const char* name, Book& book) {
  Reader source;
  if (const int error = OpenForReading(source, name); error != 0) {
    return error;
  }
  LineBuffer line;
  NextLine next;
  MarkReferenceOpeners(source);
  try {
    while ((next = ReadNextLine(source, line)).has_line) {
      AddLine(book.adventure, {next.text, next.marks}, next.end);
      if (IsSectionMarker(next.text)) {
        NoteSection(book, next.text.substr(1));
      }
    }
  } catch (...) {
    ReleaseLine(line);
    Close(source);
    throw;
  }
  ReleaseLine(line);
  const int close_error = Close(source);
  if (next.error_number != 0 || close_error != 0) {
    return next.error_number != 0 ? next.error_number : close_error;
  }
  MarkReachable(book.adventure);
  LinkJumps(book);
  return 0;
}

std::uint32_t FindSection(const Book& book, std::string_view label) {
  const auto found = book.index.find(label);
  return found == book.index.end() ? kNoSection : found->second;
}

}  // namespace sprungel
