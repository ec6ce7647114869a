// The source: a file read in 128-byte blocks and delivered one text line at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textfile/errors.h"
#include "textfile/line_buffer.h"

namespace sprungel {

inline constexpr std::size_t kBlockSize = 128;

// The end mark (Ctrl-Z) ends the text wherever it stands in the source.
inline constexpr unsigned char kEndMark = 0x1A;

// The system's handle of an open file, whatever the platform calls it.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

class Writer;
class OutputStream;

// A line ends at CR LF or a lone CR; an LF alone is an ordinary byte; the end mark or the end
// of the data ends the text.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

 private:
  friend int OpenForReading(Reader& source, const char* name);
  friend int AtEnd(Reader& source, bool& at_end);
  friend int ReadLine(Reader& source, LineBuffer& line);
  friend int Close(Reader& source);
  friend int CreateForWriting(Writer& target, const char* name, const Reader* source);
  friend int CreateOutputFile(OutputStream& out, const char* name, const Reader* source);
  friend struct ReaderBlock;

  NativeHandle handle_ = kNoHandle;
  bool open_ = false;
  std::size_t next_ = 0;  // index of the next unread byte in the block
  std::size_t fill_ = 0;  // number of valid bytes in the block
  std::array<unsigned char, kBlockSize> block_{};
};

// Each returns 0 or an error number (textfile/errors.h).
int OpenForReading(Reader& source, const char* name);
// Whether the text has ended; consumes nothing. A failed read answers yes.
int AtEnd(Reader& source, bool& at_end);
// Delivers the next line without its line end into `line`; ENOMEM when it cannot be held.
int ReadLine(Reader& source, LineBuffer& line);
int Close(Reader& source);

// One turn of the line loop: the end test, then, unless the text has ended, one line.
struct NextLine {
  bool has_line = false;
  int error_number = 0;             // of the step that failed; 0 when none did
  bool failed_in_end_test = false;  // the end test failed, not the read of the line
};
NextLine ReadNextLine(Reader& source, LineBuffer& line);

}  // namespace sprungel
