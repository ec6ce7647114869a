// The German words for each finding, the endings, the book's shape and the summary.
#include "report/report.h"

#include <algorithm>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tool/shown_text.h"
#include "tool/words.h"

namespace sprungel {
namespace {

// Writes the byte as "0x" and two capital digits, the high half first: 0xA0 gives index 10, "A",
// then index 0, "0". The parameter is unsigned because a negative char shifted right would index
// outside the table. The array has no terminating zero, so its length is passed along with it.
void PutHexByte(OutputStream& out, unsigned char byte) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const char digits[4] = {'0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  Put(out, {digits, 4});
}

// A label of the book, in the terminal's code page where the report goes to one.
void PutBookLabel(OutputStream& out, const Book& book, std::string_view label) {
  PutLabel(out, label, TextStyle::kReport, CodePageOf(book));
}

// `label` is an index into book.labels.labels, while PutSectionLabel takes an index into
// book.sections. Both are plain 32-bit numbers, so the compiler does not notice a swap, and the
// report would name the wrong label. Neither function tests its index: kNoLabel and kNoSection
// must be sorted out by the caller.
void PutLabelOf(OutputStream& out, const Book& book, std::uint32_t label) {
  PutBookLabel(out, book, BytesOf(book.labels.labels[label]));
}

// The name of the source, as the command line gave it.
void PutSourceName(OutputStream& out, std::string_view source_name) {
  // The name came in as an argument, so it is shown by ArgumentCodePage and not by the book's code
  // page, which PutBookLabel uses for text out of the book.
  PutShown(out, source_name, TextStyle::kReport, ArgumentCodePage());
}

// Goes from the section to its label index and from there to the label's bytes. Callers that name
// the start of the book pass 0, the first section.
void PutSectionLabel(OutputStream& out, const Book& book, std::uint32_t section) {
  PutLabelOf(out, book, book.sections[section].label);
}

// The place where a near miss stands, and what is wrong there.
void PutNearMissReason(OutputStream& out, NearMiss near_miss, unsigned char byte) {
  // Each case writes a bare phrase without a line end, because both callers set it in parentheses
  // in the middle of their own sentence. `byte` matters to kTerminator and kInvisible alone; the
  // other cases ignore it.
  switch (near_miss) {
    case NearMiss::kTrailingBlank:
      PutWords(out, "Leerzeichen oder Tabulator hinter der Marke");
      break;
    case NearMiss::kLeadingBlank:
      PutWords(out, "Leerzeichen oder Tabulator vor der Marke");
      break;
    case NearMiss::kTerminator: {
      // The one-char array is passed with its length, since no zero ends it.
      const char shown[1] = {static_cast<char>(byte)};
      PutWords(out, "\"");
      PutWords(out, {shown, 1});
      PutWords(out, "\" in der Marke");
      break;
    }
    case NearMiss::kInvisible:
      // An invisible character printed as itself would show the reader nothing, so its byte is
      // given as a number. The wording is "ab Byte", from this byte on, because such a character
      // can be several bytes long in UTF-8.
      PutWords(out, "ein unsichtbares Zeichen in der Marke, ab Byte ");
      PutHexByte(out, byte);
      break;
    case NearMiss::kLineFeedAfter:
      PutWords(out, "die Zeile endet mit LF allein, für sprungel geht die Marke dahinter weiter");
      break;
    case NearMiss::kLineFeedBefore:
      PutWords(out, "davor steht LF allein, für sprungel kein Zeilenanfang");
      break;
    // kNone shares the words for an indented marker, so that the caller's parentheses are not left
    // empty for any value listed here.
    case NearMiss::kIndented:
    case NearMiss::kNone:
      PutWords(out, "eingerückt, also kein Abschnitt");
      break;
  }
}

// Lists the kinds of line end the book holds, then says what the lone LFs do to its lines. With 10
// CR LF, no lone CR and 3 lone LF the line starts "Zeilenenden: 10 x CR LF, 3 x LF allein".
void PutLineEnds(OutputStream& out, const Book& book) {
  const SourceFacts& facts = book.facts;
  PutWords(out, "Zeilenenden: ");
  bool first = true;
  for (const auto& [count, name] : {std::pair{facts.crlf, std::string_view("CR LF")},
                                    std::pair{facts.lone_cr, std::string_view("CR allein")},
                                    std::pair{facts.lone_lf, std::string_view("LF allein")}}) {
    // A kind that does not occur is left out. `first` changes only after something has been
    // written, so a missing CR LF count does not leave a comma at the front.
    if (count > 0) {
      PutWords(out, first ? "" : ", ");
      PutNumber(out, count);
      PutWords(out, " x ");
      PutWords(out, name);
      first = false;
    }
  }
  PutWords(out, "; ein LF allein beendet für sprungel keine Zeile, ");
  // facts.lines counts lines as sprungel ends them, LinesInAnEditor as an editor shows them. Equal
  // counts mean that no line was joined to another, so a sentence about lost lines would be
  // untrue.
  if (facts.lines == LinesInAnEditor(book)) {
    // Only the last line ends in a lone LF: no lines run together, but the LF stays.
    PutWords(out, "es bleibt als letztes Zeichen der Zeile stehen");
  } else {
    // A book that sprungel reads as 1 line and an editor as 5 gives "es macht daraus 1 Zeile statt
    // 5". The singular is tested on the first number alone, as the second stands without a noun.
    PutWords(out, "es macht daraus ");
    PutNumber(out, facts.lines);
    PutWords(out, facts.lines == 1 ? " Zeile" : " Zeilen");
    PutWords(out, " statt ");
    PutNumber(out, LinesInAnEditor(book));
  }
  PutWords(out,
           "; die Zeilen hier sind gezählt wie im Editor; als Windows-Text (CR LF) speichern, "
           "oder nur LF in der ganzen Datei, dann lesen die Begleitwerkzeuge sie richtig\n");
}

// How wide a list of sections may run in a line before the rest is only counted: a 10,000
// section book's endings would fill a line of thousands of characters.
constexpr std::size_t kListWidth = 80;

// Sections as "*a, *b, *c": in the order `next()` gives them (kNoSection when there are no
// more), as many as fit in kListWidth and at least one, then the rest of `total` counted
// ("*a, *b und 7 weitere").
template <typename Next>
void PutSectionList(OutputStream& out, const Book& book, std::uint64_t total, Next next) {
  // `total` must be the number of sections `next` stands for, whether or not it can deliver them
  // all: what is not shown is worked out as the difference. If `next` runs dry early, the list
  // ends there and the remainder is still counted.
  std::uint64_t shown = 0;
  std::size_t width = 0;
  // The count is tested before `next()` is called, so a finished list asks for no further section.
  // `shown` goes up after a whole pass: a section already fetched that no longer fits leaves
  // through the break uncounted, and so falls into the "weitere".
  for (std::uint32_t section; shown < total && (section = next()) != kNoSection; ++shown) {
    const std::string_view label = LabelOf(book, book.sections[section]);
    // The separator ", *" takes 3 columns, the first "*" takes 1, and a long label counts with the
    // bytes shown of it. With three-digit labels the first item is 4 wide and the others 6: after
    // 13 items the width is 4 + 12 * 6 = 76, and the next would make 82, over the limit of 80. Of
    // 20 sections, 13 are shown and "und 7 weitere" follows.
    const std::size_t item = (shown > 0 ? 3 : 1) + std::min(label.size(), kShownLabelBytes);
    if (shown > 0 && width + item > kListWidth) {
      break;
    }
    PutWords(out, shown > 0 ? ", *" : "*");
    PutBookLabel(out, book, label);
    width += item;
  }
  if (shown < total) {
    PutWords(out, " und ");
    PutNumber(out, total - shown);
    PutWords(out, total - shown == 1 ? " weiterer" : " weitere");
  }
}

// The sections a part or loop shows besides its first, of `total` others.
void PutShownList(OutputStream& out, const Book& book, ShownSections shown, std::uint64_t total) {
  // The span may hold fewer sections than `total`. Once it is used up the lambda returns
  // kNoSection, and PutSectionList counts the others from `total`.
  const std::span<const std::uint32_t> sections = ShownOf(book, shown);
  std::size_t next = 0;
  PutSectionList(out, book, total,
                 [&] { return next < sections.size() ? sections[next++] : kNoSection; });
}

// The sections of the book that `wanted` picks, in source order.
template <typename Wanted>
void PutSectionsWhere(OutputStream& out, const Book& book, std::uint64_t total, Wanted wanted) {
  // The position lives outside the lambda and is captured by reference, so each call goes on
  // behind the section found last, even though PutSectionList takes the lambda by value. `total`
  // has to be the number of sections that `wanted` picks, or the count of further ones comes out
  // wrong; callers therefore count with the same condition.
  std::uint32_t next = 0;
  PutSectionList(out, book, total, [&] {
    while (next < book.sections.size()) {
      const std::uint32_t section = next++;
      if (wanted(book.sections[section])) {
        return section;
      }
    }
    // The lambda names no return type, so this constant and the section index returned above must
    // be of the same type, or it does not compile.
    return kNoSection;
  });
}

// The jumps that may be slips of a digit for an unreachable section: "; vielleicht ist #257 in
// q.txt:12:5, #265 in q.txt:20:1 oder ein weiterer Sprung verschrieben und meint *275".
void PutDigitSlips(OutputStream& out, std::string_view source_name, const Book& book,
                   const UnreachableDetail& unreachable) {
  // Dereferenced without a test: PutUnreachable calls this only when the pointer is set.
  const DigitSlips& slips = *unreachable.digit_slips;
  // `total` includes the jumps that are kept in the list, so the difference is the number of jumps
  // mentioned without a place.
  const std::uint64_t more = slips.total - slips.count;
  PutWords(out, "; vielleicht ist ");
  for (std::size_t at = 0; at < slips.count; ++at) {
    if (at > 0) {
      // "oder" goes before the last jump only if nothing follows it. With 3 kept of 3 the text
      // runs "a, b oder c"; with 3 kept of 5 it runs "a, b, c oder einer von 2 weiteren Sprüngen",
      // where the "oder" comes after the loop.
      PutWords(out, at + 1 == slips.count && more == 0 ? " oder " : ", ");
    }
    const DigitSlips::Jump& jump = slips.jumps[at];
    PutWords(out, "#");
    // `to` is a label index: this is the label the jump names now, the one suspected of the slip.
    // The section it may have meant closes the sentence.
    PutLabelOf(out, book, book.ways[jump.way].to);
    PutWords(out, " in ");
    PutSourceName(out, source_name);
    PutWords(out, ":");
    PutNumber(out, jump.place.line);
    PutWords(out, ":");
    PutNumber(out, jump.place.column);
  }
  if (more == 1) {
    PutWords(out, " oder ein weiterer Sprung");
  } else if (more > 1) {
    PutWords(out, " oder einer von ");
    PutNumber(out, more);
    PutWords(out, " weiteren Sprüngen");
  }
  PutWords(out, " verschrieben und meint *");
  PutSectionLabel(out, book, unreachable.section);
}

// Builds one line from up to three pieces: the section that cannot be reached, the sections that
// hang on it, and the jumps that may have been meant for it. The two pointers are independent of
// each other, and a null one leaves its piece out.
void PutUnreachable(OutputStream& out, std::string_view source_name, const Book& book,
                    const UnreachableDetail& unreachable) {
  PutWords(out, "Abschnitt *");
  PutSectionLabel(out, book, unreachable.section);
  PutWords(out, " ist von Abschnitt *");
  PutSectionLabel(out, book, 0);
  PutWords(out, " aus nicht erreichbar");
  if (const CutOffPart* part = unreachable.part; part != nullptr) {
    // part->sections counts the named section too, so one is taken off for the others, and the
    // wording needs a count of at least 2. A part of 2 gives "an ihm hängt 1 weiterer Abschnitt"
    // and "holt beide zurück"; a part of 5 gives "an ihm hängen 4 weitere Abschnitte" and "holt
    // alle 5 zurück".
    PutWords(out, part->sections == 2 ? "; an ihm hängt " : "; an ihm hängen ");
    PutNumber(out, part->sections - 1);
    PutWords(out, part->sections == 2 ? " weiterer Abschnitt (" : " weitere Abschnitte (");
    PutShownList(out, book, part->shown, part->sections - 1);
    PutWords(out, ")");
    PutWords(out, "; ein Sprung nach *");
    PutSectionLabel(out, book, unreachable.section);
    PutWords(out, " holt ");
    // "alle " carries its own blank because the number follows it; "beide" stands without a number
    // and has none.
    PutWords(out, part->sections == 2 ? "beide" : "alle ");
    if (part->sections > 2) {
      PutNumber(out, part->sections);
    }
    PutWords(out, " zurück");
  }
  if (unreachable.digit_slips != nullptr) {
    PutDigitSlips(out, source_name, book, unreachable);
  }
  PutWords(out, "\n");
}

// The sections a label may have meant: "*a (Zeile 3, unerreichbar), *b (Zeile 9) oder *c".
void PutSimilar(OutputStream& out, const Book& book, const SimilarSections& similar) {
  // Writes no line end, as the caller closes the sentence. Commas separate the sections, with
  // "oder" before the last; a single one stands without either.
  for (std::size_t at = 0; at < similar.count; ++at) {
    if (at > 0) {
      PutWords(out, at + 1 == similar.count ? " oder " : ", ");
    }
    const Section& section = book.sections[similar.sections[at]];
    PutWords(out, "*");
    PutBookLabel(out, book, LabelOf(book, section));
    PutWords(out, " (Zeile ");
    PutNumber(out, section.line);
    // A section that can be reached through hidden sections is not called unreachable here, the
    // same distinction PutShape makes for victories.
    PutWords(out, section.reachable || section.behind_hidden ? ")" : ", unerreichbar)");
  }
}

// What to write instead of a numeric character reference.
void PutCharacterReferenceRemedy(OutputStream& out, std::string_view label) {
  // `label` is what stands behind the "#", so the digits 39 give "&#39; ist eine Zeichenreferenz".
  // The semicolon that opens the next piece of text also completes the reference. Both branches
  // below end the line, so callers must not add a line end of their own.
  PutWords(out, "&#");
  PutLabel(out, label, TextStyle::kReport);  // digits alone
  PutWords(out, "; ist eine Zeichenreferenz, sprungel macht daraus einen Sprung: ");
  const std::string_view named = NamedReference(label);
  // An empty answer means there is no name to offer for this number, and the advice becomes a
  // general one.
  if (named.empty()) {
    PutWords(out, "eine benannte Referenz wie &ndash; schreiben, oder &num; für ein #\n");
  } else {
    PutWords(out, named);
    PutWords(out, " schreiben\n");
  }
}

void PutBrokenJump(OutputStream& out, const Book& book, const BrokenJumpDetail& jump) {
  const std::string_view label = BytesOf(book.labels.labels[jump.label]);
  PutWords(out, "Sprung #");
  PutBookLabel(out, book, label);
  PutWords(out, " führt ins Leere");
  // Each cause finishes the sentence begun above and writes the line end itself, directly or
  // through PutCharacterReferenceRemedy. There is no default: a new JumpCause needs its own case
  // with a line end, or the next finding would run on in the same line.
  switch (jump.cause) {
    case JumpCause::kNone:
      PutWords(out, ": kein Abschnitt *");
      PutBookLabel(out, book, label);
      PutWords(out, "\n");
      break;
    case JumpCause::kCharacterReference:
      PutWords(out, "; ");
      PutCharacterReferenceRemedy(out, label);
      break;
    case JumpCause::kNearMissMarker: {
      // The note is dereferenced without a test, so whoever sets the cause kNearMissMarker must
      // set the note with it. Its `marker` is a label index, not a section index, since a near
      // miss need not have the label that the jump looks for.
      const NearMissNote& note = *jump.near_miss_note;
      PutWords(out, "; gemeint ist wohl *");
      PutLabelOf(out, book, note.marker);
      PutWords(out, " in Zeile ");
      PutNumber(out, note.line);
      PutWords(out, " (");
      PutNearMissReason(out, note.kind, note.byte);
      PutWords(out, ")\n");
      break;
    }
    case JumpCause::kRunOn:
      PutWords(out, "; gemeint ist wohl #");
      // `prefix` is a length in bytes that cuts the label in two. For "12abc" with prefix 2 the
      // text reads "gemeint ist wohl #12 (das abc gehört zur Marke)". It must not exceed the
      // label's length, because substr throws beyond that.
      PutBookLabel(out, book, label.substr(0, jump.prefix));
      PutWords(out, " (das ");
      PutBookLabel(out, book, label.substr(jump.prefix));
      PutWords(out, " gehört zur Marke)\n");
      break;
    case JumpCause::kNearName:
      PutWords(out, "; gemeint ist wohl #");
      // The label is taken from the section and not from the jump, since the two spellings differ
      // and the reader needs the one that works.
      PutSectionLabel(out, book, jump.meant_section);
      PutWords(out, " (Abschnitt *");
      PutSectionLabel(out, book, jump.meant_section);
      PutWords(out, " in Zeile ");
      PutNumber(out, book.sections[jump.meant_section].line);
      PutWords(out, ")\n");
      break;
    case JumpCause::kSimilar:
      // Begins like kNone but goes on with suggestions, so similar.count should be at least 1:
      // with none the sentence would stop after "vielleicht".
      PutWords(out, ": kein Abschnitt *");
      PutBookLabel(out, book, label);
      PutWords(out, "; gemeint ist vielleicht ");
      PutSimilar(out, book, jump.similar);
      PutWords(out, "\n");
      break;
  }
}

void PutClosedLoop(OutputStream& out, const Book& book, const LoopDetail& closed) {
  // The loop's count includes the section the finding names. A count of 1 is a section that leads
  // to itself alone; a count of 4 reads "bildet mit 3 weiteren (...) einen Kreis ohne Ausgang",
  // with the list drawn from the others.
  const ClosedLoop& loop = *closed.loop;
  PutWords(out, "Abschnitt *");
  PutSectionLabel(out, book, closed.section);
  if (loop.sections == 1) {
    PutWords(out, " führt nur zu sich selbst");
  } else {
    PutWords(out, " bildet mit ");
    PutNumber(out, loop.sections - 1);
    PutWords(out, " weiteren (");
    PutShownList(out, book, loop.shown, loop.sections - 1);
    PutWords(out, ") einen Kreis ohne Ausgang");
  }
  PutWords(out, ": Wer hier hineingerät, kommt nie zu einem Ende; ein Sprung hinaus fehlt\n");
}

void PutUnnumberable(OutputStream& out, const Book& book, FindingKind kind,
                     const UnnumberableDetail& unnumberable) {
  PutWords(out, "die Marke *");
  PutBookLabel(out, book, unnumberable.label);
  // Three kinds share one record, so the kind has to be passed in to choose the words. The last
  // branch takes kUnnumberableTerminator, the one remaining kind PutFinding sends here, and is the
  // only one to read `byte`.
  if (kind == FindingKind::kUnnumberableLineFeed) {
    PutWords(out,
             " reicht über ein LF ohne CR: die Zeilen dahinter würden mit ersetzt; die "
             "Zeilenenden erst in CR LF umwandeln\n");
  } else if (kind == FindingKind::kUnnumberableTrailingBlank) {
    PutWords(out,
             " endet mit einem Leerzeichen: kein Sprung trifft den Abschnitt; das Leerzeichen "
             "entfernen\n");
  } else {
    const char byte = static_cast<char>(unnumberable.byte);
    PutWords(out, " enthält \"");
    PutShown(out, {&byte, 1}, TextStyle::kReport);
    PutWords(out,
             "\", an dem jeder Sprung endet: kein Sprung trifft den Abschnitt, und beim "
             "Nummerieren ginge der Text ab dort verloren; den Text in die nächste Zeile setzen "
             "oder die Marke umbenennen\n");
  }
}

// A section's label in the text without its "#": "Tor ohne #, 14-mal im Text (zuerst hier): so
// heißt der Abschnitt in Zeile 12; ...".
// `phrase` is the one before a number, empty for a label; `count` the uses a finding stands for.
void PutBareLabel(OutputStream& out, const Book& book, std::uint32_t label, std::uint32_t section,
                  std::string_view phrase, std::uint64_t count) {
  PutLabelOf(out, book, label);
  PutWords(out, " ohne #");
  // The phrase is quoted only for a bare number, which needs the word before it to look like a
  // jump at all; findings about a label pass an empty one.
  if (!phrase.empty()) {
    PutWords(out, " nach \"");
    PutBookLabel(out, book, phrase);
    PutWords(out, "\"");
  }
  // 0 and 1 both stand for a single place. The callers without a count pass 0 and get the question
  // "fehlt hier ein #?"; a count of 14 adds ", 14-mal im Text (zuerst hier)" and asks about the
  // places in general.
  const bool several = count > 1;
  if (several) {
    PutWords(out, ", ");
    PutNumber(out, count);
    PutWords(out, "-mal im Text (zuerst hier)");
  }
  PutWords(out, ": so heißt der Abschnitt in Zeile ");
  PutNumber(out, book.sections[section].line);
  PutWords(out,
           several ? "; fehlt dort, wo ein Sprung gemeint ist, ein #?\n" : "; fehlt hier ein #?\n");
}

// The section lines a comment hides: "Abschnitt *2" or "5 Abschnitte (*2 bis *6)".
void PutHiddenSections(OutputStream& out, const Book& book, const HidingComment& comment) {
  // Writes a piece of a sentence without a line end, for the two comment findings. The count must
  // be at least 1, as the first section is named in either form; the case for an open comment
  // tests for 0 before it calls.
  if (comment.sections == 1) {
    PutWords(out, "Abschnitt *");
    PutSectionLabel(out, book, comment.first_section);
    return;
  }
  PutNumber(out, comment.sections);
  PutWords(out, " Abschnitte (*");
  PutSectionLabel(out, book, comment.first_section);
  PutWords(out, " bis *");
  PutSectionLabel(out, book, comment.last_section);
  PutWords(out, ")");
}

// "<i> wird in Abschnitt *40 nicht geschlossen: der Browser setzt es bis Abschnitt *57 (Zeile
// 300) fort; </i> ergänzen".
void PutOpenElement(OutputStream& out, const Book& book, const OpenElement& element) {
  // A block element gets a sentence of its own and returns early. It runs to the end of the book,
  // so neither the section it stands in nor the place where it closes is read for it.
  if (element.block) {
    PutWords(out, "<");
    PutWords(out, element.name);
    PutWords(out,
             "> wird bis zum Ende des Buchs nicht geschlossen: auf der Seite schließt erst ein "
             "End-Tag des Rahmens es, und der Lesemodus zeigt dann nichts; </");
    PutWords(out, element.name);
    PutWords(out, "> ans Ende des Buchs setzen\n");
    return;
  }
  PutWords(out, "<");
  PutWords(out, element.name);
  PutWords(out, "> wird in Abschnitt *");
  PutSectionLabel(out, book, element.section);
  PutWords(out, " nicht geschlossen: der Browser setzt es ");
  // Tested before closed_in is used as an index: kNoSection means that nothing closes the element
  // before the book ends, and then there is no closing line to name either.
  if (element.closed_in == kNoSection) {
    PutWords(out, "bis zum Ende des Buchs");
  } else {
    PutWords(out, "bis Abschnitt *");
    PutSectionLabel(out, book, element.closed_in);
    PutWords(out, " (Zeile ");
    PutNumber(out, element.closed.line);
    PutWords(out, ")");
  }
  PutWords(out, " fort; </");
  PutWords(out, element.name);
  PutWords(out, "> vor dem nächsten Abschnitt ergänzen\n");
}

// A kind of line that looks like Markdown, once for all: "...; ebenso 232 weitere Zeilen (12,
// 15, 19 und 229 weitere)".
void PutMarkdown(OutputStream& out, const Finding& finding, const MarkdownDetail& markdown) {
  if (finding.kind == FindingKind::kMarkdownEmphasis) {
    PutWords(out,
             "Zeile sieht aus wie Markdown-Hervorhebung (*…*): ein * am Zeilenanfang öffnet bei "
             "sprungel einen Abschnitt; Hervorhebung als <i>…</i> schreiben, fett als <b>…</b>");
  } else {
    PutWords(out,
             "Zeile sieht aus wie eine Markdown-Überschrift (# …): ein # ist bei sprungel ein "
             "Sprung; Überschriften als <h2>…</h2> schreiben");
  }
  // The count is of the other lines of this kind, without the one the finding stands at. With 0
  // the sentence ends here and the list of lines is not touched.
  const std::uint64_t count = markdown.count;
  if (count > 0) {
    PutWords(out, "; ebenso ");
    PutNumber(out, count);
    PutWords(out, count == 1 ? " weitere Zeile" : " weitere Zeilen");
    constexpr std::uint64_t kShownLines = 3;
    const MarkdownLines& lines = *markdown.markdown;
    std::uint64_t shown = 0;
    for (std::size_t at = 0; at < lines.kept && shown < std::min(kShownLines, count); ++at) {
      if (lines.first[at] != finding.place.line) {
        PutWords(out, shown == 0 ? " (" : ", ");
        PutNumber(out, lines.first[at]);
        ++shown;
      }
    }
    if (shown > 0 && shown < count) {
      PutWords(out, " und ");
      PutNumber(out, count - shown);
      PutWords(out, " weitere");
    }
    // The opening parenthesis is written with the first line number, so the closing one depends on
    // at least one having been shown.
    PutWords(out, shown > 0 ? ")" : "");
  }
  PutWords(out, "\n");
}

void PutCount(OutputStream& out, std::string_view name, std::uint64_t count) {
  PutWords(out, name);
  PutNumber(out, count);
}

// The function behind the sink: `context` is the ReportWriter that SinkFor put there, and the cast
// is right for that type alone. A failed stream is no error here; the finding is dropped, and the
// state stays in the stream for the caller to ask.
void TakeFinding(void* context, const Finding& finding) {
  const ReportWriter& writer = *static_cast<const ReportWriter*>(context);
  if (!Failed(*writer.out)) {
    PutFinding(*writer.out, writer.source_name, *writer.book, finding);
  }
}

}  // namespace

// Writes one finding as one line: the place and severity are put here for all kinds, then the case
// for the kind adds its sentence, ends the line and returns. A new FindingKind needs a case of its
// own, or its line would break off after the severity without a line end.
void PutFinding(OutputStream& out, std::string_view source_name, const Book& book,
                const Finding& finding) {
  // A finding made with another record than its kind carries is a slip of the code that made it:
  // it is written not at all rather than in half, and the report goes on. Each case below reads
  // the record DetailOf names, without a way to throw.
  const Detail& detail = finding.detail;
  if (detail.index() != DetailOf(finding.kind).index()) {
    return;
  }
  PutSourceName(out, source_name);
  PutWords(out, ":");
  PutNumber(out, finding.place.line);
  PutWords(out, ":");
  PutNumber(out, finding.place.column);
  // There are two words for the severity: whatever is not kError is called a warning.
  PutWords(out, finding.severity == Severity::kError ? ": fehler: " : ": warnung: ");
  switch (finding.kind) {
    case FindingKind::kByteOrderMark:
      PutWords(out,
               "Datei beginnt mit einem Byte-Order-Mark (EF BB BF): sprungel-pruefen, "
               "sprungel-seite und sprungel-nummern lesen darüber hinweg, sprungel selbst aber "
               "sieht die erste Zeile als Text, ihr * öffnet dort keinen Abschnitt; als UTF-8 "
               "ohne BOM speichern\n");
      return;
    case FindingKind::kLoneLineFeeds:
      // The counts come from the book as a whole; the finding gives no more than the place.
      PutLineEnds(out, book);
      return;
    case FindingKind::kForeignByte:
      if (const auto* foreign = std::get_if<ByteDetail>(&detail)) {
        PutWords(out, "Byte ");
        PutHexByte(out, foreign->byte);
        PutWords(out,
                 " ist kein UTF-8, die Datei sonst schon: die Seite zeigt hier ein Ersatzzeichen; "
                 "die ganze Datei als UTF-8 speichern\n");
      }
      return;
    case FindingKind::kUtf8InWindows1252:
      PutWords(out, "UTF-8-Zeichen in einer Datei, die sonst ");
      PutWords(out, EncodingName(EncodingOf(book)));
      PutWords(out,
               " ist: die Seite zeigt hier fremde Zeichen; die ganze Datei in einer Kodierung "
               "speichern\n");
      return;
    case FindingKind::kCp850:
      if (const auto* letter = std::get_if<ByteDetail>(&detail)) {
        PutWords(out, "Datei ist in der DOS-Codepage 850 gespeichert (Byte ");
        PutHexByte(out, letter->byte);
        PutWords(out,
                 " ist dort ein Buchstabe): kein Browser kennt sie, die Seite zeigt hier fremde "
                 "Zeichen; als Windows-1252 (ANSI) oder UTF-8 speichern\n");
      }
      return;
    case FindingKind::kUtf16:
      PutWords(out,
               "Datei ist in UTF-16 gespeichert (im Editor \"Unicode\"): sprungel liest sie "
               "Byte für Byte und macht daraus Zeichensalat; als UTF-8 speichern\n");
      return;
    case FindingKind::kBlankLine:
      PutWords(out,
               "Zeile hat nur Leerzeichen oder Tabulatoren: sprungel macht daraus keinen "
               "Absatzwechsel; die Zeile ganz leeren\n");
      return;
    case FindingKind::kNearMissMarker:
      if (const auto* near_miss = std::get_if<NearMissDetail>(&detail)) {
        PutWords(out, "Abschnitt *");
        // `text` is the marker as it stands in the source, slip included, while `meant` is the
        // index of the label it was probably meant to be. Both are shown, so that the reader sees
        // the difference.
        PutBookLabel(out, book, near_miss->text);
        // Only jumps that the book holds are named.
        if (near_miss->meant != kNoLabel && book.labels.labels[near_miss->meant].referenced) {
          PutWords(out, ": Sprünge #");
          PutLabelOf(out, book, near_miss->meant);
          PutWords(out, " treffen ihn nicht (");
        } else {
          PutWords(out, ": kein Sprung kann ihn treffen (");
        }
        PutNearMissReason(out, near_miss->near_miss, near_miss->byte);
        PutWords(out, "); die Marke als *");
        PutLabelOf(out, book, near_miss->meant);
        PutWords(out, " schreiben\n");
      }
      return;
    case FindingKind::kIndentedMarker:
      if (const auto* indented = std::get_if<IndentedDetail>(&detail)) {
        PutWords(out, "Zeile beginnt mit Leerzeichen vor *");
        PutLabelOf(out, book, indented->meant);
        PutWords(out, ": kein Abschnitt; das * an den Zeilenanfang setzen\n");
      }
      return;
    case FindingKind::kUnknownElement:
      if (const auto* tag = std::get_if<TextDetail>(&detail)) {
        PutBookLabel(out, book, tag->text);
        PutWords(out,
                 " ist für den Browser ein unbekanntes HTML-Element: er zeigt es nicht an; für "
                 "ein sichtbares < &lt; schreiben\n");
      }
      return;
    case FindingKind::kStrayAngleBracket:
      if (const auto* stray = std::get_if<TextDetail>(&detail)) {
        PutBookLabel(out, book, stray->text);
        PutWords(out,
                 " beginnt kein HTML-Element, das ist kein sauberes HTML; für ein sichtbares < "
                 "&lt; schreiben\n");
      }
      return;
    case FindingKind::kOpenComment:
      if (const auto* open = std::get_if<CommentDetail>(&detail)) {
        PutWords(out, "<!-- ohne -->: der Browser zeigt von hier an nichts mehr vom Buch");
        if (open->comment->sections > 0) {
          PutWords(out, ", auch ");
          PutHiddenSections(out, book, *open->comment);
          PutWords(out, " nicht");
        }
        PutWords(out, "; --> ergänzen oder für ein sichtbares < &lt; schreiben\n");
      }
      return;
    case FindingKind::kCommentHidesSections:
      if (const auto* hiding = std::get_if<CommentDetail>(&detail)) {
        PutWords(out, "Kommentar <!-- reicht bis Zeile ");
        PutNumber(out, hiding->comment->closed.line);
        PutWords(out, " über ");
        PutHiddenSections(out, book, *hiding->comment);
        PutWords(out,
                 " hinweg: der Browser zeigt nichts davon; den Kommentar vor der "
                 "Abschnittszeile mit --> schließen\n");
      }
      return;
    case FindingKind::kTargetLikeSection:
      if (const auto* target = std::get_if<TargetDetail>(&detail)) {
        // Browsers look for the target of a jump among ids and among the names of anchors, so
        // either attribute can catch a jump meant for a section. The record says which one it was,
        // so that the text quotes what the source has.
        PutWords(out, target->is_id ? "id=\"" : "name=\"");
        PutBookLabel(out, book, target->text);
        PutWords(out, "\" heißt wie Abschnitt *");
        PutSectionLabel(out, book, target->section);
        PutWords(out, " (Zeile ");
        PutNumber(out, book.sections[target->section].line);
        PutWords(out, "): ein Sprung #");
        PutBookLabel(out, book, target->text);
        PutWords(out, " kann hier landen statt im Abschnitt; einen anderen Namen wählen\n");
      }
      return;
    case FindingKind::kOpenElement:
      if (const auto* open = std::get_if<ElementDetail>(&detail)) {
        PutOpenElement(out, book, *open->element);
      }
      return;
    case FindingKind::kMarkdownEmphasis:
    case FindingKind::kMarkdownHeading:
      if (const auto* markdown = std::get_if<MarkdownDetail>(&detail)) {
        PutMarkdown(out, finding, *markdown);
      }
      return;
    case FindingKind::kUnknownMark:
      if (const auto* mark = std::get_if<TextDetail>(&detail)) {
        PutBookLabel(out, book, mark->text);
        PutWords(out,
                 " ist keine Markierung, die sprungel kennt: bekannt sind <!-- sprungel: sieg "
                 "-->, <!-- sprungel: tod --> und <!-- sprungel: versteckt -->, jede in einer "
                 "Zeile\n");
      }
      return;
    case FindingKind::kMarkBeforeSections:
      if (const auto* mark = std::get_if<TextDetail>(&detail)) {
        PutBookLabel(out, book, mark->text);
        PutWords(out,
                 " steht vor dem ersten Abschnitt und markiert keinen; in den Abschnitt setzen, "
                 "den sie meint\n");
      }
      return;
    case FindingKind::kVictoryAndDeath:
      if (const auto* marked = std::get_if<SectionDetail>(&detail)) {
        PutWords(out, "Abschnitt *");
        PutSectionLabel(out, book, marked->section);
        PutWords(out, " ist als Sieg und als Tod markiert; eine der Markierungen entfernen\n");
      }
      return;
    case FindingKind::kDuplicateSection:
      // The record names the section that came first. The repeated marker is at the finding's own
      // place, which already leads the line, so the two line numbers in the message differ.
      if (const auto* first = std::get_if<SectionDetail>(&detail)) {
        PutWords(out, "Abschnitt *");
        PutSectionLabel(out, book, first->section);
        PutWords(out, " doppelt, zuerst in Zeile ");
        PutNumber(out, book.sections[first->section].line);
        PutWords(out, "\n");
      }
      return;
    case FindingKind::kEmptySectionLabel:
      PutWords(out, "leere Abschnittsmarke: * ohne Marke\n");
      return;
    case FindingKind::kUnreachableSection:
      if (const auto* unreachable = std::get_if<UnreachableDetail>(&detail)) {
        PutUnreachable(out, source_name, book, *unreachable);
      }
      return;
    case FindingKind::kHiddenButReachable:
      if (const auto* hidden = std::get_if<SectionDetail>(&detail)) {
        PutWords(out, "Abschnitt *");
        PutSectionLabel(out, book, hidden->section);
        PutWords(out, " ist als versteckt markiert, ist aber von Abschnitt *");
        PutSectionLabel(out, book, 0);
        PutWords(out,
                 " aus über Sprünge erreichbar; den Sprung zu ihm entfernen oder die "
                 "Markierung\n");
      }
      return;
    case FindingKind::kClosedLoop:
      if (const auto* loop = std::get_if<LoopDetail>(&detail)) {
        PutClosedLoop(out, book, *loop);
      }
      return;
    case FindingKind::kEmptyReference:
      PutWords(out, "leere Sprungmarke: # ohne Marke\n");
      return;
    case FindingKind::kBrokenJump:
      if (const auto* jump = std::get_if<BrokenJumpDetail>(&detail)) {
        PutBrokenJump(out, book, *jump);
      }
      return;
    case FindingKind::kCharacterReference:
      if (const auto* reference = std::get_if<LabelDetail>(&detail)) {
        PutCharacterReferenceRemedy(out, BytesOf(book.labels.labels[reference->label]));
      }
      return;
    case FindingKind::kUnnumberableAfterAmpersand:
      // Numbering replaces the label by a number. If the section Tor becomes 39, "&#Tor" turns
      // into "&#39", which a browser reads as a character reference and no longer as an ampersand
      // before a jump.
      if (const auto* jump = std::get_if<LabelDetail>(&detail)) {
        PutWords(out, "Sprung #");
        PutLabelOf(out, book, jump->label);
        PutWords(out,
                 " direkt nach &: nummeriert wäre es eine Zeichenreferenz wie &#39; und kein "
                 "Sprung mehr; &amp; statt & schreiben oder ein Leerzeichen davor\n");
      }
      return;
    case FindingKind::kBareLabel:
      if (const auto* bare = std::get_if<BareLabelDetail>(&detail)) {
        PutBareLabel(out, book, bare->label, bare->section, {}, 0);
      }
      return;
    case FindingKind::kBareLabelWord:
      if (const auto* word = std::get_if<BareLabelWordDetail>(&detail)) {
        PutBareLabel(out, book, word->label, word->section, {}, word->count);
      }
      return;
    case FindingKind::kBareNumber:
      if (const auto* number = std::get_if<BareNumberDetail>(&detail)) {
        PutBareLabel(out, book, number->label, number->section, number->phrase, 0);
      }
      return;
    case FindingKind::kUnnumberableEmpty:
      PutWords(out, "* ohne Marke: zum Nummerieren braucht jeder Abschnitt eine Marke\n");
      return;
    case FindingKind::kUnnumberableLineFeed:
    case FindingKind::kUnnumberableTrailingBlank:
    case FindingKind::kUnnumberableTerminator:
      if (const auto* unnumberable = std::get_if<UnnumberableDetail>(&detail)) {
        PutUnnumberable(out, book, finding.kind, *unnumberable);
      }
      return;
  }
}

void PutEndings(OutputStream& out, std::string_view source_name, const Book& book) {
  if (book.endings == 0) {
    return;
  }
  PutSourceName(out, source_name);
  PutWords(out, ": Enden: ");
  // Without a single mark in the book the endings are listed as one group. Calling them all
  // unmarked would tell an author who uses no marks nothing.
  if (book.victories + book.deaths == 0) {
    PutSectionsWhere(out, book, book.endings, IsEnding);
    PutWords(out, "\n");
    return;
  }
  // A book with marks: the victories, the deaths, and the endings nobody marked, where a
  // forgotten jump shows up.
  const auto victory = [](const Section& section) { return section.victory; };
  // A section marked as both counts as a victory here, so it is listed once and not in two groups;
  // the contradiction has its own finding, kVictoryAndDeath.
  const auto death = [](const Section& section) { return section.death && !section.victory; };
  const auto unmarked = [](const Section& section) {
    return IsEnding(section) && !section.victory && !section.death;
  };
  // Counted anew, because book.deaths may include sections that are also victories, and the list
  // below must be given the number its own condition picks.
  std::uint64_t deaths = 0;
  for (const Section& section : book.sections) {
    deaths += death(section) ? 1 : 0;
  }
  // With 10 endings, 2 victories and 4 death marks, one of them on a victory, `deaths` is 3 and 5
  // endings stay unmarked. This relies on marked sections being counted among the endings: the
  // numbers are unsigned, and a larger sum taken off would wrap round to a huge count.
  const std::uint64_t unmarked_count = book.endings - book.victories - deaths;
  // Empty until a group has been written, then "; ", so that the separator stands between groups
  // whichever of the three are missing.
  std::string_view separator;
  if (book.victories > 0) {
    PutWords(out, "Sieg ");
    PutSectionsWhere(out, book, book.victories, victory);
    separator = "; ";
  }
  if (deaths > 0) {
    PutWords(out, separator);
    PutWords(out, "Tod ");
    PutSectionsWhere(out, book, deaths, death);
    separator = "; ";
  }
  if (unmarked_count > 0) {
    PutWords(out, separator);
    PutWords(out, "ohne Markierung ");
    PutSectionsWhere(out, book, unmarked_count, unmarked);
  }
  PutWords(out, "\n");
}

// About how many columns a section's label takes in the report: a long one is shown by its
// first bytes and its length, "... (12345 Bytes)". Bytes are counted, so an umlaut counts as
// its ASCII spelling ("ue") does.
std::size_t LabelColumns(const Book& book, std::uint32_t section) {
  const std::size_t size = LabelOf(book, book.sections[section]).size();
  // The 20 is a fixed allowance for the dots and the byte count behind a cut label. The result is
  // an estimate and serves for breaking lines, not for cutting text.
  return size <= kShownLabelBytes ? size : kShownLabelBytes + 20;
}

// The shortest way to a victory given whole, "*a, *b, ... *z)": the author plays it through,
// so no section of it may be left out. It runs on over lines of about kListWidth columns, each
// further line indented, a label never split; `column` is where its first label would stand.
// A first line that is full before it (a long victory's label) leaves it to the next, and a
// label too long for any line stands alone on one.
void PutWholeWay(OutputStream& out, const Book& book, std::span<const std::uint32_t> way,
                 std::size_t column) {
  for (std::size_t at = 0; at < way.size(); ++at) {
    const std::size_t blank = at > 0 ? 1 : 0;
    const std::size_t item = 1 + LabelColumns(book, way[at]) + 1;  // "*", the label, "," or ")"
    // At column 75 a further "*120," needs a blank and 5 columns, which makes 81 and goes to the
    // next line; `column` is then 2 for the indent and 7 after the label. The line break takes the
    // place of the blank. An overlong label is written all the same and leaves `column` past the
    // limit, so the next one starts a new line.
    if (column + blank + item > kListWidth) {
      PutWords(out, "\n  ");
      column = 2;
    } else {
      PutWords(out, blank > 0 ? " " : "");
      column += blank;
    }
    PutWords(out, "*");
    PutSectionLabel(out, book, way[at]);
    // The closing parenthesis belongs to the one PutShape opens before the call. It is as wide as
    // the comma, so `item` holds for the last label too.
    PutWords(out, at + 1 < way.size() ? "," : ")");
    column += item;
  }
}

void PutShape(OutputStream& out, std::string_view source_name, const Book& book) {
  if (book.victories > 0) {
    PutSourceName(out, source_name);
    const std::vector<std::uint32_t>& way = book.way_to_victory;
    // An empty way in a book with victories means that no jumps lead from the start to one of
    // them, and the else branch says so. This test also guards way.back().
    if (!way.empty()) {
      constexpr std::string_view kWay = ": Kürzester Weg zum Sieg *";
      const std::string_view sections = way.size() == 1 ? " Abschnitt (" : " Abschnitte (";
      PutWords(out, kWay);
      // The last section of the way is the victory it reaches. The number that follows counts the
      // sections on the way, this one included, and not the jumps between them.
      PutSectionLabel(out, book, way.back());
      PutWords(out, ": ");
      PutNumber(out, way.size());
      PutWords(out, sections);
      // The source's name leads the line as it leads every line of the report, as long as the
      // command line gave it: the width is counted after it, so that a short way stays on one
      // line whatever path named the book.
      std::size_t column = kWay.size() + LabelColumns(book, way.back()) + 3 + sections.size();
      // Adds a column for each digit after the first: 125 is divided to 12 and then to 1, which
      // makes two further columns.
      for (std::size_t number = way.size(); number >= 10; number /= 10) {
        ++column;  // ": " and the number's first digit are in the 3 above
      }
      PutWholeWay(out, book, way, column);
      PutWords(out, "\n");
    } else {
      PutWords(out,
               ": Kürzester Weg zum Sieg: keiner; kein Weg über Sprünge führt von Abschnitt *");
      PutSectionLabel(out, book, 0);
      PutWords(out, " zu einem Sieg");
      // One victory behind hidden sections is enough for the addition. Without it the line would
      // claim that there is no way at all, though one exists that the author has hidden.
      bool behind_hidden = false;
      for (const Section& section : book.sections) {
        behind_hidden = behind_hidden || (section.victory && section.behind_hidden);
      }
      PutWords(out, behind_hidden ? ", nur einer über versteckte Abschnitte\n" : "\n");
    }
    // Victories behind hidden sections are left out, as the author can reach them by the hidden
    // way. The condition is used twice, first for the count and then for the list, because
    // PutSectionsWhere has to know the total beforehand.
    const auto unreachable = [](const Section& section) {
      return section.victory && !section.reachable && !section.behind_hidden;
    };
    std::uint64_t unreachable_count = 0;
    for (const Section& section : book.sections) {
      unreachable_count += unreachable(section) ? 1 : 0;
    }
    if (unreachable_count > 0) {
      PutSourceName(out, source_name);
      PutWords(out, ": Unerreichbare Siege: ");
      PutSectionsWhere(out, book, unreachable_count, unreachable);
      PutWords(out, "\n");
    }
  }
  if (book.hidden > 0) {
    PutSourceName(out, source_name);
    PutWords(out, ": Absichtlich versteckt: ");
    PutNumber(out, book.hidden);
    PutWords(out, book.hidden == 1 ? " Abschnitt (" : " Abschnitte (");
    // book.hidden must count just what this condition picks, sections marked as hidden that no
    // jumps reach, or the list would end with a wrong number of further ones. A marked section
    // that can be reached is reported as kHiddenButReachable instead.
    PutSectionsWhere(out, book, book.hidden,
                     [](const Section& section) { return section.hidden && !section.reachable; });
    PutWords(out, ")");
    if (book.behind_hidden > 0) {
      // The pronoun follows the number of hidden sections, the verb and noun the number hanging on
      // them: 1 hidden with 3 behind it reads "an ihm hängen 3 weitere Abschnitte".
      PutWords(out, book.hidden == 1 ? "; an ihm " : "; an ihnen ");
      PutWords(out, book.behind_hidden == 1 ? "hängt " : "hängen ");
      PutNumber(out, book.behind_hidden);
      PutWords(out, book.behind_hidden == 1 ? " weiterer Abschnitt" : " weitere Abschnitte");
    }
    PutWords(out, "\n");
  }
}

void PutLineEndNote(OutputStream& out, std::string_view source_name, const Book& book) {
  if (!EndsLinesInLineFeeds(book)) {
    return;
  }
  PutSourceName(out, source_name);
  // A note on the whole book and not a finding: it has no line, column or severity, and nothing is
  // counted for it.
  PutWords(out,
           ": Zeilenenden nur LF (Unix): gelesen wie CR LF; sprungel selbst braucht CR LF, "
           "sprungel-seite und sprungel-nummern nicht\n");
}

void PutSummary(OutputStream& out, std::string_view source_name, const Book& book,
                const FindingCounts& counts) {
  PutSourceName(out, source_name);
  // Each name brings its own separator; the first starts with a colon because the source's name
  // stands before it. The errors and warnings come from the caller's counts, since the functions
  // here write findings without adding them up.
  PutCount(out, ": Abschnitte: ", book.section_markers);
  PutCount(out, ", Sprünge: ", book.references);
  PutCount(out, ", Enden: ", book.endings);
  PutCount(out, ", Fehler: ", counts.errors);
  PutCount(out, ", Warnungen: ", counts.warnings);
  PutWords(out, ", Kodierung: ");
  PutWords(out, EncodingName(EncodingOf(book)));
  PutWords(out, "\n");
}

// The sink keeps the writer's address, so the writer must stay where it is for as long as findings
// come in. Its `out` and `book` have to be set before the first one, because TakeFinding follows
// both pointers without a test.
FindingSink SinkFor(ReportWriter& writer) {
  return {&writer, TakeFinding};
}

}  // namespace sprungel
