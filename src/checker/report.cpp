// The report, written finding by finding as the walk over the events and notes makes them.
#include "checker/report.h"

#include <utility>

#include "checker/explain.h"
#include "checker/shown_text.h"

namespace sprungel {
namespace {

// Merges two sequences in source order, the events and the notes, into one stream of findings.
// WriteReport drives the walk and hands each item to ReportNote, ReportMarker or ReportReference,
// which decide whether it is a finding and word it. A finding goes through Begin first, which
// counts it and says whether there is a stream to write to; the helpers that write text rely on
// that answer. One ReportWriter carries the counts, the explainer and the place reached in the
// list of cut-off parts. That place only moves forward, so the markers must come in ascending
// lines.
enum class Severity { kError, kWarning };

// The state of one walk. It refers to the adventure, the name and the stream without owning them,
// so they must outlive it. WriteReport fills it by position: the order of the fields matters.
struct ReportWriter {
  const Adventure& adventure;
  std::string_view source_name;
  // Null for a run that only counts.
  OutputStream* out;
  // Lives as long as the walk, so that what the first broken jump prepares serves the later ones
  // too.
  JumpExplainer explainer;
  ReportCounts counts;
  std::size_t next_part = 0;  // the first cut-off part whose entry has not been passed
};

// Counts a finding and, when there is a stream, begins its line:
// "QUELLE:ZEILE:SPALTE: fehler: ". Returns whether the caller should write the rest of the
// line: only then is there a stream.
bool Begin(ReportWriter& report, std::uint64_t line, std::uint64_t column, Severity severity) {
  // Counting comes before the test for a stream, so that a run without one tallies its findings
  // too. For the same reason callers must settle every other condition before they call Begin.
  ++(severity == Severity::kError ? report.counts.errors : report.counts.warnings);
  if (report.out == nullptr) {
    return false;
  }
  OutputStream& out = *report.out;
  PutShown(out, report.source_name, TextStyle::kReport);
  Put(out, ":");
  PutNumber(out, line);
  Put(out, ":");
  PutNumber(out, column);
  Put(out, severity == Severity::kError ? ": fehler: " : ": warnung: ");
  return true;
}

// Shorthand for the label writer that takes a stream. It dereferences the stream, so call it only
// after Begin has returned true.
void PutLabel(ReportWriter& report, std::uint32_t label) {
  PutLabel(*report.out, report.adventure, label, TextStyle::kReport);
}

void PutText(ReportWriter& report, std::string_view text) {
  PutShown(*report.out, text, TextStyle::kReport);
}

// Both digits are written even for small values: 0x96 gives 9 and 6, 0x0A gives 0 and A. The array
// has no terminating zero, hence the explicit length.
void PutHexByte(OutputStream& out, unsigned char byte) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const char digits[4] = {'0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  Put(out, {digits, 4});
}

// The place where a near miss stands, and what is wrong there.
void PutNearMissReason(ReportWriter& report, const AdventureNote& note) {
  OutputStream& out = *report.out;
  switch (note.near_miss) {
    case NearMiss::kTrailingBlank:
      Put(out, "Leerzeichen oder Tabulator hinter der Marke");
      break;
    case NearMiss::kLeadingBlank:
      Put(out, "Leerzeichen oder Tabulator vor der Marke");
      break;
    case NearMiss::kTerminator: {
      const char byte[1] = {static_cast<char>(note.byte)};
      Put(out, "\"");
      Put(out, {byte, 1});
      Put(out, "\" in der Marke");
      break;
    }
    // Reached for an indented line only from a broken jump's explanation: ReportNearMissMarker
    // words that case itself and returns earlier.
    case NearMiss::kIndented:
    case NearMiss::kNone:
      Put(out, "eingerueckt, also kein Abschnitt");
      break;
  }
}

void ReportNearMissMarker(ReportWriter& report, const AdventureNote& note) {
  const Adventure& adventure = report.adventure;
  // An indented asterisk may stand in a list: it counts when a jump means its label.
  if (note.near_miss == NearMiss::kIndented && !adventure.labels[note.meant].referenced) {
    // Leaves before Begin, or the silent case would still raise the number of warnings.
    return;
  }
  if (!Begin(report, note.line, note.column, Severity::kWarning)) {
    return;
  }
  OutputStream& out = *report.out;
  if (note.near_miss == NearMiss::kIndented) {
    Put(out, "Zeile beginnt mit Leerzeichen vor *");
    PutLabel(report, note.meant);
    Put(out, ": kein Abschnitt; das * an den Zeilenanfang setzen\n");
    return;
  }
  Put(out, "Abschnitt *");
  // The label as it stands in the source, then the one that jumps would have to match: for "*12"
  // with a blank behind it, the label holds the blank and the meant label is "12".
  PutLabel(report, note.label);
  Put(out, ": Spruenge #");
  PutLabel(report, note.meant);
  Put(out, " treffen ihn nicht (");
  PutNearMissReason(report, note);
  Put(out, "); die Marke als *");
  PutLabel(report, note.meant);
  Put(out, " schreiben\n");
}

void ReportNote(ReportWriter& report, const AdventureNote& note) {
  const Adventure& adventure = report.adventure;
  // Judged from the whole adventure, not from the bytes read up to this note: it decides which of
  // the two encoding notes below is a finding.
  const Encoding encoding = EncodingOf(adventure);
  switch (note.kind) {
    case NoteKind::kByteOrderMark:
      if (Begin(report, note.line, note.column, Severity::kWarning)) {
        Put(*report.out,
            "Datei beginnt mit einem Byte-Order-Mark (EF BB BF): ein * am Anfang der ersten "
            "Zeile oeffnet dann keinen Abschnitt; als UTF-8 ohne BOM speichern\n");
      }
      break;
    case NoteKind::kFirstLoneLineFeed:
      if (Begin(report, note.line, note.column, Severity::kWarning)) {
        OutputStream& out = *report.out;
        const SourceBytes& bytes = adventure.bytes;
        Put(out, "Zeilenenden: ");
        // Kinds that do not occur are left out, and the flag puts the comma only between those
        // shown: 120, 0 and 3 give "120 x CR LF, 3 x LF allein".
        bool first = true;
        for (const auto& [count, name] :
             {std::pair{bytes.crlf, std::string_view("CR LF")},
              std::pair{bytes.lone_cr, std::string_view("CR allein")},
              std::pair{bytes.lone_lf, std::string_view("LF allein")}}) {
          if (count > 0) {
            Put(out, first ? "" : ", ");
            PutNumber(out, count);
            Put(out, " x ");
            Put(out, name);
            first = false;
          }
        }
        Put(out, "; ein LF allein beendet fuer sprungel keine Zeile, ");
        // Equal counts mean that no lines were joined. Otherwise both are shown: 2 against 3 gives
        // "es macht daraus 2 Zeilen statt 3".
        if (adventure.lines == LinesInAnEditor(adventure)) {
          // Only the last line ends in a lone LF: no lines run together, but the LF stays.
          Put(out, "es bleibt als letztes Zeichen der Zeile stehen");
        } else {
          Put(out, "es macht daraus ");
          PutNumber(out, adventure.lines);
          Put(out, adventure.lines == 1 ? " Zeile" : " Zeilen");
          Put(out, " statt ");
          PutNumber(out, LinesInAnEditor(adventure));
        }
        Put(out, "; als Windows-Text (CR LF) speichern oder mit unix2dos umwandeln\n");
      }
      break;
    case NoteKind::kFirstForeignByte:
      // The encoding is tested before Begin, so that a note that does not apply is not counted. A
      // source has one encoding, so of this note and the next kind at most one is reported; in a
      // pure ASCII source, neither.
      if (encoding == Encoding::kUtf8 &&
          Begin(report, note.line, note.column, Severity::kWarning)) {
        Put(*report.out, "Byte ");
        PutHexByte(*report.out, note.byte);
        Put(*report.out,
            " ist kein UTF-8, die Datei sonst schon: die Seite zeigt hier ein Ersatzzeichen; "
            "die ganze Datei als UTF-8 speichern\n");
      }
      break;
    case NoteKind::kFirstUtf8Sequence:
      if (encoding == Encoding::kWindows1252 &&
          Begin(report, note.line, note.column, Severity::kWarning)) {
        Put(*report.out,
            "UTF-8-Zeichen in einer Datei, die sonst Windows-1252 ist: die Seite zeigt hier "
            "fremde Zeichen; die ganze Datei in einer Kodierung speichern\n");
      }
      break;
    case NoteKind::kBlankLine:
      if (Begin(report, note.line, note.column, Severity::kWarning)) {
        Put(*report.out,
            "Zeile hat nur Leerzeichen oder Tabulatoren: sprungel macht daraus keinen "
            "Absatzwechsel; die Zeile ganz leeren\n");
      }
      break;
    case NoteKind::kNearMissMarker:
      ReportNearMissMarker(report, note);
      break;
    case NoteKind::kStrayAngleBracket:
      if (Begin(report, note.line, note.column, Severity::kWarning)) {
        // For this kind the label holds the piece of text to show, not the name of a section.
        PutLabel(report, note.label);
        Put(*report.out, note.unknown_element
                             ? " ist fuer den Browser ein unbekanntes HTML-Element: er zeigt es "
                               "nicht an; fuer ein sichtbares < &lt; schreiben\n"
                             : " beginnt kein HTML-Element, das ist kein sauberes HTML; fuer ein "
                               "sichtbares < &lt; schreiben\n");
      }
      break;
    case NoteKind::kOpenComment:
      // A comment that was closed later is no finding, so this test too must come before Begin.
      if (!note.closed && Begin(report, note.line, note.column, Severity::kWarning)) {
        Put(*report.out,
            "<!-- ohne -->: der Browser zeigt von hier an nichts mehr vom Buch; --> ergaenzen "
            "oder fuer ein sichtbares < &lt; schreiben\n");
      }
      break;
  }
}

// Three checks that do not exclude each other: a second marker without a label gives an error as a
// duplicate and a warning as empty.
void ReportMarker(ReportWriter& report, const AdventureEvent& event, std::uint32_t first_section) {
  const LabelRecord& label = report.adventure.labels[event.label];
  const std::uint64_t line = LineOf(event);
  const std::uint64_t column = ColumnOf(event);
  if (line != label.first_definition && Begin(report, line, column, Severity::kError)) {
    Put(*report.out, "Abschnitt *");
    PutLabel(report, event.label);
    Put(*report.out, " doppelt, zuerst in Zeile ");
    PutNumber(*report.out, label.first_definition);
    Put(*report.out, "\n");
  }
  if (IsEmptyLabel(label) && Begin(report, line, column, Severity::kWarning)) {
    Put(*report.out, "leere Abschnittsmarke: * ohne Marke\n");
  }
  // One warning for each cut-off part, at its entry; the others hang on it.
  if (line != label.first_definition || !label.part_entry) {
    // Copies of an entry's label stop here, so a part is reported once, at the entry's first
    // definition.
    return;
  }
  const std::vector<CutOffPart>& parts = report.adventure.cut_off_parts;
  while (report.next_part < parts.size() &&
         report.adventure.labels[parts[report.next_part].entry].first_definition < line) {
    ++report.next_part;
  }
  CutOffPart part;  // a lone section unless the list holds its part
  part.entry = event.label;
  part.sections = 1;
  // The place reached may belong to an entry further down, so the label must match before its data
  // is used.
  if (report.next_part < parts.size() && parts[report.next_part].entry == event.label) {
    part = parts[report.next_part];
  }
  // A near miss's own warning says already that no jump reaches it.
  if ((part.sections == 1 && label.near_miss_marker) ||
      !Begin(report, line, column, Severity::kWarning)) {
    // The near miss is tested before Begin, so a lone section is not counted twice. A part with
    // more sections is reported all the same, because the other warning says nothing of those that
    // hang on it.
    return;
  }
  OutputStream& out = *report.out;
  Put(out, "Abschnitt *");
  PutLabel(report, event.label);
  Put(out, " ist von Abschnitt *");
  PutLabel(report, first_section);
  Put(out, " aus nicht erreichbar");
  if (part.sections > 1) {
    // The entry itself is not among the "weitere": 5 sections give "haengen 4 weitere Abschnitte"
    // and, at the end, "alle 5"; 2 give "haengt 1 weiterer Abschnitt" and "beide".
    Put(out, part.sections == 2 ? "; an ihm haengt " : "; an ihm haengen ");
    PutNumber(out, part.sections - 1);
    Put(out, part.sections == 2 ? " weiterer Abschnitt (" : " weitere Abschnitte (");
    for (std::size_t shown = 0; shown < part.shown_count; ++shown) {
      Put(out, shown == 0 ? "*" : ", *");
      PutLabel(report, part.shown[shown]);
    }
    // The list may name fewer sections than there are: with 4 others and 3 shown, the dots stand
    // for the fourth.
    Put(out, part.sections - 1 > part.shown_count ? ", ...)" : ")");
    Put(out, "; ein Sprung nach *");
    PutLabel(report, event.label);
    Put(out, " holt ");
    // Only "alle " ends in a blank, because a number follows it.
    Put(out, part.sections == 2 ? "beide" : "alle ");
    if (part.sections > 2) {
      PutNumber(out, part.sections);
    }
    Put(out, " zurueck");
  }
  Put(out, "\n");
}

// What to write instead of a numeric character reference.
void PutCharacterReferenceRemedy(ReportWriter& report, std::uint32_t label) {
  OutputStream& out = *report.out;
  Put(out, "&#");
  PutLabel(report, label);
  Put(out, "; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung: ");
  const std::string_view named = NamedReference(KeptBytes(report.adventure.labels[label]));
  if (named.empty()) {
    Put(out, "eine benannte Referenz wie &ndash; schreiben, oder &num; fuer ein #\n");
  } else {
    Put(out, named);
    Put(out, " schreiben\n");
  }
}

// An error whatever the cause; the cause only chooses how the line goes on. Each case writes its
// own line end, so a new one must do so too.
void ReportBrokenJump(ReportWriter& report, const AdventureEvent& event) {
  const Adventure& adventure = report.adventure;
  const BrokenJumpCause cause = ExplainBrokenJump(report.explainer, event);
  if (!Begin(report, LineOf(event), ColumnOf(event), Severity::kError)) {
    return;
  }
  OutputStream& out = *report.out;
  Put(out, "Sprung #");
  PutLabel(report, event.label);
  Put(out, " fuehrt ins Leere");
  switch (cause.cause) {
    case Cause::kNone:
      Put(out, ": kein Abschnitt *");
      PutLabel(report, event.label);
      Put(out, "\n");
      break;
    case Cause::kCharacterReference:
      Put(out, "; ");
      PutCharacterReferenceRemedy(report, event.label);
      break;
    case Cause::kNearMissMarker:
      Put(out, "; gemeint ist wohl *");
      // The note is set for this cause alone; the other cases must not touch it.
      PutLabel(report, cause.note->label);
      Put(out, " in Zeile ");
      PutNumber(out, cause.note->line);
      Put(out, " (");
      PutNearMissReason(report, *cause.note);
      Put(out, ")\n");
      break;
    // The prefix splits the label in two: for "12-14" with a prefix of 2, the line suggests #12
    // and says that "-14" was read as part of the label.
    case Cause::kRunOn: {
      const std::string_view label = KeptBytes(adventure.labels[event.label]);
      Put(out, "; gemeint ist wohl #");
      PutText(report, label.substr(0, cause.prefix));
      Put(out, " (das ");
      PutText(report, label.substr(cause.prefix));
      Put(out, " gehoert zur Marke)\n");
      break;
    }
    case Cause::kNearName:
      Put(out, "; gemeint ist wohl #");
      // An index into the labels, as the lookup of the line below shows, not into a list of
      // sections.
      PutLabel(report, cause.section);
      Put(out, " (Abschnitt *");
      PutLabel(report, cause.section);
      Put(out, " in Zeile ");
      PutNumber(out, adventure.labels[cause.section].first_definition);
      Put(out, ")\n");
      break;
  }
}

// The order of the tests matters: a label that is empty has to be caught before the test for
// missing definitions, or "#" alone would become an error.
void ReportReference(ReportWriter& report, const AdventureEvent& event) {
  const LabelRecord& label = report.adventure.labels[event.label];
  const std::uint64_t line = LineOf(event);
  const std::uint64_t column = ColumnOf(event);
  if (IsEmptyLabel(label)) {
    // "#" alone links to the top of the page: suspicious, but no jump into nothing.
    if (Begin(report, line, column, Severity::kWarning)) {
      Put(*report.out, "leere Sprungmarke: # ohne Marke\n");
    }
  } else if (label.definitions == 0) {
    ReportBrokenJump(report, event);
  } else if (event.after_ampersand && !label.shortened &&
             IsNumericCharacterReference(KeptBytes(label)) &&
             Begin(report, line, column, Severity::kWarning)) {
    // The jump has a target here, so this is only a warning: "&#39;" in a book with a section *39
    // leads there, though the author probably meant a character. A shortened label is left out,
    // since its kept bytes are not the whole label.
    PutCharacterReferenceRemedy(report, event.label);
  }
}

// The "or equal" lets the note win a tie: a note at 12:5 comes before an event at 12:5 or 13:1,
// but not before one at 12:4.
bool Before(const AdventureNote& note, const AdventureEvent& event) {
  return note.line < LineOf(event) ||
         (note.line == LineOf(event) && note.column <= ColumnOf(event));
}

// The sections taken for endings, in source order on a line of their own: a forgotten jump
// shows up there as an ending nobody meant.
void PutEndings(OutputStream& out, const Adventure& adventure, std::string_view source_name) {
  // Also tells whether the line was begun at all: without endings neither the name nor the line
  // end is written.
  bool first = true;
  for (const AdventureEvent& event : adventure.events) {
    const std::uint32_t label = event.label;
    const LabelRecord& record = adventure.labels[label];
    if (Failed(out)) {
      break;
    }
    // Jumps carry labels too, and a section defined twice has two markers; taking the first
    // definition alone names each ending once.
    if (!event.is_marker || !IsEnding(record) || LineOf(event) != record.first_definition) {
      continue;
    }
    if (first) {
      PutShown(out, source_name, TextStyle::kReport);
      Put(out, ": Enden: *");
    } else {
      Put(out, ", *");
    }
    PutLabel(out, adventure, label, TextStyle::kReport);
    first = false;
  }
  if (!first) {
    Put(out, "\n");
  }
}

void PutCount(OutputStream& out, std::string_view name, std::uint64_t count) {
  Put(out, name);
  PutNumber(out, count);
}

}  // namespace

ReportCounts WriteReport(const Adventure& adventure, std::string_view source_name,
                         OutputStream* out) {
  ReportWriter report{adventure, source_name, out, {}, {}, 0};
  // Must be set before the walk, since the first broken jump already uses it.
  report.explainer.adventure = &adventure;
  // Events and notes in source order; where both stand at one place, the note first.
  auto note = adventure.notes.begin();
  for (const AdventureEvent& event : adventure.events) {
    // A run without a stream has nothing that can fail and goes through all events.
    if (out != nullptr && Failed(*out)) {
      break;  // nobody reads on: stop early, the caller reports the failure
    }
    // The iterator is kept from event to event, so each note is reported once, just before the
    // first event that does not precede it.
    for (; note != adventure.notes.end() && Before(*note, event); ++note) {
      ReportNote(report, *note);
    }
    if (event.is_marker) {
      ReportMarker(report, event, adventure.first_section);
    } else {
      ReportReference(report, event);
    }
  }
  // The notes behind the last event, or all of them when the adventure has no events.
  for (; note != adventure.notes.end(); ++note) {
    ReportNote(report, *note);
  }
  if (out != nullptr) {
    PutEndings(*out, adventure, source_name);
    PutShown(*out, source_name, TextStyle::kReport);
    PutCount(*out, ": Abschnitte: ", adventure.section_markers);
    PutCount(*out, ", Spruenge: ", adventure.references);
    PutCount(*out, ", Enden: ", CountEndings(adventure));
    // The totals are complete only now that both loops are done, so the summary has to come last.
    PutCount(*out, ", Fehler: ", report.counts.errors);
    PutCount(*out, ", Warnungen: ", report.counts.warnings);
    Put(*out, ", Kodierung: ");
    Put(*out, EncodingName(EncodingOf(adventure)));
    Put(*out, "\n");
  }
  // After an early stop these cover only what was visited, so the caller must look at the stream
  // before relying on them.
  return report.counts;
}

}  // namespace sprungel
