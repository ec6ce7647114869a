// Character encodings of a book: the one UTF-8 decoder, Windows-1252 beside it, and what the
// bytes of a line say about the encoding they were saved in.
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

// The length of the valid UTF-8 sequence of two to four bytes at `at`, and the character it
// stands for; 0 where there is none (an ASCII byte, a stray byte, an overlong form, a
// surrogate, a code past U+10FFFF, or a sequence cut off by the end of `text`).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& character);

// The character a Windows-1252 byte stands for, as browsers read it (the five bytes the code
// page leaves free stand for the control characters of the same numbers).
std::uint32_t Windows1252Character(unsigned char byte);

// Appends a character as UTF-8. May throw std::bad_alloc.
void AppendUtf8(std::string& out, std::uint32_t character);

// The same text in the other encoding: Windows-1252 bytes as UTF-8, as a browser reads them;
// and UTF-8 as Windows-1252, false where the text is no UTF-8 or holds a character that has no
// byte there. May throw std::bad_alloc.
std::string Windows1252ToUtf8(std::string_view bytes);
bool Utf8ToWindows1252(std::string_view bytes, std::string& converted);

// What the bytes of one line say about the encoding: how many UTF-8 sequences of two to four
// bytes it holds, how many bytes from 0x80 on belong to none, and where the first of each
// stands (npos: nowhere); and its LF bytes, which end no line.
struct LineBytes {
  std::uint64_t utf8_sequences = 0;
  std::uint64_t foreign_bytes = 0;
  std::size_t first_sequence = std::string_view::npos;
  std::size_t first_foreign = std::string_view::npos;
  std::uint64_t line_feeds = 0;
  std::size_t first_line_feed = std::string_view::npos;
};

// The line as the reader delivers it: kLineSlack bytes behind it may be read.
LineBytes ScanLineBytes(LinePiece line);

// Among several counts, the encoding the source is most likely in: UTF-8 when its sequences are
// at least as many as the bytes that fit no sequence.
Encoding EncodingOf(std::uint64_t utf8_sequences, std::uint64_t foreign_bytes);

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace sprungel
