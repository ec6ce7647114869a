// sprungel-seite's command line: its words, its options, then one build or the watch.
#include "page/command_line.h"

#include <array>

#include "page/builds.h"
#include "tool/messages.h"
#include "tool/options.h"

namespace sprungel {
namespace {

// The usage lines stand twice, alone and at the head of the full help. A new option has to be
// added to both, to the list of options below them, and to kOptions.
constexpr Tool kPageBuilder = {
    "sprungel-seite",
    "Aufruf: sprungel-seite [--rahmen RAHMEN] [--titel TITEL] [--sprache de|en]\n"
    "                       [--wuerfel keine|w6|2w6|w10] [--beobachten] [-q]\n"
    "                       QUELLE SEITE\n",
    "Aufruf: sprungel-seite [--rahmen RAHMEN] [--titel TITEL] [--sprache de|en]\n"
    "                       [--wuerfel keine|w6|2w6|w10] [--beobachten] [-q]\n"
    "                       QUELLE SEITE\n"
    "Prüft ein Soloabenteuer wie sprungel-pruefen, wandelt es wie sprungel um und\n"
    "setzt es in einen Seitenrahmen: eine fertige Seite, die nie halb geschrieben zu\n"
    "sehen ist.\n"
    "\n"
    "  --rahmen RAHMEN      ein eigener Seitenrahmen (sonst der eingebaute);\n"
    "                       Platzhalter <!-- ABENTEUER -->, <!-- TITEL -->,\n"
    "                       <!-- ZEICHENSATZ -->, <!-- SPRACHE --> und\n"
    "                       <!-- WUERFEL -->\n"
    "  --titel TITEL        der Titel der Seite (sonst der Name der Quelle ohne\n"
    "                       Endung)\n"
    "  --sprache de|en      die Sprache der Seite um das Buch herum (sonst de)\n"
    "  --wuerfel ART        ein Würfel auf der Seite: w6, 2w6 (zwei W6), w10 (0 bis\n"
    "                       9) oder keine (so ohne die Option)\n"
    "  --beobachten         nach jedem Speichern von Quelle oder Rahmen neu bauen,\n"
    "                       bis Strg+C\n"
    "  -q, --still          keine Zeile, wenn die Seite gebaut ist\n"
    "  -h, --hilfe, --help  diese Hilfe zeigen\n"
    "  --version            die Version zeigen\n"
    "  --                   Ende der Optionen\n"
    "\n"
    "Exit-Status: 0 Seite gebaut, 1 Fehler in der Quelle (die alte Seite bleibt),\n"
    "2 Aufruf, Rahmen, Quelle oder Seite fehlerhaft.\n",
};

// The order must match kOptions: BuildPages compares `option.known` with these numbers. If two
// rows changed places there but not here, a title could end up as the frame's path.
enum Option : std::size_t { kFrame, kTitle, kLanguage, kDice, kWatch, kQuiet };
constexpr std::array<KnownOption, 6> kOptions = {{
    {"--rahmen", OptionValue::kRequired},
    {"--titel", OptionValue::kRequired},
    {"--sprache", OptionValue::kRequired},
    {"--wuerfel", OptionValue::kRequired},
    {"--beobachten", OptionValue::kNone},
    {"--still", OptionValue::kNone, "-q"},
}};

// Compares exactly, upper and lower case included: "w6" is accepted for the dice, "W6" is not.
bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (const std::string_view one : allowed) {
    if (value == one) {
      return true;
    }
  }
  return false;
}

// Turns the arguments into one PageRequest. Options are taken in the order given, so a repeated
// one overrides the earlier value, and the first bad value ends the run before anything is built.
int BuildPages(const Tool& tool, int argc, char** argv) {
  Arguments arguments;
  // A status of 0 or more is an exit status, and the run ends with it; a negative one means there
  // is a page to build.
  if (const int status = AnswerArguments(tool, ReadArguments(argc, argv, kOptions, arguments));
      status >= 0) {
    return status;
  }
  PageRequest request;
  bool title_given = false;
  bool watch = false;
  bool quiet = false;
  for (const GivenOption& option : arguments.options) {
    switch (option.known) {
      case kFrame:
        request.frame = option.value;
        break;
      case kTitle:
        request.title = option.value;
        // Remembered apart from the text, so that an empty title given on purpose is not replaced
        // by the default one.
        title_given = true;
        break;
      case kLanguage:
        // Checked before it is stored: FrameValues knows only these two languages. The dice below
        // are held to their four words in the same way.
        if (!IsOneOf(option.value, {"de", "en"})) {
          return UsageError(tool, "--sprache ist de oder en, nicht " + std::string(option.value));
        }
        request.language = option.value;
        break;
      case kDice:
        if (!IsOneOf(option.value, {"keine", "w6", "2w6", "w10"})) {
          return UsageError(
              tool, "--wuerfel ist keine, w6, 2w6 oder w10, nicht " + std::string(option.value));
        }
        request.dice = option.value;
        break;
      case kWatch:
        watch = true;
        break;
      // Only kQuiet is left for this branch. A new option needs its own case above, or it would
      // silently turn on `quiet`.
      default:
        quiet = true;
        break;
    }
  }
  // Exactly two names, source first, then page. None or one gets the first message, three or more
  // the second. A bad option value is reported before a wrong number of names.
  if (arguments.names.size() != 2) {
    return UsageError(tool, arguments.names.size() < 2 ? "Quelle und Seite fehlen"
                                                       : "nur eine Quelle und eine Seite, bitte");
  }
  request.source = arguments.names[0];
  request.page = arguments.names[1];
  // Has to follow the source's assignment, since the default title is made from its file name.
  if (!title_given) {
    request.title = DefaultTitle(request.source);
  }
  // Either way the return value is the exit status; the watch returns only when it is stopped or
  // fails.
  return watch ? BuildOnEverySave(tool, request, quiet) : BuildOnce(tool, request, quiet);
}

}  // namespace

int RunPageBuilder(int argc, char** argv) {
  return RunTool(kPageBuilder, argc, argv, BuildPages);
}

}  // namespace sprungel
