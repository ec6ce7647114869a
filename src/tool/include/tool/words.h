// Words for the user's terminal: German text written in the code page its reader expects, and
// bytes of a book or a name shown in it where they go to a terminal.
#pragma once

#include <string>
#include <string_view>

#include "characters/characters.h"
#include "textfile/output_stream.h"

namespace sprungel {

// The code page for words on a stream: UTF-8 under a UTF-8 locale, the console's on Windows,
// ASCII alone (umlauts spelt out) where the locale is C or POSIX.
CodePage WordsCodePage(OutputStream& out);

// Whether a stream goes to a terminal, which shows text rather than keeping bytes.
bool GoesToTerminal(OutputStream& out);

// The code page of names and words on the command line and of the system's own texts about
// files: the locale's here, the ANSI code page on Windows. kAscii where the locale is C: such
// bytes are then passed on as they are.
CodePage ArgumentCodePage();

// A message is UTF-8 text in which a name (a file, a label from the command line) stands
// between these two bytes: the name keeps the command line's code page until it is written.
// Both are control bytes, which a name shown in a message never holds.
inline constexpr char kNameStart = '\x0E';
inline constexpr char kNameEnd = '\x0F';

// A name inside a message, with its bytes kept as they are.
std::string AsName(std::string_view bytes);

// A message (UTF-8 words, names marked) in the stream's code page for words.
void PutWords(OutputStream& out, std::string_view message);

// Bytes in a code page (a book's labels, a name from the command line): on a terminal in its
// code page, so that they read right; into a file or pipe as they are.
void PutBytesShown(OutputStream& out, std::string_view bytes, CodePage from);

}  // namespace sprungel
