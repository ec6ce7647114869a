// Buffered output of the companion tools: reports and messages on standard output and error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textfile/errors.h"
#include "textfile/reader.h"

namespace sprungel {

// How text should reach a stream: the code page its reader expects, as a Windows code page
// number (65001 UTF-8, 1252, 850; 0 for ASCII alone), and whether it is a terminal (a console)
// that shows it at once.
struct StreamText {
  int code_page = 65001;
  bool terminal = false;
};

// A stream written in large blocks, with no line ends of its own: its writers end lines with
// LF, which a standard stream on a Windows console writes as CR LF, as sprungel does there.
// The first failure is kept: later writes are dropped, and the caller asks once, at the end or
// whenever it would stop.
//
// The fields are the layer's own; callers use the functions below.
struct OutputStream {
  OutputStream() = default;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  NativeHandle handle = kNoHandle;
  bool standard = false;
  bool crlf = false;  // each LF goes out as CR LF
  int error = 0;
  // Why standard output could not be had: the failure of the first bytes put there, so that a
  // tool that puts nothing there never fails for it.
  int unopened = 0;
  std::size_t waiting = 0;
  std::array<char, std::size_t{1} << 16> buffer{};
};

OutputStream& ToolOutput();  // standard output
OutputStream& ToolErrors();  // standard error

// For the process's standard streams: what the locale (on Windows, the console) expects of
// them; for a file: UTF-8, and no terminal.
StreamText TextOfStream(OutputStream& out);

// The code page of the command line's words and names, and of the system's texts about files,
// numbered as in StreamText: the locale's here, the ANSI code page on Windows.
int CommandLineCodePage();

// Creates or empties a named file to write to; `source` as for CreateForWriting.
int CreateOutputFile(OutputStream& out, const char* name, const Reader* source);

void Put(OutputStream& out, std::string_view bytes);
void PutNumber(OutputStream& out, std::uint64_t number);
// Hands what waits to the system; returns the stream's first error number, or 0.
int Flush(OutputStream& out);
// Flushes and closes a named file; a standard stream is only flushed.
int Close(OutputStream& out);
bool Failed(const OutputStream& out);

}  // namespace sprungel
