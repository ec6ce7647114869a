// The traps in a line that silently break a page: lines that almost open a section, lines that
// only look empty, numeric character references, and labels that almost name a section.
#pragma once

#include <cstddef>
#include <string_view>

namespace sprungel {

// A line that holds only blanks and tabs: not empty, so no paragraph break.
bool IsBlankLine(std::string_view line);

// A line that almost opens a section: what is wrong, where (a byte offset in the line), and the
// label that the author probably meant, which jumps would have to match.
enum class NearMiss : unsigned char {
  kNone,
  kIndented,       // blanks or tabs before the asterisk: no section at all
  kTrailingBlank,  // the label ends with a blank or tab
  kLeadingBlank,   // the label begins with a blank or tab
  kTerminator,     // the label holds a byte that ends every jump's label first
  kInvisible,      // the label holds a character that shows as nothing (a no-break space, say)
  // Hidden by the bytes around the line, found by the book rather than in the line alone:
  kLineFeedAfter,   // the marker's line ends in an LF alone, so its label runs on
  kLineFeedBefore,  // the asterisk stands after an LF alone, inside another line
};

struct NearMissMarker {
  NearMiss kind = NearMiss::kNone;
  std::size_t offset = 0;
  std::string_view meant;
};

NearMissMarker FindNearMissMarker(std::string_view line);

// A line pasted from Markdown, where it means something else: emphasis ("*leise*",
// "**fett**", blanks behind allowed), which here opens a section, and a heading ("# Titel" up to
// "###### Titel"), whose number signs here make a jump. Text must stand inside the stars with no
// blank at them ("* a *" is a list's item, "***" a rule), and behind the number signs a blank
// and text. A line that holds an LF is neither: its line ends are what is wrong.
bool LooksLikeMarkdownEmphasis(std::string_view line);
bool LooksLikeMarkdownHeading(std::string_view line);

// Whether a reference in a heading's line is the heading's own: its number signs at the line's
// start (with whatever the label runs on to), or a closing run of them ("## Teil 2 ##").
bool IsHeadingMark(std::size_t number_sign, std::string_view label);

// The label a near miss means: without blanks and tabs around it, cut before the first byte
// that would end a jump's label.
std::string_view MeantLabel(std::string_view label);

// The length of a character at `at` that shows as nothing: a no-break or zero-width space, a
// soft hyphen, a word joiner (in UTF-8, or as a Windows-1252 byte); 0 for any other.
std::size_t InvisibleAt(std::string_view text, std::size_t at);

// A reference right behind "&" whose label is a number (&#8211;, &#x2013;) is a numeric
// character reference that the converter takes for a jump.
bool IsNumericCharacterReference(std::string_view label);

// The named reference to write instead ("&ndash;"), or empty where there is no common one.
std::string_view NamedReference(std::string_view label);

// A label folded so that labels told apart only by case, by l and 1, or by O and 0 become one.
// Returns the folded bytes written to `folded`, which holds `label.size()` bytes.
std::string_view FoldLabel(std::string_view label, char* folded);

// Where a broken jump's label runs on past a word into bytes an author rarely means as part
// of a label (a dash, a bracket, a tab, a typographic quote): the lengths of the label's
// prefixes that end at such a byte, longest first, at most `capacity` of them.
std::size_t RunOnPrefixes(std::string_view label, std::size_t* lengths, std::size_t capacity);

}  // namespace sprungel
