// Making the findings: the notes of each line, its markers and jumps, merged by where they
// stand in the line; each placed where an editor shows it.
#include "findings/findings.h"

#include <algorithm>
#include <array>
#include <span>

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

// A finding of a kind that carries nothing besides its place.
template <FindingKind kind>
Finding At(Place place) {
  return MakeFinding<kind>(place, NoDetail{});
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

// Whether a section line opens a section that looks like Markdown emphasis; a book without
// such lines asks nothing.
bool OpensMarkdownSection(const Book& book, std::string_view line) {
  if (book.markdown_emphasis.lines == 0 || !IsSectionMarker(line)) {
    return false;
  }
  const std::uint32_t label = FindLabel(book.labels, line.substr(1));
  const Section* const section = label == kNoLabel ? nullptr : SectionOf(book, label);
  return section != nullptr && section->markdown;
}

void GatherLineNotes(FindingScan& scan, const AnalyzedLine& analyzed, LineNotes& notes) {
  const Book& book = *scan.book;
  const SourceFacts& facts = book.facts;
  const EditorPlaces& places = analyzed.places;
  const std::string_view text = places.text;
  const Encoding encoding = EncodingOf(book);
  // Only a section line suffers from the mark: the converter takes it for text.
  if (analyzed.number == 1 && facts.marker_behind_byte_order_mark) {
    Note(notes, At<FindingKind::kByteOrderMark>(PlaceIn(places, 0)), 0);
  }
  // The book's first foreign byte or UTF-8 sequence, where it stands in this line.
  const LineBytes& found = analyzed.bytes;
  if (encoding == Encoding::kUtf8 && StandsHere(places, found.first_foreign, facts.first_foreign)) {
    Note(notes,
         MakeFinding<FindingKind::kForeignByte>(facts.first_foreign,
                                                ByteDetail{facts.first_foreign_byte}),
         found.first_foreign);
  }
  const bool single_byte = encoding == Encoding::kWindows1252 || encoding == Encoding::kCp850;
  if (single_byte && StandsHere(places, found.first_typed_sequence, facts.first_typed_sequence)) {
    Note(notes, At<FindingKind::kUtf8InWindows1252>(facts.first_typed_sequence),
         found.first_typed_sequence);
  }
  if (encoding == Encoding::kCp850 &&
      StandsHere(places, found.first_cp850_letter, facts.first_cp850_letter)) {
    Note(notes,
         MakeFinding<FindingKind::kCp850>(facts.first_cp850_letter,
                                          ByteDetail{facts.first_cp850_byte}),
         found.first_cp850_letter);
  }
  // Markdown's blanks and stars in a label are no slip: the Markdown finding says what is.
  if (const NearMissMarker& near_miss = analyzed.near_miss;
      near_miss.kind != NearMiss::kNone && !OpensMarkdownSection(book, text)) {
    const std::uint32_t meant = FindLabel(book.labels, near_miss.meant);
    const Place place = PlaceIn(places, near_miss.offset);
    if (near_miss.kind == NearMiss::kIndented) {
      // An indented asterisk may stand in a list: it counts when a jump means its label.
      if (meant != kNoLabel && book.labels.labels[meant].referenced) {
        Note(notes, MakeFinding<FindingKind::kIndentedMarker>(place, IndentedDetail{meant}),
             near_miss.offset);
      }
    } else {
      const NearMissDetail detail{text.substr(1), meant, near_miss.kind,
                                  static_cast<unsigned char>(text[near_miss.offset])};
      Note(notes, MakeFinding<FindingKind::kNearMissMarker>(place, detail), near_miss.offset);
    }
  }
  // The comments that hide sections or never end, at their "<!--": errors, since the reader
  // never sees what they hold.
  const std::vector<HidingComment>& comments = book.hiding_comments;
  for (; scan.next_comment < comments.size() && comments[scan.next_comment].line == analyzed.number;
       ++scan.next_comment) {
    const HidingComment& comment = comments[scan.next_comment];
    const CommentDetail detail{&comment};
    Finding finding = comment.closed.line == 0
                          ? MakeFinding<FindingKind::kOpenComment>(comment.opened, detail)
                          : MakeFinding<FindingKind::kCommentHidesSections>(comment.opened, detail);
    finding.severity = Severity::kError;
    Note(notes, finding, comment.offset);
  }
  // Sorted by where they stand, equal ones as they came.
  for (std::size_t at = 1; at < notes.count; ++at) {
    for (std::size_t back = at; back > 0 && notes.offsets[back - 1] > notes.offsets[back]; --back) {
      std::swap(notes.notes[back - 1], notes.notes[back]);
      std::swap(notes.offsets[back - 1], notes.offsets[back]);
    }
  }
}

// What the analysis found of one kind in a line, handed over one at a time as the merge asks.
template <typename Found>
struct Stream {
  std::span<const Found> found;
  std::size_t next = 0;
  bool Pending() const { return next < found.size(); }
  const Found& Next() const { return found[next]; }
};

// The words of a line of text that name a section without a "#", found one at a time; a label
// that is also an ordinary word is only counted.
struct BareWords {
  WordScan words;
  bool pending = false;
  Finding found;
  std::size_t at = 0;
};

// Whether the digits at `start` are part of a number such as "1.5" or "3,0": a number with a
// point or comma and a digit on either side names no section ("Section 1.5 of the License").
bool InDecimalNumber(std::string_view text, std::size_t start, std::size_t length) {
  const auto is_digit = [&text](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  const auto is_separator = [&text](std::size_t at) {
    return at < text.size() && (text[at] == '.' || text[at] == ',');
  };
  const std::size_t end = start + length;
  return (is_separator(end) && is_digit(end + 1)) ||
         (start >= 2 && is_separator(start - 1) && is_digit(start - 2));
}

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
    if (number && InDecimalNumber(bare.words.text, start, length)) {
      continue;
    }
    const std::uint32_t label = FindLabel(book.labels, word);
    if (label == kNoLabel || book.labels.labels[label].section == kNoSection) {
      continue;
    }
    const Place place = PlaceIn(places, start);
    const std::uint32_t section = book.labels.labels[label].section;
    if (number) {
      const std::string_view phrase = PhraseBefore(book.jump_phrases, bare.words.text, start);
      if (phrase.empty()) {
        continue;
      }
      bare.found =
          MakeFinding<FindingKind::kBareNumber>(place, BareNumberDetail{label, section, phrase});
    } else if (IsPlainWord(word)) {
      const auto [known, added] = scan.plain_uses_of.try_emplace(label, scan.plain_uses.size());
      if (added) {
        scan.plain_uses.push_back({label, place, 0});
      }
      ++scan.plain_uses[known->second].count;
      continue;
    } else {
      bare.found = MakeFinding<FindingKind::kBareLabel>(place, BareLabelDetail{label, section});
    }
    bare.at = start;
    bare.pending = true;
    return;
  }
}

// The author's own anchors and ids of the line that a jump to a section could reach instead,
// found one at a time.
struct TargetScan {
  std::string_view text;
  std::size_t from = 0;
  bool pending = false;
  NamedTarget found;
  std::uint32_t section = kNoSection;
  std::span<const CommentSpan> comment_spans;  // of the line
  std::size_t next_span = 0;
};

void NextTarget(const Book& book, TargetScan& targets) {
  targets.pending = false;
  while (targets.from < targets.text.size() &&
         NextNamedTarget(targets.text, targets.from, targets.found)) {
    if (HiddenByComment(targets.comment_spans, targets.next_span, targets.found.offset)) {
      continue;
    }
    const std::uint32_t label = FindLabel(book.labels, targets.found.value);
    if (label != kNoLabel && book.labels.labels[label].section != kNoSection) {
      targets.section = book.labels.labels[label].section;
      targets.pending = true;
      return;
    }
  }
}

// The inline elements that open in the line and run over a section line, from the book.
struct ElementRuns {
  const OpenElement* next = nullptr;
  const OpenElement* end = nullptr;
};

// What the line holds at places of their own: the notes, the stray "<", the marks, the words
// without their "#" and the elements left open.
struct LineStreams {
  LineNotes notes;
  Stream<StrayAngleBracket> strays;
  Stream<FoundMark> marks;
  BareWords bare;
  ElementRuns elements;
  TargetScan targets;
};

// A mark is worth a finding where it marks nothing or contradicts an earlier one.
void EmitMark(FindingScan& scan, const EditorPlaces& places, const FoundMark& mark) {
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
  const Place place = PlaceIn(places, mark.offset);
  const TextDetail text{places.text.substr(mark.offset, mark.length)};
  Finding finding =
      kind == FindingKind::kVictoryAndDeath
          ? MakeFinding<FindingKind::kVictoryAndDeath>(place, SectionDetail{scan.current_section})
      : kind == FindingKind::kMarkBeforeSections
          ? MakeFinding<FindingKind::kMarkBeforeSections>(place, text)
          : MakeFinding<FindingKind::kUnknownMark>(place, text);
  Emit(scan, finding, Severity::kWarning);
}

// Hands over what the line's streams hold up to `offset`, in the order they stand; at one byte
// a note comes first, then a stray "<", a mark, a word. They all come before what stands at
// `offset` itself.
void EmitUpTo(FindingScan& scan, const EditorPlaces& places, LineStreams& streams,
              std::size_t offset) {
  LineNotes& notes = streams.notes;
  Stream<StrayAngleBracket>& strays = streams.strays;
  Stream<FoundMark>& marks = streams.marks;
  BareWords& bare = streams.bare;
  ElementRuns& elements = streams.elements;
  TargetScan& targets = streams.targets;
  enum class Next { kNothing, kNote, kStray, kMark, kWord, kElement, kTarget };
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
    consider(strays.Pending(), strays.Pending() ? strays.Next().offset : 0, Next::kStray);
    consider(marks.Pending(), marks.Pending() ? marks.Next().offset : 0, Next::kMark);
    consider(bare.pending, bare.at, Next::kWord);
    consider(elements.next != elements.end,
             elements.next != elements.end ? elements.next->offset : 0, Next::kElement);
    consider(targets.pending, targets.found.offset, Next::kTarget);
    switch (next) {
      case Next::kNothing:
        return;
      case Next::kNote: {
        Finding& note = notes.notes[notes.next++];
        Emit(scan, note, note.severity);
        break;
      }
      case Next::kStray: {
        const StrayAngleBracket& stray = strays.found[strays.next++];
        const Place place = PlaceIn(places, stray.offset);
        const TextDetail text{places.text.substr(stray.offset, stray.length)};
        Finding finding = stray.unknown_element
                              ? MakeFinding<FindingKind::kUnknownElement>(place, text)
                              : MakeFinding<FindingKind::kStrayAngleBracket>(place, text);
        Emit(scan, finding, Severity::kWarning);
        break;
      }
      case Next::kMark:
        EmitMark(scan, places, marks.found[marks.next++]);
        break;
      case Next::kWord:
        Emit(scan, bare.found, Severity::kWarning);
        NextBareWord(scan, places, bare);
        break;
      case Next::kElement: {
        Finding finding = MakeFinding<FindingKind::kOpenElement>(elements.next->opened,
                                                                 ElementDetail{elements.next});
        ++elements.next;
        Emit(scan, finding, Severity::kWarning);
        break;
      }
      case Next::kTarget: {
        Finding finding = MakeFinding<FindingKind::kTargetLikeSection>(
            PlaceIn(places, targets.found.offset),
            TargetDetail{targets.found.value, targets.section, targets.found.is_id});
        Emit(scan, finding, Severity::kWarning);
        NextTarget(*scan.book, targets);
        break;
      }
    }
  }
}

// The byte of a section's label that a jump's label cannot hold, if there is one; the line's
// notes up to it come first.
void FindUnnumberable(FindingScan& scan, const EditorPlaces& places, std::string_view label,
                      LineStreams& streams) {
  if (label.empty()) {
    Finding finding = At<FindingKind::kUnnumberableEmpty>(PlaceIn(places, 0));
    Emit(scan, finding, Severity::kError);
    return;
  }
  for (std::size_t at = 0; at < label.size(); ++at) {
    const auto byte = static_cast<unsigned char>(label[at]);
    if (byte != kLineFeed && !IsReferenceTerminator(byte)) {
      continue;
    }
    const Place place = PlaceIn(places, at + 1);  // behind the asterisk
    const UnnumberableDetail detail{label, byte};
    EmitUpTo(scan, places, streams, at + 1);
    Finding finding = byte == kLineFeed
                          ? MakeFinding<FindingKind::kUnnumberableLineFeed>(place, detail)
                      : byte == ' ' && at + 1 == label.size()
                          ? MakeFinding<FindingKind::kUnnumberableTrailingBlank>(place, detail)
                          : MakeFinding<FindingKind::kUnnumberableTerminator>(place, detail);
    Emit(scan, finding, Severity::kError);
    return;
  }
}

// The first line of a kind that looks like Markdown says it for all of them.
void EmitMarkdown(FindingScan& scan, FindingKind kind, Place place) {
  const bool emphasis = kind == FindingKind::kMarkdownEmphasis;
  bool& said = emphasis ? scan.markdown_emphasis_said : scan.markdown_heading_said;
  if (said) {
    return;
  }
  said = true;
  const MarkdownLines& lines =
      emphasis ? scan.book->markdown_emphasis : scan.book->markdown_headings;
  const MarkdownDetail detail{&lines, lines.lines > 0 ? lines.lines - 1 : 0};
  Finding finding = emphasis ? MakeFinding<FindingKind::kMarkdownEmphasis>(place, detail)
                             : MakeFinding<FindingKind::kMarkdownHeading>(place, detail);
  // A line of emphasis changes the book's sections and stops renumbering; a heading is an
  // error where its number signs make a jump into nothing, as "##" does.
  Emit(scan, finding, emphasis || lines.jumps ? Severity::kError : Severity::kWarning);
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
  if (section.markdown) {
    EmitMarkdown(scan, FindingKind::kMarkdownEmphasis, place);
  }
  // A line of emphasis that stands again is counted with the others.
  if (!first && !section.markdown) {
    Finding finding =
        MakeFinding<FindingKind::kDuplicateSection>(place, SectionDetail{section_index});
    Emit(scan, finding, Severity::kError);
  }
  if (text.empty()) {
    Finding finding = At<FindingKind::kEmptySectionLabel>(place);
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
    // A near miss's own warning says already that no jump reaches it, and a Markdown line's
    // that nobody meant the section.
    if (part != nullptr || (!section.near_miss_marker && !section.markdown)) {
      Finding finding = MakeFinding<FindingKind::kUnreachableSection>(
          place, UnreachableDetail{section_index, part, DigitSlipsFor(scan, section_index)});
      Emit(scan, finding, Severity::kWarning);
    }
  }
  if (first && section.hidden && section.reachable) {
    Finding finding =
        MakeFinding<FindingKind::kHiddenButReachable>(place, SectionDetail{section_index});
    Emit(scan, finding, Severity::kWarning);
  }
  // One warning for each closed loop, at its first section.
  if (first && section.closed_loop) {
    const std::vector<ClosedLoop>& loops = book.closed_loops;
    while (scan.next_loop < loops.size() && loops[scan.next_loop].first < section_index) {
      ++scan.next_loop;
    }
    if (scan.next_loop < loops.size() && loops[scan.next_loop].first == section_index) {
      Finding finding = MakeFinding<FindingKind::kClosedLoop>(
          place, LoopDetail{section_index, &loops[scan.next_loop]});
      Emit(scan, finding, Severity::kWarning);
    }
  }
  if (first && scan.options.for_renumbering && !section.markdown) {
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
  const Place place = PlaceIn(places, number_sign);
  if (text.empty()) {
    // "#" alone links to the top of the page: suspicious, but no jump into nothing.
    Finding finding = At<FindingKind::kEmptyReference>(place);
    Emit(scan, finding, Severity::kWarning);
  } else if (book.labels.labels[label].section == kNoSection) {
    Finding finding = MakeFinding<FindingKind::kBrokenJump>(
        place, ExplainBrokenJump(scan.explainer, book, label, after_ampersand));
    Emit(scan, finding, Severity::kError);
  } else if (after_ampersand && IsNumericCharacterReference(text)) {
    // The page shows a link where the author wrote a character: an error, as a jump into
    // nothing would be.
    Finding finding = MakeFinding<FindingKind::kCharacterReference>(place, LabelDetail{label});
    Emit(scan, finding, Severity::kError);
  } else if (after_ampersand && scan.options.for_renumbering) {
    // "&#Tor" is a jump; numbered, "&#1" would be a character reference and no way.
    Finding finding =
        MakeFinding<FindingKind::kUnnumberableAfterAmpersand>(place, LabelDetail{label});
    Emit(scan, finding, Severity::kError);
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
  const AnalyzedLine analyzed = AnalyzeLine(scan.lines, line);
  line = analyzed.line;
  const std::string_view text = line.text;
  const EditorPlaces& places = analyzed.places;
  // A line of only blanks and tabs counts when it stands between two lines of text: its
  // finding comes when the next line does, before any of that line.
  const bool blank = IsBlankLine(text);
  const bool is_text = !text.empty() && !blank;
  if (scan.blank_line != 0 && is_text) {
    Finding finding = At<FindingKind::kBlankLine>({scan.blank_line, 1});
    Emit(scan, finding, Severity::kWarning);
  }
  scan.blank_line = blank && scan.last_line_is_text ? places.first_line : 0;
  if (!blank) {
    scan.last_line_is_text = is_text;
  }

  LineStreams streams;
  GatherLineNotes(scan, analyzed, streams.notes);
  const std::vector<OpenElement>& open_elements = scan.book->open_elements;
  std::size_t elements_end = scan.next_element;
  while (elements_end < open_elements.size() &&
         open_elements[elements_end].line == analyzed.number) {
    ++elements_end;
  }
  streams.elements = {open_elements.data() + scan.next_element,
                      open_elements.data() + elements_end};
  scan.next_element = elements_end;
  const bool marker = analyzed.marker;
  streams.strays.found = analyzed.strays;
  streams.marks.found = analyzed.marks;
  const bool heading =
      !marker && scan.book->markdown_headings.lines > 0 && LooksLikeMarkdownHeading(text);
  // A marker line holds a label, no targets.
  if (!marker && text.find('<') != std::string_view::npos) {
    streams.targets.text = text;
    streams.targets.comment_spans = analyzed.comment_spans;
    NextTarget(*scan.book, streams.targets);
  }
  if (!marker && (scan.longest_word_label > 0 || scan.numbered)) {
    streams.bare.words = {text, 0, scan.words_in_comment, scan.words_in_tag};
    NextBareWord(scan, places, streams.bare);
  }
  if (marker) {
    EmitUpTo(scan, places, streams, 0);
    ScanMarker(scan, places, line, streams);
  } else {
    if (heading) {
      EmitUpTo(scan, places, streams, 0);
      EmitMarkdown(scan, FindingKind::kMarkdownHeading, PlaceIn(places, 0));
    }
    Reference reference;
    LinePiece rest = line;
    while (!scan.differs && NextReference(rest, reference)) {
      const auto number_sign =
          static_cast<std::size_t>(reference.label.text.data() - text.data()) - 1;
      EmitUpTo(scan, places, streams, number_sign);
      if (heading && IsHeadingMark(number_sign, reference.label.text)) {
        ++scan.references;  // the heading's own number signs, said with it
      } else {
        ScanReference(scan, places, reference);
      }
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
    Finding finding = At<FindingKind::kUtf16>({1, 1});
    Emit(scan, finding, Severity::kError);
    scan.lines_meaningless = true;
    return;
  }
  // LFs alone, where they end no line, explain much of what follows: said first.
  if (const Place place = scan.book->facts.first_line_feed; place.line != 0) {
    Finding finding = At<FindingKind::kLoneLineFeeds>(place);
    Emit(scan, finding, Severity::kWarning);
  }
}

bool FinishScan(FindingScan& scan) {
  const Book& book = *scan.book;
  if (!scan.differs) {
    for (const FindingScan::PlainUses& uses : scan.plain_uses) {
      Finding finding = MakeFinding<FindingKind::kBareLabelWord>(
          uses.first,
          BareLabelWordDetail{uses.label, book.labels.labels[uses.label].section, uses.count});
      Emit(scan, finding, Severity::kWarning);
    }
    scan.plain_uses.clear();
  }
  if (scan.lines_meaningless) {
    return true;
  }
  if (scan.lines.line != book.facts.lines || scan.section_markers != book.section_markers ||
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
