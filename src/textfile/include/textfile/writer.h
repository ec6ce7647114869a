// The target and standard output: written in 128-byte blocks, every line ended with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "textfile/errors.h"
#include "textfile/reader.h"

namespace sprungel {

inline constexpr std::string_view kLineEnd = "\r\n";

struct StatementWriter;
struct WriterSteps;

// A full block goes to the file the moment it is full. A character device (a terminal, the
// null device) also gets what waits at the end of every statement; a disk file or a pipe gets
// the last, incomplete block when it is closed.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

 private:
  friend int CreateForWriting(Writer& target, const char* name, const Reader* source);
  friend Writer& StandardOutput();
  friend int Close(Writer& target);
  friend struct StatementWriter;
  friend struct WriterSteps;

  NativeHandle handle_ = kNoHandle;
  bool open_ = false;
  bool immediate_ = false;  // a character device: each statement reaches it as it completes
  bool standard_ = false;   // standard output: opened inside its first write, never closed
  // A regular file is cut back to what whole writes put there when a write fails half-way.
  bool regular_ = false;
  std::uint64_t written_ = 0;
  std::size_t waiting_ = 0;  // bytes in the block not yet handed to the system
  // The block, and room behind it where a short statement that fills the block can spill over
  // until the full block has gone out.
  std::array<unsigned char, 2 * kBlockSize> block_{};
};

// Creates or empties the named file. `source`, when given, is the file open for reading that
// must not be written: a name that leads to it under any path is refused before a byte changes.
int CreateForWriting(Writer& target, const char* name, const Reader* source);

// The process's standard output; opened inside its first write.
Writer& StandardOutput();

// Both write their pieces in order as one statement; WriteLine adds CR LF. A failing step
// drops the rest of its own bytes, but the later steps still run: the line end of a refused
// line is appended all the same, and the result is the error number of the last failing step.
template <typename... Pieces>
int WriteText(Writer& target, const Pieces&... pieces);
template <typename... Pieces>
int WriteLine(Writer& target, const Pieces&... pieces);

// Writes what waits; a named file is closed, standard output stays open for later writes.
int Close(Writer& target);

// Keeps the standard descriptors occupied and makes refused writes come back as errors rather
// than signals. Called once, first thing in the process.
void PrepareProcessIo();

// The way of a statement through the block. Private to the layer: only the templates below
// and the layer's own file use it.
struct StatementWriter {
  // Copies a piece into the block in place: most are short (markup, labels, line ends), and a
  // call to the library would cost more than the copy.
  static void CopyIntoBlock(unsigned char* to, const char* from, std::size_t count) {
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

  // Any statement: long ones, and every statement to a character device or a closed writer.
  static int WriteGeneral(Writer& target, std::span<const std::string_view> pieces,
                          bool with_line_end);

  // Hands the full block over and moves what spilt over behind it to the front. On failure the
  // block and the spilt text are dropped; a line end that the text alone pushed past the block
  // is kept, since appending it is a step of its own.
  static int WriteFullBlock(Writer& target, std::size_t line_end_bytes);

  // The common statement is short and goes to a disk file or pipe: it is copied in place with
  // the sizes of literal pieces known when the program is built, and at most one full block
  // leaves. Anything longer, or a character device, takes the general way.
  template <bool kWithLineEnd, typename... Pieces>
  static int Write(Writer& target, const Pieces&... pieces) {
    const std::array<std::string_view, sizeof...(Pieces)> views = {std::string_view(pieces)...};
    std::size_t total = kWithLineEnd ? kLineEnd.size() : 0;
    for (const std::string_view view : views) {
      total += view.size();
    }
    if (!target.open_ || target.immediate_ || total >= 2 * kBlockSize - target.waiting_) {
      return WriteGeneral(target, views, kWithLineEnd);
    }
    unsigned char* to = target.block_.data() + target.waiting_;
    for (const std::string_view view : views) {
      CopyIntoBlock(to, view.data(), view.size());
      to += view.size();
    }
    if constexpr (kWithLineEnd) {
      std::memcpy(to, kLineEnd.data(), kLineEnd.size());
    }
    target.waiting_ += total;
    if (target.waiting_ < kBlockSize) {
      return 0;
    }
    return WriteFullBlock(target, kWithLineEnd ? kLineEnd.size() : 0);
  }
};

template <typename... Pieces>
int WriteText(Writer& target, const Pieces&... pieces) {
  return StatementWriter::Write<false>(target, pieces...);
}

template <typename... Pieces>
int WriteLine(Writer& target, const Pieces&... pieces) {
  return StatementWriter::Write<true>(target, pieces...);
}

}  // namespace sprungel
