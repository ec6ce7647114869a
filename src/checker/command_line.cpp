// sprungel-pruefen's command line: reads the options, runs the model, writes report or map.
#include "checker/command_line.h"

#include <new>
#include <stdexcept>
#include <string_view>

#include "checker/adventure.h"
#include "checker/map.h"
#include "checker/report.h"
#include "checker/shown_text.h"
#include "textfile/output_stream.h"
#include "textfile/reasons.h"
#include "textfile/writer.h"

namespace sprungel {
namespace {

constexpr std::string_view kUsage = "Aufruf: sprungel-pruefen [--karte [--seite SEITE]] QUELLE\n";

constexpr std::string_view kHelp =
    "Aufruf: sprungel-pruefen [--karte [--seite SEITE]] QUELLE\n"
    "Prueft ein Soloabenteuer, wie sprungel es liest: Spruenge ins Leere, doppelte und\n"
    "unerreichbare Abschnitte, leere Marken. Ein Befund je Zeile, dann eine Zusammenfassung.\n"
    "\n"
    "  --karte              die Karte des Abenteuers als Graphviz-Graph (DOT) ausgeben,\n"
    "                       statt des Berichts; ab 100 Abschnitten als Uebersicht, die auf\n"
    "                       einen Bildschirm passt (dot -Tsvg waehlt dann selbst sfdp)\n"
    "  --seite SEITE        mit --karte: jeder Abschnitt der Karte wird ein Link auf ihn in\n"
    "                       SEITE (SEITE#marke), etwa der von sprungel-seite gebauten\n"
    "  -h, --hilfe, --help  diese Hilfe zeigen\n"
    "  --version            die Version zeigen\n"
    "  --                   Ende der Optionen: das naechste Argument ist die Quelle\n"
    "\n"
    "Exit-Status: 0 ohne Fehler, 1 mit Fehlern, 2 wenn nicht geprueft werden konnte.\n";

constexpr std::string_view kVersion = "sprungel-pruefen 1.01\n";

int Fail(std::string_view message, std::string_view detail = {}, std::string_view after = {}) {
  OutputStream& errors = ToolErrors();
  Put(errors, "sprungel-pruefen: ");
  Put(errors, message);
  Put(errors, detail);
  Put(errors, after);
  Flush(errors);
  return kCheckImpossible;
}

// The last step of every path that wrote to standard output: a failure there is exit 2.
int Finish(int status) {
  if (const int error = Flush(ToolOutput()); error != 0) {
    return Fail("Ausgabe fehlgeschlagen: ", StandardStreamReason(error), "\n");
  }
  return status;
}

int UsageError(std::string_view message, std::string_view detail = {}) {
  Fail(message, detail, "\n");
  Put(ToolErrors(), kUsage);
  Flush(ToolErrors());
  return kCheckImpossible;
}

struct Options {
  bool draw_map = false;
  const char* page = nullptr;  // the page the map's nodes link into
  const char* source_name = nullptr;
};

// Reads the arguments; returns -1 to go on with the check, or the exit status to end with.
int ReadOptions(int argc, char** argv, Options& options) {
  bool options_ended = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.empty()) {
      continue;  // as in sprungel: an empty argument is no argument
    }
    const bool option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (option && (argument == "-h" || argument == "--hilfe" || argument == "--help")) {
      Put(ToolOutput(), kHelp);
      return Finish(kCheckClean);
    }
    if (option && argument == "--version") {
      Put(ToolOutput(), kVersion);
      return Finish(kCheckClean);
    }
    if (option && argument == "--karte") {
      options.draw_map = true;
    } else if (option && argument == "--seite") {
      if (index + 1 >= argc) {
        return UsageError("--seite braucht einen Wert");
      }
      options.page = argv[++index];
    } else if (option && argument == "--") {
      options_ended = true;
    } else if (option) {
      return UsageError("unbekannte Option ", argument);
    } else if (options.source_name != nullptr) {
      return UsageError("nur eine Quelldatei, bitte");
    } else {
      options.source_name = argv[index];
    }
  }
  if (options.source_name == nullptr) {
    return UsageError("Quelldatei fehlt");
  }
  if (options.page != nullptr && !options.draw_map) {
    return UsageError("--seite gilt nur mit --karte");
  }
  return -1;
}

}  // namespace

int RunChecker(int argc, char** argv) {
  PrepareProcessIo();
  Options options;
  if (const int status = ReadOptions(argc, argv, options); status >= 0) {
    return status;
  }
  const std::string_view source_name = options.source_name;
  Adventure adventure;
  try {
    if (const int error = ReadAdventure(options.source_name, adventure); error != 0) {
      OutputStream& errors = ToolErrors();
      Put(errors, "sprungel-pruefen: Quelldatei \"");
      PutShown(errors, source_name, TextStyle::kReport);
      Put(errors, "\" kann nicht gelesen werden: ");
      Put(errors, ReadReason(error));
      Put(errors, "\n");
      Flush(errors);
      return kCheckImpossible;
    }
    MarkReachable(adventure);
  } catch (const std::bad_alloc&) {
    return Fail("zu wenig Speicher\n");
  } catch (const std::length_error&) {
    return Fail("zu wenig Speicher\n");
  }
  // Neither the report nor the map asks for memory: once the model stands, only the output
  // can fail.
  OutputStream& out = ToolOutput();
  ReportCounts counts;
  if (options.draw_map) {
    counts = WriteReport(adventure, source_name, nullptr);
    WriteMap(adventure, out, options.page == nullptr ? "" : options.page);
  } else {
    counts = WriteReport(adventure, source_name, &out);
  }
  return Finish(counts.errors > 0 ? kCheckErrors : kCheckClean);
}

}  // namespace sprungel
