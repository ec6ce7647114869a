// Line-oriented text files on POSIX descriptors: the source, the target and standard output.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "textfile/line_buffer.h"

namespace sprungel {

inline constexpr std::size_t kBlockSize = 128;

// The end mark (Ctrl-Z) ends the text wherever it stands in the source.
inline constexpr unsigned char kEndMark = 0x1A;

// The layer's own error numbers; every other nonzero number is the system's errno.
inline constexpr int kErrorNotOpen = 103;
inline constexpr int kErrorNotOpenForReading = 104;
inline constexpr int kErrorNotOpenForWriting = 105;

enum class FileState { kClosed, kReading, kWriting };

struct TextFile {
  FileState state = FileState::kClosed;
  int handle = -1;
  // Reading: index of the next unread byte. Writing: number of bytes waiting.
  std::size_t position = 0;
  // Reading only: number of valid bytes in the buffer.
  std::size_t fill = 0;
  // A character device gets every statement at once instead of whole blocks.
  bool immediate = false;
  // Standard output: its descriptor belongs to the process and is never closed.
  bool standard = false;
  // Identity of a file open for reading, so that no target can be the source.
  dev_t device = 0;
  ino_t inode = 0;
  std::array<unsigned char, kBlockSize> buffer{};
};

// Keeps descriptors 0, 1 and 2 occupied and makes refused writes come back as errors
// (SIGPIPE and SIGXFSZ ignored). Called once, first thing in the process.
void PrepareProcessIo();

// The process's standard output; opened inside its first write.
TextFile& StandardOutput();

// Each operation returns an error number: 0 for success, otherwise errno or one of the
// layer's own numbers above.
int OpenForReading(TextFile& file, const char* name);
int CreateForWriting(TextFile& file, const char* name);
int AtEnd(TextFile& file, bool& at_end);
// Delivers the next line without its line end into `line`; ENOMEM when it cannot be held.
int ReadLine(TextFile& file, LineBuffer& line);
// Both write the pieces in order as one statement; WriteLine adds CR LF.
int WriteText(TextFile& file, std::initializer_list<std::string_view> pieces);
int WriteLine(TextFile& file, std::initializer_list<std::string_view> pieces);
int Close(TextFile& file);

}  // namespace sprungel
