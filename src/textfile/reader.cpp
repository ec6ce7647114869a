// The source: 128-byte blocks into a window, lines out; CR, CR LF and the end mark on reading.
#include "textfile/reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "block_scan.h"
#include "platform.h"

namespace sprungel {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr std::size_t kBitmapWords = kWindowBytes / 64 + 3;

// Sets the bits of the words that hold the window's bytes [from, to), `to` being the end of the
// bytes read: each word is made again from all its bytes, those before `from` included, its bits
// from `to` on are left clear, and so are the two words of stops behind it.
template <bool kLineFeeds>
void SetBits(Reader& source, std::size_t from, std::size_t to) {
  const std::size_t first = from / 64;
  const std::size_t words = (to + 63) / 64 - first;
  block_scan::WordsBits<kLineFeeds>(source.window.data() + 64 * first, words, source.marked_byte,
                                    source.stops.data() + first, source.marks.data() + first);
  if (to % 64 != 0) {
    const std::uint64_t read = (std::uint64_t{1} << (to % 64)) - 1;
    source.stops[to / 64] &= read;
    source.marks[to / 64] &= read;
  }
  source.stops[first + words] = 0;
  source.stops[first + words + 1] = 0;
}

void MarkBytes(Reader& source, std::size_t from, std::size_t to) {
  if (source.line_feeds_end_lines) {
    SetBits<true>(source, from, to);
  } else {
    SetBits<false>(source, from, to);
  }
}

// The next block from memory; for a file read in large blocks, from the last large read, and
// once that is taken, from the next one. A failed or empty large read is passed on as it came.
platform::BlockRead ReadMemoryBlock(Reader& source, unsigned char* bytes) {
  if (source.memory_left == 0 && source.staged != nullptr) {
    const platform::BlockRead read =
        platform::ReadBlock(source.handle, source.staged, source.staged_capacity);
    if (read.error != 0 || read.count == 0) {
      return read;
    }
    source.memory = source.staged;
    source.memory_left = read.count;
  }
  const std::size_t count = source.memory_left < kBlockSize ? source.memory_left : kBlockSize;
  if (count > 0) {
    std::memcpy(bytes, source.memory, count);
  }
  source.memory += count;
  source.memory_left -= count;
  return {count, 0};
}

// The next block from the file or from memory.
inline platform::BlockRead ReadBlock(Reader& source, unsigned char* bytes) {
  if (source.memory == nullptr) [[likely]] {
    return platform::ReadBlock(source.handle, bytes, kBlockSize);
  }
  return ReadMemoryBlock(source, bytes);
}

// Takes `count` bytes just read behind the bytes read so far, other than a whole block at a
// word's edge. An empty read means that no data is left: the end mark is stored, so that every
// later take meets it and nothing more is read.
[[gnu::noinline]] void Receive(Reader& source, std::size_t count) {
  const std::size_t from = source.fill;
  if (count == 0) {
    source.window[from] = kEndMark;
    count = 1;
    source.data_ended = true;
  } else {
    source.read_total += count;
  }
  MarkBytes(source, from, from + count);
  source.fill = from + count;
}

// Moves the bytes from `keep` on to the window's front, by whole words of the bitmaps, so that
// their bits move with them and blocks keep starting at a word's edge; says how far they moved.
// The marks behind the moved words stay: they may belong to a line delivered from further back,
// whose CR's next byte is being read (ReadLine). The two words of stops behind the bytes kept
// are cleared; the words further on are made again as bytes arrive over them.
std::size_t MoveToFront(Reader& source, std::size_t keep) {
  const std::size_t shift = keep - keep % 64;
  const std::size_t kept = source.fill - shift;
  const std::size_t kept_words = (kept + 63) / 64;
  std::memmove(source.window.data(), source.window.data() + shift, kept);
  std::memmove(source.stops.data(), source.stops.data() + shift / 64,
               kept_words * sizeof(std::uint64_t));
  std::memmove(source.marks.data(), source.marks.data() + shift / 64,
               kept_words * sizeof(std::uint64_t));
  source.stops[kept_words] = 0;
  source.stops[kept_words + 1] = 0;
  source.next -= shift;
  source.fill = kept;
  return shift;
}

// Reads the next block behind the bytes read, keeping those from `keep` on when the window must
// make room; says in `moved` how far they moved. A failed read stores nothing, so that a later
// take reads again.
inline int ReadIntoWindow(Reader& source, std::size_t keep, std::size_t& moved) {
  moved = 0;
  if (source.fill + kBlockSize > kWindowBytes) [[unlikely]] {
    moved = MoveToFront(source, keep);
  }
  const std::size_t from = source.fill;
  const platform::BlockRead read = ReadBlock(source, source.window.data() + from);
  if (read.error != 0) [[unlikely]] {
    return read.error;
  }
  // Nearly every read of a file: a whole block at a word's edge, two words of each bitmap.
  if (read.count == kBlockSize && from % 64 == 0 && !source.line_feeds_end_lines) [[likely]] {
    std::uint64_t* const stops = source.stops.data() + from / 64;
    block_scan::BlockBits(source.window.data() + from, source.marked_byte, stops,
                          source.marks.data() + from / 64);
    stops[2] = stops[3] = 0;
    source.fill = from + kBlockSize;
    source.read_total += kBlockSize;
    return 0;
  }
  Receive(source, read.count);
  return 0;
}

// The first byte from `from` on that can end a line, or fill when none has been read yet.
std::size_t NextStop(const Reader& source, std::size_t from) {
  if (from >= source.fill) {
    return source.fill;
  }
  std::size_t word = from / 64;
  std::uint64_t bits = source.stops[word] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word * 64 >= source.fill) {
      return source.fill;
    }
    bits = source.stops[word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

// Makes sure the byte at `next` has been read. Returns 0 or the read's error number.
int EnsureByte(Reader& source) {
  if (source.next < source.fill) {
    return 0;
  }
  std::size_t moved = 0;
  return ReadIntoWindow(source, source.next, moved);
}

// Reads the rest of a long line straight into `storage`, behind the bytes it holds, block by
// block until a byte that can end a line arrives: the window's bytes all belong to the line
// already. That byte and the bytes behind it in its block go to the window, placed to end at a
// word's edge, so that the next blocks are read and marked a word at a time again; the line's
// end is then taken there as for any line. Returns 0 or an error number; the storage keeps the
// bytes gathered.
int GatherRest(Reader& source, LineBuffer& storage) {
  for (;;) {
    if (const int error = ReserveInLine(storage, kBlockSize); error != 0) {
      return error;
    }
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(storage.bytes) + storage.size;
    const platform::BlockRead read = ReadBlock(source, bytes);
    if (read.error != 0) {
      return read.error;
    }
    const std::size_t stop = source.line_feeds_end_lines
                                 ? block_scan::FirstStop<true>(bytes, read.count)
                                 : block_scan::FirstStop<false>(bytes, read.count);
    storage.size += stop;
    source.read_total += stop;
    if (stop == read.count && read.count > 0) {
      continue;
    }
    const std::size_t rest = read.count - stop;
    const std::size_t front = (64 - rest % 64) % 64;
    source.stops[0] = source.stops[1] = source.stops[2] = source.stops[3] = 0;
    if (rest > 0) {
      std::memcpy(source.window.data() + front, bytes + stop, rest);
    }
    source.next = front;
    source.fill = front;
    Receive(source, rest);
    return 0;
  }
}

void ReleaseStaging(Reader& source) {
  std::free(source.staged);
  source.staged = nullptr;
  source.staged_capacity = 0;
}

void Reset(Reader& source) {
  ReleaseStaging(source);
  source.memory = nullptr;
  source.memory_left = 0;
  source.data_ended = false;
  source.next = 0;
  source.fill = 0;
  source.read_total = 0;
  source.stops.fill(0);
  source.marks.fill(0);
}

// Where in the source the byte at `at` in the window stands: the window's bytes are the last
// ones read from the source, the end mark put there for the end of the data aside.
std::uint64_t SourceOffsetOf(const Reader& source, std::size_t at) {
  return source.read_total - (source.fill - (source.data_ended ? 1 : 0) - at);
}

}  // namespace

static_assert(std::tuple_size_v<decltype(Reader::stops)> == kBitmapWords);

Reader::~Reader() {
  if (open && handle != kNoHandle) {
    platform::CloseHandle(handle);
  }
  std::free(staged);
}

namespace {

// Takes over an open handle, with room for large reads where they are asked for; without that
// room the handle is closed again and nothing is open.
int TakeHandle(Reader& source, NativeHandle handle, std::size_t read_bytes) {
  if (read_bytes > kBlockSize) {
    source.staged = static_cast<unsigned char*>(std::malloc(read_bytes));
    if (source.staged == nullptr) {
      platform::CloseHandle(handle);
      return kErrorNoMemory;
    }
    source.staged_capacity = read_bytes;
    // Read through the staging area, which holds nothing yet.
    source.memory = source.staged;
    source.memory_left = 0;
  }
  source.handle = handle;
  source.open = true;
  return 0;
}

}  // namespace

int OpenForReading(Reader& source, const char* name, std::size_t read_bytes) {
  Reset(source);
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenForReading(name, handle); error != 0) {
    return error;
  }
  return TakeHandle(source, handle, read_bytes);
}

int OpenFileForReading(Reader& source, const char* name, FileKind& kind, std::size_t read_bytes) {
  Reset(source);
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenToRead(name, handle, kind); error != 0) {
    return error;
  }
  if (kind != FileKind::kRegular) {
    return 0;
  }
  return TakeHandle(source, handle, read_bytes);
}

void OpenBytesForReading(Reader& source, std::string_view bytes) {
  Reset(source);
  // A view of no bytes may hold no address; any address serves, since none is read.
  source.memory =
      bytes.empty() ? source.window.data() : reinterpret_cast<const unsigned char*>(bytes.data());
  source.memory_left = bytes.size();
  source.handle = kNoHandle;
  source.open = true;
}

int AtEnd(Reader& source, bool& at_end) {
  at_end = true;
  if (!source.open) {
    return kErrorNotOpenForReading;
  }
  if (const int error = EnsureByte(source); error != 0) {
    return error;
  }
  at_end = source.window[source.next] == kEndMark;
  return 0;
}

int ReadLine(Reader& source, LineBuffer& storage, std::string_view& line, LineEnd* end) {
  storage.size = 0;
  line = {};
  if (!source.open) {
    return kErrorNotOpenForReading;
  }
  // The line runs from `start` to the first CR or end mark, reading blocks until one comes. A
  // line that grows past kLongLine goes on in the storage, so that the window never has to hold
  // more than a long line and a block.
  std::size_t start = source.next;
  bool gathered = false;
  std::size_t stop = NextStop(source, start);
  while (stop == source.fill) {
    if (source.fill - start >= kLongLine) {
      // Its bytes in the window go to the storage, and the rest of it is read straight in
      // behind them.
      source.next = source.fill;
      int error = AppendToLine(storage, source.window.data() + start, source.fill - start);
      if (error == 0) {
        error = GatherRest(source, storage);
      }
      line = View(storage);
      if (error != 0) {
        return error;
      }
      gathered = true;
      stop = source.next;
      break;
    }
    const std::size_t searched = source.fill;
    source.next = source.fill;
    std::size_t moved = 0;
    if (const int error = ReadIntoWindow(source, start, moved); error != 0) {
      start -= moved;
      // The line holds what was read before the failure; the read's failure is the one to tell.
      static_cast<void>(AppendToLine(storage, source.window.data() + start, source.fill - start));
      line = View(storage);
      return error;
    }
    start -= moved;
    stop = NextStop(source, searched - moved);
  }
  if (!gathered) {
    line = {reinterpret_cast<const char*>(source.window.data() + start), stop - start};
  }
  source.next = stop;
  // The end mark stays unconsumed; a CR is consumed together with an LF right behind it. The
  // block behind a CR is read into the window behind the line, which stays where it is: were
  // the window full, only the bytes from the CR's word on would move (MoveToFront), to its
  // front, far from the line.
  LineEnd ending = LineEnd::kNone;
  if (source.window[stop] == kLineFeed) {
    ++source.next;  // only a reader whose lines end at LFs stops there
    ending = LineEnd::kLf;
  } else if (source.window[stop] != kEndMark) {
    ++source.next;
    ending = LineEnd::kCr;
    if (const int error = EnsureByte(source); error != 0) {
      return error;
    }
    if (source.window[source.next] == kLineFeed) {
      ++source.next;
      ending = LineEnd::kCrLf;
    }
  }
  if (end != nullptr) {
    *end = ending;
  }
  return 0;
}

int Close(Reader& source) {
  if (!source.open) {
    return kErrorNotOpen;
  }
  source.open = false;
  // Nothing read is taken any more.
  source.next = 0;
  source.fill = 0;
  source.stops.fill(0);
  if (source.staged != nullptr) {
    ReleaseStaging(source);
    source.memory = nullptr;
    source.memory_left = 0;
  }
  if (source.handle == kNoHandle) {
    return 0;  // bytes in memory
  }
  const NativeHandle handle = source.handle;
  source.handle = kNoHandle;
  return platform::CloseHandle(handle);
}

int ReadRest(Reader& source, std::string& rest) {
  rest.clear();
  bool at_end = false;
  if (const int error = AtEnd(source, at_end); error != 0) {
    return error;
  }
  if (!at_end) {
    return kErrorNotAtEnd;
  }
  const std::size_t kept_end = source.data_ended ? source.fill - 1 : source.fill;
  rest.assign(reinterpret_cast<const char*>(source.window.data() + source.next),
              kept_end - source.next);
  while (!source.data_ended) {
    unsigned char block[kBlockSize];
    const platform::BlockRead read = ReadBlock(source, block);
    if (read.error != 0) {
      return read.error;
    }
    rest.append(reinterpret_cast<const char*>(block), read.count);
    source.data_ended = read.count == 0;
  }
  return 0;
}

std::size_t SkipEmptyLines(Reader& source) {
  const std::size_t at = source.next;
  // Most lines are followed by one that is not empty. (A byte not read yet that happens to be
  // a CR only leads on to the search, which stops at the bytes read.)
  if (source.window[at] != kCarriageReturn) {
    return 0;
  }
  const std::size_t after = block_scan::CrLfRunEnd(source.window.data(), at, source.fill);
  source.next = after;
  return (after - at) / 2;
}

// Everything it calls is built into it, the reads and the bits of each block (what that saves:
// bench/README.md, issue 33).
[[gnu::flatten]] NextLine ReadNextLineOnwards(Reader& source, LineBuffer& storage,
                                              std::size_t searched) {
  NextLine next;
  for (;;) {
    // The end mark ends the text wherever it stands: nothing behind it is read. A line that has
    // grown long is gathered by ReadLine.
    const std::size_t start = source.next;
    if (!source.open || source.data_ended || source.fill - start >= kLongLine ||
        (start < source.fill && source.window[start] == kEndMark)) {
      return ReadNextLineWithReads(source, storage);
    }
    std::size_t moved = 0;
    if (const int error = ReadIntoWindow(source, start, moved); error != 0) {
      next.error_number = error;
      // With no byte of the line read before, this was the end test's read.
      next.failed_in_end_test = start == source.fill + moved;
      next.offset = SourceOffsetOf(source, source.next);
      return next;
    }
    searched -= moved;
    if (TakeLineFrom(source, next, searched)) {
      return next;
    }
  }
}

NextLine ReadNextLineWithReads(Reader& source, LineBuffer& storage) {
  NextLine next;
  bool at_end = false;
  if (const int error = AtEnd(source, at_end); error != 0) {
    next.error_number = error;
    next.failed_in_end_test = true;
    return next;
  }
  if (at_end) {
    return next;
  }
  // The line begins where the end test left the reader.
  next.offset = SourceOffsetOf(source, source.next);
  next.error_number = ReadLine(source, storage, next.text, &next.end);
  next.has_line = next.error_number == 0;
  // A line that lies in the window has its marks there; a gathered one has none.
  const auto window = reinterpret_cast<std::uintptr_t>(source.window.data());
  const auto line = reinterpret_cast<std::uintptr_t>(next.text.data());
  if (source.marking && line - window < kWindowBytes) {
    next.marks = {source.marks.data(), line - window, source.marked_byte};
  }
  return next;
}

void MarkInLines(Reader& source, unsigned char byte) {
  source.marked_byte = byte;
  source.marking = true;
  // Bytes read already get their marks too.
  MarkBytes(source, 0, source.fill);
}

void EndLinesAtLineFeeds(Reader& source) {
  source.line_feeds_end_lines = true;
  MarkBytes(source, 0, source.fill);
}

bool EndsLinesInLineFeeds(std::string_view bytes) {
  const std::size_t end = std::min(bytes.find(static_cast<char>(kEndMark)), bytes.size());
  const std::string_view text = bytes.substr(0, end);
  return text.find('\r') == std::string_view::npos && text.find('\n') != std::string_view::npos;
}

}  // namespace sprungel
