// The encodings: what the bytes of a line say, and the evidence of many lines weighed.
#include "book/encoding.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sprungel {
namespace {

constexpr unsigned char kLineFeed = 0x0A;

// Whether the line holds a byte from 0x80 on or an LF at all; most lines of a German text do
// not, or hold few, so they are let through sixteen bytes a step.
bool MayHoldEncodingOrLineFeed(LinePiece line) {
#if defined(__SSE2__) && !defined(SPRUNGEL_SCAN_PLAIN)
  const __m128i line_feed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const std::string_view text = line.text;
  for (std::size_t at = 0; at < text.size(); at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, line_feed)));
    const std::size_t left = text.size() - at < 16 ? text.size() - at : 16;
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

}  // namespace

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kAscii:
      return "ASCII";
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kWindows1252:
      return "Windows-1252";
    case Encoding::kCp850:
      return "CP850";
    case Encoding::kUtf16:
      return "UTF-16";
  }
  return "ASCII";
}

namespace {

bool IsAsciiLetter(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// The box-drawing bytes of code page 850 that tables and frames are drawn with.
bool IsCp850Box(unsigned char byte) {
  return byte == 0xB3 || byte == 0xBA || byte == 0xBB || byte == 0xBC || byte == 0xBF ||
         byte == 0xC0 || byte == 0xC4 || byte == 0xC8 || byte == 0xC9 || byte == 0xCD ||
         byte == 0xD9 || byte == 0xDA;
}

// Which code page a byte of no UTF-8 sequence speaks for, by where it stands. Code page 850 has
// its letters from 0x80 to 0xA5, Windows-1252 from 0xC0 on; in Windows-1252, 0x84, 0x93 and 0x94
// are quotes, which stand at a word's edge, not inside it, and 0x81 is no character at all.
void WeighByte(std::string_view text, std::size_t at, LineBytes& bytes) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const auto before = at > 0 ? static_cast<unsigned char>(text[at - 1]) : 0;
  const auto after = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
  const bool in_word = IsAsciiLetter(before) && (IsAsciiLetter(after) || after >= 0x80);
  bool cp850 = false;
  if (byte >= 0x80 && byte <= 0xA5) {
    const bool capital_umlaut = byte == 0x8E || byte == 0x99 || byte == 0x9A;
    cp850 = byte == 0x81 || in_word || (capital_umlaut && IsAsciiLetter(after));
  } else if (IsCp850Box(byte) && (before == byte || after == byte)) {
    cp850 = true;  // a line of a frame
  } else if (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7 &&
             (IsAsciiLetter(before) || IsAsciiLetter(after))) {
    ++bytes.windows1252_letters;
  }
  if (cp850 && bytes.cp850_letters++ == 0) {
    bytes.first_cp850_letter = at;
  }
}

}  // namespace

bool IsTypedCharacter(std::uint32_t character) {
  return (character >= 0x00A0 && character <= 0x024F) ||  // Latin letters, signs
         (character >= 0x0370 && character <= 0x052F) ||  // Greek, Cyrillic
         (character >= 0x1E00 && character <= 0x1EFF) ||  // more Latin letters
         (character >= 0x2010 && character <= 0x205E) ||  // dashes, quotes, dots
         (character >= 0x20A0 && character <= 0x20CF) ||  // currency signs
         (character >= 0x2100 && character <= 0x21FF) ||  // letterlike signs, arrows
         (character >= 0x2200 && character <= 0x22FF) ||  // mathematical signs
         (character >= 0x2500 && character <= 0x27BF) ||  // boxes, shapes, symbols
         (character >= 0x1F300 && character <= 0x1FAFF);  // pictures
}

bool LooksLikeUtf16(std::string_view first_bytes) {
  if (first_bytes.starts_with("\xFF\xFE") || first_bytes.starts_with("\xFE\xFF")) {
    return true;
  }
  // Text in UTF-16 holds a NUL beside every ASCII character.
  const std::size_t pairs = std::min<std::size_t>(first_bytes.size(), 256) / 2;
  std::size_t even_nuls = 0;
  std::size_t odd_nuls = 0;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    even_nuls += first_bytes[2 * pair] == '\0' ? 1 : 0;
    odd_nuls += first_bytes[2 * pair + 1] == '\0' ? 1 : 0;
  }
  return pairs >= 2 && std::max(even_nuls, odd_nuls) * 10 >= pairs * 9;
}

LineBytes ScanLineBytes(LinePiece line) {
  LineBytes bytes;
  if (!MayHoldEncodingOrLineFeed(line)) {
    return bytes;
  }
  const std::string_view text = line.text;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::uint32_t character = 0;
    if (byte == kLineFeed) {
      if (bytes.line_feeds++ == 0) {
        bytes.first_line_feed = at;
      }
      ++at;
    } else if (byte < 0x80) {
      ++at;
    } else if (const std::size_t length = DecodeUtf8(text, at, character); length > 0) {
      if (bytes.utf8_sequences++ == 0) {
        bytes.first_sequence = at;
      }
      if (IsTypedCharacter(character) && bytes.typed_sequences++ == 0) {
        bytes.first_typed_sequence = at;
      }
      at += length;
    } else {
      if (bytes.foreign_bytes++ == 0) {
        bytes.first_foreign = at;
      }
      WeighByte(text, at, bytes);
      ++at;
    }
  }
  return bytes;
}

void AddCounts(EncodingCounts& counts, const LineBytes& bytes) {
  counts.utf8_sequences += bytes.utf8_sequences;
  counts.typed_sequences += bytes.typed_sequences;
  counts.foreign_bytes += bytes.foreign_bytes;
  counts.cp850_letters += bytes.cp850_letters;
  counts.windows1252_letters += bytes.windows1252_letters;
}

Encoding EncodingOf(const EncodingCounts& counts) {
  if (counts.utf8_sequences == 0 && counts.foreign_bytes == 0) {
    return Encoding::kAscii;
  }
  if (counts.foreign_bytes == 0 || counts.typed_sequences >= counts.foreign_bytes) {
    return Encoding::kUtf8;
  }
  return counts.cp850_letters > counts.windows1252_letters ? Encoding::kCp850
                                                           : Encoding::kWindows1252;
}

}  // namespace sprungel
