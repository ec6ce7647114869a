// The renumbered book, written section by section beside the source's own bytes.
#include "renumber/rewrite.h"

#include <algorithm>
#include <optional>

#include "book/lines.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

std::string_view LineEndText(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kCr:
      return "\r";
    case LineEnd::kLf:
      return "\n";
    case LineEnd::kNone:
      break;
  }
  return "";  // not a null view: the writer copies every piece
}

// The label as it is to stand in the new book: a section's number, or the label itself.
std::string_view NewLabel(const Book& book, const std::vector<std::string>& number_texts,
                          std::string_view label) {
  const std::uint32_t index = FindLabel(book.labels, label);
  const std::uint32_t section = index == kNoLabel ? kNoSection : book.labels.labels[index].section;
  return section == kNoSection ? label : std::string_view(number_texts[section]);
}

int RewriteLine(Writer& target, const Book& book, const std::vector<std::string>& number_texts,
                LinePiece line, LineEnd end) {
  if (IsSectionMarker(line.text)) {
    return WriteText(target, "*", NewLabel(book, number_texts, SectionLabel(line).text),
                     LineEndText(end));
  }
  Reference reference;
  LinePiece rest = line;
  while (NextReference(rest, reference)) {
    if (const int error = WriteText(target, reference.before, "#",
                                    NewLabel(book, number_texts, reference.label.text));
        error != 0) {
      return error;
    }
    rest = reference.rest;
  }
  return WriteText(target, rest, LineEndText(end));
}

// A run of whole lines of the source: the text before the first marker, or a marker and the
// lines up to the next.
struct Block {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint32_t section = kPreface;
};

// Rewrites a block line by line with `lines`, a reader used again for each block; `last_end`
// says how its last line ended.
RewriteResult RewriteBlock(std::string_view source, Reader& lines, Writer& target, const Book& book,
                           const std::vector<std::string>& number_texts, const Block& block,
                           LineEnd& last_end) {
  RewriteResult result;
  OpenHeldSource(lines, source.substr(block.begin, block.end - block.begin),
                 EndsLinesInLineFeeds(book));
  const int read_error = ForEachLine(lines, [&](LinePiece line, LineEnd end, std::uint64_t) {
    last_end = end;
    if (result.error_number == 0) {
      if (const int error = RewriteLine(target, book, number_texts, line, end); error != 0) {
        result = {error, true};
      }
    }
  });
  if (result.error_number == 0 && read_error != 0) {
    result = {read_error, false};
  }
  return result;
}

}  // namespace

RewriteResult RewriteSource(std::string_view source, Writer& target, const Book& book,
                            const std::vector<std::string>& number_texts,
                            std::span<const std::uint32_t> order, std::uint64_t closing) {
  // A byte-order mark belongs to the file, not to the line it stands in: it is written first,
  // and the book is read behind it, as the book layer read it, so that the first line's marker
  // opens its section.
  const std::size_t mark = ByteOrderMarkLength(1, source);
  if (const int error = WriteText(target, source.substr(0, mark)); error != 0) {
    return {error, true};
  }
  const std::string_view text = source.substr(mark);
  // The blocks in source order, found by the same line rules that read the book.
  std::vector<Block> blocks = {{}};
  Reader lines;
  OpenHeldSource(lines, text, EndsLinesInLineFeeds(book));
  const int read_error = ForEachLine(lines, [&](LinePiece line, LineEnd, std::uint64_t offset) {
    if (IsSectionMarker(line.text)) {
      const std::uint32_t label = FindLabel(book.labels, SectionLabel(line).text);
      blocks.back().end = offset;
      blocks.push_back(
          {offset, 0, label == kNoLabel ? kPreface : book.labels.labels[label].section});
    }
  });
  if (read_error != 0) {
    return {read_error, false};
  }
  std::string rest;
  if (const int error = ReadRest(lines, rest); error != 0) {
    return {error, false};
  }
  blocks.back().end = text.size() - rest.size();
  // The closing lines leave the last section before it moves, and keep their own line ends.
  std::optional<Block> closing_lines;
  if (closing != kNoClosing && closing >= mark && closing - mark > blocks.back().begin &&
      closing - mark < blocks.back().end) {
    closing_lines = Block{closing - mark, blocks.back().end, kPreface};
    blocks.back().end = closing_lines->begin;
  }
  if (!order.empty()) {
    // By their places in `order`; the blocks of one section (a book with errors may open one
    // twice) keep their order. The text before the first section stays first.
    std::vector<std::uint32_t> rank(book.sections.size(), 0);
    for (std::uint32_t at = 0; at < order.size(); ++at) {
      rank[order[at]] = at;
    }
    const auto rank_of = [&rank](const Block& block) {
      return block.section < rank.size() ? rank[block.section] : 0;
    };
    std::stable_sort(blocks.begin() + 1, blocks.end(),
                     [&rank_of](const Block& left, const Block& right) {
                       return rank_of(left) < rank_of(right);
                     });
  }
  // A line without a line end ends the text, so only the source's last block can have one.
  // Moved before another, it would run into that block's marker line, which would then open no
  // section: it gets a line end in the book's own style.
  const std::string_view line_end = EndsLinesInLineFeeds(book) ? std::string_view("\n")
                                    : book.facts.lone_cr > book.facts.crlf
                                        ? std::string_view("\r")
                                        : std::string_view("\r\n");
  if (closing_lines.has_value()) {
    blocks.push_back(*closing_lines);
  }
  for (std::size_t at = 0; at < blocks.size(); ++at) {
    LineEnd last_end = LineEnd::kCrLf;
    if (const RewriteResult result =
            RewriteBlock(text, lines, target, book, number_texts, blocks[at], last_end);
        result.error_number != 0) {
      return result;
    }
    if (last_end == LineEnd::kNone && at + 1 < blocks.size()) {
      if (const int error = WriteText(target, line_end); error != 0) {
        return {error, true};
      }
    }
  }
  if (const int error = WriteText(target, std::string_view(rest)); error != 0) {
    return {error, true};
  }
  return {};
}

}  // namespace sprungel
