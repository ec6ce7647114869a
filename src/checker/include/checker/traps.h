// The traps that silently break a page: what a line holds beyond the notation, seen per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/line_buffer.h"

namespace sprungel {

// The encoding of a source as far as its bytes tell: only ASCII, UTF-8, or a single-byte code
// page, taken to be Windows-1252, as on the authors' Windows machines.
enum class Encoding { kAscii, kUtf8, kWindows1252 };

std::string_view EncodingName(Encoding encoding);

// What the bytes of one line say about the encoding: how many UTF-8 sequences of two to four
// bytes it holds, how many bytes from 0x80 on belong to none, and where the first of each
// stands (npos: nowhere).
struct LineBytes {
  std::uint64_t utf8_sequences = 0;
  std::uint64_t foreign_bytes = 0;
  std::size_t first_sequence = std::string_view::npos;
  std::size_t first_foreign = std::string_view::npos;
  // LF bytes: they end no line.
  std::uint64_t line_feeds = 0;
  std::size_t first_line_feed = std::string_view::npos;
};

LineBytes ScanLineBytes(LinePiece line);

// Among several counts, the encoding the source is most likely in: UTF-8 when its sequences are
// at least as many as the bytes that fit no sequence.
Encoding EncodingOf(std::uint64_t utf8_sequences, std::uint64_t foreign_bytes);

// The same text in the other encoding: Windows-1252 bytes as UTF-8, as a browser reads them;
// and UTF-8 as Windows-1252, false where the text is no UTF-8 or holds a character that has no
// byte there. May throw std::bad_alloc.
std::string Windows1252ToUtf8(std::string_view bytes);
bool Utf8ToWindows1252(std::string_view bytes, std::string& converted);

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A line that holds only blanks and tabs: not empty, so no paragraph break.
bool IsBlankLine(std::string_view line);

// A line that almost opens a section: what is wrong, where (a byte offset in the line), and the
// label that the author probably meant, which jumps would have to match.
enum class NearMiss {
  kNone,
  kIndented,       // blanks or tabs before the asterisk: no section at all
  kTrailingBlank,  // the label ends with a blank or tab
  kLeadingBlank,   // the label begins with a blank or tab
  kTerminator,     // the label holds a byte that ends every jump's label first
};

struct NearMissMarker {
  NearMiss kind = NearMiss::kNone;
  std::size_t offset = 0;
  std::string_view meant;
};

NearMissMarker FindNearMissMarker(std::string_view line);

// A "<" that opens no element a browser knows: the browser hides the text as an unknown tag
// (<Name>, <<Cardonal>>) or reads a stray "<" (<3). A run of "<" is one finding at its first.
struct StrayAngleBracket {
  std::size_t offset = 0;
  std::size_t length = 0;        // what to show: up to the closing ">" where it is near
  bool unknown_element = false;  // a tag of a name no browser knows, not just a "<"
};

// An HTML comment ("<!-- ... -->"), carried from line to line: whether one is open, where in
// the current line the last one opened, and how many have closed, so that a caller can tell a
// comment that never ends.
struct HtmlComment {
  bool open = false;
  std::size_t opened_at = 0;
  std::uint64_t closes = 0;
};

// Looks for the next stray "<" from `from` on and moves `from` past it; false when the line
// holds none.
bool NextStrayAngleBracket(std::string_view line, std::size_t& from, HtmlComment& comment,
                           StrayAngleBracket& found);

// Whether `name` (any case) is the name of an HTML element that browsers show or act on.
bool IsKnownElement(std::string_view name);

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
