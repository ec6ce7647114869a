// The encodings: decoding UTF-8, Windows-1252's characters, and counting a line's bytes.
#include "book/encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sprungel {
namespace {

constexpr unsigned char kLineFeed = 0x0A;

// The characters of Windows-1252's bytes 0x80 to 0x9F; the five it leaves free stand for the
// control characters of the same numbers, as browsers read them.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Whether the line holds a byte from 0x80 on or an LF at all; most lines of a German text do
// not, or hold few, so they are let through sixteen bytes a step.
bool MayHoldEncodingOrLineFeed(LinePiece line) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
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
  }
  return "ASCII";
}

std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& character) {
  const auto byte = [&text](std::size_t index) -> std::uint32_t {
    return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
  };
  const std::uint32_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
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
  for (std::size_t index = 1; index < length; ++index) {
    const std::uint32_t next = byte(at + index);
    if ((next & 0xC0u) != 0x80u) {
      return 0;
    }
    code = code << 6 | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and codes past U+10FFFF are no characters.
  constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  character = code;
  return length;
}

std::uint32_t Windows1252Character(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

void AppendUtf8(std::string& out, std::uint32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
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

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    AppendUtf8(out, Windows1252Character(static_cast<unsigned char>(byte)));
  }
  return out;
}

bool Utf8ToWindows1252(std::string_view bytes, std::string& converted) {
  converted.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      converted += static_cast<char>(lead);
      ++at;
      continue;
    }
    std::uint32_t character = 0;
    const std::size_t length = DecodeUtf8(bytes, at, character);
    if (length == 0) {
      return false;
    }
    bool found = false;
    for (unsigned byte = 0x80; byte <= 0xFF && !found; ++byte) {
      if (Windows1252Character(static_cast<unsigned char>(byte)) == character) {
        converted += static_cast<char>(byte);
        found = true;
      }
    }
    if (!found) {
      return false;
    }
    at += length;
  }
  return true;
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

Encoding EncodingOf(std::uint64_t utf8_sequences, std::uint64_t foreign_bytes) {
  if (utf8_sequences == 0 && foreign_bytes == 0) {
    return Encoding::kAscii;
  }
  return utf8_sequences >= foreign_bytes ? Encoding::kUtf8 : Encoding::kWindows1252;
}

}  // namespace sprungel
