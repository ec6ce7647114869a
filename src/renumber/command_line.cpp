// sprungel-nummern's command line: reads the options, checks the book, writes it renumbered.
#include "renumber/command_line.h"

#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "checker/report.h"
#include "checker/shown_text.h"
#include "checker/traps.h"
#include "renumber/book.h"
#include "renumber/numbering.h"
#include "renumber/rewrite.h"
#include "textfile/files.h"
#include "textfile/output_stream.h"
#include "textfile/reasons.h"
#include "textfile/writer.h"

namespace sprungel {
namespace {

constexpr std::string_view kUsage =
    "Aufruf: sprungel-nummern [--mischen[=SAAT]] [--fest MARKE=NUMMER] [--liste DATEI] QUELLE "
    "ZIEL\n";

constexpr std::string_view kHelp =
    "Aufruf: sprungel-nummern [--mischen[=SAAT]] [--fest MARKE=NUMMER] [--liste DATEI] QUELLE "
    "ZIEL\n"
    "Gibt jedem Abschnitt eines Soloabenteuers eine Nummer und schreibt es nach ZIEL: jede\n"
    "Abschnittsmarke und jeder Sprung bekommt die neue Nummer, alles andere bleibt Byte fuer\n"
    "Byte. So kann man mit Namen schreiben (*brunnen, #brunnen) und mit Nummern veroeffentlichen.\n"
    "\n"
    "  --mischen            die Nummern mischen; kein Sprung fuehrt dann auf die Nummer\n"
    "                       direkt nach der eigenen, wo eine andere Reihenfolge das erlaubt\n"
    "  --mischen=SAAT       ebenso, mit einer Zahl als Saat: dieselbe Saat, dasselbe Buch\n"
    "  --fest MARKE=NUMMER  den Abschnitt *MARKE auf NUMMER festlegen (auch mehrmals);\n"
    "                       NUMMER \"letzte\" ist die hoechste. Der erste Abschnitt bekommt 1,\n"
    "                       wenn er oder die 1 nicht anders festgelegt ist.\n"
    "  --liste DATEI        dazu die Liste alte Marke, Tabulator, neue Nummer schreiben,\n"
    "                       ein Abschnitt je Zeile, in der Reihenfolge der Quelle\n"
    "  -h, --hilfe, --help  diese Hilfe zeigen\n"
    "  --version            die Version zeigen\n"
    "  --                   Ende der Optionen\n"
    "\n"
    "Eine Quelle mit Fehlern (wie sprungel-pruefen sie findet) wird nicht nummeriert, ebenso\n"
    "eine mit Marken, die sich nicht ganz ersetzen lassen (* ohne Marke, Leerzeichen oder\n"
    "Satzzeichen in der Marke, Zeilenenden nur aus LF).\n"
    "Exit-Status: 0 nummeriert, 1 Fehler in der Quelle (nichts geschrieben),\n"
    "2 Aufruf, Quelle, Ziel oder Liste fehlerhaft.\n";

constexpr std::string_view kVersion = "sprungel-nummern 1.01\n";

constexpr std::string_view kLastNumber = "letzte";

struct PinRequest {
  std::string label;
  std::string number;  // as given: digits or "letzte"
};

struct Options {
  std::string source;
  std::string target;
  std::string list;  // empty: no list
  bool shuffle = false;
  std::optional<std::uint64_t> seed;  // given with --mischen=SAAT
  std::vector<PinRequest> pins;
};

int Message(std::string_view text, std::string_view more = {}, std::string_view after = {}) {
  OutputStream& errors = ToolErrors();
  Put(errors, "sprungel-nummern: ");
  Put(errors, text);
  Put(errors, more);
  Put(errors, after);
  Put(errors, "\n");
  Flush(errors);
  return kRenumberFailed;
}

int UsageError(std::string_view text, std::string_view more = {}) {
  Message(text, more);
  Put(ToolErrors(), kUsage);
  Flush(ToolErrors());
  return kRenumberFailed;
}

// The last step of a path that wrote to standard output: a failure there is exit 2.
int Finish(int status) {
  if (const int error = Flush(ToolOutput()); error != 0) {
    return Message("Ausgabe fehlgeschlagen: ", StandardStreamReason(error));
  }
  return status;
}

// A decimal number without sign; false for anything else or a number past `limit`.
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

// Reads the arguments; returns -1 to go on, or the exit status to end with.
int ReadOptions(int argc, char** argv, Options& options) {
  bool options_ended = false;
  std::vector<std::string> names;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.empty()) {
      continue;  // as in sprungel: an empty argument is no argument
    }
    const bool option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (!option) {
      names.emplace_back(argument);
    } else if (argument == "-h" || argument == "--hilfe" || argument == "--help") {
      Put(ToolOutput(), kHelp);
      return Finish(kRenumbered);
    } else if (argument == "--version") {
      Put(ToolOutput(), kVersion);
      return Finish(kRenumbered);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--mischen") {
      options.shuffle = true;
    } else if (argument.starts_with("--mischen=")) {
      std::uint64_t seed = 0;
      if (!ReadNumber(argument.substr(10), UINT64_MAX, seed)) {
        return UsageError("die Saat muss eine Zahl sein: ", argument);
      }
      options.shuffle = true;
      options.seed = seed;
    } else if (argument == "--fest" || argument == "--liste") {
      if (index + 1 >= argc) {
        return UsageError(argument, " braucht einen Wert");
      }
      const std::string_view value = argv[++index];
      if (argument == "--liste") {
        if (value.empty()) {
          return UsageError("--liste braucht einen Dateinamen");
        }
        options.list = value;
        continue;
      }
      // The number follows the last "=": a label may hold one.
      const std::size_t equals = value.rfind('=');
      if (equals == std::string_view::npos) {
        return UsageError("--fest braucht MARKE=NUMMER, nicht ", value);
      }
      options.pins.push_back(
          {std::string(value.substr(0, equals)), std::string(value.substr(equals + 1))});
    } else {
      return UsageError("unbekannte Option ", argument);
    }
  }
  if (names.size() != 2) {
    return UsageError(names.size() < 2 ? "Quelle und Ziel fehlen"
                                       : "nur eine Quelle und ein Ziel, bitte");
  }
  options.source = names[0];
  options.target = names[1];
  if (options.list == options.target) {
    return UsageError("Liste und Ziel sind dieselbe Datei: ", options.list);
  }
  return -1;
}

// A seed for a shuffle the author did not seed: shown with the result, so that the same book
// can be made again.
std::uint64_t FreshSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  RandomSequence random{static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(tick) << 17)};
  return NextRandom(random) % 1000000000u;
}

// The pins as places and numbers; returns -1, or the exit status after a message.
int ResolvePins(const Book& book, const std::vector<PinRequest>& requests, std::vector<Pin>& pins) {
  const auto sections = static_cast<std::uint32_t>(book.labels.size());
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
      return Message("--fest: kein Abschnitt *", ShownText(request.label));
    }
    std::uint64_t number = sections;
    if (request.number != kLastNumber &&
        (!ReadNumber(request.number, UINT64_MAX, number) || number < 1 || number > sections)) {
      return Message("--fest: die Nummer muss zwischen 1 und " + std::to_string(sections) +
                         " liegen (oder \"letzte\" sein), nicht ",
                     ShownText(request.number));
    }
    if (section_pinned[section]) {
      return Message("--fest: Abschnitt *", ShownText(request.label), " ist zweimal festgelegt");
    }
    if (number_pinned[number]) {
      return Message("--fest: die Nummer ", std::to_string(number), " ist zweimal vergeben");
    }
    section_pinned[section] = true;
    number_pinned[number] = true;
    pins.push_back({section, static_cast<std::uint32_t>(number)});
  }
  return -1;
}

// What stands in the way of renumbering beyond the checker's errors, in the report's form.
void WriteProblems(const Book& book, std::string_view source_name, OutputStream& out) {
  for (const BookProblem& problem : book.problems) {
    PutShown(out, source_name, TextStyle::kReport);
    Put(out, ":");
    PutNumber(out, problem.line);
    Put(out, ":");
    PutNumber(out, problem.column);
    Put(out, ": fehler: ");
    switch (problem.kind) {
      case LabelProblem::kEmpty:
        Put(out, "* ohne Marke: zum Nummerieren braucht jeder Abschnitt eine Marke\n");
        continue;
      case LabelProblem::kLineFeed:
        Put(out, "die Marke *");
        PutShown(out, book.labels[problem.section], TextStyle::kReport);
        Put(out,
            " reicht ueber ein LF ohne CR: die Zeilen dahinter wuerden mit ersetzt; die "
            "Zeilenenden erst in CR LF umwandeln\n");
        continue;
      case LabelProblem::kEndsEveryJump: {
        const std::string& label = book.labels[problem.section];
        const char byte = static_cast<char>(problem.byte);
        Put(out, "die Marke *");
        PutShown(out, label, TextStyle::kReport);
        if (problem.column - 1 == label.size() && byte == ' ') {
          Put(out,
              " endet mit einem Leerzeichen: kein Sprung trifft den Abschnitt; das "
              "Leerzeichen entfernen\n");
          continue;
        }
        Put(out, " enthaelt \"");
        PutShown(out, {&byte, 1}, TextStyle::kReport);
        Put(out,
            "\", an dem jeder Sprung endet: kein Sprung trifft den Abschnitt, und beim "
            "Nummerieren ginge der Text ab dort verloren; den Text in die naechste Zeile setzen "
            "oder die Marke umbenennen\n");
        continue;
      }
    }
  }
}

struct Written {
  std::string target_new;
  std::string list_new;
};

void RemoveNew(const Written& written) {
  if (!written.target_new.empty()) {
    RemoveFile(written.target_new);
  }
  if (!written.list_new.empty()) {
    RemoveFile(written.list_new);
  }
}

// Writes the list beside its final place; returns 0, or the exit status after a message.
int WriteList(const Options& options, const Book& book,
              const std::vector<std::string>& number_texts, Written& written) {
  Writer list;
  if (const int error = CreateBeside(list, options.list, written.list_new); error != 0) {
    written.list_new.clear();
    return Message(
        "neben der Liste " + Quoted(options.list) + " kann keine neue Datei angelegt werden: ",
        WriteReason(error));
  }
  int error = 0;
  for (std::size_t section = 0; section < book.labels.size() && error == 0; ++section) {
    error = WriteLine(list, std::string_view(book.labels[section]), "\t",
                      std::string_view(number_texts[section]));
  }
  if (const int close_error = Close(list); error == 0) {
    error = close_error;
  }
  if (error != 0) {
    return Message("Liste " + Quoted(options.list) + " kann nicht geschrieben werden: ",
                   WriteReason(error));
  }
  return 0;
}

// Target and list must be files of their own: not the source, not each other, and no device
// or pipe that a renamed file would replace. Returns 0, or the exit status after a message.
int CheckOutputNames(const Options& options, const Reader& source) {
  for (const std::string* name : {&options.target, &options.list}) {
    if (name->empty()) {
      continue;
    }
    if (NamesSource(*name, source)) {
      return Message(Quoted(*name), " ist die Quelldatei; sie bleibt, wie sie ist");
    }
    if (IsThereButNotRegular(*name)) {
      return Message(Quoted(*name),
                     " ist keine gewoehnliche Datei (ein Ordner, ein Geraet oder "
                     "eine Pipe); sprungel-nummern ersetzt nur Dateien");
    }
  }
  if (!options.list.empty() && NameSameFile(options.list, options.target)) {
    return Message("Liste und Ziel sind dieselbe Datei: ", Quoted(options.list));
  }
  return 0;
}

// Writes target and list beside their places, then puts them there; whatever fails before the
// target is in place, the old files stay as they were. Returns 0, or the exit status after a
// message.
int WriteBook(const Options& options, const Book& book,
              const std::vector<std::string>& number_texts) {
  Reader source;
  if (const int error = OpenForReading(source, options.source.c_str()); error != 0) {
    return Message("Quelldatei " + Quoted(options.source) + " kann nicht gelesen werden: ",
                   ReadReason(error));
  }
  if (const int status = CheckOutputNames(options, source); status != 0) {
    Close(source);
    return status;
  }
  Written written;
  Writer target;
  if (const int error = CreateBeside(target, options.target, written.target_new); error != 0) {
    Close(source);
    return Message(
        "neben dem Ziel " + Quoted(options.target) + " kann keine neue Datei angelegt werden: ",
        WriteReason(error));
  }
  RewriteResult result;
  try {
    result = RewriteSource(source, target, book, number_texts);
  } catch (...) {
    Close(source);
    Close(target);
    RemoveNew(written);
    throw;
  }
  Close(source);
  if (const int close_error = Close(target); result.error_number == 0 && close_error != 0) {
    result = {close_error, true};
  }
  if (result.source_changed) {
    RemoveNew(written);
    return Message("Quelldatei " + Quoted(options.source) +
                   " hat sich waehrend des Laufs geaendert; nichts geschrieben, bitte noch einmal");
  }
  if (result.error_number != 0) {
    RemoveNew(written);
    return result.in_write
               ? Message("Ziel " + Quoted(options.target) + " kann nicht geschrieben werden: ",
                         WriteReason(result.error_number))
               : Message("Quelldatei " + Quoted(options.source) + " kann nicht gelesen werden: ",
                         ReadReason(result.error_number));
  }
  if (!options.list.empty()) {
    if (const int status = WriteList(options, book, number_texts, written); status != 0) {
      RemoveNew(written);
      return status;
    }
  }
  if (const int error = ReplaceFile(written.target_new, options.target); error != 0) {
    RemoveNew(written);
    return Message("Ziel " + Quoted(options.target) + " kann nicht ersetzt werden: ",
                   WriteReason(error));
  }
  if (!options.list.empty()) {
    // Two names that led to no file may lead to one now that the target is there.
    if (NameSameFile(options.list, options.target)) {
      RemoveFile(written.list_new);
      return Message("Liste und Ziel sind dieselbe Datei: ", Quoted(options.list),
                     " (das Ziel ist geschrieben, die Liste nicht)");
    }
    if (const int error = ReplaceFile(written.list_new, options.list); error != 0) {
      RemoveFile(written.list_new);
      return Message("Liste " + Quoted(options.list) + " kann nicht ersetzt werden: ",
                     WriteReason(error), " (das Ziel ist geschrieben)");
    }
  }
  return 0;
}

// The source is read twice, once to check and number it and once to rewrite it: a pipe or a
// device would give its bytes to the first reading only.
// Asked of the name, not of an opened file: opening a pipe for reading waits for a writer.
int CheckSourceKind(const Options& options) {
  if (IsThereButNotRegular(options.source)) {
    return Message("Quelldatei " + Quoted(options.source) +
                   " ist keine gewoehnliche Datei (eine Pipe oder ein Geraet); sprungel-nummern "
                   "liest sie zweimal");
  }
  return 0;
}

int Renumber(const Options& options) {
  if (const int status = CheckSourceKind(options); status != 0) {
    return status;
  }
  Book book;
  if (const int error = ReadBook(options.source.c_str(), book); error != 0) {
    return Message("Quelldatei " + Quoted(options.source) + " kann nicht gelesen werden: ",
                   ReadReason(error));
  }
  const ReportCounts counts = WriteReport(book.adventure, options.source, nullptr);
  if (counts.errors + counts.warnings > 0) {
    WriteReport(book.adventure, options.source, &ToolErrors());
  }
  WriteProblems(book, options.source, ToolErrors());
  Flush(ToolErrors());
  if (counts.errors > 0 || !book.problems.empty()) {
    const std::uint64_t errors = counts.errors + book.problems.size();
    Message("nicht nummeriert: ", std::to_string(errors),
            " Fehler in der Quelle; nichts geschrieben");
    return kRenumberSourceErrors;
  }
  std::vector<Pin> pins;
  if (const int status = ResolvePins(book, options.pins, pins); status >= 0) {
    return status;
  }
  const std::optional<std::uint64_t> seed =
      options.shuffle ? std::optional(options.seed.value_or(FreshSeed())) : std::nullopt;
  const auto sections = static_cast<std::uint32_t>(book.labels.size());
  const Numbering numbering = NumberSections(sections, book.jumps, pins, seed);
  std::vector<std::string> number_texts;
  number_texts.reserve(sections);
  for (const std::uint32_t number : numbering.numbers) {
    number_texts.push_back(std::to_string(number));
  }
  if (const int status = WriteBook(options, book, number_texts); status != 0) {
    return status;
  }
  OutputStream& out = ToolOutput();
  PutShown(out, options.target, TextStyle::kReport);
  Put(out, ": ");
  PutNumber(out, sections);
  Put(out, sections == 1 ? " Abschnitt nummeriert, " : " Abschnitte nummeriert, ");
  if (seed.has_value()) {
    Put(out, "gemischt mit --mischen=");
    PutNumber(out, *seed);
  } else {
    Put(out, "in der Reihenfolge der Quelle");
  }
  Put(out, "\n");
  if (seed.has_value() && numbering.jumps_to_next > 0) {
    Message("warnung: ", std::to_string(numbering.jumps_to_next),
            numbering.jumps_to_next == 1
                ? " Sprung fuehrt auf die Nummer direkt nach der eigenen; keine Reihenfolge "
                  "ohne ihn gefunden"
                : " Spruenge fuehren auf die Nummer direkt nach der eigenen; keine "
                  "Reihenfolge ohne sie gefunden");
  }
  return Finish(kRenumbered);
}

}  // namespace

int RunRenumber(int argc, char** argv) {
  PrepareProcessIo();
  try {
    Options options;
    if (const int status = ReadOptions(argc, argv, options); status >= 0) {
      return status;
    }
    return Renumber(options);
  } catch (const std::bad_alloc&) {
    return Message("zu wenig Speicher");
  } catch (const std::length_error&) {
    return Message("zu wenig Speicher");
  }
}

}  // namespace sprungel
