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

// The end mark (Ctrl-Z) ends the text wherever it stands in the source.
inline constexpr unsigned char kEndMark = 0x1A;

// The system's handle of an open file, whatever the platform calls it.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

class Writer;
class OutputStream;
struct NextLine;
struct WindowWalk;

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

// Lines longer than this are gathered in the caller's storage; shorter ones are delivered
// where they stand in the reader's window.
inline constexpr std::size_t kLongLine = 4096;
inline constexpr std::size_t kWindowBytes = 8 * kLongLine;
// A line delivered from the window lies behind what the move and the read after its CR touch,
// so that its bytes and marks stay where they are until the reader is used again.
static_assert(kWindowBytes >= kLongLine + 3 * kBlockSize + 64);

// A line ends at CR LF or a lone CR; an LF alone is an ordinary byte; the end mark or the end
// of the data ends the text.
//
// The blocks are read one behind the other into a window, so that a line that crosses a block
// edge lies in one piece and is delivered where it stands, without a copy. Each block's bytes
// that can end a line are marked in a bitmap as the block arrives: finding a line's end is a
// few bit operations, not a search through its bytes. When the window is full, the line being
// read moves to its front. Every delivered line has kLineSlack readable bytes behind it.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // Lets go of a file still open, so that no path forgets a handle; its errors go unheard.
  ~Reader();

 private:
  friend int OpenForReading(Reader& source, const char* name);
  friend void OpenBytesForReading(Reader& source, std::string_view bytes);
  friend int OpenFileForReading(Reader& source, const char* name, FileKind& kind);
  friend int AtEnd(Reader& source, bool& at_end);
  friend int ReadLine(Reader& source, LineBuffer& storage, std::string_view& line, LineEnd* end);
  friend int Close(Reader& source);
  friend int CreateForWriting(Writer& target, const char* name, const Reader* source);
  friend int CreateOutputFile(OutputStream& out, const char* name, const Reader* source);
  friend std::size_t SkipEmptyLines(Reader& source);
  friend struct ReaderWindow;
  friend int ReadRest(Reader& source, std::string& rest);
  friend void MarkInLines(Reader& source, unsigned char byte);
  friend void EndLinesAtLineFeeds(Reader& source);
  friend NextLine ReadNextLineWithReads(Reader& source, LineBuffer& storage);
  friend bool TakeLineRead(Reader& source, NextLine& next);
  friend bool ReadForLine(Reader& source, NextLine& next);
  friend struct WindowWalk;

  NativeHandle handle_ = kNoHandle;
  bool open_ = false;
  // Bytes held in memory are read from there instead of from a file, block by block alike.
  const unsigned char* memory_ = nullptr;
  std::size_t memory_left_ = 0;
  bool data_ended_ = false;  // the last byte of the window is the end mark put there for it
  // A file read on in whole blocks while the data lasts, its lines ended at CRs, its bytes read
  // ending at a word's edge of the bitmaps: while fill_ stands below this, the common read
  // needs no other test of the reader. 0 once the data has ended or a read came short of a
  // word's edge, and for any other source.
  std::size_t whole_blocks_below_ = 0;
  std::size_t next_ = 0;           // offset in the window of the next unread byte
  std::size_t fill_ = 0;           // end of the bytes read into the window
  std::uint64_t read_total_ = 0;   // bytes of the source read so far
  std::uint64_t line_offset_ = 0;  // where in the source the last line delivered begins
  std::array<unsigned char, kWindowBytes + kLineSlack> window_{};
  // A bit for each CR and end mark from the word of next_ on (the words before it may still
  // hold bits of bytes that stood there before a walk); the last word stays empty, so that two
  // can always be read.
  std::array<std::uint64_t, kWindowBytes / 64 + 1> stops_{};
  // A bit for each byte of the value the caller asked to have marked (MarkInLines), and for
  // each stop: a line holds no stop, so its marks are those of the value alone, and a walk
  // finds every place it stops at in one bitmap.
  std::array<std::uint64_t, kWindowBytes / 64 + 1> marks_{};
  unsigned char marked_byte_ = 0;
  bool marking_ = false;
  // While a walk goes on (WindowWalk::Begin to End), a block read in the common way is
  // classified into the marks alone, in one lookup a step; the stops are made again for the
  // bytes read when the walk ends. The lookup by a byte's low half gives the only place with
  // that half (CR, the end mark or the marked byte), twice over for 32 bytes; it serves when
  // the marked byte shares its low half with neither and lies below 0x80.
  bool places_only_ = false;
  bool place_lookup_serves_ = false;
  std::array<unsigned char, 32> place_lookup_{};
  bool line_feeds_end_lines_ = false;
};

// Each returns 0 or an error number (textfile/errors.h).
int OpenForReading(Reader& source, const char* name);
// Opens only a file on a disk: a name that leads to anything else is not read (a pipe is not
// waited on) and is left closed, with 0 and what it is in `kind`.
int OpenFileForReading(Reader& source, const char* name, FileKind& kind);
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
inline NextLine ReadNextLine(Reader& source, LineBuffer& storage);

// The turn of the line loop that may read: the end test, then the line, gathered in `storage`
// when it is long.
NextLine ReadNextLineWithReads(Reader& source, LineBuffer& storage);

// Most lines lie whole among the bytes already read, their end found in the bitmap: such a line
// is taken here without the end test or a read. False, consuming nothing, when the next line's
// end, or after its CR the byte that tells whether an LF follows, has not been read yet, when
// the text has ended, or when the reader is not open.
inline bool TakeLineRead(Reader& source, NextLine& next) {
  constexpr unsigned char kCarriageReturn = 0x0D;
  constexpr unsigned char kLineFeed = 0x0A;
  if (!source.open_) {
    return false;
  }
  const std::size_t start = source.next_;
  std::size_t word = start / 64;
  std::uint64_t stops = source.stops_[word] & (~std::uint64_t{0} << (start % 64));
  while (stops == 0) {
    if (++word * 64 >= source.fill_) {
      return false;
    }
    stops = source.stops_[word];
  }
  // Stops are marked only among the bytes read, so the one found lies before fill_.
  const std::size_t stop = word * 64 + static_cast<std::size_t>(std::countr_zero(stops));
  const unsigned char* const bytes = source.window_.data();
  std::size_t after = stop + 1;
  LineEnd end = LineEnd::kLf;  // only a reader whose lines end at LFs stops at one
  if (bytes[stop] == kCarriageReturn) {
    if (after == source.fill_) {
      return false;
    }
    const bool line_feed = bytes[after] == kLineFeed;
    end = line_feed ? LineEnd::kCrLf : LineEnd::kCr;
    after += line_feed ? 1 : 0;
  } else if (bytes[stop] == kEndMark) {
    if (stop == start) {
      return false;
    }
    end = LineEnd::kNone;
    after = stop;  // the end mark stays, for the end test
  }
  next.has_line = true;
  next.text = {reinterpret_cast<const char*>(bytes + start), stop - start};
  // The window's bytes are the last ones read from the source, the end mark put there for the
  // end of the data aside.
  source.line_offset_ = source.read_total_ - (source.fill_ - (source.data_ended_ ? 1 : 0) - start);
  next.offset = source.line_offset_;
  if (source.marking_) {
    next.marks = {source.marks_.data(), start, source.marked_byte_};
  }
  next.end = end;
  source.next_ = after;
  return true;
}

// For the next line when TakeLineRead could not take it: reads the next block into the window
// behind the bytes read (the end test's read when none of the line has been read yet), so that
// TakeLineRead can try again. False, reading nothing, when the line is better left to
// ReadNextLineWithReads: the text has ended, or the line has grown long enough to be gathered.
// A failed read is said in `next`, as ReadNextLineWithReads would say it.
bool ReadForLine(Reader& source, NextLine& next);

inline NextLine ReadNextLine(Reader& source, LineBuffer& storage) {
  NextLine next;
  while (!TakeLineRead(source, next)) {
    if (!ReadForLine(source, next)) {
      return ReadNextLineWithReads(source, storage);
    }
    if (next.error_number != 0) {
      return next;
    }
  }
  return next;
}

// What reading on for a walk came to, in two registers, so that the walk keeps nothing in
// memory. Where the kept bytes stand now, Next says.
struct WalkRead {
  // Whether a block was read (or its read failed): nothing is read when the line from Next is
  // better left to ReadNextLineWithReads, because the text has ended or the line has grown long
  // enough to be gathered.
  int read = 0;
  int error_number = 0;        // of a read that failed
  int failed_in_end_test = 0;  // nonzero when it did so in the end test, as ReadNextLineWithReads
                               // would say it
  bool Read() const { return read != 0; }
};

// For a caller that walks the lines among the bytes read where they stand (the converter's
// line loop) instead of taking them one by one: the window, its bitmaps and the
// bytes read, valid until the reader reads again. Offsets are into the window; kLineSlack
// bytes behind the bytes read may be read. While a walk goes on, the byte behind the bytes read
// is an end mark, so that a search for a label's end stops there, and the word of the marks
// where the bytes read end holds no mark behind them.
struct WindowWalk {
  // Whether the reader can be walked: open, marking a byte (MarkInLines) and ending lines at
  // CRs only.
  static bool Possible(const Reader& source) {
    return source.open_ && source.marking_ && !source.line_feeds_end_lines_;
  }
  static const unsigned char* Bytes(const Reader& source) { return source.window_.data(); }
  // A bit for each byte of the value marked and for each stop; only those among the bytes read
  // count.
  static const std::uint64_t* Marks(const Reader& source) { return source.marks_.data(); }
  // A walk begins: until it ends, only the marks (not the stops) are kept up for the bytes read,
  // and the reader is used through WindowWalk alone.
  static void Begin(Reader& source);
  // The walk ends: the reader's bitmaps are whole again for the bytes not delivered.
  static void End(Reader& source);
  static unsigned char Marked(const Reader& source) { return source.marked_byte_; }
  // The first byte not delivered, where a line begins.
  static std::size_t Next(const Reader& source) { return source.next_; }
  // Behind the last byte read.
  static std::size_t Fill(const Reader& source) { return source.fill_; }
  // Consumes the bytes up to `next`, the beginning of a line among the bytes read (or their end).
  static void DeliverUpTo(Reader& source, std::size_t next) { source.next_ = next; }
  // The end of the run of empty lines ended by CR LF that begins at `at`, before `end` (at most
  // the end of the bytes read).
  static std::size_t EmptyLinesEnd(const Reader& source, std::size_t at, std::size_t end);
  // Reads the next block behind the bytes read, keeping those from `Next` on; when the window
  // is full they move to its front, by whole words of the bitmaps. `Next` is where a line
  // begins that has not been read whole (no stop follows it among the bytes read, but for a CR
  // as the last byte read). The end mark behind the bytes read is put behind the new ones.
  static WalkRead ReadOn(Reader& source);
};

// Consumes the empty lines ended by CR LF that follow among the bytes already read, and says
// how many: each is a line ReadNextLine would deliver without reading, so a run of empty lines
// can go through in one step. Reads nothing.
std::size_t SkipEmptyLines(Reader& source);

}  // namespace sprungel
