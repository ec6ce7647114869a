// sprungel-pruefen's command line: its words, its options, then the check.
#include "checker/command_line.h"

#include <array>

#include "checker/check.h"
#include "tool/messages.h"
#include "tool/options.h"

namespace sprungel {
namespace {

// Turns the command line into a CheckRequest and hands it to CheckBook. RunChecker passes the
// tool's texts and Check to RunTool; Check has the arguments read against kOptions, rejects
// combinations that make no sense and returns the exit status. The source is not touched until the
// whole command line has been accepted.
constexpr Tool kChecker = {
    "sprungel-pruefen",
    "Aufruf: sprungel-pruefen [--karte [--seite SEITE]] QUELLE\n",
    "Aufruf: sprungel-pruefen [--karte [--seite SEITE]] QUELLE\n"
    "Prüft ein Soloabenteuer, wie sprungel es liest: Sprünge ins Leere, doppelte\n"
    "und unerreichbare Abschnitte, Kreise ohne Ausgang, leere Marken, Marken ohne #\n"
    "im Text und die Fallen, in denen sprungel still eine kaputte Seite macht. Ein\n"
    "Befund je Zeile, dann die Enden und eine Zusammenfassung.\n"
    "<!-- sprungel: sieg -->, <!-- sprungel: tod --> und\n"
    "<!-- sprungel: versteckt --> im Text eines Abschnitts markieren Siege, Tode und\n"
    "Abschnitte, die kein Sprung erreichen soll; dann nennt es auch den kürzesten\n"
    "Weg zum Sieg.\n"
    "\n"
    "  --karte              die Karte des Abenteuers als Graphviz-Graph (DOT)\n"
    "                       ausgeben, statt des Berichts; ab 100 Abschnitten als\n"
    "                       Übersicht, die auf einen Bildschirm passt (dot -Tsvg\n"
    "                       wählt dann selbst sfdp)\n"
    "  --seite SEITE        mit --karte: jeder Abschnitt der Karte wird ein Link auf\n"
    "                       ihn in SEITE (SEITE#marke), etwa der von sprungel-seite\n"
    "                       gebauten\n"
    "  -h, --hilfe, --help  diese Hilfe zeigen\n"
    "  --version            die Version zeigen\n"
    "  --                   Ende der Optionen: das nächste Argument ist die Quelle\n"
    "\n"
    "Exit-Status: 0 ohne Fehler, 1 mit Fehlern, 2 wenn nicht geprüft werden\n"
    "konnte.\n",
};

// The values are positions in kOptions and have to follow its order, since Check compares them
// with `option.known`: kMap is 0 and --karte stands first.
enum Option : std::size_t { kMap, kPage };
constexpr std::array<KnownOption, 2> kOptions = {{
    {"--karte", OptionValue::kNone},
    {"--seite", OptionValue::kRequired},
}};

int Check(const Tool& tool, int argc, char** argv) {
  Arguments arguments;
  // A status of 0 or more ends the run here and becomes the result; a negative one lets the check
  // go on.
  if (const int status = AnswerArguments(tool, ReadArguments(argc, argv, kOptions, arguments));
      status >= 0) {
    return status;
  }
  CheckRequest request;
  // Kept apart from the page itself, so that --seite counts as given even with an empty value.
  bool page_given = false;
  for (const GivenOption& option : arguments.options) {
    if (option.known == kMap) {
      request.draw_map = true;
    } else {
      // Reached for --seite, the one other entry in kOptions; a new option would need its own
      // branch. If it is given twice, the last value wins.
      request.page = option.value;
      page_given = true;
    }
  }
  if (arguments.names.empty()) {
    return UsageError(tool, "Quelldatei fehlt");
  }
  if (arguments.names.size() > 1) {
    return UsageError(tool, "nur eine Quelldatei, bitte");
  }
  // Tested after the loop, so --karte may stand before or behind --seite.
  if (page_given && !request.draw_map) {
    return UsageError(tool, "--seite gilt nur mit --karte");
  }
  request.source = arguments.names.front();
  return CheckBook(tool, request);
}

}  // namespace

int RunChecker(int argc, char** argv) {
  return RunTool(kChecker, argc, argv, Check);
}

}  // namespace sprungel
