// One build or many: the findings on standard error, a line for each build in the watch.
#include "page/builds.h"

#include <string>
#include <vector>

#include "page/watch.h"
#include "textfile/output_stream.h"
#include "tool/shown_text.h"
#include "tool/words.h"

namespace sprungel {
namespace {

// One build; the checker's findings are on standard error when it returns, and what the page
// could not keep of the old one's rights.
PageResult Build(const Tool& tool, const PageRequest& request) {
  PageResult result = BuildPage(request, ToolErrors());
  Flush(ToolErrors());
  if (!result.warning.empty()) {
    SayLine(tool, {result.warning});
  }
  return result;
}

// A count and its noun, which agree: "1 Warnung", "2 Warnungen".
void PutCounted(OutputStream& out, std::uint64_t count, std::string_view one,
                std::string_view many) {
  PutNumber(out, count);
  Put(out, " ");
  PutWords(out, count == 1 ? one : many);
}

// The line of a page built by a single run, as sprungel-nummern reports its target: the page,
// what was done, the sections, and the warnings where there were any.
void PutBuiltLine(const PageRequest& request, const PageResult& result) {
  OutputStream& out = ToolOutput();
  PutShown(out, request.page, TextStyle::kReport, ArgumentCodePage());
  PutWords(out, ": Seite gebaut, ");
  PutCounted(out, result.sections, "Abschnitt", "Abschnitte");
  if (result.counts.warnings > 0) {
    Put(out, ", ");
    PutCounted(out, result.counts.warnings, "Warnung", "Warnungen");
  }
  Put(out, "\n");
}

// The line of one build in the watch: time, what came of it, the counts. A page built says
// nothing when `quiet`.
void PutBuildLine(const PageRequest& request, const PageResult& result, bool quiet) {
  if (quiet && result.outcome == PageResult::Outcome::kBuilt) {
    return;
  }
  OutputStream& out = ToolOutput();
  Put(out, TimeOfDay());
  Put(out, " ");
  PutShown(out, request.page, TextStyle::kReport, ArgumentCodePage());
  switch (result.outcome) {
    case PageResult::Outcome::kBuilt:
      PutWords(out, " gebaut: ");
      PutCounted(out, result.sections, "Abschnitt", "Abschnitte");
      Put(out, ", ");
      break;
    case PageResult::Outcome::kSourceErrors:
      PutWords(out, " nicht gebaut: ");
      break;
    case PageResult::Outcome::kFailed:
      PutWords(out, " nicht gebaut: ");
      PutWords(out, result.failure);
      Put(out, "\n");
      Flush(out);
      return;
  }
  PutCounted(out, result.counts.errors, "Fehler", "Fehler");
  Put(out, ", ");
  PutCounted(out, result.counts.warnings, "Warnung", "Warnungen");
  Put(out, "\n");
  Flush(out);
}

}  // namespace

int BuildOnce(const Tool& tool, const PageRequest& request, bool quiet) {
  const PageResult result = Build(tool, request);
  switch (result.outcome) {
    case PageResult::Outcome::kBuilt:
      if (!quiet) {
        PutBuiltLine(request, result);
      }
      return Finish(tool, kPageBuilt);
    case PageResult::Outcome::kSourceErrors:
      Fail(tool, "Seite nicht gebaut: Fehler in der Quelle");
      return kPageSourceErrors;
    case PageResult::Outcome::kFailed:
      break;
  }
  return Fail(tool, result.failure);
}

int BuildOnEverySave(const Tool& tool, const PageRequest& request, bool quiet) {
  std::vector<std::string> files = {request.source};
  if (!request.frame.empty()) {
    files.push_back(request.frame);
  }
  Watch watch;
  CatchStopSignals();
  if (const std::string failure = StartWatch(watch, files); !failure.empty()) {
    StopWatch(watch);
    return Fail(tool, "kann die Quelle nicht beobachten: ", failure);
  }
  SayLine(tool, {"baut die Seite nach jedem Speichern neu; Ende mit Strg+C"});
  PutBuildLine(request, Build(tool, request), quiet);
  std::string which;
  for (;;) {
    switch (WaitForSave(watch, which)) {
      case WatchEvent::kSaved:
      case WatchEvent::kFound:
        PutBuildLine(request, Build(tool, request), quiet);
        if (Failed(ToolOutput())) {
          StopWatch(watch);
          return Finish(tool, kPageBuilt);
        }
        break;
      case WatchEvent::kLost:
        if (!watch.lost_reason.empty()) {
          SayLine(tool, {Quoted(which), " kann nicht beobachtet werden: ", watch.lost_reason,
                         "; sobald es wieder geht, wird neu gebaut"});
          break;
        }
        SayLine(tool, {Quoted(which),
                       " ist nicht mehr da (oder sein Ordner); sobald es "
                       "wieder da ist, wird neu gebaut"});
        break;
      case WatchEvent::kStopped:
        StopWatch(watch);
        return Finish(tool, kPageBuilt);
      case WatchEvent::kFailed:
        StopWatch(watch);
        return Fail(tool, "das Beobachten ist fehlgeschlagen");
    }
  }
}

}  // namespace sprungel
