// Making the findings: the notes of each line, its markers and jumps, merged by where they
// stand in the line; each placed where an editor shows it.
#include "findings/findings.h"

#include <algorithm>
#include <array>

#include "book/lines.h"
#include "book/section_marks.h"
#include "book/words.h"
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

Finding At(FindingKind kind, Place place) {
  Finding finding;
  finding.kind = kind;
  finding.place = place;
  return finding;
}

// The few findings a line may hold at fixed places: what its bytes say, a near miss, an open
// comment, each with the byte it stands at. A line has at most one of each.
struct LineNotes {
  std::array<Finding, 6> notes;
  std::array<std::size_t, 6> offsets{};
  std::size_t count = 0;
  std::size_t next = 0;
};

void Note(LineNotes& notes, const Finding& finding, std::size_t offset) {
  notes.notes[notes.count] = finding;
  notes.offsets[notes.count] = offset;
  ++notes.count;
}

// Whether the book's first byte of a kind, at `place`, stands in this line, and where.
bool StandsHere(const EditorPlaces& places, std::size_t offset, Place place) {
  return offset != std::string_view::npos && PlaceIn(places, offset).line == place.line &&
         PlaceIn(places, offset).column == place.column;
}

void GatherLineNotes(FindingScan& scan, const EditorPlaces& places, LinePiece line,
                     LineNotes& notes) {
  const Book& book = *scan.book;
  const SourceFacts& facts = book.facts;
  const std::string_view text = places.text;
  const Encoding encoding = EncodingOf(book);
  // Only a section line suffers from the mark: the converter takes it for text.
  if (scan.line == 1 && facts.marker_behind_byte_order_mark) {
    Note(notes, At(FindingKind::kByteOrderMark, PlaceIn(places, 0)), 0);
  }
  // Where the book's first foreign byte or UTF-8 sequence may stand in this line, it is looked
  // for again.
  const std::uint64_t next_line = NextLineStart(places);
  const auto may_stand_here = [&](Place place) {
    return place.line >= places.first_line && place.line < next_line;
  };
  const bool foreign_here = encoding == Encoding::kUtf8 && may_stand_here(facts.first_foreign);
  const bool single_byte = encoding == Encoding::kWindows1252 || encoding == Encoding::kCp850;
  const bool sequence_here = single_byte && may_stand_here(facts.first_typed_sequence);
  const bool cp850_here = encoding == Encoding::kCp850 && may_stand_here(facts.first_cp850_letter);
  if (foreign_here || sequence_here || cp850_here) {
    const LineBytes found = ScanLineBytes(line);
    if (foreign_here && StandsHere(places, found.first_foreign, facts.first_foreign)) {
      Finding finding = At(FindingKind::kForeignByte, facts.first_foreign);
      finding.byte = facts.first_foreign_byte;
      Note(notes, finding, found.first_foreign);
    }
    if (sequence_here &&
        StandsHere(places, found.first_typed_sequence, facts.first_typed_sequence)) {
      Note(notes, At(FindingKind::kUtf8InWindows1252, facts.first_typed_sequence),
           found.first_typed_sequence);
    }
    if (cp850_here && StandsHere(places, found.first_cp850_letter, facts.first_cp850_letter)) {
      Finding finding = At(FindingKind::kCp850, facts.first_cp850_letter);
      finding.byte = facts.first_cp850_byte;
      Note(notes, finding, found.first_cp850_letter);
    }
  }
  if (const NearMissMarker near_miss = FindNearMissMarker(text);
      near_miss.kind != NearMiss::kNone) {
    const std::uint32_t meant = FindLabel(book.labels, near_miss.meant);
    const Place place = PlaceIn(places, near_miss.offset);
    if (near_miss.kind == NearMiss::kIndented) {
      // An indented asterisk may stand in a list: it counts when a jump means its label.
      if (meant != kNoLabel && book.labels.labels[meant].referenced) {
        Finding finding = At(FindingKind::kIndentedMarker, place);
        finding.meant = meant;
        finding.text = near_miss.meant;
        Note(notes, finding, near_miss.offset);
      }
    } else {
      Finding finding = At(FindingKind::kNearMissMarker, place);
      finding.meant = meant;
      finding.text = text.substr(1);
      finding.near_miss = near_miss.kind;
      finding.byte = static_cast<unsigned char>(text[near_miss.offset]);
      Note(notes, finding, near_miss.offset);
    }
  }
  if (may_stand_here(facts.unclosed_comment)) {
    // The comment opens where the last "<!--" of the line that leaves it open stands.
    HtmlComment comment = scan.comment;
    std::size_t from = 0;
    StrayAngleBracket stray;
    while (NextStrayAngleBracket(text, from, comment, stray)) {
    }
    if (comment.open && StandsHere(places, comment.opened_at, facts.unclosed_comment)) {
      Note(notes, At(FindingKind::kOpenComment, facts.unclosed_comment), comment.opened_at);
    }
  }
  // Sorted by where they stand, equal ones as they came.
  for (std::size_t at = 1; at < notes.count; ++at) {
    for (std::size_t back = at; back > 0 && notes.offsets[back - 1] > notes.offsets[back]; --back) {
      std::swap(notes.notes[back - 1], notes.notes[back]);
      std::swap(notes.offsets[back - 1], notes.offsets[back]);
    }
  }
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

// The words of a line of text that name a section without a "#", found one at a time; a label
// that is also an ordinary word is only counted.
struct BareWords {
  WordScan words;
  bool pending = false;
  Finding found;
  std::size_t at = 0;
};

void NextBareWord(FindingScan& scan, const EditorPlaces& places, BareWords& bare) {
  const Book& book = *scan.book;
  bare.pending = false;
  std::size_t start = 0;
  std::size_t length = 0;
  while (NextWord(bare.words, start, length)) {
    const std::string_view word = bare.words.text.substr(start, length);
    const bool number = IsNumber(word);
    if (number ? !scan.numbered
               : length < scan.shortest_word_label || length > scan.longest_word_label) {
      continue;
    }
    const std::uint32_t label = FindLabel(book.labels, word);
    if (label == kNoLabel || book.labels.labels[label].section == kNoSection) {
      continue;
    }
    Finding finding = At(FindingKind::kBareLabel, PlaceIn(places, start));
    finding.label = label;
    finding.section = book.labels.labels[label].section;
    finding.text = word;
    if (number) {
      finding.text = PhraseBefore(book.jump_phrases, bare.words.text, start);
      if (finding.text.empty()) {
        continue;
      }
      finding.kind = FindingKind::kBareNumber;
    } else if (IsPlainWord(word)) {
      const auto [known, added] = scan.plain_uses_of.try_emplace(label, scan.plain_uses.size());
      if (added) {
        scan.plain_uses.push_back({label, finding.place, 0});
      }
      ++scan.plain_uses[known->second].count;
      continue;
    }
    bare.found = finding;
    bare.at = start;
    bare.pending = true;
    return;
  }
}

// What the line holds at places of their own: the notes, the stray "<", the marks and the
// words without their "#".
struct LineStreams {
  LineNotes notes;
  StrayScan strays;
  MarkScan marks;
  BareWords bare;
};

// A mark is worth a finding where it marks nothing or contradicts an earlier one.
void EmitMark(FindingScan& scan, const EditorPlaces& places, const MarkScan& marks) {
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
  Finding finding = At(kind, PlaceIn(places, mark.offset));
  finding.text = marks.text.substr(mark.offset, mark.length);
  finding.section = scan.current_section == kPreface ? kNoSection : scan.current_section;
  Emit(scan, finding, Severity::kWarning);
}

// Hands over what the line's streams hold up to `offset`, in the order they stand; at one byte
// a note comes first, then a stray "<", a mark, a word. They all come before what stands at
// `offset` itself.
void EmitUpTo(FindingScan& scan, const EditorPlaces& places, LineStreams& streams,
              std::size_t offset) {
  LineNotes& notes = streams.notes;
  StrayScan& strays = streams.strays;
  MarkScan& marks = streams.marks;
  BareWords& bare = streams.bare;
  enum class Next { kNothing, kNote, kStray, kMark, kWord };
  for (;;) {
    Next next = Next::kNothing;
    std::size_t next_at = 0;
    const auto consider = [&](bool pending, std::size_t at, Next stream) {
      if (pending && at <= offset && (next == Next::kNothing || at < next_at)) {
        next = stream;
        next_at = at;
      }
    };
    consider(notes.next < notes.count, notes.next < notes.count ? notes.offsets[notes.next] : 0,
             Next::kNote);
    consider(strays.pending, strays.found.offset, Next::kStray);
    consider(marks.pending, marks.found.offset, Next::kMark);
    consider(bare.pending, bare.at, Next::kWord);
    switch (next) {
      case Next::kNothing:
        return;
      case Next::kNote:
        Emit(scan, notes.notes[notes.next++], Severity::kWarning);
        break;
      case Next::kStray: {
        Finding finding = At(strays.found.unknown_element ? FindingKind::kUnknownElement
                                                          : FindingKind::kStrayAngleBracket,
                             PlaceIn(places, strays.found.offset));
        finding.text = strays.text.substr(strays.found.offset, strays.found.length);
        Emit(scan, finding, Severity::kWarning);
        NextStray(scan, strays);
        break;
      }
      case Next::kMark:
        EmitMark(scan, places, marks);
        NextMark(marks);
        break;
      case Next::kWord:
        Emit(scan, bare.found, Severity::kWarning);
        NextBareWord(scan, places, bare);
        break;
    }
  }
}

// The byte of a section's label that a jump's label cannot hold, if there is one; the line's
// notes up to it come first.
void FindUnnumberable(FindingScan& scan, const EditorPlaces& places, std::string_view label,
                      LineStreams& streams) {
  Finding finding = At(FindingKind::kUnnumberableEmpty, PlaceIn(places, 0));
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
    finding.place = PlaceIn(places, at + 1);  // behind the asterisk
    finding.byte = byte;
    EmitUpTo(scan, places, streams, at + 1);
    finding.kind = byte == kLineFeed                       ? FindingKind::kUnnumberableLineFeed
                   : byte == ' ' && at + 1 == label.size() ? FindingKind::kUnnumberableTrailingBlank
                                                           : FindingKind::kUnnumberableTerminator;
    Emit(scan, finding, Severity::kError);
    return;
  }
}

// The jumps that may be slips of a digit for a section, where a reading has placed them.
const DigitSlips* DigitSlipsFor(FindingScan& scan, std::uint32_t section) {
  const std::vector<DigitSlips>& all = scan.book->digit_slips;
  while (scan.next_digit_slips < all.size() && all[scan.next_digit_slips].section < section) {
    ++scan.next_digit_slips;
  }
  if (scan.next_digit_slips == all.size()) {
    return nullptr;
  }
  const DigitSlips& slips = all[scan.next_digit_slips];
  return slips.section == section && slips.jumps[0].place.line != 0 ? &slips : nullptr;
}

void ScanMarker(FindingScan& scan, const EditorPlaces& places, LinePiece line,
                LineStreams& streams) {
  const Book& book = *scan.book;
  const std::string_view text = SectionLabel(line).text;
  const std::uint32_t label = FindLabel(book.labels, text);
  const std::uint32_t section_index =
      label == kNoLabel ? kNoSection : book.labels.labels[label].section;
  if (section_index == kNoSection || book.sections[section_index].line > places.first_line) {
    scan.differs = true;
    return;
  }
  ++scan.section_markers;
  scan.current_section = section_index;
  scan.victory_seen = false;
  scan.death_seen = false;
  const Section& section = book.sections[section_index];
  const bool first = section.line == places.first_line;
  const Place place = PlaceIn(places, 0);
  if (!first) {
    Finding finding = At(FindingKind::kDuplicateSection, place);
    finding.label = label;
    finding.section = section_index;
    Emit(scan, finding, Severity::kError);
  }
  if (text.empty()) {
    Finding finding = At(FindingKind::kEmptySectionLabel, place);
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
      Finding finding = At(FindingKind::kUnreachableSection, place);
      finding.label = label;
      finding.section = section_index;
      finding.part = part;
      finding.digit_slips = DigitSlipsFor(scan, section_index);
      Emit(scan, finding, Severity::kWarning);
    }
  }
  if (first && section.hidden && section.reachable) {
    Finding finding = At(FindingKind::kHiddenButReachable, place);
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
      Finding finding = At(FindingKind::kClosedLoop, place);
      finding.label = label;
      finding.section = section_index;
      finding.loop = &loops[scan.next_loop];
      Emit(scan, finding, Severity::kWarning);
    }
  }
  if (first && scan.options.for_renumbering) {
    FindUnnumberable(scan, places, text, streams);
  }
}

void ScanReference(FindingScan& scan, const EditorPlaces& places, const Reference& reference) {
  const std::string_view line = places.text;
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
  Finding finding = At(FindingKind::kEmptyReference, PlaceIn(places, number_sign));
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
  if (scan.differs || scan.lines_meaningless) {
    return;
  }
  ++scan.line;
  line = PartOf(line, ByteOrderMarkLength(scan.line, line.text));
  const std::string_view text = line.text;
  const EditorPlaces places{text, scan.editor_line,
                            scan.book->facts.lone_lf > 0 && text.find('\n') != text.npos};
  scan.editor_line = NextLineStart(places);
  // A line of only blanks and tabs counts when it stands between two lines of text: its
  // finding comes when the next line does, before any of that line.
  const bool blank = IsBlankLine(text);
  const bool is_text = !text.empty() && !blank;
  if (scan.blank_line != 0 && is_text) {
    Finding finding = At(FindingKind::kBlankLine, {scan.blank_line, 1});
    Emit(scan, finding, Severity::kWarning);
  }
  scan.blank_line = blank && scan.last_line_is_text ? places.first_line : 0;
  if (!blank) {
    scan.last_line_is_text = is_text;
  }

  LineStreams streams;
  GatherLineNotes(scan, places, line, streams.notes);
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
  if (!marker && (scan.longest_word_label > 0 || scan.numbered)) {
    streams.bare.words = {text, 0, scan.words_in_comment, scan.words_in_tag};
    NextBareWord(scan, places, streams.bare);
  }
  if (marker) {
    EmitUpTo(scan, places, streams, 0);
    ScanMarker(scan, places, line, streams);
  } else {
    Reference reference;
    LinePiece rest = line;
    while (!scan.differs && NextReference(rest, reference)) {
      const auto number_sign =
          static_cast<std::size_t>(reference.label.text.data() - text.data()) - 1;
      EmitUpTo(scan, places, streams, number_sign);
      ScanReference(scan, places, reference);
      rest = reference.rest;
    }
  }
  if (!scan.differs) {
    EmitUpTo(scan, places, streams, std::string_view::npos);
    if (!marker && (scan.longest_word_label > 0 || scan.numbered)) {
      scan.words_in_comment = streams.bare.words.in_comment;
      scan.words_in_tag = streams.bare.words.in_tag;
    }
  }
}

namespace {

// Which words may name a section: numbers in a book numbered for the most part, and words of the
// lengths of its other labels that are words themselves.
void PrepareWords(FindingScan& scan) {
  const Book& book = *scan.book;
  std::size_t numbers = 0;
  for (const Section& section : book.sections) {
    const std::string_view label = LabelOf(book, section);
    if (IsNumber(label)) {
      ++numbers;
      continue;
    }
    const bool word = !label.empty() && std::all_of(label.begin(), label.end(), [](char byte) {
      return IsWordByte(static_cast<unsigned char>(byte));
    });
    if (word) {
      scan.shortest_word_label = std::min(scan.shortest_word_label, label.size());
      scan.longest_word_label = std::max(scan.longest_word_label, label.size());
    }
  }
  // A numbered book may keep a few names ("*Start", "*Ende") beside its numbers.
  scan.numbered = numbers > 0 && numbers * 2 > book.sections.size();
}

}  // namespace

void StartScan(FindingScan& scan) {
  PrepareWords(scan);
  // A book in UTF-16 has a NUL beside every character: nothing else of it would say anything.
  if (scan.book->facts.utf16) {
    Finding finding = At(FindingKind::kUtf16, {1, 1});
    Emit(scan, finding, Severity::kError);
    scan.lines_meaningless = true;
    return;
  }
  // LFs alone, where they end no line, explain much of what follows: said first.
  if (const Place place = scan.book->facts.first_line_feed; place.line != 0) {
    Finding finding = At(FindingKind::kLoneLineFeeds, place);
    Emit(scan, finding, Severity::kWarning);
  }
}

bool FinishScan(FindingScan& scan) {
  const Book& book = *scan.book;
  if (!scan.differs) {
    for (const FindingScan::PlainUses& uses : scan.plain_uses) {
      Finding finding = At(FindingKind::kBareLabelWord, uses.first);
      finding.label = uses.label;
      finding.section = book.labels.labels[uses.label].section;
      finding.count = uses.count;
      Emit(scan, finding, Severity::kWarning);
    }
    scan.plain_uses.clear();
  }
  if (scan.lines_meaningless) {
    return true;
  }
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
  StartScan(scan);
  const int error = ForEachLine(
      source, [&scan](LinePiece line, LineEnd end, std::uint64_t) { ScanLine(scan, line, end); });
  differs = error == 0 && !FinishScan(scan);
  counts = scan.counts;
  return error;
}

}  // namespace sprungel
