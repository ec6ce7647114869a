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
struct FileFacts;
struct LineRun;
struct WriteRoom;

// Room for the statements between two blocks; longer ones are appended a block at a time.
inline constexpr std::size_t kWriterBufferBytes = 4096;

// A full block goes to the file at the end of the statement that filled it (statements put
// together in a WriteRoom may let theirs leave together, where nothing is read between them).
// A character device (a terminal, the null device) also gets what waits at the end of every
// statement; a disk file or a pipe gets the last, incomplete block when it is closed.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Lets go of a named file still open (after a failed Close, say) without writing what
  // waits, so that no path forgets a handle.
  ~Writer();

 private:
  friend int CreateForWriting(Writer& target, const char* name, const Reader* source);
  friend Writer& StandardOutput();
  friend int Close(Writer& target);
  friend void Discard(Writer& target);
  friend int SealFile(Writer& file, const FileFacts& like);
  friend int WriteLines(Writer& target, const LineRun& run, std::size_t count);
  friend struct StatementWriter;
  friend struct WriterSteps;
  friend bool OpenRoom(Writer& target, WriteRoom& room);
  friend void CloseRoom(Writer& target, const WriteRoom& room);
  friend void MakeRoom(Writer& target, WriteRoom& room, std::size_t bytes);
  friend bool HasRoom(const Writer& target, const WriteRoom& room, std::size_t bytes);
  friend const unsigned char* RoomLimit(const Writer& target);
  friend int ClearRoom(Writer& target, WriteRoom& room);
  friend int ClearRoomBefore(Writer& target, WriteRoom& room, const unsigned char*& kept_from);
  friend int PutInRoom(Writer& target, WriteRoom& room, const unsigned char* bytes,
                       std::size_t count);
  friend std::uint64_t HandedOver(const Writer& target);

  NativeHandle handle_ = kNoHandle;
  bool open_ = false;
  bool immediate_ = false;  // a character device: each statement reaches it as it completes
  bool in_blocks_ = false;  // open and not immediate: statements only fill blocks
  bool standard_ = false;   // standard output: opened inside its first write, never closed
  // A regular file is cut back to what whole writes put there when a write fails half-way.
  bool regular_ = false;
  std::uint64_t written_ = 0;
  // The bytes not yet handed over lie in [begin_, end_), fewer than a block between statements.
  // Statements are appended behind them and each full block leaves from where it stands, so
  // nothing moves per block; only when the buffer's end is near do the waiting bytes move to
  // its front. Behind the buffer is room for a fixed-size move past a statement's end.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<unsigned char, kWriterBufferBytes + kLineSlack> buffer_{};
};

// Creates or empties the named file. `source`, when given, is the file open for reading that
// must not be written: a name that leads to it under any path is refused before a byte changes.
int CreateForWriting(Writer& target, const char* name, const Reader* source);
// Creates a file that must not exist yet; when it does, the system's number for that.
int CreateNewForWriting(Writer& target, const char* name);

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

// `count` times WriteLine(target, run.text), stopping at the first that fails. The text and
// its line end must fit in a block.
int WriteLines(Writer& target, const LineRun& run, std::size_t count);

// Statements put together in place, for a caller that writes many short ones in a row (the
// converter's line loop): their bytes go straight behind the waiting ones, and whenever a block
// is full the caller hands it over (HandOverBlocks), as a statement would at its end. Between
// two statements fewer than kBlockSize bytes wait; a caller whose statements follow each other
// with no read between them may let full blocks wait while the buffer has room (HasRoom) and
// hand them over together, each still a write of its own, so long as it has handed them all
// over before any other statement. Behind the room's end kLineSlack more bytes may be
// overwritten by a fixed-size move.
struct WriteRoom {
  unsigned char* begin = nullptr;  // the first byte not yet handed over
  unsigned char* end = nullptr;    // behind the last byte put there
};

// The longest statement that fits in the room once the waiting bytes stand at its front.
inline constexpr std::size_t kLongestRoomStatement = kWriterBufferBytes - kBlockSize;

// Opens the room of a writer whose statements only fill blocks (a disk file or a pipe, open);
// false for any other, whose statements must take WriteText and WriteLine. While the room is
// open, nothing else may write to the writer.
inline bool OpenRoom(Writer& target, WriteRoom& room) {
  if (!target.in_blocks_) {
    return false;
  }
  room = {target.buffer_.data() + target.begin_, target.buffer_.data() + target.end_};
  return true;
}

// Gives the bytes put in the room back to the writer.
inline void CloseRoom(Writer& target, const WriteRoom& room) {
  target.begin_ = static_cast<std::size_t>(room.begin - target.buffer_.data());
  target.end_ = static_cast<std::size_t>(room.end - target.buffer_.data());
}

// The end of the buffer: what is put in the room must end before it.
inline const unsigned char* RoomLimit(const Writer& target) {
  return target.buffer_.data() + kWriterBufferBytes;
}

// Whether `bytes` more fit behind `room.end` before the buffer's end.
inline bool HasRoom(const Writer& target, const WriteRoom& room, std::size_t bytes) {
  return static_cast<std::size_t>(RoomLimit(target) - room.end) >= bytes;
}

// Makes room behind `room.end` for a statement of `bytes` (at most kLongestRoomStatement): when
// the buffer's end is near, the waiting bytes move to its front.
inline void MakeRoom(Writer& target, WriteRoom& room, std::size_t bytes) {
  if (!HasRoom(target, room, bytes)) [[unlikely]] {
    unsigned char* const front = target.buffer_.data();
    const std::size_t waiting = static_cast<std::size_t>(room.end - room.begin);
    std::memmove(front, room.begin, waiting);
    room = {front, front + waiting};
  }
}

// Hands one full block of the room to the system.
int HandOverBlock(Writer& target, const unsigned char* block);

// How many bytes the writer has handed to the system: where the block it hands over next
// begins in the file.
inline std::uint64_t HandedOver(const Writer& target) {
  return target.written_;
}

// For a caller whose statements follow each other with no read between them: hands over every
// full block of the room and moves what waits to the buffer's front, so that a statement of
// kLongestRoomStatement bytes fits behind it. 0, or the error number of the block refused.
int ClearRoom(Writer& target, WriteRoom& room);

// For the same callers: puts `count` bytes in the room, however many, and hands over its full
// blocks whenever it is full. 0, or the error number of the block refused.
int PutInRoom(Writer& target, WriteRoom& room, const unsigned char* bytes, std::size_t count);

// After a block the system refused, with `behind` bytes of the room behind it: leaves the writer
// as after a failed statement (line_end_bytes: 2 when the statement that filled the block ended
// its line).
void RefuseBlock(Writer& target, std::size_t behind, std::size_t line_end_bytes);

// Hands over every full block of the room, as the end of a statement does. The room stays open.
inline int HandOverBlocks(Writer& target, WriteRoom& room, std::size_t line_end_bytes) {
  do {
    if (const int error = HandOverBlock(target, room.begin); error != 0) [[unlikely]] {
      RefuseBlock(target, static_cast<std::size_t>(room.end - (room.begin + kBlockSize)),
                  line_end_bytes);
      OpenRoom(target, room);
      return error;
    }
    room.begin += kBlockSize;
  } while (room.end - room.begin >= static_cast<std::ptrdiff_t>(kBlockSize));
  return 0;
}

// Hands over the full blocks of the room that lie wholly before `kept_from`, for a caller that
// has put bytes there ahead of their statement's turn: they must wait for it. The room stays
// open.
inline int HandOverBlocksBefore(Writer& target, WriteRoom& room, const unsigned char* kept_from) {
  // Kept here while the blocks leave, so that the loop holds it in a register.
  unsigned char* begin = room.begin;
  while (kept_from - begin >= static_cast<std::ptrdiff_t>(kBlockSize)) {
    if (const int error = HandOverBlock(target, begin); error != 0) [[unlikely]] {
      RefuseBlock(target, static_cast<std::size_t>(room.end - (begin + kBlockSize)), 0);
      OpenRoom(target, room);
      return error;
    }
    begin += kBlockSize;
  }
  room.begin = begin;
  return 0;
}

// As ClearRoom, but only the full blocks before `kept_from` are handed over (HandOverBlocksBefore);
// `kept_from` follows its byte to the buffer's front. What is kept may leave less room than
// ClearRoom promises: the caller asks HasRoom.
int ClearRoomBefore(Writer& target, WriteRoom& room, const unsigned char*& kept_from);

// `count` lines of a run put in the room, each a statement of its own: the block the waiting
// bytes begin is filled up from the run, every whole block after it is handed over straight
// from the run, with nothing copied, and the rest waits in the room. 0, or the error number of
// the block refused (the writer then left as the statement of the line that block ended in
// leaves it).
//
// A run of equal lines is the line and its line end over and over, made beforehand so that any
// block's worth of it lies in `run.bytes`: it is copied in moves of 32 bytes, and what they take
// past the run's end is overwritten or never handed over.
inline int PutLines(Writer& target, WriteRoom& room, const LineRun& run, std::size_t count) {
  const auto copy = [](unsigned char* to, const unsigned char* from, std::size_t bytes) {
    unsigned char* const end = to + bytes;
    for (; to < end; to += 32, from += 32) {
      std::memcpy(to, from, 32);
    }
    return end;
  };
  std::size_t left = count * run.line_size;
  const auto waiting = static_cast<std::size_t>(room.end - room.begin);
  if (waiting + left < kBlockSize) {
    MakeRoom(target, room, left);
    room.end = copy(room.end, run.bytes.data(), left);
    return 0;
  }
  MakeRoom(target, room, kBlockSize);
  const std::size_t filling = kBlockSize - waiting;
  room.end = copy(room.end, run.bytes.data(), filling);
  left -= filling;
  // Where in its line the byte behind the block just handed over stands; each whole block
  // moves it on by the same amount.
  std::size_t offset = filling % run.line_size;
  const unsigned char* block = room.begin;
  for (;;) {
    if (const int error = HandOverBlock(target, block); error != 0) [[unlikely]] {
      // The line end stays when it lies wholly behind the block, as after WriteLine.
      RefuseBlock(target, offset == 0 ? 0 : run.line_size - offset, kLineEnd.size());
      OpenRoom(target, room);
      return error;
    }
    if (left < kBlockSize) {
      break;
    }
    block = run.bytes.data() + offset;
    left -= kBlockSize;
    offset += run.block_shift;
    offset = offset >= run.line_size ? offset - run.line_size : offset;
  }
  room.begin = room.end;
  MakeRoom(target, room, left);
  room.end = copy(room.end, run.bytes.data() + offset, left);
  return 0;
}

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

// The way of a statement through the block. Private to the layer: only the templates below
// and the layer's own file use it.
struct StatementWriter {
  static std::string_view TextOf(std::string_view text) { return text; }
  static std::string_view TextOf(const char* text) { return text; }
  static std::string_view TextOf(LinePiece piece) { return piece.text; }

  // A piece from a line: a move of kLineSlack bytes covers most, so that copying asks nothing
  // about the piece's length; what it copies past the piece's end is overwritten by the next
  // piece or never handed over.
  static unsigned char* Copy(unsigned char* to, LinePiece piece) {
#if !defined(SPRUNGEL_PLAIN)
    if (piece.text.size() <= 16) {
      std::memcpy(to, piece.text.data(), 16);
      return to + piece.text.size();
    }
    if (piece.text.size() <= kLineSlack) {
      // In moves of sixteen bytes: one call for all would become a slow string instruction.
      for (std::size_t at = 0; at < kLineSlack; at += 16) {
        std::memcpy(to + at, piece.text.data() + at, 16);
      }
      return to + piece.text.size();
    }
#endif
    std::memcpy(to, piece.text.data(), piece.text.size());
    return to + piece.text.size();
  }
  // Other text is copied exactly; a literal's size is known when the program is built.
  static unsigned char* Copy(unsigned char* to, std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
  }

  // Any statement: very long ones, and every statement to a character device or a closed
  // writer.
  static int WriteGeneral(Writer& target, std::span<const std::string_view> pieces,
                          bool with_line_end);

  // Moves the waiting bytes to the front of the buffer.
  static void MoveToFront(Writer& target);

  // Hands over every full block. On failure the refused block and what follows it are dropped;
  // a line end that lies wholly behind the refused block is kept, since the text alone filled
  // that block and appending the line end is a step of its own.
  static int WriteFullBlocks(Writer& target, std::size_t line_end_bytes);

  // The common statement goes to a disk file or pipe: it is copied in place behind the waiting
  // bytes, and the full blocks leave. Anything very long, or a character device, takes the
  // general way.
  template <bool kWithLineEnd, typename... Pieces>
  static int Write(Writer& target, const Pieces&... pieces) {
    std::size_t total = kWithLineEnd ? kLineEnd.size() : 0;
    ((total += TextOf(pieces).size()), ...);
    if (!target.in_blocks_ || total > kWriterBufferBytes - kBlockSize) {
      const std::array<std::string_view, sizeof...(Pieces)> views = {TextOf(pieces)...};
      return WriteGeneral(target, views, kWithLineEnd);
    }
    if (total > kWriterBufferBytes - target.end_) {
      MoveToFront(target);
    }
    // The fields are taken before the bytes are copied and set after: copies into the buffer
    // could otherwise make the compiler fetch them again after every piece.
    const std::size_t begin = target.begin_;
    const std::size_t end = target.end_ + total;
    unsigned char* to = target.buffer_.data() + target.end_;
    ((to = Copy(to, pieces)), ...);
    if constexpr (kWithLineEnd) {
      std::memcpy(to, kLineEnd.data(), kLineEnd.size());
    }
    target.end_ = end;
    if (end - begin < kBlockSize) {
      return 0;
    }
    return WriteFullBlocks(target, kWithLineEnd ? kLineEnd.size() : 0);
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
