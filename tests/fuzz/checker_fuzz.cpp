// Fuzzes the checker: any source is read into a book, its findings are made, reported and
// mapped, and report and map must keep their form: one finding a line, counts that match, a
// map that dot can read. A source held in memory must make the same book as one read from a
// file, and the same places for the jumps that may be slips of a digit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "book/book.h"
#include "book/digit_slips.h"
#include "checker/map.h"
#include "findings/findings.h"
#include "memory_file.h"
#include "report/report.h"
#include "textfile/output_stream.h"
#include "textfile/reader.h"

using sprungel::fuzz::Check;
using sprungel::fuzz::Contents;
using sprungel::fuzz::MemoryFile;
using sprungel::fuzz::Path;

namespace {

std::size_t CountOf(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

// The source name holds a line feed: the report must spell it out.
constexpr std::string_view kSourceName = "q\n.txt";
constexpr std::string_view kShownName = "q\\x0A.txt:";

// Every line of the report ends with a line feed and holds no other control byte; there is one
// line per finding, one listing the endings when there are any, a few on the book's shape, and
// the summary. Umlauts are spelt out where the terminal's locale lacks them. Lists of sections are
// cut to a line's width, however many the book holds; only the shortest way to a victory runs on
// over indented lines, for it is given whole.
void CheckReport(std::string_view report, const sprungel::FindingCounts& counts,
                 std::uint64_t endings) {
  Check(!report.empty() && report.back() == '\n');
  for (const char byte : report) {
    Check(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20);
  }
  // A line names the source and its line, then the kind of finding; labels come after that.
  std::uint64_t errors = 0;
  std::uint64_t findings = 0;
  std::uint64_t ending_lines = 0;
  bool in_way = false;
  for (std::size_t start = 0; start + 1 < report.size(); start = report.find('\n', start) + 1) {
    const std::string_view line = report.substr(start, report.find('\n', start) - start);
    if (line.starts_with("  *")) {
      // A few labels of at most 64 bytes, each byte spelt out in at most four.
      Check(in_way && line.size() < 4096);
      continue;
    }
    in_way = false;
    Check(line.starts_with(kShownName));
    // "NAME:LINE:COLUMN: fehler: ..." for a finding, "NAME: Abschnitte: ..." for the summary.
    const std::size_t line_end = line.find_first_not_of("0123456789", kShownName.size());
    if (line_end == kShownName.size()) {
      const std::string_view rest = line.substr(line_end);
      ending_lines += rest.starts_with(" Enden: ") ? 1 : 0;
      in_way = rest.starts_with(" Kürzester Weg zum Sieg *") ||
               rest.starts_with(" Kuerzester Weg zum Sieg *");
      Check(rest.starts_with(" Abschnitte: ") || rest.starts_with(" Enden: ") ||
            rest.starts_with(" Kürzester Weg zum Sieg") ||
            rest.starts_with(" Kuerzester Weg zum Sieg") ||
            rest.starts_with(" Unerreichbare Siege: ") ||
            rest.starts_with(" Absichtlich versteckt: "));
      // At most three lists of about 80 bytes of labels, each byte spelt out in at most four.
      Check(rest.size() < 4096);
      continue;
    }
    ++findings;
    Check(line_end != std::string_view::npos && line[line_end] == ':');
    const std::size_t column_end = line.find_first_not_of("0123456789", line_end + 1);
    Check(column_end > line_end + 1 && column_end != std::string_view::npos);
    if (line.substr(column_end).starts_with(": fehler: ")) {
      ++errors;
    } else {
      Check(line.substr(column_end).starts_with(": warnung: "));
    }
  }
  Check(errors == counts.errors);
  Check(findings == counts.errors + counts.warnings);
  Check(ending_lines == (endings > 0 ? 1 : 0));
  const std::string_view summary = report.substr(report.rfind('\n', report.size() - 2) + 1);
  Check(summary.find(", Enden: " + std::to_string(endings) + ", Fehler: " +
                     std::to_string(counts.errors) + ", ") != std::string_view::npos);
}

// The map's strings are closed, short enough for dot and free of control bytes; endings are
// drawn as the summary counts them.
void CheckMap(std::string_view map, std::uint64_t endings) {
  Check(map.starts_with("digraph abenteuer {\n") && map.ends_with("}\n"));
  bool quoted = false;
  std::size_t string_length = 0;
  std::string unquoted;  // the map without its strings: attributes and edges
  for (std::size_t index = 0; index < map.size(); ++index) {
    const auto byte = static_cast<unsigned char>(map[index]);
    Check(byte >= 0x20 || (byte == '\n' && !quoted));
    if (quoted && byte == '\\') {
      ++index;
      string_length += 2;
    } else if (byte == '"') {
      quoted = !quoted;
      string_length = 0;
    } else if (quoted) {
      ++string_length;
    } else {
      unquoted += static_cast<char>(byte);
    }
    Check(string_length < 16384);
  }
  Check(!quoted);
  Check(CountOf(unquoted, "doubleoctagon") == endings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int source = MemoryFile("quelle");
  static const int report_file = MemoryFile("bericht");
  static const int map_file = MemoryFile("karte");
  if (ftruncate(source, 0) != 0 || pwrite(source, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  sprungel::Book book;
  sprungel::Reader file;
  Check(sprungel::OpenForReading(file, Path(source).c_str()) == 0);
  Check(sprungel::ReadBook(file, book) == 0);
  Check(sprungel::Close(file) == 0);

  // The same bytes held in memory make the same book, its labels viewed where they stand.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  sprungel::Book held;
  sprungel::Reader memory;
  sprungel::OpenBytesForReading(memory, bytes);
  Check(sprungel::ReadBook(memory, held, bytes) == 0);
  Check(held.sections.size() == book.sections.size() && held.ways.size() == book.ways.size() &&
        held.labels.labels.size() == book.labels.labels.size() && held.endings == book.endings);
  for (std::size_t section = 0; section < book.sections.size(); ++section) {
    Check(LabelOf(held, held.sections[section]) == LabelOf(book, book.sections[section]));
  }
  Check(held.way_to_victory == book.way_to_victory &&
        held.closed_loops.size() == book.closed_loops.size() && held.hidden == book.hidden);
  // The slips' places from a further reading, of the file and of the bytes in memory: the same
  // places, each within the book's lines, and none lost to lines that did not change.
  Check(held.digit_slips.size() == book.digit_slips.size());
  if (sprungel::DigitSlipsNeedPlaces(book)) {
    const std::size_t slipped = book.digit_slips.size();
    Check(sprungel::OpenForReading(file, Path(source).c_str()) == 0);
    Check(sprungel::PlaceDigitSlips(file, book) == 0);
    Check(sprungel::Close(file) == 0);
    sprungel::OpenBytesForReading(memory, bytes);
    Check(sprungel::PlaceDigitSlips(memory, held) == 0);
    Check(book.digit_slips.size() == slipped && held.digit_slips.size() == slipped);
    for (std::size_t at = 0; at < slipped; ++at) {
      const sprungel::DigitSlips& slips = book.digit_slips[at];
      Check(slips.count > 0 && slips.count <= slips.total &&
            held.digit_slips[at].total == slips.total);
      for (std::size_t jump = 0; jump < slips.count; ++jump) {
        const sprungel::Place place = slips.jumps[jump].place;
        const sprungel::Place same = held.digit_slips[at].jumps[jump].place;
        Check(place.line >= 1 && place.line <= LinesInAnEditor(book) && place.column >= 1);
        Check(same.line == place.line && same.column == place.column);
      }
    }
  }
  // The way to victory runs from the first section to a victory, each section once.
  if (!book.way_to_victory.empty()) {
    Check(book.way_to_victory.front() == 0 && book.sections[book.way_to_victory.back()].victory);
    Check(book.way_to_victory.size() <= book.sections.size());
  }

  static sprungel::OutputStream out;
  Check(sprungel::CreateOutputFile(out, Path(report_file).c_str(), nullptr) == 0);
  sprungel::ReportWriter writer{&out, kSourceName, &book};
  sprungel::FindingCounts counts;
  bool differs = true;
  Check(sprungel::OpenForReading(file, Path(source).c_str()) == 0);
  Check(sprungel::FindAll(file, book, {}, sprungel::SinkFor(writer), counts, differs) == 0);
  Check(!differs);
  Check(sprungel::Close(file) == 0);
  sprungel::PutEndings(out, kSourceName, book);
  sprungel::PutShape(out, kSourceName, book);
  sprungel::PutSummary(out, kSourceName, book, counts);
  Check(sprungel::Close(out) == 0);
  CheckReport(Contents(report_file), counts, book.endings);

  // Counting alone counts the same, from the bytes in memory.
  sprungel::FindingCounts counted;
  sprungel::OpenBytesForReading(memory, bytes);
  Check(sprungel::FindAll(memory, held, {}, sprungel::CountingOnly(), counted, differs) == 0);
  Check(!differs && counted.errors == counts.errors && counted.warnings == counts.warnings);

  Check(sprungel::CreateOutputFile(out, Path(map_file).c_str(), nullptr) == 0);
  sprungel::WriteMap(book, out, size % 2 == 0 ? "" : "seite \"x\\.html");
  Check(sprungel::Close(out) == 0);
  CheckMap(Contents(map_file), book.endings);
  return 0;
}
