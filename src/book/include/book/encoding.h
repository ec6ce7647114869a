// The encoding a book was saved in, as its bytes tell: what each line says, and what all say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "characters/characters.h"
#include "textfile/line_buffer.h"

namespace sprungel {

// The encoding of a source as far as its bytes tell: only ASCII, UTF-8, or a single-byte code
// page: Windows-1252, as on the authors' Windows machines, unless its bytes stand where the DOS
// code page 850 has its letters; or UTF-16, which Windows editors call "Unicode".
enum class Encoding { kAscii, kUtf8, kWindows1252, kCp850, kUtf16 };

std::string_view EncodingName(Encoding encoding);

// What the bytes of one line say about the encoding: how many UTF-8 sequences of two to four
// bytes it holds, how many bytes from 0x80 on belong to none, and where the first of each
// stands (npos: nowhere); and its LF bytes, which end no line.
struct LineBytes {
  std::uint64_t utf8_sequences = 0;
  std::uint64_t foreign_bytes = 0;
  std::size_t first_sequence = std::string_view::npos;
  std::size_t first_foreign = std::string_view::npos;
  // Sequences of characters that people type (IsTypedCharacter): the others are, in a file of
  // a single-byte code page, two of its characters that happen to form one.
  std::uint64_t typed_sequences = 0;
  std::size_t first_typed_sequence = std::string_view::npos;
  // Bytes of no sequence that stand where a letter of a code page stands in a word: those of
  // code page 850 (0x81 "ü", 0x84 "ä", 0x94 "ö" ...) and of Windows-1252 (0xE4 "ä" ...).
  std::uint64_t cp850_letters = 0;
  std::size_t first_cp850_letter = std::string_view::npos;
  std::uint64_t windows1252_letters = 0;
  std::uint64_t line_feeds = 0;
  std::size_t first_line_feed = std::string_view::npos;
};

// The line as the reader delivers it: kLineSlack bytes behind it may be read.
LineBytes ScanLineBytes(LinePiece line);

// What the bytes of many lines say about their encoding, summed.
struct EncodingCounts {
  std::uint64_t utf8_sequences = 0;
  std::uint64_t typed_sequences = 0;
  std::uint64_t foreign_bytes = 0;
  std::uint64_t cp850_letters = 0;
  std::uint64_t windows1252_letters = 0;
};

void AddCounts(EncodingCounts& counts, const LineBytes& bytes);

// The encoding the source is most likely in: UTF-8 when no byte fits no sequence, or when the
// sequences of typed characters are at least as many as those bytes; otherwise code page 850
// when more of those bytes stand where its letters stand than where Windows-1252's do.
Encoding EncodingOf(const EncodingCounts& counts);

// A character people type in a text: a letter with its marks, a typographic quote or dash, a
// currency sign, a symbol of common use; not a control character, nor a letter of a script far
// from the authors' (which two Windows-1252 characters may happen to spell in UTF-8).
bool IsTypedCharacter(std::uint32_t character);

// Whether a text's first bytes are UTF-16: a byte-order mark of it, or NULs in every other byte.
bool LooksLikeUtf16(std::string_view first_bytes);

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace sprungel
