// sprungel-pruefen: one pass gathers sections and references, one walk over them reports.
#include "checker/checker.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/line_scan.h"
#include "textfile/textfile.h"

namespace sprungel {
namespace {

// Gathers a source into an Adventure in one pass and turns it into a findings report or a DOT
// graph. RunChecker calls ReadAdventure, which feeds ScanLine line by line, then MarkReachable,
// then Report, and Map if the graph is wanted. Labels are interned to indexes, and those indexes
// tie together the labels, their LabelInfo records and the events. MarkReachable has to run before
// Report and Map, because both read the reachable flags it sets and would otherwise show the whole
// adventure as cut off.
constexpr std::string_view kUsage = "Aufruf: sprungel-pruefen [--karte] QUELLE\n";

// The section being read and whether a reference stood in it yet.
struct ScanState {
  std::uint32_t section = kNoSection;
  bool section_has_reference = false;
};

// Returns the index of a label and adds the label on first sight. The size of `labels` is taken
// before anything is appended, so the third distinct label gets index 2. try_emplace leaves an
// existing entry alone, so a repeated label keeps its first index.
std::uint32_t Intern(Adventure& adventure, std::string_view label) {
  const auto [place, added] = adventure.label_ids.try_emplace(
      std::string(label), static_cast<std::uint32_t>(adventure.labels.size()));
  if (added) {
    adventure.labels.emplace_back(label);
    // Has to grow together with `labels`, since one index addresses both vectors.
    adventure.label_info.emplace_back();
  }
  return place->second;
}

// Counts the section just finished as an ending if no reference stood in it. The text before the
// first marker has kNoSection and is not counted.
void EndSection(Adventure& adventure, const ScanState& state) {
  if (state.section != kNoSection && !state.section_has_reference) {
    ++adventure.endings;
  }
}

// A section marker opens a section; any other line may hold references.
void ScanLine(Adventure& adventure, ScanState& state, std::string_view line, std::uint64_t number) {
  if (IsSectionMarker(line)) {
    EndSection(adventure, state);
    const std::uint32_t label = Intern(adventure, SectionLabel(line));
    LabelInfo& info = adventure.label_info[label];
    // The old count is tested before it is raised, so the first marker alone sets the line. Later
    // markers of the same label just raise the count, and Report tells them apart by their
    // differing line.
    if (info.definitions++ == 0) {
      info.first_definition = number;
    }
    if (adventure.first_section == kNoSection) {
      adventure.first_section = label;
    }
    ++adventure.section_markers;
    // A repeated label also starts over without a reference, so `endings` counts markers and not
    // distinct labels.
    state = {label, false};
    adventure.events.push_back({number, label, label, true});
    return;
  }
  Reference reference;
  std::string_view rest = line;
  while (NextReference(rest, reference)) {
    // The target is interned even if no section has that label yet, as the section may follow
    // further down. If none does, its definitions stay 0, which is how Report knows a jump into
    // nothing. Before the first marker the event carries kNoSection.
    adventure.events.push_back({number, Intern(adventure, reference.label), state.section, false});
    ++adventure.references;
    state.section_has_reference = true;
    // Goes on behind the reference just found, so that several on one line each get their own
    // event.
    rest = reference.rest;
  }
}

// A label as it stands in the source, with control bytes (a line feed, a tab) spelt out so
// that each finding stays on one line.
void AppendLabel(std::string& out, std::string_view label) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  for (const char byte : label) {
    // Plain char may be signed; without the cast, bytes from 0x80 on could be negative, pass the
    // test below and have UTF-8 text spelt out as control bytes.
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) {
      out += "\\x";
      // The high half comes first: a tab, 0x09, gives the digits 0 and 9 and so appears as \x09.
      out += kHexDigits[value >> 4];
      out += kHexDigits[value & 0xF];
    } else {
      out += byte;
    }
  }
}

// The report being written, with its counts.
struct ReportText {
  std::string_view source_name;
  std::string out;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// Begins a finding ("QUELLE:ZEILE: fehler: ") and counts it; the caller appends the text.
std::string& Finding(ReportText& report, std::uint64_t line, bool error) {
  // The conditional yields the counter itself and not a copy, so the increment reaches the chosen
  // field.
  ++(error ? report.errors : report.warnings);
  report.out += report.source_name;
  report.out += ':';
  report.out += std::to_string(line);
  report.out += error ? ": fehler: " : ": warnung: ";
  return report.out;
}

// A string as a DOT string literal.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char byte : text) {
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += byte;
    } else if (byte == '\n' || byte == '\r') {
      // DOT reads \n within a quoted string as a line break, so the label keeps its break while
      // the literal stays on one line.
      out += "\\n";
    } else {
      out += byte;
    }
  }
  out += '"';
}

// A reference leads from its section to another. "#" alone is no way anywhere: its link goes to
// the top of the page, whatever section markers there are.
bool IsEdge(const Adventure& adventure, const AdventureEvent& event) {
  return !event.is_section && event.section != kNoSection && !adventure.labels[event.label].empty();
}

void WriteError(std::string_view text) {
  WriteToDescriptor(STDERR_FILENO, text);
}

// Error numbers without a wording here fall back to strerror's text.
std::string ReasonText(int error) {
  switch (error) {
    case ENOENT:
      return "nicht vorhanden";
    case EACCES:
      return "keine Leserechte";
    case EISDIR:
      return "ist ein Verzeichnis";
    case ENOMEM:
      return "zu wenig Speicher";
    default:
      return std::strerror(error);
  }
}

}  // namespace

int ReadAdventure(const char* name, Adventure& adventure) {
  TextFile source;
  if (const int error = OpenForReading(source, name); error != 0) {
    return error;
  }
  LineBuffer line;
  ScanState state;
  int error = 0;
  for (std::uint64_t number = 1;; ++number) {
    bool at_end = false;
    // The end is tested before each read, so an empty source gives no line at all. The assignment
    // inside the condition leaves `error` at 0 on a plain end and at the error number on a
    // failure.
    if ((error = AtEnd(source, at_end)) != 0 || at_end) {
      break;
    }
    if ((error = ReadLine(source, line)) != 0) {
      break;
    }
    ScanLine(adventure, state, View(line), number);
  }
  // No marker follows the last section, so it has to be closed here to be counted if it is an
  // ending.
  EndSection(adventure, state);
  ReleaseLine(line);
  const int close_error = Close(source);
  // A read error takes precedence over one from closing; the source is closed in either case.
  return error != 0 ? error : close_error;
}

void MarkReachable(Adventure& adventure) {
  if (adventure.first_section == kNoSection) {
    return;
  }
  // Edges grouped by the section they leave, in one array: a breadth-first walk over it is
  // linear in sections and references.
  const std::size_t label_count = adventure.labels.size();
  // The edge count of a section is stored one place further on, so that the running sum turns
  // entry s into the start of its edges and entry s + 1 into their end. With 2, 0 and 1 edges the
  // counts 0, 2, 0, 1 become 0, 2, 2, 3: section 0 owns targets 0 and 1, section 1 none, section 2
  // target 2.
  std::vector<std::uint32_t> first_edge(label_count + 1, 0);
  for (const AdventureEvent& event : adventure.events) {
    if (IsEdge(adventure, event)) {
      ++first_edge[event.section + 1];
    }
  }
  for (std::size_t label = 0; label < label_count; ++label) {
    first_edge[label + 1] += first_edge[label];
  }
  std::vector<std::uint32_t> targets(first_edge[label_count]);
  // The next free place for each section. This is a copy because the walk below still needs the
  // starts in `first_edge`.
  std::vector<std::uint32_t> filled(first_edge.begin(), first_edge.end() - 1);
  for (const AdventureEvent& event : adventure.events) {
    if (IsEdge(adventure, event)) {
      targets[filled[event.section]++] = event.label;
    }
  }
  // Nothing is taken off the queue; `next` moves along it while it grows, hence the size is read
  // anew on each round. A label is marked when it is queued, so it enters once at most and circles
  // come to an end.
  std::vector<std::uint32_t> queue = {adventure.first_section};
  adventure.label_info[adventure.first_section].reachable = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t section = queue[next];
    for (std::uint32_t edge = first_edge[section]; edge < first_edge[section + 1]; ++edge) {
      // May be a label without a section. It gets marked as well, but no edges leave it, so the
      // walk stops there.
      LabelInfo& target = adventure.label_info[targets[edge]];
      if (!target.reachable) {
        target.reachable = true;
        queue.push_back(targets[edge]);
      }
    }
  }
}

std::string Report(const Adventure& adventure, std::string_view source_name, std::uint64_t& errors,
                   std::uint64_t& warnings) {
  constexpr bool kError = true;
  constexpr bool kWarning = false;
  ReportText report;
  report.source_name = source_name;
  const std::string_view first_label =
      adventure.first_section == kNoSection
          ? std::string_view()
          : std::string_view(adventure.labels[adventure.first_section]);
  for (const AdventureEvent& event : adventure.events) {
    const std::string& label = adventure.labels[event.label];
    const LabelInfo& info = adventure.label_info[event.label];
    if (event.is_section) {
      if (event.line != info.first_definition) {
        std::string& out = Finding(report, event.line, kError);
        out += "Abschnitt *";
        AppendLabel(out, label);
        out += " doppelt, zuerst in Zeile " + std::to_string(info.first_definition) + "\n";
      }
      if (label.empty()) {
        Finding(report, event.line, kWarning) += "leere Abschnittsmarke: * ohne Marke\n";
      }
      // Tied to the first marker, so that a label with several markers is reported as unreachable
      // once. The first section is marked reachable before the walk and does not appear here.
      if (event.line == info.first_definition && !info.reachable) {
        std::string& out = Finding(report, event.line, kWarning);
        out += "Abschnitt *";
        AppendLabel(out, label);
        out += " ist von Abschnitt *";
        AppendLabel(out, first_label);
        out += " aus nicht erreichbar\n";
      }
    } else if (label.empty()) {
      // "#" alone links to the top of the page: suspicious, but no jump into nothing.
      Finding(report, event.line, kWarning) += "leere Sprungmarke: # ohne Marke\n";
    } else if (info.definitions == 0) {
      std::string& out = Finding(report, event.line, kError);
      out += "Sprung #";
      AppendLabel(out, label);
      out += " fuehrt ins Leere: kein Abschnitt *";
      AppendLabel(out, label);
      out += "\n";
    }
  }
  errors = report.errors;
  warnings = report.warnings;
  report.out += source_name;
  report.out += ": Abschnitte: " + std::to_string(adventure.section_markers) +
                ", Spruenge: " + std::to_string(adventure.references) +
                ", Enden: " + std::to_string(adventure.endings) +
                ", Fehler: " + std::to_string(errors) + ", Warnungen: " + std::to_string(warnings) +
                "\n";
  return report.out;
}

// Writes the nodes first, then one edge per reference. Node names are built from the label's
// index, with s for a defined section and m for a missing one, so no character of a label can
// break a name; the label itself appears just as quoted text.
std::string Map(const Adventure& adventure) {
  std::string out = "digraph abenteuer {\n  node [shape=box];\n";
  // Endings are the sections no reference stands in, as in the report.
  std::vector<bool> has_reference(adventure.labels.size(), false);
  bool has_preface = false;
  for (const AdventureEvent& event : adventure.events) {
    if (event.is_section) {
      continue;
    }
    // A "#" alone counts here too, as it does in ScanLine, although it draws no edge: its section
    // is not an ending.
    if (event.section != kNoSection) {
      has_reference[event.section] = true;
    } else if (!adventure.labels[event.label].empty()) {
      has_preface = true;
    }
  }
  if (has_preface) {
    out += "  vorspann [label=\"Vorspann\", shape=plaintext];\n";
  }
  for (std::uint32_t label = 0; label < adventure.labels.size(); ++label) {
    const LabelInfo& info = adventure.label_info[label];
    const bool defined = info.definitions > 0;
    if (!defined && adventure.labels[label].empty()) {
      continue;  // only "#" alone names it: nothing to draw
    }
    out += defined ? "  s" : "  m";
    out += std::to_string(label) + " [label=";
    // The conditional makes a temporary string that lives until the call returns, so the view
    // passed on stays valid.
    AppendQuoted(out, defined ? adventure.labels[label] : adventure.labels[label] + " (fehlt)");
    if (!defined) {
      out += ", style=\"filled,dashed\", color=red, fillcolor=mistyrose";
    } else {
      if (!has_reference[label]) {
        out += ", shape=doubleoctagon";
      }
      if (label == adventure.first_section) {
        out += ", style=bold";
      } else if (!info.reachable) {
        out += ", style=dashed, color=gray50, fontcolor=gray50";
      }
    }
    out += "];\n";
  }
  for (const AdventureEvent& event : adventure.events) {
    if (event.is_section || adventure.labels[event.label].empty()) {
      continue;
    }
    const bool defined = adventure.label_info[event.label].definitions > 0;
    out += event.section == kNoSection ? "  vorspann" : "  s" + std::to_string(event.section);
    out += defined ? " -> s" : " -> m";
    out += std::to_string(event.label) + ";\n";
  }
  out += "}\n";
  return out;
}

int RunChecker(int argc, char** argv) {
  bool draw_map = false;
  bool options_ended = false;
  const char* source_name = nullptr;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (!options_ended && (argument == "-h" || argument == "--hilfe")) {
      WriteToDescriptor(STDOUT_FILENO, kUsage);
      return 0;
    }
    if (!options_ended && argument == "--karte") {
      draw_map = true;
    } else if (!options_ended && argument == "--") {
      // This case has to come before the general test for a dash, which would reject "--" as
      // unknown. From here on, a name that begins with a dash is taken as the source. A lone "-"
      // is one character long and passes as a name anyway.
      options_ended = true;
    } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      WriteError("sprungel-pruefen: unbekannte Option " + std::string(argument) + "\n");
      WriteError(kUsage);
      return 2;
    } else if (source_name != nullptr) {
      WriteError("sprungel-pruefen: nur eine Quelldatei, bitte\n");
      WriteError(kUsage);
      return 2;
    } else {
      source_name = argv[index];
    }
  }
  if (source_name == nullptr) {
    WriteError("sprungel-pruefen: Quelldatei fehlt\n");
    WriteError(kUsage);
    return 2;
  }

  Adventure adventure;
  if (const int error = ReadAdventure(source_name, adventure); error != 0) {
    WriteError("sprungel-pruefen: Quelldatei \"" + std::string(source_name) +
               "\" kann nicht gelesen werden: " + ReasonText(error) + "\n");
    return 2;
  }
  MarkReachable(adventure);
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::string output = Report(adventure, source_name, errors, warnings);
  if (draw_map) {
    output = Map(adventure);  // the exit status still tells whether the adventure has errors
  }
  // A failed write ends with 2 even if the check itself went through, so a cut-off report is not
  // taken for a result.
  if (const int error = WriteToDescriptor(STDOUT_FILENO, output); error != 0) {
    WriteError("sprungel-pruefen: Ausgabe fehlgeschlagen: " + ReasonText(error) + "\n");
    return 2;
  }
  // Warnings alone leave the exit status at 0.
  return errors > 0 ? 1 : 0;
}

}  // namespace sprungel
