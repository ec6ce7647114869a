// Making the findings: the notes of each line, its markers and jumps, merged by their columns.
#include "findings/findings.h"

#include <algorithm>
#include <array>

#include "book/lines.h"
#include "book/section_marks.h"
#include "findings/explain.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

constexpr unsigned char kLineFeed = 0x0A;

void Emit(FindingScan& scan, Finding& finding, Severity severity) {
  finding.severity = severity;
  ++(severity == Severity::kError ? scan.counts.errors : scan.counts.warnings);
  scan.sink.take(scan.sink.context, finding);
}

Finding At(FindingKind kind, std::uint64_t line, std::uint64_t column) {
  Finding finding;
  finding.kind = kind;
  finding.place = {line, column};
  return finding;
}

// The few findings a line may hold at fixed places: what its bytes say, a near miss, an open
// comment. A line has at most one of each.
struct LineNotes {
  std::array<Finding, 6> notes;
  std::size_t count = 0;
  std::size_t next = 0;
};

void Note(LineNotes& notes, const Finding& finding) {
  notes.notes[notes.count++] = finding;
}

void GatherLineNotes(FindingScan& scan, std::string_view text, LineNotes& notes) {
  const Book& book = *scan.book;
  const SourceFacts& facts = book.facts;
  const std::uint64_t line = scan.line;
  const Encoding encoding = EncodingOf(book);
  if (line == 1 && facts.byte_order_mark) {
    Note(notes, At(FindingKind::kByteOrderMark, line, 1));
  }
  if (facts.first_line_feed.line == line) {
    Note(notes, At(FindingKind::kLoneLineFeeds, line, facts.first_line_feed.column));
  }
  if (facts.first_foreign.line == line && encoding == Encoding::kUtf8) {
    Finding finding = At(FindingKind::kForeignByte, line, facts.first_foreign.column);
    finding.byte = facts.first_foreign_byte;
    Note(notes, finding);
  }
  if (facts.first_sequence.line == line && encoding == Encoding::kWindows1252) {
    Note(notes, At(FindingKind::kUtf8InWindows1252, line, facts.first_sequence.column));
  }
  if (const NearMissMarker near_miss = FindNearMissMarker(text);
      near_miss.kind != NearMiss::kNone) {
    const std::uint32_t meant = FindLabel(book.labels, near_miss.meant);
    if (near_miss.kind == NearMiss::kIndented) {
      // An indented asterisk may stand in a list: it counts when a jump means its label.
      if (meant != kNoLabel && book.labels.labels[meant].referenced) {
        Finding finding = At(FindingKind::kIndentedMarker, line, near_miss.offset + 1);
        finding.meant = meant;
        finding.text = near_miss.meant;
        Note(notes, finding);
      }
    } else {
      Finding finding = At(FindingKind::kNearMissMarker, line, near_miss.offset + 1);
      finding.meant = meant;
      finding.text = text.substr(1);
      finding.near_miss = near_miss.kind;
      finding.byte = static_cast<unsigned char>(text[near_miss.offset]);
      Note(notes, finding);
    }
  }
  if (facts.unclosed_comment.line == line) {
    Note(notes, At(FindingKind::kOpenComment, line, facts.unclosed_comment.column));
  }
  std::stable_sort(notes.notes.begin(),
                   notes.notes.begin() + static_cast<std::ptrdiff_t>(notes.count),
                   [](const Finding& left, const Finding& right) {
                     return left.place.column < right.place.column;
                   });
}

// The stray "<" of a line, found one at a time as the merge asks for them.
struct StrayScan {
  std::string_view text;
  std::size_t from = 0;
  bool pending = false;
  StrayAngleBracket found;
  bool done = false;
};

void NextStray(FindingScan& scan, StrayScan& strays) {
  strays.pending = false;
  if (!strays.done) {
    strays.pending = NextStrayAngleBracket(strays.text, strays.from, scan.comment, strays.found);
    strays.done = !strays.pending;
  }
}

// The author's marks in a line of text, found one at a time like the stray "<".
struct MarkScan {
  std::string_view text;
  std::size_t from = 0;
  bool pending = false;
  FoundMark found;
};

void NextMark(MarkScan& marks) {
  marks.pending =
      marks.from < marks.text.size() && NextSectionMark(marks.text, marks.from, marks.found);
}

// What the line holds at columns of their own: the notes, the stray "<" and the marks.
struct LineStreams {
  LineNotes notes;
  StrayScan strays;
  MarkScan marks;
};

// A mark is worth a finding where it marks nothing or contradicts an earlier one.
void EmitMark(FindingScan& scan, const MarkScan& marks) {
  const FoundMark& mark = marks.found;
  const bool contradicts = (mark.kind == SectionMark::kVictory && scan.death_seen) ||
                           (mark.kind == SectionMark::kDeath && scan.victory_seen);
  scan.victory_seen = scan.victory_seen || mark.kind == SectionMark::kVictory;
  scan.death_seen = scan.death_seen || mark.kind == SectionMark::kDeath;
  FindingKind kind = FindingKind::kUnknownMark;
  if (mark.kind != SectionMark::kUnknown) {
    if (scan.current_section == kPreface) {
      kind = FindingKind::kMarkBeforeSections;
    } else if (contradicts) {
      kind = FindingKind::kVictoryAndDeath;
    } else {
      return;  // a mark in its place
    }
  }
  Finding finding = At(kind, scan.line, mark.offset + 1);
  finding.text = marks.text.substr(mark.offset, mark.length);
  finding.section = scan.current_section == kPreface ? kNoSection : scan.current_section;
  Emit(scan, finding, Severity::kWarning);
}

// Hands over what the line's streams hold up to `column`, in the order of their columns; at one
// column a note comes first. They all come before what stands at `column` itself.
void EmitUpTo(FindingScan& scan, LineStreams& streams, std::uint64_t column) {
  LineNotes& notes = streams.notes;
  StrayScan& strays = streams.strays;
  MarkScan& marks = streams.marks;
  for (;;) {
    const bool note_waits = notes.next < notes.count;
    const std::uint64_t note_column = note_waits ? notes.notes[notes.next].place.column : 0;
    const std::uint64_t stray_column = strays.pending ? strays.found.offset + 1 : 0;
    const std::uint64_t mark_column = marks.pending ? marks.found.offset + 1 : 0;
    if (note_waits && note_column <= column && (!strays.pending || note_column <= stray_column) &&
        (!marks.pending || note_column <= mark_column)) {
      Emit(scan, notes.notes[notes.next++], Severity::kWarning);
      continue;
    }
    if (strays.pending && stray_column <= column &&
        (!marks.pending || stray_column <= mark_column)) {
      Finding finding = At(strays.found.unknown_element ? FindingKind::kUnknownElement
                                                        : FindingKind::kStrayAngleBracket,
                           scan.line, stray_column);
      finding.text = strays.text.substr(strays.found.offset, strays.found.length);
      Emit(scan, finding, Severity::kWarning);
      NextStray(scan, strays);
      continue;
    }
    if (marks.pending && mark_column <= column) {
      EmitMark(scan, marks);
      NextMark(marks);
      continue;
    }
    return;
  }
}

// The byte of a section's label that a jump's label cannot hold, if there is one; the line's
// notes up to it come first.
void FindUnnumberable(FindingScan& scan, std::string_view label, LineStreams& streams) {
  Finding finding = At(FindingKind::kUnnumberableEmpty, scan.line, 1);
  finding.text = label;
  if (label.empty()) {
    Emit(scan, finding, Severity::kError);
    return;
  }
  for (std::size_t at = 0; at < label.size(); ++at) {
    const auto byte = static_cast<unsigned char>(label[at]);
    if (byte != kLineFeed && !IsReferenceTerminator(byte)) {
      continue;
    }
    finding.place.column = at + 2;  // behind the asterisk, counted from 1
    finding.byte = byte;
    EmitUpTo(scan, streams, finding.place.column);
    finding.kind = byte == kLineFeed                       ? FindingKind::kUnnumberableLineFeed
                   : byte == ' ' && at + 1 == label.size() ? FindingKind::kUnnumberableTrailingBlank
                                                           : FindingKind::kUnnumberableTerminator;
    Emit(scan, finding, Severity::kError);
    return;
  }
}

void ScanMarker(FindingScan& scan, LinePiece line, LineStreams& streams) {
  const Book& book = *scan.book;
  const std::string_view text = SectionLabel(line).text;
  const std::uint32_t label = FindLabel(book.labels, text);
  const std::uint32_t section_index =
      label == kNoLabel ? kNoSection : book.labels.labels[label].section;
  if (section_index == kNoSection || book.sections[section_index].line > scan.line) {
    scan.differs = true;
    return;
  }
  ++scan.section_markers;
  scan.current_section = section_index;
  scan.victory_seen = false;
  scan.death_seen = false;
  const Section& section = book.sections[section_index];
  const bool first = section.line == scan.line;
  if (!first) {
    Finding finding = At(FindingKind::kDuplicateSection, scan.line, 1);
    finding.label = label;
    finding.section = section_index;
    Emit(scan, finding, Severity::kError);
  }
  if (text.empty()) {
    Finding finding = At(FindingKind::kEmptySectionLabel, scan.line, 1);
    Emit(scan, finding, Severity::kWarning);
  }
  // One warning for each cut-off part, at its entry; the others hang on it.
  if (first && section.part_entry) {
    const std::vector<CutOffPart>& parts = book.cut_off_parts;
    while (scan.next_part < parts.size() && parts[scan.next_part].entry < section_index) {
      ++scan.next_part;
    }
    const CutOffPart* part =
        scan.next_part < parts.size() && parts[scan.next_part].entry == section_index
            ? &parts[scan.next_part]
            : nullptr;
    // A near miss's own warning says already that no jump reaches it.
    if (part != nullptr || !section.near_miss_marker) {
      Finding finding = At(FindingKind::kUnreachableSection, scan.line, 1);
      finding.label = label;
      finding.section = section_index;
      finding.part = part;
      Emit(scan, finding, Severity::kWarning);
    }
  }
  if (first && section.hidden && section.reachable) {
    Finding finding = At(FindingKind::kHiddenButReachable, scan.line, 1);
    finding.label = label;
    finding.section = section_index;
    Emit(scan, finding, Severity::kWarning);
  }
  // One warning for each closed loop, at its first section.
  if (first && section.closed_loop) {
    const std::vector<ClosedLoop>& loops = book.closed_loops;
    while (scan.next_loop < loops.size() && loops[scan.next_loop].first < section_index) {
      ++scan.next_loop;
    }
    if (scan.next_loop < loops.size() && loops[scan.next_loop].first == section_index) {
      Finding finding = At(FindingKind::kClosedLoop, scan.line, 1);
      finding.label = label;
      finding.section = section_index;
      finding.loop = &loops[scan.next_loop];
      Emit(scan, finding, Severity::kWarning);
    }
  }
  if (first && scan.options.for_renumbering) {
    FindUnnumberable(scan, text, streams);
  }
}

void ScanReference(FindingScan& scan, std::string_view line, const Reference& reference) {
  const Book& book = *scan.book;
  const std::string_view text = reference.label.text;
  const std::uint32_t label = FindLabel(book.labels, text);
  if (label == kNoLabel) {
    scan.differs = true;
    return;
  }
  ++scan.references;
  const auto number_sign = static_cast<std::size_t>(text.data() - line.data()) - 1;
  const bool after_ampersand = number_sign > 0 && line[number_sign - 1] == '&';
  Finding finding = At(FindingKind::kEmptyReference, scan.line, number_sign + 1);
  finding.label = label;
  finding.text = text;
  if (text.empty()) {
    // "#" alone links to the top of the page: suspicious, but no jump into nothing.
    Emit(scan, finding, Severity::kWarning);
  } else if (book.labels.labels[label].section == kNoSection) {
    finding.kind = FindingKind::kBrokenJump;
    ExplainBrokenJump(scan.explainer, book, label, after_ampersand, finding);
    Emit(scan, finding, Severity::kError);
  } else if (after_ampersand && IsNumericCharacterReference(text)) {
    finding.kind = FindingKind::kCharacterReference;
    Emit(scan, finding, Severity::kWarning);
  }
}

void IgnoreFinding(void*, const Finding&) {}

}  // namespace

FindingSink CountingOnly() {
  return {nullptr, IgnoreFinding};
}

void ScanLine(FindingScan& scan, LinePiece line, LineEnd end) {
  static_cast<void>(end);
  if (scan.differs) {
    return;
  }
  const std::string_view text = line.text;
  ++scan.line;
  // A line of only blanks and tabs counts when it stands between two lines of text: its
  // finding comes when the next line does, before any of that line.
  const bool blank = IsBlankLine(text);
  const bool is_text = !text.empty() && !blank;
  if (scan.blank_line != 0 && is_text) {
    Finding finding = At(FindingKind::kBlankLine, scan.blank_line, 1);
    Emit(scan, finding, Severity::kWarning);
  }
  scan.blank_line = blank && scan.last_line_is_text ? scan.line : 0;
  if (!blank) {
    scan.last_line_is_text = is_text;
  }

  LineStreams streams;
  GatherLineNotes(scan, text, streams.notes);
  const bool has_bracket = text.find('<') != std::string_view::npos;
  StrayScan& strays = streams.strays;
  strays.text = text;
  strays.done = !scan.comment.open && !has_bracket;
  NextStray(scan, strays);
  const bool marker = IsSectionMarker(text);
  // A marker line holds a label, no marks.
  if (has_bracket && !marker) {
    streams.marks.text = text;
    NextMark(streams.marks);
  }
  if (marker) {
    EmitUpTo(scan, streams, 1);
    ScanMarker(scan, line, streams);
  } else {
    Reference reference;
    LinePiece rest = line;
    while (!scan.differs && NextReference(rest, reference)) {
      const auto column =
          static_cast<std::uint64_t>(reference.label.text.data() - text.data());  // the "#"
      EmitUpTo(scan, streams, column);
      ScanReference(scan, text, reference);
      rest = reference.rest;
    }
  }
  if (!scan.differs) {
    EmitUpTo(scan, streams, UINT64_MAX);
  }
}

bool FinishScan(FindingScan& scan) {
  const Book& book = *scan.book;
  if (scan.line != book.facts.lines || scan.section_markers != book.section_markers ||
      scan.references != book.references) {
    scan.differs = true;
  }
  return !scan.differs;
}

int FindAll(Reader& source, const Book& book, FindingOptions options, FindingSink sink,
            FindingCounts& counts, bool& differs) {
  FindingScan scan;
  scan.book = &book;
  scan.options = options;
  scan.sink = sink;
  const int error = ForEachLine(
      source, [&scan](LinePiece line, LineEnd end, std::uint64_t) { ScanLine(scan, line, end); });
  counts = scan.counts;
  differs = error == 0 && !FinishScan(scan);
  return error;
}

}  // namespace sprungel
