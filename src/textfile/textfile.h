// Line-oriented text files on POSIX descriptors: the source, the target and standard output.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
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
  // A regular file is cut back to what whole writes put there when a write fails half-way.
  bool regular = false;
  std::uint64_t written = 0;
  // Identity of a file open for reading, so that no target can be the source.
  dev_t device = 0;
  ino_t inode = 0;
  // The block, and room behind it where a short statement that fills the block can spill over
  // until the full block has gone out.
  std::array<unsigned char, 2 * kBlockSize> buffer{};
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
// Both write their pieces (byte strings) in order as one statement; WriteLine adds CR LF.
template <typename... Pieces>
int WriteText(TextFile& file, const Pieces&... pieces);
template <typename... Pieces>
int WriteLine(TextFile& file, const Pieces&... pieces);
int Close(TextFile& file);

// Hands all bytes to a descriptor, continuing writes the system takes only in part; returns 0
// or the error number.
int WriteToDescriptor(int handle, std::string_view bytes);

inline constexpr std::string_view kLineEnd = "\r\n";

namespace detail {

// Any statement, whether it fills blocks or goes to a character device.
int WriteStatement(TextFile& file, std::span<const std::string_view> pieces, bool with_line_end);

// Copies a piece into the block in place: most are short (markup, labels, line ends), and a
// call to the library would cost more than the copy.
inline void CopyIntoBlock(unsigned char* to, const char* from, std::size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + count - 2, from + count - 2, 2);
  } else if (count == 1) {
    *to = static_cast<unsigned char>(*from);
  }
}

// Hands the full block to the file and moves what spilt over behind it to the front. On
// failure the block and the spilt bytes are dropped, except for a line end that the statement
// appended after the bytes that filled the block: appending it is a step of its own, and it
// runs although the step before failed.
int WriteFullBlock(TextFile& file, std::size_t line_end_bytes);

// The common statement is short and goes to a disk file or pipe: it is copied in place with
// the sizes of literal pieces known when the program is built, and at most one full block
// leaves. Anything longer, or a character device, takes the general way.
template <bool kWithLineEnd, typename... Pieces>
inline int WriteStatement(TextFile& file, const Pieces&... pieces) {
  const std::array<std::string_view, sizeof...(Pieces)> views = {std::string_view(pieces)...};
  std::size_t total = kWithLineEnd ? kLineEnd.size() : 0;
  for (const std::string_view view : views) {
    total += view.size();
  }
  if (file.state != FileState::kWriting || file.immediate ||
      total >= 2 * kBlockSize - file.position) {
    return WriteStatement(file, views, kWithLineEnd);
  }
  unsigned char* to = file.buffer.data() + file.position;
  for (const std::string_view view : views) {
    CopyIntoBlock(to, view.data(), view.size());
    to += view.size();
  }
  if constexpr (kWithLineEnd) {
    std::memcpy(to, kLineEnd.data(), kLineEnd.size());
  }
  file.position += total;
  return file.position < kBlockSize ? 0 : WriteFullBlock(file, kWithLineEnd ? kLineEnd.size() : 0);
}

}  // namespace detail

template <typename... Pieces>
int WriteText(TextFile& file, const Pieces&... pieces) {
  return detail::WriteStatement<false>(file, pieces...);
}

template <typename... Pieces>
int WriteLine(TextFile& file, const Pieces&... pieces) {
  return detail::WriteStatement<true>(file, pieces...);
}

}  // namespace sprungel
