// The source: a file read in 128-byte blocks and delivered one text line at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/errors.h"
#include "textfile/line_buffer.h"

namespace sprungel {

inline constexpr std::size_t kBlockSize = 128;
// What a companion tool asks the system for at a time, reading and writing: one call per 64 KiB
// instead of one per block. The converter keeps to its blocks.
inline constexpr std::size_t kLargeBlockSize = std::size_t{1} << 16;

// The end mark (Ctrl-Z) ends the text wherever it stands in the source.
inline constexpr unsigned char kEndMark = 0x1A;

// The system's handle of an open file, whatever the platform calls it.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// What a name leads to, as far as reading it goes: only a file on a disk holds a text that can
// be read through and read again.
enum class FileKind : unsigned char {
  kRegular,
  kFolder,
  kDevice,  // a terminal, the null device, /dev/zero: its bytes may never end
  kPipe,    // a pipe or socket: its bytes can be read once only
};

// How a line ended: CR LF, a lone CR, or not at all (the text ended: the end of the data or
// the end mark). An LF alone ends no line; it is a byte of the line, except in a reader told
// to end lines at LFs too (a text saved with Unix line ends), where it is kLf.
enum class LineEnd : unsigned char { kCrLf, kCr, kNone, kLf };

// Lines up to this long are delivered where they stand in the reader's window; a longer one is
// gathered in the caller's storage, its blocks read straight into it.
inline constexpr std::size_t kLongLine = 4096;
inline constexpr std::size_t kWindowBytes = 8 * kLongLine;
// The window holds a line up to kLongLine bytes, the block that ends it and the byte behind its
// CR, even once the line has moved to the window's front at a word's edge.
static_assert(kWindowBytes >= kLongLine + 2 * kBlockSize + 64);

// A line ends at CR LF or a lone CR; an LF alone is an ordinary byte; the end mark or the end
// of the data ends the text.
//
// The blocks are read one behind the other into a window, so that a line that crosses a block
// edge lies in one piece and is delivered where it stands, without a copy. As each block
// arrives, the bytes of it that can end a line are set in one bitmap and the bytes of the value
// the caller asked to have marked in another: finding a line's end is then a few bit operations,
// not a search through its bytes. When the window is full, the line being read moves to its
// front. Every delivered line has kLineSlack readable bytes behind it.
//
// The fields are the layer's own; callers use the functions below.
struct Reader {
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // Lets go of a file still open, so that no path forgets a handle; its errors go unheard.
  ~Reader();

  NativeHandle handle = kNoHandle;
  bool open = false;
  // Bytes held in memory are read from there instead of from a file, block by block alike.
  const unsigned char* memory = nullptr;
  std::size_t memory_left = 0;
  // A file read in large blocks: each large read lands here, and the window takes it from here
  // a block at a time, as from memory; null for a file read a block per call.
  unsigned char* staged = nullptr;
  std::size_t staged_capacity = 0;
  bool data_ended = false;  // the last byte of the window is the end mark put there for it
  bool line_feeds_end_lines = false;
  bool marking = false;
  unsigned char marked_byte = 0;
  std::size_t next = 0;          // offset in the window of the next unread byte
  std::size_t fill = 0;          // end of the bytes read into the window
  std::uint64_t read_total = 0;  // bytes of the source read so far
  std::array<unsigned char, kWindowBytes + kLineSlack> window{};
  // Bit i of word w stands for window[64 * w + i]: set in `stops` for a CR, an end mark (and an
  // LF, where lines end at LFs), in `marks` for the marked value. Of the bytes in the window,
  // only those read have bits; the two words of stops behind them are clear, so that a search
  // may look a word ahead before it asks where the bytes read end. Behind the window's last
  // word, two more: a search for marks may look two words ahead of where it starts.
  std::array<std::uint64_t, kWindowBytes / 64 + 3> stops{};
  std::array<std::uint64_t, kWindowBytes / 64 + 3> marks{};
};

// Each returns 0 or an error number (textfile/errors.h).
//
// `read_bytes` is what each read asks the system for: a block (the converter's reads), or more
// (kLargeBlockSize), for a tool that reads a large book; the lines are the same either way, and
// the memory it takes is `read_bytes` more. kErrorNoMemory when that cannot be had.
int OpenForReading(Reader& source, const char* name, std::size_t read_bytes = kBlockSize);
// Opens only a file on a disk: a name that leads to anything else is not read (a pipe is not
// waited on) and is left closed, with 0 and what it is in `kind`.
int OpenFileForReading(Reader& source, const char* name, FileKind& kind,
                       std::size_t read_bytes = kBlockSize);
// Reads bytes that are already in memory, by the same rules and in the same blocks as a file,
// so that a tool that holds a source once can read it as often as it likes. The bytes must
// stay where they are while the reader is open.
void OpenBytesForReading(Reader& source, std::string_view bytes);
// Whether the text has ended; consumes nothing. A failed read answers yes.
int AtEnd(Reader& source, bool& at_end);
// Delivers the next line without its line end. `line` views the reader's window, or
// `storage`, which gathers a line longer than kLongLine; either way it stays valid until the
// reader is used again. kErrorNoMemory when a long line cannot be held.
int ReadLine(Reader& source, LineBuffer& storage, std::string_view& line, LineEnd* end = nullptr);
int Close(Reader& source);

// Asks the reader to mark each byte of this value as the blocks arrive, in the same pass that
// finds line ends: the lines ReadNextLine delivers from the window carry where they stand
// (LinePiece::marks). Bytes read already are marked at once.
void MarkInLines(Reader& source, unsigned char byte);

// Makes an LF end a line as a CR does (LineEnd::kLf), for a text whose lines all end in LF
// alone: the companion tools read such a text as its author sees it. Called before the first
// read; the converter never does.
void EndLinesAtLineFeeds(Reader& source);

// Whether the bytes of a text (up to the end mark) end their lines in LF alone: no CR at all,
// and at least one LF.
bool EndsLinesInLineFeeds(std::string_view bytes);

// Once the text has ended: the bytes of the file from where it ended, the end mark and all
// behind it, as they stand; empty when the data simply ended. For a tool that rewrites a
// source and keeps every byte it does not mean to change. May throw std::bad_alloc.
int ReadRest(Reader& source, std::string& rest);

// Consumes the empty lines ended by CR LF that follow among the bytes already read, and says
// how many: each is a line ReadNextLine would deliver without reading, so that a run of empty
// lines can go through in one step. Reads nothing.
std::size_t SkipEmptyLines(Reader& source);

// One turn of the line loop: the end test, then, unless the text has ended, one line.
struct NextLine {
  bool has_line = false;
  std::string_view text;            // the line, as ReadLine delivers it
  std::uint64_t offset = 0;         // where in the source it begins
  ByteMarks marks;                  // where the marked byte stands in it, if it was marked
  LineEnd end = LineEnd::kNone;     // how it ended
  int error_number = 0;             // of the step that failed; 0 when none did
  bool failed_in_end_test = false;  // the end test failed, not the read of the line
};

// The turn of the line loop that may read: the end test (AtEnd), then the line (ReadLine).
NextLine ReadNextLineWithReads(Reader& source, LineBuffer& storage);

// Most lines lie whole among the bytes already read, their end found in the bitmap: such a line
// is taken here, where the end test and the read would read nothing. The line's end is looked
// for from `searched` on: no byte between the line's start and there can end it. False,
// consuming nothing, when the next line's end, or after its CR the byte that tells whether an
// LF follows, has not been read yet, when the text has ended, or when the reader is not open;
// `searched` then says where a search after the next read must begin.
inline bool TakeLineFrom(Reader& source, NextLine& next, std::size_t& searched) {
  constexpr unsigned char kCarriageReturn = 0x0D;
  constexpr unsigned char kLineFeed = 0x0A;
  std::size_t word = searched / 64;
  // Stops are set only for the bytes read, and the two words behind them are clear: most lines
  // end in the word they are looked for in or in the next, which are looked at without a test
  // of where the bytes read end. (A reader that is not open has read nothing.)
  std::uint64_t stops = source.stops[word] & (~std::uint64_t{0} << (searched % 64));
  if (stops == 0) {
    stops = source.stops[++word];
    while (stops == 0) {
      if (++word * 64 >= source.fill) {
        searched = source.fill;
        return false;
      }
      stops = source.stops[word];
    }
  }
  const std::size_t stop = word * 64 + static_cast<std::size_t>(std::countr_zero(stops));
  const std::size_t start = source.next;
  const unsigned char* const bytes = source.window.data();
  std::size_t after = stop + 1;
  LineEnd end = LineEnd::kLf;  // only a reader whose lines end at LFs stops at one
  if (bytes[stop] == kCarriageReturn) {
    if (after == source.fill) {
      searched = stop;
      return false;
    }
    const bool line_feed = bytes[after] == kLineFeed;
    end = line_feed ? LineEnd::kCrLf : LineEnd::kCr;
    after += line_feed ? 1 : 0;
  } else if (bytes[stop] == kEndMark) {
    if (stop == start) {
      searched = stop;
      return false;  // the text has ended
    }
    end = LineEnd::kNone;
    after = stop;  // the end mark stays, for the end test
  }
  next.has_line = true;
  next.text = {reinterpret_cast<const char*>(bytes + start), stop - start};
  // The window's bytes are the last ones read from the source, the end mark put there for the
  // end of the data aside.
  next.offset = source.read_total - (source.fill - (source.data_ended ? 1 : 0) - start);
  if (source.marking) {
    next.marks = {source.marks.data(), start, source.marked_byte};
  }
  next.end = end;
  source.next = after;
  return true;
}

// The line loop's turn when the line's end has not been read yet: reads block after block,
// looking for the end among the new bytes only, and leaves a line that grows long, or the end
// of the text, to the end test and the read (ReadNextLineWithReads).
NextLine ReadNextLineOnwards(Reader& source, LineBuffer& storage, std::size_t searched);

// The line loop's turn: the end test, then the line, with the reads the two make.
inline NextLine ReadNextLine(Reader& source, LineBuffer& storage) {
  NextLine next;
  std::size_t searched = source.next;
  if (TakeLineFrom(source, next, searched)) [[likely]] {
    return next;
  }
  return ReadNextLineOnwards(source, storage, searched);
}

}  // namespace sprungel
