// The target and standard output: written in 128-byte blocks, every line ended with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

#include "textfile/errors.h"
#include "textfile/reader.h"
#include "textfile/scan_variant.h"

namespace sprungel {

inline constexpr std::string_view kLineEnd = "\r\n";

// Room for the statements between two blocks; longer ones are appended a block at a time.
inline constexpr std::size_t kWriterBufferBytes = 4096;

// A full block goes to the file at the end of the statement that filled it. A character device
// (a terminal, the null device) also gets what waits at the end of every statement; a disk file
// or a pipe gets the last, incomplete block when it is closed.
//
// The fields are the layer's own; callers use the functions below.
struct Writer {
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Lets go of a named file still open (after a failed Close, say) without writing what
  // waits, so that no path forgets a handle.
  ~Writer();

  NativeHandle handle = kNoHandle;
  bool open = false;
  bool immediate = false;  // a character device: each statement reaches it as it completes
  // Where the bytes a statement puts in place must end before: one past the buffer's end while
  // the writer is open and not immediate, so that statements only fill blocks (InBlocks); 0
  // while every statement takes the general way.
  std::size_t in_place_limit = 0;
  bool standard = false;  // standard output: opened inside its first write, never closed
  // A regular file is cut back to what whole writes put there when a write fails half-way.
  bool regular = false;
  std::uint64_t written = 0;  // bytes handed to the system
  // The bytes not yet handed over lie in [begin, end), fewer than a block between statements.
  // Statements are appended behind them and each full block leaves from where it stands, so
  // nothing moves per block; only when the buffer's end is near do the waiting bytes move to
  // its front. Behind the buffer is room for a fixed-size move past a statement's end.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::array<unsigned char, kWriterBufferBytes + kLineSlack> buffer{};
  // A file written in large blocks: its full blocks gather here and go to the system together,
  // when they fill it and when the file is closed; null for a file written a block per call.
  unsigned char* staged = nullptr;
  std::size_t staged_capacity = 0;
  std::size_t staged_size = 0;
};

// Creates or empties the named file. `source`, when given, is the file open for reading that
// must not be written: a name that leads to it under any path is refused before a byte changes.
// `write_bytes` is what each write hands the system: a block (the converter's writes), or more
// (kLargeBlockSize), for a tool that writes a large file; the last write may be shorter, and a
// character device still gets each statement at once. kErrorNoMemory, before the file is
// touched, when the room for them cannot be had.
int CreateForWriting(Writer& target, const char* name, const Reader* source,
                     std::size_t write_bytes = kBlockSize);
// Creates a file that must not exist yet; when it does, the system's number for that.
int CreateNewForWriting(Writer& target, const char* name, std::size_t write_bytes = kBlockSize);

// The process's standard output; opened inside its first write.
Writer& StandardOutput();

// Both write their pieces (text, or LinePiece) in order as one statement; WriteLine adds
// CR LF. A failing step drops the rest of its own bytes, but the later steps still run: the
// line end of a refused line is appended all the same, and the result is the error number of
// the last failing step.
template <typename... Pieces>
int WriteText(Writer& target, const Pieces&... pieces);
template <typename... Pieces>
int WriteLine(Writer& target, const Pieces&... pieces);

// A run of equal lines, made once (best when the program is built): any block's worth of the
// run, whatever line offset it starts at, lies in `bytes`.
struct LineRun {
  std::string_view text;
  std::size_t line_size = 0;    // the text and its line end
  std::size_t block_shift = 0;  // how far into its line a run moves with one block
  std::array<unsigned char, 2 * kBlockSize> bytes{};
};

constexpr LineRun MakeLineRun(std::string_view text) {
  LineRun run;
  run.text = text;
  run.line_size = text.size() + kLineEnd.size();
  run.block_shift = kBlockSize % run.line_size;
  for (std::size_t at = 0, offset = 0; at < run.bytes.size(); ++at) {
    run.bytes[at] = static_cast<unsigned char>(
        offset < text.size() ? text[offset] : kLineEnd[offset - text.size()]);
    offset = offset + 1 == run.line_size ? 0 : offset + 1;
  }
  return run;
}

// Whether statements only fill blocks: open, and not a character device.
inline bool InBlocks(const Writer& target) {
  return target.in_place_limit != 0;
}

// A fixed text of at most sixteen bytes, held padded to sixteen, so that a statement puts it in
// place in one move (what the move puts behind it is overwritten by the next piece or never
// handed over). A piece of WriteText and WriteLine.
struct ShortText {
  std::array<char, 16> padded{};
  std::size_t size = 0;
};

// For a text longer than sixteen bytes the program does not build (the throw is no constant).
constexpr ShortText MakeShortText(std::string_view text) {
  ShortText short_text;
  if (text.size() > short_text.padded.size()) {
    throw std::length_error("a short text holds at most sixteen bytes");
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    short_text.padded[at] = text[at];
  }
  short_text.size = text.size();
  return short_text;
}

// `count` times WriteLine(target, run.text), stopping at the first that fails, with the same
// blocks and the same result. The text and its line end must fit in a block.
int WriteLines(Writer& target, const LineRun& run, std::size_t count);

// Writes what waits; a named file is closed, standard output stays open for later writes.
int Close(Writer& target);

// Closes a named file without writing what waits: for a file that is given up.
void Discard(Writer& target);

// Keeps the standard descriptors occupied and makes refused writes come back as errors rather
// than signals. Called once, first thing in the process.
void PrepareProcessIo();

// The process's command line as one string, where the system hands it over so (Windows):
// true and the line; false where the system splits it into arguments itself.
bool ProcessCommandLine(std::string_view& line);

// The way of a statement through the block: the templates below and the layer's own file use it.
namespace statement {

inline std::string_view TextOf(std::string_view text) {
  return text;
}
inline std::string_view TextOf(const char* text) {
  return text;
}
inline std::string_view TextOf(LinePiece piece) {
  return piece.text;
}
inline std::string_view TextOf(const ShortText& text) {
  return {text.padded.data(), text.size};
}

// A piece from a line is copied in moves of sixteen and 32 bytes, the last of which may reach
// past the piece's end, so that copying asks little about the piece's length: one move covers
// most labels and the text between two references. What a move copies past the piece's end is
// overwritten by the next piece or never handed over; the buffer has kLineSlack bytes behind it
// for the last move of a statement. What the moves save against the library's copy is measured
// in bench/README.md (issue 33). The plain build copies each piece exactly.
inline unsigned char* Copy(unsigned char* to, LinePiece piece) {
  const char* const from = piece.text.data();
  const std::size_t size = piece.text.size();
  if constexpr (kScanChosenByBuild && kBuildScan == ScanVariant::kPlain) {
    std::memcpy(to, from, size);
  } else {
    std::memcpy(to, from, 16);
    for (std::size_t at = 16; at < size; at += 32) {
      std::memcpy(to + at, from + at, 32);
    }
  }
  return to + size;
}
inline unsigned char* Copy(unsigned char* to, const ShortText& text) {
  if constexpr (kScanChosenByBuild && kBuildScan == ScanVariant::kPlain) {
    std::memcpy(to, text.padded.data(), text.size);
  } else {
    std::memcpy(to, text.padded.data(), text.padded.size());
  }
  return to + text.size;
}
// Other text is copied exactly; a literal's size is known when the program is built.
inline unsigned char* Copy(unsigned char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}
inline unsigned char* Copy(unsigned char* to, const char* text) {
  return Copy(to, std::string_view(text));
}

// Any statement: very long ones, and every statement to a character device or a writer that
// is not open.
int WriteGeneral(Writer& target, std::span<const std::string_view> pieces, bool with_line_end);

// The general way for the pieces of a statement, apart from the common way, which then needs no
// array of them (bench/README.md, issue 33).
template <bool kWithLineEnd, typename... Pieces>
[[gnu::noinline]] int WriteAside(Writer& target, const Pieces&... pieces) {
  const std::array<std::string_view, sizeof...(Pieces)> views = {TextOf(pieces)...};
  return WriteGeneral(target, views, kWithLineEnd);
}

// Moves the waiting bytes to the front of the buffer.
void MoveToFront(Writer& target);

// Hands over every full block. On failure the refused block and what follows it are dropped;
// a line end that lies wholly behind the refused block is kept, since the text alone filled
// that block and appending the line end is a step of its own.
// (One function for each whether a line end follows: bench/README.md, issue 33.)
template <bool kWithLineEnd>
int WriteFullBlocks(Writer& target);

// The common statement goes to a disk file or pipe: it is copied in place behind the waiting
// bytes, and the full blocks leave. Anything very long, or a character device, takes the
// general way. Every statement has it built in (bench/README.md, issue 33).
template <bool kWithLineEnd, typename... Pieces>
[[gnu::always_inline]] inline int Write(Writer& target, const Pieces&... pieces) {
  std::size_t total = kWithLineEnd ? kLineEnd.size() : 0;
  ((total += TextOf(pieces).size()), ...);
  if (target.end + total >= target.in_place_limit) [[unlikely]] {
    if (!InBlocks(target) || total > kWriterBufferBytes - kBlockSize) {
      return WriteAside<kWithLineEnd>(target, pieces...);
    }
    MoveToFront(target);
  }
  // The fields are taken before the bytes are copied and set after.
  const std::size_t begin = target.begin;
  const std::size_t end = target.end + total;
  unsigned char* to = target.buffer.data() + target.end;
  ((to = Copy(to, pieces)), ...);
  if constexpr (kWithLineEnd) {
    std::memcpy(to, kLineEnd.data(), kLineEnd.size());
  }
  target.end = end;
  if (end - begin < kBlockSize) {
    return 0;
  }
  return WriteFullBlocks<kWithLineEnd>(target);
}

}  // namespace statement

template <typename... Pieces>
[[gnu::always_inline]] inline int WriteText(Writer& target, const Pieces&... pieces) {
  return statement::Write<false>(target, pieces...);
}

template <typename... Pieces>
[[gnu::always_inline]] inline int WriteLine(Writer& target, const Pieces&... pieces) {
  return statement::Write<true>(target, pieces...);
}

}  // namespace sprungel
