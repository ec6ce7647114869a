// The traps of a line: its bytes' encoding and stray line feeds, near-miss markers, numeric
// character references, and labels that run on or differ only in look-alike letters.
#include "checker/traps.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "syntax/line_scan.h"

namespace sprungel {
namespace {

constexpr unsigned char kLineFeed = 0x0A;

// Space and tab are the whole set: a CR, LF, form feed or no-break space is no blank in the checks
// below.
bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

// Bytes from 0x80 on pass unchanged, so the letters of a UTF-8 or Windows-1252 umlaut keep their
// case and no locale plays a part.
char LowerAscii(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Whether `text` is `lower` in any case of its ASCII letters.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  // The sizes are compared first because std::equal reads as many bytes from `lower` as `text`
  // holds. Just `text` is folded, so a capital in `lower` would match nothing.
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char byte, char lower_byte) { return LowerAscii(byte) == lower_byte; });
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of a valid UTF-8 sequence of two to four bytes at `at`, or 0.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
  // Past the end this yields 0, which is no continuation byte, so a sequence cut off by the line's
  // end fails like any other broken one, without a length check of its own.
  const auto byte = [&text](std::size_t index) {
    return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
  };
  const unsigned char lead = byte(at);
  // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
  // character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return IsContinuation(byte(at + 1)) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte(at + 1);
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would encode a surrogate (U+D800 to U+DFFF). Neither is valid UTF-8.
    const bool second_fits = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                             : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                            : IsContinuation(second);
    return second_fits && IsContinuation(byte(at + 2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte(at + 1);
    // The same narrowing for four bytes: 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 must
    // stop at 0x8F, which keeps the character at or below U+10FFFF.
    const bool second_fits = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                             : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                            : IsContinuation(second);
    return second_fits && IsContinuation(byte(at + 2)) && IsContinuation(byte(at + 3)) ? 4 : 0;
  }
  return 0;
}

// Whether the line holds a byte from 0x80 on or an LF at all; most lines of a German text do
// not, or hold few, so they are let through sixteen bytes a step.
bool MayHoldEncodingOrLineFeed(LinePiece line) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  const __m128i line_feed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const std::string_view text = line.text;
  for (std::size_t at = 0; at < text.size(); at += 16) {
    // The load takes sixteen bytes even when fewer are left, so the memory behind the text must be
    // readable up to the end of that step.
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // The mask collects the top bit of the sixteen bytes, which is set exactly for values from
    // 0x80 on.
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, line_feed)));
    const std::size_t left = text.size() - at < 16 ? text.size() - at : 16;
    // Bits of bytes behind the text are shifted away, or they could raise a false alarm. With 20
    // bytes the second step has 4 left, and 0xFFFF >> 12 keeps the low four bits.
    if (((high | feeds) & (0xFFFFu >> (16 - left))) != 0) {
      return true;
    }
  }
  return false;
#else
  for (const char byte : line.text) {
    if (static_cast<unsigned char>(byte) >= 0x80 || byte == '\n') {
      return true;
    }
  }
  return false;
#endif
}

// The label a near miss means: without blanks and tabs around it, cut before the first byte
// that would end a jump's label.
std::string_view MeantLabel(std::string_view label) {
  // The blanks are trimmed before the cut is searched, so a leading blank cannot end the label at
  // once. The result is a view into `label`, empty when nothing but blanks is there or a
  // terminator comes first.
  std::size_t begin = 0;
  std::size_t end = label.size();
  while (begin < end && IsBlank(label[begin])) {
    ++begin;
  }
  while (end > begin && IsBlank(label[end - 1])) {
    --end;
  }
  std::size_t cut = begin;
  while (cut < end && !IsReferenceTerminator(static_cast<unsigned char>(label[cut]))) {
    ++cut;
  }
  return label.substr(begin, cut - begin);
}

// One row of the table below: the character's code point and the complete reference, with its "&"
// and ";", ready to be shown.
struct NamedCharacter {
  std::uint32_t code;
  std::string_view name;
};

// The references authors type for the characters a German page needs most.
constexpr std::array<NamedCharacter, 36> kNamedCharacters = {{
    {34, "&quot;"},    {35, "&num;"},      {38, "&amp;"},     {39, "&apos;"},    {60, "&lt;"},
    {62, "&gt;"},      {160, "&nbsp;"},    {167, "&sect;"},   {169, "&copy;"},   {171, "&laquo;"},
    {173, "&shy;"},    {174, "&reg;"},     {176, "&deg;"},    {183, "&middot;"}, {187, "&raquo;"},
    {196, "&Auml;"},   {214, "&Ouml;"},    {220, "&Uuml;"},   {223, "&szlig;"},  {228, "&auml;"},
    {246, "&ouml;"},   {252, "&uuml;"},    {8211, "&ndash;"}, {8212, "&mdash;"}, {8216, "&lsquo;"},
    {8217, "&rsquo;"}, {8218, "&sbquo;"},  {8220, "&ldquo;"}, {8221, "&rdquo;"}, {8222, "&bdquo;"},
    {8226, "&bull;"},  {8230, "&hellip;"}, {8364, "&euro;"},  {8482, "&trade;"}, {8592, "&larr;"},
    {8594, "&rarr;"},
}};

// The code a numeric reference's label names, or -1.
std::int64_t CodeOf(std::string_view label) {
  // A leading x in either case selects base 16, so "xE4" and "228" both give 228. A lone "x"
  // leaves no digits and is refused.
  const bool hex = !label.empty() && (label[0] == 'x' || label[0] == 'X');
  const std::string_view digits = hex ? label.substr(1) : label;
  // Seven digits are the limit, leading zeros included. That bounds the code at 0xFFFFFFF, so the
  // sum cannot overflow; whether the code is an assigned character is not tested.
  if (digits.empty() || digits.size() > 7) {
    return -1;
  }
  std::int64_t code = 0;
  for (const char digit : digits) {
    int value = -1;
    if (digit >= '0' && digit <= '9') {
      value = digit - '0';
    } else if (hex && digit >= 'a' && digit <= 'f') {
      value = digit - 'a' + 10;
    } else if (hex && digit >= 'A' && digit <= 'F') {
      value = digit - 'A' + 10;
    }
    if (value < 0) {
      return -1;
    }
    code = code * (hex ? 16 : 10) + value;
  }
  return code;
}

// ASCII only: the bytes of an umlaut count as non-word bytes, which matters for RunOnPrefixes.
bool IsWordByte(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '_';
}

}  // namespace

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kAscii:
      return "ASCII";
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kWindows1252:
      return "Windows-1252";
  }
  // Reached just for a value outside the enumerators; it gives the function a result on every
  // path.
  return "ASCII";
}

LineBytes ScanLineBytes(LinePiece line) {
  LineBytes bytes;
  // A pure ASCII line without an LF leaves here with all counts as default-constructed, which
  // spares it the byte-by-byte walk.
  if (!MayHoldEncodingOrLineFeed(line)) {
    return bytes;
  }
  const std::string_view text = line.text;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == kLineFeed) {
      // The count before the increment tells whether this is the first find, so an offset has
      // meaning only when its count is above zero. The two branches further down work alike.
      if (bytes.line_feeds++ == 0) {
        bytes.first_line_feed = at;
      }
      ++at;
    } else if (byte < 0x80) {
      // SequenceAt is tried before a byte is called foreign. The bytes C3 BC count as one sequence
      // and are skipped together; a lone FC counts as one foreign byte, and the walk resumes right
      // behind it.
      ++at;
    } else if (const std::size_t length = SequenceAt(text, at); length > 0) {
      if (bytes.utf8_sequences++ == 0) {
        bytes.first_sequence = at;
      }
      at += length;
    } else {
      if (bytes.foreign_bytes++ == 0) {
        bytes.first_foreign = at;
      }
      ++at;
    }
  }
  return bytes;
}

// Takes counts rather than text, so sums over many lines serve as well as those of one. A tie goes
// to UTF-8: 3 sequences against 3 foreign bytes give kUtf8, 3 against 4 give kWindows1252.
Encoding EncodingOf(std::uint64_t utf8_sequences, std::uint64_t foreign_bytes) {
  if (utf8_sequences == 0 && foreign_bytes == 0) {
    return Encoding::kAscii;
  }
  return utf8_sequences >= foreign_bytes ? Encoding::kUtf8 : Encoding::kWindows1252;
}

// An empty line is not blank in this sense; the answer is true just for a line that looks empty
// but holds spaces or tabs.
bool IsBlankLine(std::string_view line) {
  if (line.empty()) {
    return false;
  }
  for (const char byte : line) {
    if (!IsBlank(byte)) {
      return false;
    }
  }
  return true;
}

// Returns the kind of near miss, the offset in `line` where it shows, and the label it probably
// means as a view into `line`. At most one kind is reported, and a default result stands for none.
NearMissMarker FindNearMissMarker(std::string_view line) {
  if (IsSectionMarker(line)) {
    const std::string_view label = line.substr(1);
    const std::string_view meant = MeantLabel(label);
    // Equal sizes mean that neither trimming nor cutting changed the label, so the marker is fine.
    // A nonempty `meant` also proves that the label holds a non-blank byte, which `back()` and the
    // loop below rely on.
    if (meant.empty() || meant.size() == label.size()) {
      return {};
    }
    // Trailing blanks are tested before leading ones, so a label with both is reported as
    // trailing. For "*abc  " `end` becomes 3 and the offset 4, the first blank behind the label;
    // the 1 stands for the marker's own byte.
    if (IsBlank(label.back())) {
      std::size_t end = label.size();
      while (IsBlank(label[end - 1])) {
        --end;
      }
      return {NearMiss::kTrailingBlank, 1 + end, meant};
    }
    if (IsBlank(label.front())) {
      return {NearMiss::kLeadingBlank, 1, meant};
    }
    // A byte inside the label that ends every jump's label before it.
    std::size_t offset = 0;
    // With no blanks at either end, the difference in size can only come from a terminator, so
    // this loop stops inside the label, at the byte where MeantLabel cut it.
    while (offset < label.size() &&
           !IsReferenceTerminator(static_cast<unsigned char>(label[offset]))) {
      ++offset;
    }
    return {NearMiss::kTerminator, 1 + offset, meant};
  }
  std::size_t star = 0;
  while (star < line.size() && IsBlank(line[star])) {
    ++star;
  }
  // At least one blank must stand before the star: "  *abc" gives offset 2. A blank-only line ends
  // with `star` at the line's size, which is tested before the byte is read.
  if (star == 0 || star == line.size() || line[star] != '*') {
    return {};
  }
  const std::string_view meant = MeantLabel(line.substr(star + 1));
  if (meant.empty()) {
    return {};
  }
  return {NearMiss::kIndented, star, meant};
}

namespace {

// The names must be in lower case, since the lookup folds only the name it is given. It goes
// through them one by one, so their order has no effect on the result.
constexpr std::string_view kKnownElements[] = {
    "a",      "abbr",     "address",    "area",     "article", "aside",      "audio",
    "b",      "base",     "bdi",        "bdo",      "big",     "blockquote", "body",
    "br",     "button",   "canvas",     "caption",  "center",  "cite",       "code",
    "col",    "colgroup", "data",       "datalist", "dd",      "del",        "details",
    "dfn",    "dialog",   "dir",        "div",      "dl",      "dt",         "em",
    "embed",  "fieldset", "figcaption", "figure",   "font",    "footer",     "form",
    "frame",  "frameset", "h1",         "h2",       "h3",      "h4",         "h5",
    "h6",     "head",     "header",     "hgroup",   "hr",      "html",       "i",
    "iframe", "img",      "input",      "ins",      "kbd",     "label",      "legend",
    "li",     "link",     "main",       "map",      "mark",    "marquee",    "math",
    "menu",   "meta",     "meter",      "nav",      "nobr",    "noscript",   "object",
    "ol",     "optgroup", "option",     "output",   "p",       "param",      "picture",
    "pre",    "progress", "q",          "rp",       "rt",      "ruby",       "s",
    "samp",   "script",   "search",     "section",  "select",  "slot",       "small",
    "source", "span",     "strike",     "strong",   "style",   "sub",        "summary",
    "sup",    "svg",      "table",      "tbody",    "td",      "template",   "textarea",
    "tfoot",  "th",       "thead",      "time",     "title",   "tr",         "track",
    "tt",     "u",        "ul",         "var",      "video",   "wbr",        "xmp",
};

bool IsAsciiLetter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool IsAsciiDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

// Where a tag name ends, a browser's tag goes on with attributes, "/" or ">".
bool EndsTagName(std::string_view line, std::size_t at) {
  return at == line.size() || line[at] == '>' || line[at] == '/' || IsBlank(line[at]) ||
         line[at] == '\n' || line[at] == '\f';
}

// The bytes from `at` that show what the browser makes a tag of: up to the next ">" if it is
// near, else the name.
std::size_t ShownLength(std::string_view line, std::size_t at, std::size_t name_end) {
  constexpr std::size_t kNear = 40;
  const std::size_t close = line.find('>', at);
  if (close != std::string_view::npos && close - at < kNear) {
    return close + 1 - at;
  }
  return name_end - at;
}

}  // namespace

namespace {

// <!DOCTYPE ...> and <![CDATA[ ...: what follows "<!" in a declaration the browser knows.
bool IsDeclaration(std::string_view after_bang) {
  // "[CDATA[" must match exactly, while "doctype" may be in any case. A rest shorter than seven
  // bytes yields a shorter piece and fails on size.
  constexpr std::string_view kDoctype = "doctype";
  return after_bang.starts_with("[CDATA[") ||
         EqualsIgnoringCase(after_bang.substr(0, kDoctype.size()), kDoctype);
}

}  // namespace

bool IsKnownElement(std::string_view name) {
  return std::any_of(
      std::begin(kKnownElements), std::end(kKnownElements),
      [name](std::string_view element) { return EqualsIgnoringCase(name, element); });
}

// Yields one finding a call; call it again with the same `from` until it returns false, when
// `from` is at the line's end. `comment` must be kept from line to line, since a comment opened in
// one may close in a later one, and text inside it is skipped.
bool NextStrayAngleBracket(std::string_view line, std::size_t& from, HtmlComment& comment,
                           StrayAngleBracket& found) {
  constexpr std::string_view kCommentEnd = "-->";
  while (from < line.size()) {
    if (comment.open) {
      const std::size_t end = line.find(kCommentEnd, from);
      if (end == std::string_view::npos) {
        from = line.size();
        return false;
      }
      comment.open = false;
      ++comment.closes;
      from = end + kCommentEnd.size();
      continue;
    }
    const std::size_t start = line.find('<', from);
    if (start == std::string_view::npos) {
      from = line.size();
      return false;
    }
    std::size_t last = start;  // the last "<" of a run: the one that may open a tag
    while (last + 1 < line.size() && line[last + 1] == '<') {
      ++last;
    }
    const std::string_view rest = line.substr(last + 1);
    from = last + 1;
    if (rest.starts_with("!--")) {
      // Steps over the four bytes of the opener, so its own dashes are not taken for part of a
      // closing "-->".
      from = last + 4;
      // "<!-->" and "<!--->" end where they begin.
      if (line.substr(from).starts_with(">") || line.substr(from).starts_with("->")) {
        ++comment.closes;
        from += line[from] == '>' ? 1 : 2;
      } else {
        comment.open = true;
        comment.opened_at = last;
      }
      // The extra "<" before the comment is reported after the comment's state and `from` are set,
      // so the next call goes on correctly behind the opener.
      if (last > start) {
        found = {start, last - start, false};
        return true;
      }
    } else if (!rest.empty() && rest.front() == '!' && !IsDeclaration(rest.substr(1))) {
      // "<!x>": the browser takes it for a comment and shows nothing of it.
      const std::size_t close = line.find('>', last);
      found.offset = start;
      // Shows up to the ">" when that is at most 40 bytes from the start, otherwise just through
      // the "!". "<!x>" gives length 4.
      found.length = close == std::string_view::npos || close - start > 40
                         ? std::min<std::size_t>(line.size() - start, last + 2 - start)
                         : close + 1 - start;
      found.unknown_element = true;
      from = last + 2;
      return true;
    } else if (!rest.empty() && rest.front() == '!') {
      // A declaration such as <!DOCTYPE html>: the browser keeps it to itself, as meant.
    } else {
      // A closing tag is judged by its name as well, so a slash is stepped over: "</foo>" is as
      // unknown as "<foo>".
      const std::size_t name_start = last + 1 + (rest.starts_with("/") ? 1 : 0);
      std::size_t name_end = name_start;
      // A tag name must begin with a letter. "<3" or "< b" leaves `name_end` at `name_start`, so
      // the bracket is plain text and not an unknown element.
      if (name_end < line.size() && IsAsciiLetter(line[name_end])) {
        while (name_end < line.size() &&
               (IsAsciiLetter(line[name_end]) || IsAsciiDigit(line[name_end]))) {
          ++name_end;
        }
      }
      const bool is_tag = name_end > name_start;
      const bool known = is_tag && EndsTagName(line, name_end) &&
                         IsKnownElement(line.substr(name_start, name_end - name_start));
      // A known tag with a single "<" is no finding; the loop then searches on from right behind
      // that "<", through its attributes.
      if (!known || last > start) {
        found.offset = start;
        found.unknown_element = is_tag && !known;
        // Text that is no tag is shown with the one byte behind the last "<". For a "<" that ends
        // the line this would be one byte too many, hence the clamp below.
        found.length = is_tag ? ShownLength(line, start, name_end) : last + 2 - start;
        if (found.offset + found.length > line.size()) {
          found.length = line.size() - found.offset;
        }
        if (is_tag && known) {
          // "<<b>": the element is fine, the "<" before it is not.
          found.length = last - start;
        }
        from = std::max(from, name_end);
        return true;
      }
    }
  }
  return false;
}

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; the five it leaves free stand for the
// control characters of the same numbers, as browsers read them.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80 to 0x9F, Windows-1252 has the same numbers as Unicode, so the byte is its own code
// point.
std::uint32_t Windows1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

// Holds for code points up to 0xFFFF, which covers the table above. 0xFC becomes C3 BC, and 0x20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // A first guess only: bytes from 0x80 on grow to two or three, and the string then enlarges
  // itself.
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    AppendUtf8(out, Windows1252CodePoint(static_cast<unsigned char>(byte)));
  }
  return out;
}

// On false `converted` holds the part done before the failing character, so it is of use only
// after true. It is cleared first, whatever it held.
bool Utf8ToWindows1252(std::string_view bytes, std::string& converted) {
  converted.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      converted += static_cast<char>(lead);
      ++at;
      continue;
    }
    const std::size_t length = SequenceAt(bytes, at);
    if (length == 0 || length == 4) {
      return false;  // no UTF-8, or a character far beyond Windows-1252
    }
    // The mask strips the length bits of the lead, then six bits come from the bytes behind it. E2
    // 82 AC starts as 2, becomes 0x82 and then 0x20AC, which is found at byte 0x80.
    std::uint32_t code_point = lead & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t next = 1; next < length; ++next) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[at + next]) & 0x3F);
    }
    bool found = false;
    for (unsigned byte = 0x80; byte <= 0xFF && !found; ++byte) {
      if (Windows1252CodePoint(static_cast<unsigned char>(byte)) == code_point) {
        converted += static_cast<char>(byte);
        found = true;
      }
    }
    // Not every code point below 0x100 has a byte: U+0080 is refused, since byte 0x80 stands for
    // another character.
    if (!found) {
      return false;
    }
    at += length;
  }
  return true;
}

// Looks at the digits alone, so a label such as "2024" counts as well.
bool IsNumericCharacterReference(std::string_view label) {
  return CodeOf(label) >= 0;
}

std::string_view NamedReference(std::string_view label) {
  // A label that is no number gives -1, which equals no code in the table, so it falls through to
  // the empty result.
  const std::int64_t code = CodeOf(label);
  for (const NamedCharacter& named : kNamedCharacters) {
    if (std::int64_t{named.code} == code) {
      return named.name;
    }
  }
  return {};
}

std::string_view FoldLabel(std::string_view label, char* folded) {
  for (std::size_t index = 0; index < label.size(); ++index) {
    char byte = LowerAscii(label[index]);
    if (byte == 'l') {
      byte = '1';
    } else if (byte == 'o') {
      byte = '0';
    }
    folded[index] = byte;
  }
  return {folded, label.size()};
}

// Goes from the end backwards, so the longest prefixes come first and are the ones kept when
// `capacity` runs out: "a.b,c" gives 3, then 1. The whole label and the empty prefix are not among
// them. A non-ASCII letter also ends a word here, so "für" gives 1.
std::size_t RunOnPrefixes(std::string_view label, std::size_t* lengths, std::size_t capacity) {
  std::size_t found = 0;
  for (std::size_t end = label.size(); end > 1 && found < capacity; --end) {
    const auto byte = static_cast<unsigned char>(label[end - 1]);
    const auto before = static_cast<unsigned char>(label[end - 2]);
    // A prefix ends where a word ends and something else follows.
    if (!IsWordByte(byte) && IsWordByte(before)) {
      lengths[found++] = end - 1;
    }
  }
  return found;
}

}  // namespace sprungel
