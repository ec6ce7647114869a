// sprungel-seite's command line: reads the options, builds once or on every save.
#include "page/command_line.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "page/page.h"
#include "page/watch.h"
#include "textfile/output_stream.h"
#include "textfile/reasons.h"
#include "textfile/writer.h"

namespace sprungel {
namespace {

constexpr std::string_view kUsage =
    "Aufruf: sprungel-seite [--rahmen RAHMEN] [--titel TITEL] [--beobachten] QUELLE SEITE\n";

constexpr std::string_view kHelp =
    "Aufruf: sprungel-seite [--rahmen RAHMEN] [--titel TITEL] [--beobachten] QUELLE SEITE\n"
    "Prueft ein Soloabenteuer wie sprungel-pruefen, wandelt es wie sprungel um und setzt es in\n"
    "einen Seitenrahmen: eine fertige Seite, die nie halb geschrieben zu sehen ist.\n"
    "\n"
    "  --rahmen RAHMEN      ein eigener Seitenrahmen (sonst der eingebaute); Platzhalter\n"
    "                       <!-- ABENTEUER -->, <!-- TITEL --> und <!-- ZEICHENSATZ -->\n"
    "  --titel TITEL        der Titel der Seite (sonst der Name der Quelle ohne Endung)\n"
    "  --beobachten         nach jedem Speichern von Quelle oder Rahmen neu bauen, bis Strg+C\n"
    "  -h, --hilfe, --help  diese Hilfe zeigen\n"
    "  --version            die Version zeigen\n"
    "\n"
    "Exit-Status: 0 Seite gebaut, 1 Fehler in der Quelle (die alte Seite bleibt),\n"
    "2 Aufruf, Rahmen, Quelle oder Seite fehlerhaft.\n";

constexpr std::string_view kVersion = "sprungel-seite 1.01\n";

struct Options {
  PageRequest request;
  bool watch = false;
  bool title_given = false;
};

int Message(std::string_view text, std::string_view more = {}) {
  OutputStream& errors = ToolErrors();
  Put(errors, "sprungel-seite: ");
  Put(errors, text);
  Put(errors, more);
  Put(errors, "\n");
  Flush(errors);
  return kPageFailed;
}

int UsageError(std::string_view text, std::string_view more = {}) {
  Message(text, more);
  Put(ToolErrors(), kUsage);
  Flush(ToolErrors());
  return kPageFailed;
}

// The last step of a path that wrote to standard output: a failure there is exit 2.
int Finish(int status) {
  if (const int error = Flush(ToolOutput()); error != 0) {
    return Message("Ausgabe fehlgeschlagen: ", StandardStreamReason(error));
  }
  return status;
}

// Reads the arguments; returns -1 to go on with the build, or the exit status to end with.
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
      return Finish(kPageBuilt);
    } else if (argument == "--version") {
      Put(ToolOutput(), kVersion);
      return Finish(kPageBuilt);
    } else if (argument == "--beobachten") {
      options.watch = true;
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--rahmen" || argument == "--titel") {
      if (index + 1 >= argc) {
        return UsageError(argument, " braucht einen Wert");
      }
      const std::string value = argv[++index];
      if (argument == "--rahmen") {
        options.request.frame = value;
      } else {
        options.request.title = value;
        options.title_given = true;
      }
    } else {
      return UsageError("unbekannte Option ", argument);
    }
  }
  if (names.size() != 2) {
    return UsageError(names.size() < 2 ? "Quelle und Seite fehlen"
                                       : "nur eine Quelle und eine Seite, bitte");
  }
  options.request.source = names[0];
  options.request.page = names[1];
  if (!options.title_given) {
    options.request.title = DefaultTitle(options.request.source);
  }
  return -1;
}

// One build; the checker's findings are on standard error when it returns.
PageResult Build(const PageRequest& request) {
  PageResult result;
  try {
    result = BuildPage(request, ToolErrors());
  } catch (const std::bad_alloc&) {
    result.failure = "zu wenig Speicher";
  } catch (const std::length_error&) {
    result.failure = "zu wenig Speicher";
  }
  Flush(ToolErrors());
  return result;
}

// The line of one build in the watch: time, what came of it, the counts.
void PutBuildLine(const PageRequest& request, const PageResult& result) {
  OutputStream& out = ToolOutput();
  Put(out, TimeOfDay());
  Put(out, " ");
  Put(out, request.page);
  switch (result.outcome) {
    case PageResult::Outcome::kBuilt:
      Put(out, " gebaut: ");
      PutNumber(out, result.sections);
      Put(out, " Abschnitte, ");
      break;
    case PageResult::Outcome::kSourceErrors:
      Put(out, " nicht gebaut: ");
      break;
    case PageResult::Outcome::kFailed:
      Put(out, " nicht gebaut: ");
      Put(out, result.failure);
      Put(out, "\n");
      Flush(out);
      return;
  }
  PutNumber(out, result.counts.errors);
  Put(out, " Fehler, ");
  PutNumber(out, result.counts.warnings);
  Put(out, " Warnungen\n");
  Flush(out);
}

int BuildOnEverySave(const PageRequest& request) {
  std::vector<std::string> files = {request.source};
  if (!request.frame.empty()) {
    files.push_back(request.frame);
  }
  Watch watch;
  CatchStopSignals();
  if (const int error = StartWatch(watch, files); error != 0) {
    StopWatch(watch);
    return Message("kann die Quelle nicht beobachten: ", ReadReason(error));
  }
  Message("baut die Seite nach jedem Speichern neu; Ende mit Strg+C");
  PutBuildLine(request, Build(request));
  for (;;) {
    switch (WaitForSave(watch)) {
      case WatchEvent::kSaved:
        PutBuildLine(request, Build(request));
        if (Failed(ToolOutput())) {
          StopWatch(watch);
          return Finish(kPageBuilt);
        }
        break;
      case WatchEvent::kStopped:
        StopWatch(watch);
        return Finish(kPageBuilt);
      case WatchEvent::kFailed:
        StopWatch(watch);
        return Message("das Beobachten ist fehlgeschlagen");
    }
  }
}

}  // namespace

int RunPageBuilder(int argc, char** argv) {
  PrepareProcessIo();
  Options options;
  if (const int status = ReadOptions(argc, argv, options); status >= 0) {
    return status;
  }
  if (options.watch) {
    return BuildOnEverySave(options.request);
  }
  const PageResult result = Build(options.request);
  switch (result.outcome) {
    case PageResult::Outcome::kBuilt:
      return kPageBuilt;
    case PageResult::Outcome::kSourceErrors:
      Message("Seite nicht gebaut: Fehler in der Quelle");
      return kPageSourceErrors;
    case PageResult::Outcome::kFailed:
      break;
  }
  return Message(result.failure);
}

}  // namespace sprungel
