// The German words for each finding, the endings, the book's shape and the summary.
#include "report/report.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "tool/shown_text.h"

namespace sprungel {
namespace {

void PutHexByte(OutputStream& out, unsigned char byte) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const char digits[4] = {'0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  Put(out, {digits, 4});
}

void PutLabelOf(OutputStream& out, const Book& book, std::uint32_t label) {
  PutLabel(out, BytesOf(book.labels.labels[label]), TextStyle::kReport);
}

void PutSectionLabel(OutputStream& out, const Book& book, std::uint32_t section) {
  PutLabelOf(out, book, book.sections[section].label);
}

// The place where a near miss stands, and what is wrong there.
void PutNearMissReason(OutputStream& out, NearMiss near_miss, unsigned char byte) {
  switch (near_miss) {
    case NearMiss::kTrailingBlank:
      Put(out, "Leerzeichen oder Tabulator hinter der Marke");
      break;
    case NearMiss::kLeadingBlank:
      Put(out, "Leerzeichen oder Tabulator vor der Marke");
      break;
    case NearMiss::kTerminator: {
      const char shown[1] = {static_cast<char>(byte)};
      Put(out, "\"");
      Put(out, {shown, 1});
      Put(out, "\" in der Marke");
      break;
    }
    case NearMiss::kIndented:
    case NearMiss::kNone:
      Put(out, "eingerueckt, also kein Abschnitt");
      break;
  }
}

void PutLineEnds(OutputStream& out, const Book& book) {
  const SourceFacts& facts = book.facts;
  Put(out, "Zeilenenden: ");
  bool first = true;
  for (const auto& [count, name] : {std::pair{facts.crlf, std::string_view("CR LF")},
                                    std::pair{facts.lone_cr, std::string_view("CR allein")},
                                    std::pair{facts.lone_lf, std::string_view("LF allein")}}) {
    if (count > 0) {
      Put(out, first ? "" : ", ");
      PutNumber(out, count);
      Put(out, " x ");
      Put(out, name);
      first = false;
    }
  }
  Put(out, "; ein LF allein beendet fuer sprungel keine Zeile, ");
  if (facts.lines == LinesInAnEditor(book)) {
    // Only the last line ends in a lone LF: no lines run together, but the LF stays.
    Put(out, "es bleibt als letztes Zeichen der Zeile stehen");
  } else {
    Put(out, "es macht daraus ");
    PutNumber(out, facts.lines);
    Put(out, facts.lines == 1 ? " Zeile" : " Zeilen");
    Put(out, " statt ");
    PutNumber(out, LinesInAnEditor(book));
  }
  Put(out, "; als Windows-Text (CR LF) speichern oder mit unix2dos umwandeln\n");
}

// How wide a list of sections may run in a line before the rest is only counted: a 10,000
// section book's endings would fill a line of thousands of characters.
constexpr std::size_t kListWidth = 80;

// Sections as "*a, *b, *c": in the order `next()` gives them (kNoSection when there are no
// more), as many as fit in kListWidth and at least one, then the rest of `total` counted
// ("*a, *b und 7 weitere").
template <typename Next>
void PutSectionList(OutputStream& out, const Book& book, std::uint64_t total, Next next) {
  std::uint64_t shown = 0;
  std::size_t width = 0;
  for (std::uint32_t section; shown < total && (section = next()) != kNoSection; ++shown) {
    const std::string_view label = LabelOf(book, book.sections[section]);
    const std::size_t item = (shown > 0 ? 3 : 1) + std::min(label.size(), kShownLabelBytes);
    if (shown > 0 && width + item > kListWidth) {
      break;
    }
    Put(out, shown > 0 ? ", *" : "*");
    PutLabel(out, label, TextStyle::kReport);
    width += item;
  }
  if (shown < total) {
    Put(out, " und ");
    PutNumber(out, total - shown);
    Put(out, total - shown == 1 ? " weiterer" : " weitere");
  }
}

// The sections a part or loop shows besides its first, of `total` others.
void PutShownList(OutputStream& out, const Book& book, ShownSections shown, std::uint64_t total) {
  const std::span<const std::uint32_t> sections = ShownOf(book, shown);
  std::size_t next = 0;
  PutSectionList(out, book, total,
                 [&] { return next < sections.size() ? sections[next++] : kNoSection; });
}

// The sections of the book that `wanted` picks, in source order.
template <typename Wanted>
void PutSectionsWhere(OutputStream& out, const Book& book, std::uint64_t total, Wanted wanted) {
  std::uint32_t next = 0;
  PutSectionList(out, book, total, [&] {
    while (next < book.sections.size()) {
      const std::uint32_t section = next++;
      if (wanted(book.sections[section])) {
        return section;
      }
    }
    return kNoSection;
  });
}

void PutUnreachable(OutputStream& out, const Book& book, const Finding& finding) {
  Put(out, "Abschnitt *");
  PutSectionLabel(out, book, finding.section);
  Put(out, " ist von Abschnitt *");
  PutSectionLabel(out, book, 0);
  Put(out, " aus nicht erreichbar");
  if (const CutOffPart* part = finding.part; part != nullptr) {
    Put(out, part->sections == 2 ? "; an ihm haengt " : "; an ihm haengen ");
    PutNumber(out, part->sections - 1);
    Put(out, part->sections == 2 ? " weiterer Abschnitt (" : " weitere Abschnitte (");
    PutShownList(out, book, part->shown, part->sections - 1);
    Put(out, ")");
    Put(out, "; ein Sprung nach *");
    PutSectionLabel(out, book, finding.section);
    Put(out, " holt ");
    Put(out, part->sections == 2 ? "beide" : "alle ");
    if (part->sections > 2) {
      PutNumber(out, part->sections);
    }
    Put(out, " zurueck");
  }
  Put(out, "\n");
}

// What to write instead of a numeric character reference.
void PutCharacterReferenceRemedy(OutputStream& out, std::string_view label) {
  Put(out, "&#");
  PutLabel(out, label, TextStyle::kReport);
  Put(out, "; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung: ");
  const std::string_view named = NamedReference(label);
  if (named.empty()) {
    Put(out, "eine benannte Referenz wie &ndash; schreiben, oder &num; fuer ein #\n");
  } else {
    Put(out, named);
    Put(out, " schreiben\n");
  }
}

void PutBrokenJump(OutputStream& out, const Book& book, const Finding& finding) {
  const std::string_view label = BytesOf(book.labels.labels[finding.label]);
  Put(out, "Sprung #");
  PutLabel(out, label, TextStyle::kReport);
  Put(out, " fuehrt ins Leere");
  switch (finding.cause) {
    case JumpCause::kNone:
      Put(out, ": kein Abschnitt *");
      PutLabel(out, label, TextStyle::kReport);
      Put(out, "\n");
      break;
    case JumpCause::kCharacterReference:
      Put(out, "; ");
      PutCharacterReferenceRemedy(out, label);
      break;
    case JumpCause::kNearMissMarker: {
      const NearMissNote& note = *finding.near_miss_note;
      Put(out, "; gemeint ist wohl *");
      PutLabelOf(out, book, note.marker);
      Put(out, " in Zeile ");
      PutNumber(out, note.line);
      Put(out, " (");
      PutNearMissReason(out, note.kind, note.byte);
      Put(out, ")\n");
      break;
    }
    case JumpCause::kRunOn:
      Put(out, "; gemeint ist wohl #");
      PutLabel(out, label.substr(0, finding.prefix), TextStyle::kReport);
      Put(out, " (das ");
      PutLabel(out, label.substr(finding.prefix), TextStyle::kReport);
      Put(out, " gehoert zur Marke)\n");
      break;
    case JumpCause::kNearName:
      Put(out, "; gemeint ist wohl #");
      PutSectionLabel(out, book, finding.meant_section);
      Put(out, " (Abschnitt *");
      PutSectionLabel(out, book, finding.meant_section);
      Put(out, " in Zeile ");
      PutNumber(out, book.sections[finding.meant_section].line);
      Put(out, ")\n");
      break;
  }
}

void PutClosedLoop(OutputStream& out, const Book& book, const Finding& finding) {
  const ClosedLoop& loop = *finding.loop;
  Put(out, "Abschnitt *");
  PutSectionLabel(out, book, finding.section);
  if (loop.sections == 1) {
    Put(out, " fuehrt nur zu sich selbst");
  } else {
    Put(out, " bildet mit ");
    PutNumber(out, loop.sections - 1);
    Put(out, " weiteren (");
    PutShownList(out, book, loop.shown, loop.sections - 1);
    Put(out, ") einen Kreis ohne Ausgang");
  }
  Put(out, ": Wer hier hineingeraet, kommt nie zu einem Ende; ein Sprung hinaus fehlt\n");
}

void PutUnnumberable(OutputStream& out, const Finding& finding) {
  if (finding.kind == FindingKind::kUnnumberableEmpty) {
    Put(out, "* ohne Marke: zum Nummerieren braucht jeder Abschnitt eine Marke\n");
    return;
  }
  Put(out, "die Marke *");
  PutShown(out, finding.text, TextStyle::kReport);
  if (finding.kind == FindingKind::kUnnumberableLineFeed) {
    Put(out,
        " reicht ueber ein LF ohne CR: die Zeilen dahinter wuerden mit ersetzt; die "
        "Zeilenenden erst in CR LF umwandeln\n");
  } else if (finding.kind == FindingKind::kUnnumberableTrailingBlank) {
    Put(out,
        " endet mit einem Leerzeichen: kein Sprung trifft den Abschnitt; das Leerzeichen "
        "entfernen\n");
  } else {
    const char byte = static_cast<char>(finding.byte);
    Put(out, " enthaelt \"");
    PutShown(out, {&byte, 1}, TextStyle::kReport);
    Put(out,
        "\", an dem jeder Sprung endet: kein Sprung trifft den Abschnitt, und beim "
        "Nummerieren ginge der Text ab dort verloren; den Text in die naechste Zeile setzen "
        "oder die Marke umbenennen\n");
  }
}

void PutCount(OutputStream& out, std::string_view name, std::uint64_t count) {
  Put(out, name);
  PutNumber(out, count);
}

void TakeFinding(void* context, const Finding& finding) {
  const ReportWriter& writer = *static_cast<const ReportWriter*>(context);
  if (!Failed(*writer.out)) {
    PutFinding(*writer.out, writer.source_name, *writer.book, finding);
  }
}

}  // namespace

void PutFinding(OutputStream& out, std::string_view source_name, const Book& book,
                const Finding& finding) {
  PutShown(out, source_name, TextStyle::kReport);
  Put(out, ":");
  PutNumber(out, finding.place.line);
  Put(out, ":");
  PutNumber(out, finding.place.column);
  Put(out, finding.severity == Severity::kError ? ": fehler: " : ": warnung: ");
  switch (finding.kind) {
    case FindingKind::kByteOrderMark:
      Put(out,
          "Datei beginnt mit einem Byte-Order-Mark (EF BB BF): ein * am Anfang der ersten "
          "Zeile oeffnet dann keinen Abschnitt; als UTF-8 ohne BOM speichern\n");
      return;
    case FindingKind::kLoneLineFeeds:
      PutLineEnds(out, book);
      return;
    case FindingKind::kForeignByte:
      Put(out, "Byte ");
      PutHexByte(out, finding.byte);
      Put(out,
          " ist kein UTF-8, die Datei sonst schon: die Seite zeigt hier ein Ersatzzeichen; "
          "die ganze Datei als UTF-8 speichern\n");
      return;
    case FindingKind::kUtf8InWindows1252:
      Put(out,
          "UTF-8-Zeichen in einer Datei, die sonst Windows-1252 ist: die Seite zeigt hier "
          "fremde Zeichen; die ganze Datei in einer Kodierung speichern\n");
      return;
    case FindingKind::kBlankLine:
      Put(out,
          "Zeile hat nur Leerzeichen oder Tabulatoren: sprungel macht daraus keinen "
          "Absatzwechsel; die Zeile ganz leeren\n");
      return;
    case FindingKind::kNearMissMarker:
      Put(out, "Abschnitt *");
      PutLabel(out, finding.text, TextStyle::kReport);
      Put(out, ": Spruenge #");
      PutLabelOf(out, book, finding.meant);
      Put(out, " treffen ihn nicht (");
      PutNearMissReason(out, finding.near_miss, finding.byte);
      Put(out, "); die Marke als *");
      PutLabelOf(out, book, finding.meant);
      Put(out, " schreiben\n");
      return;
    case FindingKind::kIndentedMarker:
      Put(out, "Zeile beginnt mit Leerzeichen vor *");
      PutLabelOf(out, book, finding.meant);
      Put(out, ": kein Abschnitt; das * an den Zeilenanfang setzen\n");
      return;
    case FindingKind::kUnknownElement:
      PutLabel(out, finding.text, TextStyle::kReport);
      Put(out,
          " ist fuer den Browser ein unbekanntes HTML-Element: er zeigt es nicht an; fuer ein "
          "sichtbares < &lt; schreiben\n");
      return;
    case FindingKind::kStrayAngleBracket:
      PutLabel(out, finding.text, TextStyle::kReport);
      Put(out,
          " beginnt kein HTML-Element, das ist kein sauberes HTML; fuer ein sichtbares < &lt; "
          "schreiben\n");
      return;
    case FindingKind::kOpenComment:
      Put(out,
          "<!-- ohne -->: der Browser zeigt von hier an nichts mehr vom Buch; --> ergaenzen "
          "oder fuer ein sichtbares < &lt; schreiben\n");
      return;
    case FindingKind::kUnknownMark:
      PutLabel(out, finding.text, TextStyle::kReport);
      Put(out,
          " ist keine Markierung, die sprungel kennt: bekannt sind <!-- sprungel: sieg -->, "
          "<!-- sprungel: tod --> und <!-- sprungel: versteckt -->, jede in einer Zeile\n");
      return;
    case FindingKind::kMarkBeforeSections:
      PutLabel(out, finding.text, TextStyle::kReport);
      Put(out,
          " steht vor dem ersten Abschnitt und markiert keinen; in den Abschnitt setzen, den "
          "sie meint\n");
      return;
    case FindingKind::kVictoryAndDeath:
      Put(out, "Abschnitt *");
      PutSectionLabel(out, book, finding.section);
      Put(out, " ist als Sieg und als Tod markiert; eine der Markierungen entfernen\n");
      return;
    case FindingKind::kDuplicateSection:
      Put(out, "Abschnitt *");
      PutLabelOf(out, book, finding.label);
      Put(out, " doppelt, zuerst in Zeile ");
      PutNumber(out, book.sections[finding.section].line);
      Put(out, "\n");
      return;
    case FindingKind::kEmptySectionLabel:
      Put(out, "leere Abschnittsmarke: * ohne Marke\n");
      return;
    case FindingKind::kUnreachableSection:
      PutUnreachable(out, book, finding);
      return;
    case FindingKind::kHiddenButReachable:
      Put(out, "Abschnitt *");
      PutSectionLabel(out, book, finding.section);
      Put(out, " ist als versteckt markiert, ist aber von Abschnitt *");
      PutSectionLabel(out, book, 0);
      Put(out, " aus ueber Spruenge erreichbar; den Sprung zu ihm entfernen oder die Markierung\n");
      return;
    case FindingKind::kClosedLoop:
      PutClosedLoop(out, book, finding);
      return;
    case FindingKind::kEmptyReference:
      Put(out, "leere Sprungmarke: # ohne Marke\n");
      return;
    case FindingKind::kBrokenJump:
      PutBrokenJump(out, book, finding);
      return;
    case FindingKind::kCharacterReference:
      PutCharacterReferenceRemedy(out, BytesOf(book.labels.labels[finding.label]));
      return;
    case FindingKind::kUnnumberableEmpty:
    case FindingKind::kUnnumberableLineFeed:
    case FindingKind::kUnnumberableTrailingBlank:
    case FindingKind::kUnnumberableTerminator:
      PutUnnumberable(out, finding);
      return;
  }
}

void PutEndings(OutputStream& out, std::string_view source_name, const Book& book) {
  if (book.endings == 0) {
    return;
  }
  PutShown(out, source_name, TextStyle::kReport);
  Put(out, ": Enden: ");
  if (book.victories + book.deaths == 0) {
    PutSectionsWhere(out, book, book.endings, IsEnding);
    Put(out, "\n");
    return;
  }
  // A book with marks: the victories, the deaths, and the endings nobody marked, where a
  // forgotten jump shows up.
  const auto victory = [](const Section& section) { return section.victory; };
  const auto death = [](const Section& section) { return section.death && !section.victory; };
  const auto unmarked = [](const Section& section) {
    return IsEnding(section) && !section.victory && !section.death;
  };
  std::uint64_t deaths = 0;
  for (const Section& section : book.sections) {
    deaths += death(section) ? 1 : 0;
  }
  const std::uint64_t unmarked_count = book.endings - book.victories - deaths;
  std::string_view separator;
  if (book.victories > 0) {
    Put(out, "Sieg ");
    PutSectionsWhere(out, book, book.victories, victory);
    separator = "; ";
  }
  if (deaths > 0) {
    Put(out, separator);
    Put(out, "Tod ");
    PutSectionsWhere(out, book, deaths, death);
    separator = "; ";
  }
  if (unmarked_count > 0) {
    Put(out, separator);
    Put(out, "ohne Markierung ");
    PutSectionsWhere(out, book, unmarked_count, unmarked);
  }
  Put(out, "\n");
}

void PutShape(OutputStream& out, std::string_view source_name, const Book& book) {
  if (book.victories > 0) {
    PutShown(out, source_name, TextStyle::kReport);
    const std::vector<std::uint32_t>& way = book.way_to_victory;
    if (!way.empty()) {
      Put(out, ": Kuerzester Weg zum Sieg *");
      PutSectionLabel(out, book, way.back());
      Put(out, ": ");
      PutNumber(out, way.size());
      Put(out, way.size() == 1 ? " Abschnitt (" : " Abschnitte (");
      std::size_t next = 0;
      PutSectionList(out, book, way.size(),
                     [&] { return next < way.size() ? way[next++] : kNoSection; });
      Put(out, ")\n");
    } else {
      Put(out, ": Kuerzester Weg zum Sieg: keiner; kein Weg ueber Spruenge fuehrt von Abschnitt *");
      PutSectionLabel(out, book, 0);
      Put(out, " zu einem Sieg");
      bool behind_hidden = false;
      for (const Section& section : book.sections) {
        behind_hidden = behind_hidden || (section.victory && section.behind_hidden);
      }
      Put(out, behind_hidden ? ", nur einer ueber versteckte Abschnitte\n" : "\n");
    }
    const auto unreachable = [](const Section& section) {
      return section.victory && !section.reachable && !section.behind_hidden;
    };
    std::uint64_t unreachable_count = 0;
    for (const Section& section : book.sections) {
      unreachable_count += unreachable(section) ? 1 : 0;
    }
    if (unreachable_count > 0) {
      PutShown(out, source_name, TextStyle::kReport);
      Put(out, ": Unerreichbare Siege: ");
      PutSectionsWhere(out, book, unreachable_count, unreachable);
      Put(out, "\n");
    }
  }
  if (book.hidden > 0) {
    PutShown(out, source_name, TextStyle::kReport);
    Put(out, ": Absichtlich versteckt: ");
    PutNumber(out, book.hidden);
    Put(out, book.hidden == 1 ? " Abschnitt (" : " Abschnitte (");
    PutSectionsWhere(out, book, book.hidden,
                     [](const Section& section) { return section.hidden && !section.reachable; });
    Put(out, ")");
    if (book.behind_hidden > 0) {
      Put(out, book.hidden == 1 ? "; an ihm " : "; an ihnen ");
      Put(out, book.behind_hidden == 1 ? "haengt " : "haengen ");
      PutNumber(out, book.behind_hidden);
      Put(out, book.behind_hidden == 1 ? " weiterer Abschnitt" : " weitere Abschnitte");
    }
    Put(out, "\n");
  }
}

void PutSummary(OutputStream& out, std::string_view source_name, const Book& book,
                const FindingCounts& counts) {
  PutShown(out, source_name, TextStyle::kReport);
  PutCount(out, ": Abschnitte: ", book.section_markers);
  PutCount(out, ", Spruenge: ", book.references);
  PutCount(out, ", Enden: ", book.endings);
  PutCount(out, ", Fehler: ", counts.errors);
  PutCount(out, ", Warnungen: ", counts.warnings);
  Put(out, ", Kodierung: ");
  Put(out, EncodingName(EncodingOf(book)));
  Put(out, "\n");
}

FindingSink SinkFor(ReportWriter& writer) {
  return {&writer, TakeFinding};
}

}  // namespace sprungel
