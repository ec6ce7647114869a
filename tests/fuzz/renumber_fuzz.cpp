// Fuzzes the renumbering: any source the tool accepts comes out with the same sections in the
// same order, numbered 1 to N, the same jumps between them, and it checks as clean as before.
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
#include "textfile/reader.h"
#include "textfile/writer.h"

using sprungel::fuzz::Check;
using sprungel::fuzz::Contents;
using sprungel::fuzz::MemoryFile;
using sprungel::fuzz::Path;

namespace {

// The text with every label cut out, read by the notation's rules written down plainly once
// more: lines end at CR LF or a lone CR, 0x1A ends the text, a line that begins with "*" is a
// marker, and "#" starts a label that runs to the first of CR, blank and ! ) , . : ; ?
std::string Skeleton(const std::string& bytes) {
  const std::string_view terminators = "\r !),.:;?";
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  std::string skeleton;
  std::size_t at = 0;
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

  sprungel::OpenBytesForReading(source, bytes);
  sprungel::Writer target;
  Check(sprungel::CreateForWriting(target, Path(target_file).c_str(), nullptr) == 0);
  const sprungel::RewriteResult result =
      sprungel::RewriteSource(source, target, book, number_texts);
  Check(result.error_number == 0);
  Check(sprungel::Close(target) == 0);

  const std::string written = Contents(target_file);
  sprungel::Book renumbered;
  sprungel::Reader again;
  sprungel::OpenBytesForReading(again, written);
  Check(sprungel::ReadBook(again, renumbered, written) == 0);
  Check(Accepted(renumbered, written));
  Check(renumbered.sections.size() == sections);
  for (std::uint32_t section = 0; section < sections; ++section) {
    Check(LabelOf(renumbered, renumbered.sections[section]) == number_texts[section]);
  }
  // The same jumps between the same sections: places in source order do not change.
  Check(sprungel::JumpsOf(renumbered) == jumps);
  Check(renumbered.facts.lines == book.facts.lines);
  Check(renumbered.references == book.references);
  // Every byte outside the labels is where it was.
  Check(Skeleton(written) == Skeleton(bytes));
  return 0;
}
