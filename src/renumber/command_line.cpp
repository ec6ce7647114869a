// sprungel-nummern's command line: its words, its options, then the renumbering.
#include "renumber/command_line.h"

#include <array>

#include "renumber/renumber.h"
#include "tool/messages.h"
#include "tool/options.h"
#include "tool/shown_text.h"

namespace sprungel {
namespace {

// Turns the command line into one RenumberRequest and starts the renumbering with it. RunRenumber
// hands these texts and the function Renumber to RunTool; Renumber has the words sorted against
// kOptions, copies the options into the request in the order given, and takes the two file names
// last. The first wrong word ends the run with a usage error, so RenumberBook is reached only with
// a request that passed every check here.
constexpr Tool kRenumberer = {
    "sprungel-nummern",
    "Aufruf: sprungel-nummern [--mischen[=SAAT]] [--fest MARKE=NUMMER]\n"
    "                        [--liste DATEI] [--reihenfolge nummern|quelle]\n"
    "                        QUELLE ZIEL\n",
    "Aufruf: sprungel-nummern [--mischen[=SAAT]] [--fest MARKE=NUMMER]\n"
    "                        [--liste DATEI] [--reihenfolge nummern|quelle]\n"
    "                        QUELLE ZIEL\n"
    "Gibt jedem Abschnitt eines Soloabenteuers eine Nummer und schreibt es nach\n"
    "ZIEL: jede Abschnittsmarke und jeder Sprung bekommt die neue Nummer, alles\n"
    "andere bleibt Byte für Byte. So kann man mit Namen schreiben (*brunnen,\n"
    "#brunnen) und mit Nummern veröffentlichen. Im Ziel stehen die Abschnitte nach\n"
    "ihren Nummern geordnet, jeder mit allen seinen Zeilen; die End-Tags am Ende\n"
    "des Buchs, die schließen, was der Vorspann öffnet, bleiben am Ende.\n"
    "\n"
    "  --mischen            die Nummern mischen; kein Sprung führt dann auf die\n"
    "                       Nummer direkt nach der eigenen, wo eine andere\n"
    "                       Reihenfolge das erlaubt\n"
    "  --mischen=SAAT       ebenso, mit einer Zahl als Saat: dieselbe Saat, dasselbe\n"
    "                       Buch\n"
    "  --fest MARKE=NUMMER  den Abschnitt *MARKE auf NUMMER festlegen (auch\n"
    "                       mehrmals); NUMMER \"letzte\" ist die höchste. Der erste\n"
    "                       Abschnitt bekommt 1, wenn er oder die 1 nicht anders\n"
    "                       festgelegt ist.\n"
    "  --liste DATEI        dazu die Liste alte Marke, Tabulator, neue Nummer\n"
    "                       schreiben, ein Abschnitt je Zeile, in der Reihenfolge\n"
    "                       der Quelle\n"
    "  --reihenfolge WIE    wie die Abschnitte im Ziel stehen: \"nummern\" nach ihren\n"
    "                       Nummern (so ohne die Option), \"quelle\" wie in der Quelle\n"
    "  -h, --hilfe, --help  diese Hilfe zeigen\n"
    "  --version            die Version zeigen\n"
    "  --                   Ende der Optionen\n"
    "\n"
    "Eine Quelle mit Fehlern (wie sprungel-pruefen sie findet) wird nicht\n"
    "nummeriert, ebenso eine mit Marken, die sich nicht ganz ersetzen lassen\n"
    "(* ohne Marke, Leerzeichen oder Satzzeichen in der Marke, ein LF allein\n"
    "zwischen CR LF).\n"
    "Exit-Status: 0 nummeriert, 1 Fehler in der Quelle (nichts geschrieben),\n"
    "2 Aufruf, Quelle, Ziel oder Liste fehlerhaft.\n",
};

// Each value is the place of its option in kOptions, so both lists must keep the same order: kPin
// is 1, and "--fest" stands at index 1.
enum Option : std::size_t { kShuffle, kPin, kList, kOrder };
// The seed is optional and therefore has to be attached: in "--mischen 7 ZIEL" the 7 is a file
// name, not a seed.
constexpr std::array<KnownOption, 4> kOptions = {{
    {"--mischen", OptionValue::kAttached},
    {"--fest", OptionValue::kRequired},
    {"--liste", OptionValue::kRequired},
    {"--reihenfolge", OptionValue::kRequired},
}};

// Repeated options are taken in turn: pins add up, while a later list, order or seed replaces the
// earlier one. "--mischen=7 --mischen" keeps the seed 7, since the bare form only sets shuffle.
int Renumber(const Tool& tool, int argc, char** argv) {
  Arguments arguments;
  // A status of 0 or more means the run is already answered and becomes the exit status; a
  // negative one means go on.
  if (const int status = AnswerArguments(tool, ReadArguments(argc, argv, kOptions, arguments));
      status >= 0) {
    return status;
  }
  RenumberRequest request;
  for (const GivenOption& option : arguments.options) {
    const std::string_view value = option.value;
    switch (option.known) {
      case kShuffle:
        request.shuffle = true;
        if (option.has_value) {
          std::uint64_t seed = 0;
          if (!ReadNumber(value, UINT64_MAX, seed)) {
            return UsageError(tool, "die Saat muss eine Zahl sein: " + ShownText(value));
          }
          request.seed = seed;
        }
        break;
      case kPin: {
        // The number follows the last "=": a label may hold one.
        const std::size_t equals = value.rfind('=');
        if (equals == std::string_view::npos) {
          return UsageError(tool, "--fest braucht MARKE=NUMMER, nicht " + ShownText(value));
        }
        // "a=b=12" gives the label "a=b" and the number "12". The number stays text here, since it
        // may also be the word "letzte".
        request.pins.push_back(
            {std::string(value.substr(0, equals)), std::string(value.substr(equals + 1))});
        break;
      }
      case kOrder:
        if (value != "quelle" && value != "nummern") {
          return UsageError(tool,
                            "--reihenfolge ist quelle oder nummern, nicht " + ShownText(value));
        }
        // "nummern" stores false, so it also takes back an earlier "quelle".
        request.source_order = value == "quelle";
        break;
      // Only kList is left for this branch; an option added to the table without a case of its own
      // would end up here as the list's file name.
      default:
        if (value.empty()) {
          return UsageError(tool, "--liste braucht einen Dateinamen");
        }
        request.list = value;
        break;
    }
  }
  // Counted after the options, so a wrong option is reported before a missing name.
  if (arguments.names.size() != 2) {
    return UsageError(tool, arguments.names.size() < 2 ? "Quelle und Ziel fehlen"
                                                       : "nur eine Quelle und ein Ziel, bitte");
  }
  // Position alone tells the two apart: the first name is read, the second written.
  request.source = arguments.names[0];
  request.target = arguments.names[1];
  return RenumberBook(tool, request);
}

}  // namespace

int RunRenumber(int argc, char** argv) {
  return RunTool(kRenumberer, argc, argv, Renumber);
}

}  // namespace sprungel
