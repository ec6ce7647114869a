// Fuzzes the renumbering: any source the tool accepts comes out with the same sections, numbered
// 1 to N, in the source's order or in number order, each section with all its bytes apart from
// its labels, the same jumps between them, and it checks as clean as before.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "findings/findings.h"
#include "memory_file.h"
#include "renumber/numbering.h"
#include "renumber/renumber.h"
#include "renumber/rewrite.h"
#include "rules_model.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

using sprungel::fuzz::Check;
using sprungel::fuzz::Contents;
using sprungel::fuzz::MemoryFile;
using sprungel::fuzz::Path;

namespace {

// The byte-order mark that the companion tools read past: its length at the text's start.
std::size_t MarkLength(const std::string& bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

// The text with every label cut out, read by the notation's rules written down plainly once
// more: lines end at CR LF or a lone CR, 0x1A ends the text, a line that begins with "*" is a
// marker (behind a byte-order mark too, which stays as it is), and "#" starts a label that runs
// to the first of CR, blank and ! ) , . : ; ?
std::string Skeleton(const std::string& bytes) {
  const std::string& terminators = sprungel::test::kTerminatorsByTheRules;
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  std::string skeleton = bytes.substr(0, MarkLength(bytes));
  std::size_t at = skeleton.size();
  while (at < text_end) {
    const std::size_t line_end = std::min(bytes.find('\r', at), text_end);
    const std::string_view line = std::string_view(bytes).substr(at, line_end - at);
    if (!line.empty() && line[0] == '*') {
      skeleton += "*|";
    } else {
      std::size_t from = 0;
      for (std::size_t sign; (sign = line.find('#', from)) != std::string_view::npos;) {
        const std::size_t end = std::min(line.find_first_of(terminators, sign + 1), line.size());
        skeleton.append(line.substr(from, sign + 1 - from));
        skeleton += '|';
        from = end;
      }
      skeleton.append(line.substr(from));
    }
    at = line_end;
    if (at < text_end) {
      const std::size_t ending = bytes.compare(at, 2, "\r\n") == 0 ? 2 : 1;
      skeleton.append(bytes, at, ending);
      at += ending;
    }
  }
  return skeleton + bytes.substr(text_end);
}

// A text cut into the part before its first marker line, the part of each marker line up to
// the next, and the end mark with all behind it, by the same plain rules.
struct Blocks {
  std::vector<std::string> blocks;  // the first is the part before the first marker
  std::string tail;
};

Blocks SplitIntoBlocks(const std::string& bytes) {
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  Blocks split;
  // A byte-order mark belongs to the text before the first marker, wherever the sections go.
  split.blocks.emplace_back(bytes.substr(0, MarkLength(bytes)));
  for (std::size_t at = split.blocks.back().size(); at < text_end;) {
    std::size_t next = std::min(bytes.find('\r', at), text_end);
    if (next < text_end) {
      next += bytes.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    }
    if (bytes[at] == '*') {
      split.blocks.emplace_back();
    }
    split.blocks.back().append(bytes, at, next - at);
    at = next;
  }
  split.tail = bytes.substr(text_end);
  return split;
}

// Whether the tool would renumber the book: no error, those of renumbering included.
bool Accepted(const sprungel::Book& book, std::string_view bytes) {
  sprungel::Reader memory;
  sprungel::OpenBytesForReading(memory, bytes);
  sprungel::FindingOptions options;
  options.for_renumbering = true;
  sprungel::FindingCounts counts;
  bool differs = true;
  Check(sprungel::FindAll(memory, book, options, sprungel::CountingOnly(), counts, differs) == 0);
  Check(!differs);
  return counts.errors == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int target_file = MemoryFile("ziel");
  if (ftruncate(target_file, 0) != 0) {
    std::abort();
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  sprungel::Book book;
  sprungel::Reader source;
  sprungel::OpenBytesForReading(source, bytes);
  Check(sprungel::ReadBook(source, book, bytes) == 0);
  if (!Accepted(book, bytes)) {
    return 0;  // refused by the tool
  }
  const auto sections = static_cast<std::uint32_t>(book.sections.size());
  std::vector<sprungel::Pin> pins;
  if (sections > 1) {
    pins.push_back({sections - 1, sections});
  }
  const std::vector<sprungel::Jump> jumps = sprungel::JumpsOf(book);
  const sprungel::Numbering numbering = sprungel::NumberSections(
      sections, jumps, pins, size % 3 == 0 ? std::nullopt : std::optional(size));
  std::vector<std::string> number_texts;
  std::vector<bool> seen(std::size_t{sections} + 1, false);
  for (const std::uint32_t number : numbering.numbers) {
    Check(number >= 1 && number <= sections && !seen[number]);
    seen[number] = true;
    number_texts.push_back(std::to_string(number));
  }

  // In number order, as the tool publishes, or in the source's order.
  const bool by_number = size % 2 == 0;
  std::vector<std::uint32_t> order;
  if (by_number) {
    order.resize(sections);
    for (std::uint32_t section = 0; section < sections; ++section) {
      order[numbering.numbers[section] - 1] = section;
    }
  }
  sprungel::Writer target;
  Check(sprungel::CreateForWriting(target, Path(target_file).c_str(), nullptr) == 0);
  const sprungel::RewriteResult result =
      sprungel::RewriteSource(bytes, target, book, number_texts, order);
  Check(result.error_number == 0);
  Check(sprungel::Close(target) == 0);

  const std::string written = Contents(target_file);
  sprungel::Book renumbered;
  sprungel::Reader again;
  sprungel::OpenBytesForReading(again, written);
  Check(sprungel::ReadBook(again, renumbered, written) == 0);
  Check(Accepted(renumbered, written));
  Check(renumbered.sections.size() == sections);
  Check(renumbered.facts.lines == book.facts.lines);
  Check(renumbered.references == book.references);
  if (!by_number) {
    for (std::uint32_t section = 0; section < sections; ++section) {
      Check(LabelOf(renumbered, renumbered.sections[section]) == number_texts[section]);
    }
    // The same jumps between the same sections: places in source order do not change.
    Check(sprungel::JumpsOf(renumbered) == jumps);
    // Every byte outside the labels is where it was.
    Check(Skeleton(written) == Skeleton(bytes));
    return 0;
  }
  // Section k of the target is the one numbered k + 1, with the same jumps as before, its
  // bytes the same apart from its labels; the source's last section gets a line end in the
  // book's style where it moved up without one. The text before the first section stays first,
  // the end mark and what follows it last.
  for (std::uint32_t place = 0; place < sections; ++place) {
    Check(LabelOf(renumbered, renumbered.sections[place]) == std::to_string(place + 1));
  }
  std::vector<sprungel::Jump> moved;
  for (const sprungel::Jump& jump : jumps) {
    moved.push_back({numbering.numbers[jump.from] - 1, numbering.numbers[jump.to] - 1});
  }
  std::sort(moved.begin(), moved.end());
  Check(sprungel::JumpsOf(renumbered) == moved);
  const Blocks before = SplitIntoBlocks(bytes);
  const Blocks after = SplitIntoBlocks(written);
  Check(after.blocks.size() == sections + 1 && before.blocks.size() == sections + 1);
  Check(after.tail == before.tail);
  Check(Skeleton(after.blocks[0]) == Skeleton(before.blocks[0]));
  const std::string line_end = book.facts.lone_cr > book.facts.crlf ? "\r" : "\r\n";
  for (std::uint32_t place = 0; place < sections; ++place) {
    std::string expected = before.blocks[order[place] + 1];
    if (order[place] + 1 == sections && place + 1 < sections && !expected.ends_with('\r') &&
        !expected.ends_with("\r\n")) {
      expected += line_end;
    }
    Check(Skeleton(after.blocks[place + 1]) == Skeleton(expected));
  }
  return 0;
}
