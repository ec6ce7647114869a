// Decoding UTF-8, the tables of Windows-1252 and code page 850, and converting between them.
#include "characters/characters.h"

#include <array>

namespace sprungel {
namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; the five it leaves free stand for the
// control characters of the same numbers, as browsers read them.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The characters of code page 850's bytes 0x80 to 0xFF.
constexpr std::uint16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII spellings of the characters a German text needs most, for a code page that lacks them.
struct Spelling {
  std::uint32_t character;
  std::string_view ascii;
};
// FromUtf8 searches this table to its end without stopping, so order does not matter while each
// character stands here once; with a duplicate the later entry would win.
constexpr std::array<Spelling, 24> kSpellings = {{
    {0x00C4, "Ae"}, {0x00D6, "Oe"},  {0x00DC, "Ue"}, {0x00E4, "ae"},  {0x00F6, "oe"},
    {0x00FC, "ue"}, {0x00DF, "ss"},  {0x00E9, "e"},  {0x00E8, "e"},   {0x00E0, "a"},
    {0x00A0, " "},  {0x00AB, "<<"},  {0x00BB, ">>"}, {0x2013, "-"},   {0x2014, "--"},
    {0x2018, "'"},  {0x2019, "'"},   {0x201A, ","},  {0x201C, "\""},  {0x201D, "\""},
    {0x201E, "\""}, {0x2026, "..."}, {0x2192, "->"}, {0x20AC, "EUR"},
}};

// Any page other than code page 850 is read as Windows-1252, kUtf8 and kAscii too. ToUtf8 relies
// on this for bytes that form no sequence.
std::uint32_t CharacterOf(unsigned char byte, CodePage page) {
  return page == CodePage::kCp850 && byte >= 0x80 ? kCp850High[byte - 0x80]
                                                  : Windows1252Character(byte);
}

// The byte of a single-byte code page that stands for `character`, or 0 where it has none.
unsigned char ByteFor(std::uint32_t character, CodePage page) {
  if (character < 0x80) {
    return static_cast<unsigned char>(character);
  }
  // Tries each high byte in turn, so the two tables serve both directions. U+20AC yields 0x80 for
  // Windows-1252 and runs through to 0 for code page 850. The counter is wider than a byte, for an
  // unsigned char would wrap at 0xFF and the loop would never end.
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    if (CharacterOf(static_cast<unsigned char>(byte), page) == character) {
      return static_cast<unsigned char>(byte);
    }
  }
  return 0;
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& character) {
  // Past the end this gives 0, which is no continuation byte, so a sequence cut off there fails in
  // the loop below without a length check of its own.
  const auto byte = [&text](std::size_t index) -> std::uint32_t {
    return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
  };
  const std::uint32_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could open only overlong forms and 0xF5 upwards only codes past U+10FFFF, so
  // they fall through to the 0 below, as do ASCII and continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC.
  for (std::size_t index = 1; index < length; ++index) {
    const std::uint32_t next = byte(at + index);
    if ((next & 0xC0u) != 0x80u) {
      return 0;
    }
    code = code << 6 | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and codes past U+10FFFF are no characters.
  constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  // The lead byte alone cannot rule these out: E0 80 80 gives 0, below the 0x800 that three bytes
  // need, ED A0 80 gives 0xD800, and F4 90 80 80 gives 0x110000.
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  // Written only on success; after a return of 0 the caller's variable is as it was.
  character = code;
  return length;
}

// The value is not checked, so a caller must not pass a surrogate or a code past U+10FFFF.
void AppendUtf8(std::string& out, std::uint32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    // U+00FC becomes C3 BC: 0xFC >> 6 is 3, and its low six bits are 0x3C.
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

std::uint32_t Windows1252Character(unsigned char byte) {
  // From 0xA0 up, as in ASCII, the byte and the character have the same number, so the table
  // covers just the 32 between.
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

std::uint32_t Cp850Character(unsigned char byte) {
  return byte >= 0x80 ? kCp850High[byte - 0x80] : byte;
}

std::string ToUtf8(std::string_view bytes, CodePage from) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    std::uint32_t character = 0;
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++at;
    } else if (const std::size_t length = DecodeUtf8(bytes, at, character);
               (from == CodePage::kUtf8 || from == CodePage::kAscii) && length > 0) {
      // A valid sequence is copied as it stands, without encoding it again.
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      // One byte is taken alone and the next is tried afresh. In UTF-8 text a lone 0xFC comes out
      // as C3 BC.
      AppendUtf8(out, CharacterOf(byte, from));
      ++at;
    }
  }
  return out;
}

std::string FromUtf8(std::string_view utf8, CodePage to) {
  if (to == CodePage::kUtf8) {
    // Returned as it is, bytes of no sequence included.
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t character = 0;
    const std::size_t length = DecodeUtf8(utf8, at, character);
    // ASCII lands here too, since the decoder gives 0 for it.
    if (length == 0) {
      out += utf8[at];
      ++at;
      continue;
    }
    at += length;
    // kAscii must skip the search, because ByteFor would look in Windows-1252 and put out high
    // bytes.
    if (to != CodePage::kAscii) {
      if (const unsigned char byte = ByteFor(character, to); byte != 0) {
        out += static_cast<char>(byte);
        continue;
      }
    }
    std::string_view spelt = "?";
    for (const Spelling& spelling : kSpellings) {
      if (spelling.character == character) {
        spelt = spelling.ascii;
      }
    }
    out += spelt;
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  // Each byte is converted by itself even where several would form valid UTF-8: C3 BC becomes the
  // two characters U+00C3 and U+00BC.
  return ToUtf8(bytes, CodePage::kWindows1252);
}

bool Utf8ToWindows1252(std::string_view bytes, std::string& converted) {
  // `bytes` must not view into `converted`, which is emptied before the text is read. On false it
  // holds what was converted up to the character that failed.
  converted.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // ASCII is handled first because the decoder gives 0 for it, and a NUL byte would look like
    // the failure value below.
    if (lead < 0x80) {
      converted += static_cast<char>(lead);
      ++at;
      continue;
    }
    std::uint32_t character = 0;
    const std::size_t length = DecodeUtf8(bytes, at, character);
    // No sequence and no matching byte both end as 0. The control characters in the table do
    // convert: C2 81 gives 0x81.
    const unsigned char byte = length == 0 ? 0 : ByteFor(character, CodePage::kWindows1252);
    if (byte == 0) {
      return false;
    }
    converted += static_cast<char>(byte);
    at += length;
  }
  return true;
}

}  // namespace sprungel
