// The report, written finding by finding as the walk over the events makes them.
#include "checker/report.h"

#include "checker/shown_text.h"

namespace sprungel {
namespace {

enum class Severity { kError, kWarning };

struct ReportWriter {
  const Adventure& adventure;
  std::string_view source_name;
  OutputStream* out;
  ReportCounts counts;
};

// Counts a finding and, when there is a stream, begins its line: "QUELLE:ZEILE: fehler: ".
// Returns whether the caller should write the rest of the line: only then is there a stream.
bool Begin(ReportWriter& report, std::uint64_t line, Severity severity) {
  ++(severity == Severity::kError ? report.counts.errors : report.counts.warnings);
  if (report.out == nullptr) {
    return false;
  }
  PutShown(*report.out, report.source_name, TextStyle::kReport);
  Put(*report.out, ":");
  PutNumber(*report.out, line);
  Put(*report.out, severity == Severity::kError ? ": fehler: " : ": warnung: ");
  return true;
}

void PutLabel(ReportWriter& report, std::uint32_t label) {
  PutLabel(*report.out, report.adventure, label, TextStyle::kReport);
}

void ReportMarker(ReportWriter& report, const AdventureEvent& event, std::uint32_t first_section) {
  const LabelRecord& label = report.adventure.labels[event.label];
  const std::uint64_t line = LineOf(event);
  if (line != label.first_definition && Begin(report, line, Severity::kError)) {
    Put(*report.out, "Abschnitt *");
    PutLabel(report, event.label);
    Put(*report.out, " doppelt, zuerst in Zeile ");
    PutNumber(*report.out, label.first_definition);
    Put(*report.out, "\n");
  }
  if (IsEmptyLabel(label) && Begin(report, line, Severity::kWarning)) {
    Put(*report.out, "leere Abschnittsmarke: * ohne Marke\n");
  }
  if (line == label.first_definition && !label.reachable &&
      Begin(report, line, Severity::kWarning)) {
    Put(*report.out, "Abschnitt *");
    PutLabel(report, event.label);
    Put(*report.out, " ist von Abschnitt *");
    PutLabel(report, first_section);
    Put(*report.out, " aus nicht erreichbar\n");
  }
}

void ReportReference(ReportWriter& report, const AdventureEvent& event) {
  const LabelRecord& label = report.adventure.labels[event.label];
  const std::uint64_t line = LineOf(event);
  if (IsEmptyLabel(label)) {
    // "#" alone links to the top of the page: suspicious, but no jump into nothing.
    if (Begin(report, line, Severity::kWarning)) {
      Put(*report.out, "leere Sprungmarke: # ohne Marke\n");
    }
  } else if (label.definitions == 0 && Begin(report, line, Severity::kError)) {
    Put(*report.out, "Sprung #");
    PutLabel(report, event.label);
    Put(*report.out, " fuehrt ins Leere: kein Abschnitt *");
    PutLabel(report, event.label);
    Put(*report.out, "\n");
  }
}

void PutCount(OutputStream& out, std::string_view name, std::uint64_t count) {
  Put(out, name);
  PutNumber(out, count);
}

}  // namespace

ReportCounts WriteReport(const Adventure& adventure, std::string_view source_name,
                         OutputStream* out) {
  ReportWriter report{adventure, source_name, out, {}};
  for (const AdventureEvent& event : adventure.events) {
    if (out != nullptr && Failed(*out)) {
      break;  // nobody reads on: stop early, the caller reports the failure
    }
    if (event.is_marker) {
      ReportMarker(report, event, adventure.first_section);
    } else {
      ReportReference(report, event);
    }
  }
  if (out != nullptr) {
    PutShown(*out, source_name, TextStyle::kReport);
    PutCount(*out, ": Abschnitte: ", adventure.section_markers);
    PutCount(*out, ", Spruenge: ", adventure.references);
    PutCount(*out, ", Enden: ", CountEndings(adventure));
    PutCount(*out, ", Fehler: ", report.counts.errors);
    PutCount(*out, ", Warnungen: ", report.counts.warnings);
    Put(*out, "\n");
  }
  return report.counts;
}

}  // namespace sprungel
