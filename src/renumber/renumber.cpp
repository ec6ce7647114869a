// The renumbering run: one reading of the source, its findings, the numbers, the new files.
#include "renumber/renumber.h"

#include <algorithm>
#include <chrono>

#include "book/book.h"
#include "book/digit_slips.h"
#include "book/encoding.h"
#include "book/lines.h"
#include "findings/findings.h"
#include "findings/similar.h"
#include "renumber/frame.h"
#include "renumber/numbering.h"
#include "renumber/rewrite.h"
#include "report/report.h"
#include "textfile/output_stream.h"
#include "textfile/reasons.h"
#include "tool/files.h"
#include "tool/shown_text.h"
#include "tool/words.h"

namespace sprungel {
namespace {

constexpr std::string_view kLastNumber = "letzte";
constexpr FileRole kTargetRole = {"Ziel", "neben dem Ziel"};
constexpr FileRole kListRole = {"Liste", "neben der Liste"};

// A seed for a shuffle the author did not seed: shown with the result, so that the same book
// can be made again.
std::uint64_t FreshSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  RandomSequence random{static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(tick) << 17)};
  return NextRandom(random) % 1000000000u;
}

std::uint32_t FindSection(const Book& book, std::string_view label) {
  const std::uint32_t index = FindLabel(book.labels, label);
  return index == kNoLabel ? kNoSection : book.labels.labels[index].section;
}

// A book's label in a message, in the code page of the command line it is compared with.
std::string ShownBookLabel(const Book& book, std::string_view label) {
  const CodePage page = ArgumentCodePage();
  if (page == CodePageOf(book) || page == CodePage::kAscii) {
    return ShownText(label);
  }
  return ShownText(FromUtf8(ToUtf8(label, CodePageOf(book)), page));
}

// For a pin of no section: "; gemeint ist vielleicht *a oder *b?", or nothing.
std::string SimilarPins(const Book& book, std::string_view label) {
  SimilarIndex index;
  SimilarSections similar = FindSimilarSections(index, book, label);
  if (std::string other; similar.count == 0 && Utf8ToWindows1252(label, other)) {
    similar = FindSimilarSections(index, book, other);
  }
  if (similar.count == 0) {
    similar = FindSimilarSections(index, book, Windows1252ToUtf8(label));
  }
  std::string said;
  for (std::size_t at = 0; at < similar.count; ++at) {
    said += at == 0 ? "; gemeint ist vielleicht *" : at + 1 == similar.count ? " oder *" : ", *";
    said += ShownBookLabel(book, LabelOf(book, book.sections[similar.sections[at]]));
  }
  return said.empty() ? said : said + "?";
}

// The pins as places and numbers; returns -1, or the exit status after a message.
int ResolvePins(const Tool& tool, const Book& book, const std::vector<PinRequest>& requests,
                std::vector<Pin>& pins) {
  const auto sections = static_cast<std::uint32_t>(book.sections.size());
  std::vector<bool> section_pinned(sections, false);
  std::vector<bool> number_pinned(std::size_t{sections} + 1, false);
  for (const PinRequest& request : requests) {
    std::uint32_t section = FindSection(book, request.label);
    // The command line may come in another encoding than the source (the console's, the
    // system's): the label is looked for in the other one too.
    if (std::string other; section == kNoSection && Utf8ToWindows1252(request.label, other)) {
      section = FindSection(book, other);
    }
    if (section == kNoSection) {
      section = FindSection(book, Windows1252ToUtf8(request.label));
    }
    if (section == kNoSection) {
      return Fail(tool, "--fest: kein Abschnitt *", ShownText(request.label),
                  SimilarPins(book, request.label));
    }
    std::uint64_t number = sections;
    if (request.number != kLastNumber &&
        (!ReadNumber(request.number, UINT64_MAX, number) || number < 1 || number > sections)) {
      return Fail(tool,
                  "--fest: die Nummer muss zwischen 1 und " + std::to_string(sections) +
                      " liegen (oder \"letzte\" sein), nicht ",
                  ShownText(request.number));
    }
    if (section_pinned[section]) {
      return Fail(tool, "--fest: Abschnitt *", ShownText(request.label), " ist zweimal festgelegt");
    }
    if (number_pinned[number]) {
      return Fail(tool, "--fest: die Nummer ", std::to_string(number), " ist zweimal vergeben");
    }
    section_pinned[section] = true;
    number_pinned[number] = true;
    pins.push_back({section, static_cast<std::uint32_t>(number)});
  }
  return -1;
}

// Why the book's frame cannot stay at its end, in the report's form: where the end tag stands,
// what it closes, and what the author can do.
void PutUnclearFrame(OutputStream& out, std::string_view source_name, const Book& book,
                     const StrayingEndTag& end_tag) {
  const CodePage page = CodePageOf(book);
  PutShown(out, source_name, TextStyle::kReport, ArgumentCodePage());
  Put(out, ":");
  PutNumber(out, end_tag.place.line);
  Put(out, ":");
  PutNumber(out, end_tag.place.column);
  PutWords(out, ": fehler: ");
  PutLabel(out, end_tag.tag, TextStyle::kReport, page);
  PutWords(out, " schließt das <");
  PutLabel(out, end_tag.element, TextStyle::kReport, page);
  PutWords(out, "> aus Zeile ");
  PutNumber(out, end_tag.opened_line);
  const std::string_view last = LabelOf(book, book.sections.back());
  if (end_tag.opened_in != kPreface) {
    PutWords(out, " in Abschnitt *");
    PutLabel(out, LabelOf(book, book.sections[end_tag.opened_in]), TextStyle::kReport, page);
    PutWords(out,
             ", nicht eines vor dem ersten Abschnitt: beim Umordnen zöge es mit dem letzten "
             "Abschnitt *");
    PutLabel(out, last, TextStyle::kReport, page);
    PutWords(out, " um; was das ganze Buch umschließt, vor den ersten Abschnitt setzen\n");
    return;
  }
  if (end_tag.section_goes_on == 0) {
    PutWords(out,
             " vor dem ersten Abschnitt, doch in seiner Zeile steht noch anderes vom letzten "
             "Abschnitt *");
    PutLabel(out, last, TextStyle::kReport, page);
  } else {
    PutWords(out, " vor dem ersten Abschnitt, doch dahinter geht der letzte Abschnitt *");
    PutLabel(out, last, TextStyle::kReport, page);
    PutWords(out, " weiter (Zeile ");
    PutNumber(out, end_tag.section_goes_on);
    PutWords(out, ")");
  }
  PutWords(out,
           ": beim Umordnen käme es mitten ins Buch; was den Rahmen schließt, allein in die "
           "letzten Zeilen setzen\n");
}

// Target and list must be files of their own: not the source, and not each other. Returns 0,
// or the exit status after a message.
int CheckOutputNames(const Tool& tool, const RenumberRequest& request) {
  for (const std::string* name : {&request.target, &request.list}) {
    if (!name->empty() && NameSameFile(*name, request.source)) {
      return Fail(tool, Quoted(*name), " ist die Quelldatei; sie bleibt, wie sie ist");
    }
  }
  if (!request.list.empty() && NameSameFile(request.list, request.target)) {
    return Fail(tool, "Liste und Ziel sind dieselbe Datei: ", Quoted(request.list));
  }
  return 0;
}

// Writes target and list beside their places, then puts them there; whatever fails before the
// target is in place, the old files stay as they were. Returns 0, or the exit status after a
// message.
int WriteBook(const Tool& tool, const RenumberRequest& request, std::string_view source,
              const Book& book, const std::vector<std::string>& number_texts,
              std::span<const std::uint32_t> order, std::uint64_t closing) {
  if (const int status = CheckOutputNames(tool, request); status != 0) {
    return status;
  }
  Replacement target;
  if (std::string failure = BeginReplacement(target, request.target, kTargetRole);
      !failure.empty()) {
    return Fail(tool, failure);
  }
  const RewriteResult result =
      RewriteSource(source, target.file, book, number_texts, order, closing);
  if (result.error_number != 0) {
    return result.in_write
               ? Fail(tool, WriteFailure(target, kTargetRole, result.error_number))
               : Fail(tool, UnreadableSource(request.source, ReadReason(result.error_number)));
  }
  Replacement list;
  if (!request.list.empty()) {
    if (std::string failure = BeginReplacement(list, request.list, kListRole); !failure.empty()) {
      return Fail(tool, failure);
    }
    int error = 0;
    for (std::size_t section = 0; section < book.sections.size() && error == 0; ++section) {
      error = WriteLine(list.file, LabelOf(book, book.sections[section]), "\t",
                        std::string_view(number_texts[section]));
    }
    if (error != 0) {
      return Fail(tool, WriteFailure(list, kListRole, error));
    }
  }
  if (std::string failure = CommitReplacement(target, kTargetRole); !failure.empty()) {
    return Fail(tool, failure);
  }
  if (!target.warning.empty()) {
    SayLine(tool, {target.warning});
  }
  if (!request.list.empty()) {
    if (std::string failure = CommitReplacement(list, kListRole); !failure.empty()) {
      return Fail(tool, failure, " (das Ziel ist geschrieben)");
    }
    if (!list.warning.empty()) {
      SayLine(tool, {list.warning});
    }
  }
  return 0;
}

}  // namespace

std::vector<Jump> JumpsOf(const Book& book) {
  std::vector<Jump> jumps;
  for (const Way& way : book.ways) {
    const std::uint32_t to = book.labels.labels[way.to].section;
    if (way.from != kPreface && to != kNoSection) {
      jumps.push_back({way.from, to});
    }
  }
  std::sort(jumps.begin(), jumps.end());
  jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
  return jumps;
}

bool ReadNumber(std::string_view text, std::uint64_t limit, std::uint64_t& number) {
  number = 0;
  if (text.empty()) {
    return false;
  }
  for (const char digit : text) {
    if (digit < '0' || digit > '9') {
      return false;
    }
    const auto value = static_cast<std::uint64_t>(digit - '0');
    if (number > (limit - value) / 10) {
      return false;
    }
    number = number * 10 + value;
  }
  return true;
}

int RenumberBook(const Tool& tool, const RenumberRequest& request) {
  std::string source;
  if (const int status = ReadSource(tool, request.source, source); status != 0) {
    return status;
  }
  // A book with Unix line ends is read as its author's editor shows it, and keeps them.
  const bool line_feeds = EndsLinesInLineFeeds(source);
  Book book;
  Reader lines;
  OpenHeldSource(lines, source, line_feeds);
  if (const int error = ReadBook(lines, book, source); error != 0) {
    return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
  }
  if (DigitSlipsNeedPlaces(book)) {
    OpenHeldSource(lines, source, line_feeds);
    if (const int error = PlaceDigitSlips(lines, book); error != 0) {
      return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
    }
  }
  OpenHeldSource(lines, source, line_feeds);
  OutputStream& errors = ToolErrors();
  ReportWriter writer{&errors, request.source, &book};
  FindingCounts counts;
  bool differs = false;
  FindingOptions options;
  options.for_renumbering = true;
  if (const int error = FindAll(lines, book, options, SinkFor(writer), counts, differs);
      error != 0) {
    return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
  }
  if (counts.errors + counts.warnings > 0) {
    PutEndings(errors, request.source, book);
    PutShape(errors, request.source, book);
    PutSummary(errors, request.source, book, counts);
  }
  Flush(errors);
  if (counts.errors > 0) {
    Fail(tool, "nicht nummeriert: ", std::to_string(counts.errors),
         " Fehler in der Quelle; nichts geschrieben");
    return kRenumberSourceErrors;
  }
  std::vector<Pin> pins;
  if (const int status = ResolvePins(tool, book, request.pins, pins); status >= 0) {
    return status;
  }
  const std::optional<std::uint64_t> seed =
      request.shuffle ? std::optional(request.seed.value_or(FreshSeed())) : std::nullopt;
  const auto sections = static_cast<std::uint32_t>(book.sections.size());
  const Numbering numbering = NumberSections(sections, JumpsOf(book), pins, seed);
  std::vector<std::string> number_texts;
  number_texts.reserve(sections);
  for (const std::uint32_t number : numbering.numbers) {
    number_texts.push_back(std::to_string(number));
  }
  // A reader looks a number up: the published book lists its sections by number.
  std::vector<std::uint32_t> order;
  if (!request.source_order) {
    order.resize(sections);
    for (std::uint32_t section = 0; section < sections; ++section) {
      order[numbering.numbers[section] - 1] = section;
    }
  }
  // Where the last section moves, the end tags that close the book's frame stay at its end;
  // where they cannot be told from the section, nothing is written.
  BookFrame frame;
  if (!order.empty() && order.back() + 1 != sections) {
    if (const int error = FindBookFrame(source, book, frame); error != 0) {
      return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
    }
    if (frame.unclear) {
      PutUnclearFrame(errors, request.source, book, frame.straying);
      Flush(errors);
      Fail(tool, "nicht nummeriert: 1 Fehler in der Quelle; nichts geschrieben");
      return kRenumberSourceErrors;
    }
  }
  if (const int status = WriteBook(tool, request, source, book, number_texts, order, frame.closing);
      status != 0) {
    return status;
  }
  // Where the sections left their places, the author learns it here, not from a diff. The
  // seed stays last, where a script finds it.
  bool moved = false;
  for (std::uint32_t at = 0; at < order.size() && !moved; ++at) {
    moved = order[at] != at;
  }
  OutputStream& out = ToolOutput();
  PutShown(out, request.target, TextStyle::kReport, ArgumentCodePage());
  Put(out, ": ");
  PutNumber(out, sections);
  PutWords(out, sections == 1 ? " Abschnitt nummeriert" : " Abschnitte nummeriert");
  PutWords(out, moved ? " und nach Nummern geordnet, " : ", ");
  if (seed.has_value()) {
    PutWords(out, "gemischt mit --mischen=");
    PutNumber(out, *seed);
  } else {
    if (!pins.empty()) {
      PutNumber(out, pins.size());
      PutWords(out, " festgelegt, die übrigen ");
    }
    PutWords(out, "in der Reihenfolge der Quelle");
  }
  Put(out, "\n");
  if (seed.has_value() && numbering.jumps_to_next > 0) {
    Fail(tool, "warnung: ", std::to_string(numbering.jumps_to_next),
         numbering.jumps_to_next == 1
             ? " Sprung führt auf die Nummer direkt nach der eigenen; keine Reihenfolge "
               "ohne ihn gefunden"
             : " Sprünge führen auf die Nummer direkt nach der eigenen; keine "
               "Reihenfolge ohne sie gefunden");
  }
  return Finish(tool, kRenumbered);
}

}  // namespace sprungel
