// Characters and the code pages they come in: the one UTF-8 decoder, Windows-1252 and the DOS
// code page 850, and conversions between them for pages, maps and terminals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sprungel {

// The ways text is written that the tools read or write.
enum class CodePage : unsigned char {
  kUtf8,
  kWindows1252,  // Windows' ANSI code page for Western languages
  kCp850,        // the DOS code page of a German Windows console
  kAscii,        // a terminal that knows no more: umlauts spelt out (ae, oe, ue, ss)
};

// The length of the valid UTF-8 sequence of two to four bytes at `at`, and the character it
// stands for; 0 where there is none (an ASCII byte, a stray byte, an overlong form, a
// surrogate, a code past U+10FFFF, or a sequence cut off by the end of `text`).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& character);

// Appends a character as UTF-8. May throw std::bad_alloc.
void AppendUtf8(std::string& out, std::uint32_t character);

// The character a byte stands for in a single-byte code page, as browsers and consoles read
// it (the five bytes Windows-1252 leaves free stand for the control characters of the same
// numbers).
std::uint32_t Windows1252Character(unsigned char byte);
std::uint32_t Cp850Character(unsigned char byte);

// Text in a code page as UTF-8. A byte that belongs to no UTF-8 sequence of UTF-8 text is taken
// for a Windows-1252 character: text from a command line or a file in another code page still
// reads right. May throw std::bad_alloc.
std::string ToUtf8(std::string_view bytes, CodePage from);

// UTF-8 text in a code page: a character the code page lacks is spelt in ASCII where it has a
// common spelling (ä as ae, „ as ", – as -), else as "?". Bytes of no UTF-8 sequence pass
// unchanged. May throw std::bad_alloc.
std::string FromUtf8(std::string_view utf8, CodePage to);

// The same text in the other encoding: Windows-1252 bytes as UTF-8, as a browser reads them;
// and UTF-8 as Windows-1252, false where the text is no UTF-8 or holds a character that has no
// byte there. May throw std::bad_alloc.
std::string Windows1252ToUtf8(std::string_view bytes);
bool Utf8ToWindows1252(std::string_view bytes, std::string& converted);

}  // namespace sprungel
