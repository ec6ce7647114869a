// The source: 128-byte blocks into a window, lines out; CR, CR LF and the end mark on reading.
#include "textfile/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform.h"

namespace sprungel {

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// The bits of up to 64 bytes: those that can end a line (CR, the end mark) and those of the
// value the caller asked to have marked.
struct BlockBits {
  std::uint64_t stops = 0;
  std::uint64_t marks = 0;
};

#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
// Every byte passes here once, so it is looked at sixteen bytes a step. The window has
// kLineSlack bytes behind its end, so a load may reach past `count`; what it finds there is
// masked off.
BlockBits BitsOf(const unsigned char* bytes, std::size_t count, unsigned char marked) {
  const __m128i carriage_return = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i end_mark = _mm_set1_epi8(static_cast<char>(kEndMark));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(marked));
  BlockBits bits;
  for (std::size_t at = 0; at < count; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, carriage_return), _mm_cmpeq_epi8(chunk, end_mark))));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, mark)));
    bits.stops |= std::uint64_t{stops} << at;
    bits.marks |= std::uint64_t{marks} << at;
  }
  if (count < 64) {
    const std::uint64_t kept = (std::uint64_t{1} << count) - 1;
    bits.stops &= kept;
    bits.marks &= kept;
  }
  bits.marks |= bits.stops;
  return bits;
}

// The bytes among 32 that can end a line, as a byte of all ones each: one table lookup by the
// byte's low half gives the only stop that could have that half (CR for D, the end mark for A,
// for any other a value no byte below 0x80 with that half has), and a byte is a stop when it
// equals what it looked up. A byte from 0x80 on looks up zero, which it never equals.
[[gnu::target("avx2")]] inline __m256i WideStopsOf(__m256i chunk) {
  const __m256i stop_by_low_half =
      _mm256_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, kEndMark, -128,
                       -128, kCarriageReturn, -128, -128,  //
                       -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, kEndMark, -128,
                       -128, kCarriageReturn, -128, -128);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(stop_by_low_half, chunk), chunk);
}

// A whole block of 128 bytes in steps of 32, where the processor has them (nearly every one
// made since 2013): half the work of the steps above, which every other processor takes. The
// bits go straight to the reader's bitmaps, two words each.
[[gnu::target("avx2")]] void WideBlockBits(const unsigned char* bytes, unsigned char marked,
                                           std::uint64_t* stops, std::uint64_t* marks) {
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(marked));
  for (std::size_t word = 0; word < 2; ++word) {
    std::uint64_t word_stops = 0;
    std::uint64_t word_marks = 0;
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i chunk =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * word + 32 * half));
      const std::uint64_t half_stops =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(WideStopsOf(chunk)));
      const std::uint64_t half_marks =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, mark)));
      word_stops |= half_stops << (32 * half);
      word_marks |= half_marks << (32 * half);
    }
    stops[word] = word_stops;
    marks[word] = word_marks | word_stops;
  }
}

// The places among a whole block of 128 bytes (its stops and its marked bytes) into two words of
// the marks: a byte is a place when it equals what its low half looks up in `lookup`.
[[gnu::target("avx2")]] void WideBlockPlaces(const unsigned char* bytes,
                                             const unsigned char* lookup, std::uint64_t* marks) {
  const __m256i place_by_low_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lookup));
  // The bits of 32 bytes are the low or high half of a word (this processor stores the low
  // half first), so each goes straight to its place in the bitmap.
  static_assert(std::endian::native == std::endian::little);
  auto* const halves = reinterpret_cast<unsigned char*>(marks);
  for (std::size_t part = 0; part < 4; ++part) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    const auto places = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(place_by_low_half, chunk), chunk)));
    std::memcpy(halves + 4 * part, &places, sizeof places);
  }
}

// The end of the run of CR LF pairs from `at` among the bytes read, 32 bytes a step (a run of
// empty lines is counted once per block read).
[[gnu::target("avx2")]] std::size_t WideEmptyRunEnd(const unsigned char* bytes, std::size_t at,
                                                    std::size_t fill) {
  const __m256i empty_lines =
      _mm256_set1_epi16(static_cast<short>(kCarriageReturn | kLineFeed << 8));
  // A long run: 64 bytes a step, one test for both halves.
  while (at + 64 <= fill) {
    const __m256i low = _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at)), empty_lines);
    const __m256i high = _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32)), empty_lines);
    if (_mm256_movemask_epi8(_mm256_and_si256(low, high)) != -1) {
      break;
    }
    at += 64;
  }
  while (at < fill) {
    const auto equal = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at)), empty_lines)));
    if (equal == 0xFFFFFFFF && at + 32 <= fill) {
      at += 32;
      continue;
    }
    const std::size_t read = fill - at;
    const auto matching = static_cast<std::size_t>(std::countr_one(equal));
    return at + ((matching < read ? matching : read) & ~std::size_t{1});
  }
  return at;
}

// The first byte among `count` (at most 128) that can end a line, or `count`: the search
// through a long line's blocks, which are read straight into its storage and need no marks.
// The loads reach 128 bytes from `bytes`.
[[gnu::target("avx2")]] std::size_t WideFirstStop(const unsigned char* bytes, std::size_t count) {
  __m256i stops[4];
  for (std::size_t part = 0; part < 4; ++part) {
    stops[part] =
        WideStopsOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part)));
  }
  // Nearly every block of a long line holds no stop: one test for all of it.
  const __m256i any =
      _mm256_or_si256(_mm256_or_si256(stops[0], stops[1]), _mm256_or_si256(stops[2], stops[3]));
  if (_mm256_testz_si256(any, any)) {
    return count;
  }
  for (std::size_t half = 0; half < 2; ++half) {
    const std::uint64_t bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(stops[2 * half])) |
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(stops[2 * half + 1]))} << 32;
    if (bits != 0) {
      const std::size_t found = 64 * half + static_cast<std::size_t>(std::countr_zero(bits));
      return found < count ? found : count;  // bytes behind `count` are not the block's
    }
  }
  return count;
}

bool HasWideSteps() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Asked once, before main.
const bool kWideSteps = HasWideSteps();

#else
// The plain way: one byte a step.
BlockBits BitsOf(const unsigned char* bytes, std::size_t count, unsigned char marked) {
  BlockBits bits;
  for (std::size_t at = 0; at < count; ++at) {
    if (bytes[at] == kCarriageReturn || bytes[at] == kEndMark) {
      bits.stops |= std::uint64_t{1} << at;
    }
    if (bytes[at] == marked) {
      bits.marks |= std::uint64_t{1} << at;
    }
  }
  bits.marks |= bits.stops;
  return bits;
}
#endif

// The LFs among up to 64 bytes, for a reader whose lines end at them. Only such a reader asks,
// so the plain way serves.
std::uint64_t LineFeedBits(const unsigned char* bytes, std::size_t count) {
  std::uint64_t bits = 0;
  for (std::size_t at = 0; at < count; ++at) {
    bits |= std::uint64_t{bytes[at] == kLineFeed} << at;
  }
  return bits;
}

// The bits of a whole block of 128 bytes, into two words of each bitmap.
void BlockBitsOf(const unsigned char* bytes, unsigned char marked, std::uint64_t* stops,
                 std::uint64_t* marks) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  if (kWideSteps) {
    WideBlockBits(bytes, marked, stops, marks);
    return;
  }
#endif
  for (std::size_t word = 0; word < 2; ++word) {
    const BlockBits bits = BitsOf(bytes + 64 * word, 64, marked);
    stops[word] = bits.stops;
    marks[word] = bits.marks;
  }
}

// The first byte among `count` (at most 128) that can end a line, or `count`.
std::size_t FirstStopAmong(const unsigned char* bytes, std::size_t count, bool line_feeds) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  if (kWideSteps && !line_feeds) {
    return WideFirstStop(bytes, count);
  }
#endif
  for (std::size_t at = 0; at < count; at += 64) {
    const std::size_t taken = count - at < 64 ? count - at : 64;
    std::uint64_t stops = BitsOf(bytes + at, taken, 0).stops;
    if (line_feeds) {
      stops |= LineFeedBits(bytes + at, taken);
    }
    if (stops != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(stops));
    }
  }
  return count;
}

}  // namespace

// The reader's window: reading the next block into it, marking the bytes that can end a
// line, and finding the next one.
struct ReaderWindow {
  // Marks the stops (and the caller's byte) among the `count` bytes at `from`. The stop bits
  // there are clear before (but while a walk goes on, when they are not kept up: its end makes
  // them again); marks may be left over from bytes that stood there earlier, and are replaced. A
  // whole block at a word's edge, which is every read of a file, is marked a word at a time.
  static void MarkStops(Reader& source, std::size_t from, std::size_t count) {
    if (count == kBlockSize && from % 64 == 0) {
      std::uint64_t* const stops = source.stops_.data() + from / 64;
      BlockBitsOf(source.window_.data() + from, source.marked_byte_, stops,
                  source.marks_.data() + from / 64);
      if (source.line_feeds_end_lines_) {
        stops[0] |= LineFeedBits(source.window_.data() + from, 64);
        stops[1] |= LineFeedBits(source.window_.data() + from + 64, 64);
      }
      return;
    }
    while (count > 0) {
      const std::size_t bit = from % 64;
      const std::size_t taken = count < 64 - bit ? count : 64 - bit;
      BlockBits bits = BitsOf(source.window_.data() + from, taken, source.marked_byte_);
      if (source.line_feeds_end_lines_) {
        bits.stops |= LineFeedBits(source.window_.data() + from, taken);
      }
      const std::uint64_t range =
          (taken == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << taken) - 1) << bit;
      std::uint64_t& marks = source.marks_[from / 64];
      source.stops_[from / 64] |= bits.stops << bit;
      marks = (marks & ~range) | bits.marks << bit;
      from += taken;
      count -= taken;
    }
  }

  // Moves the bytes from `keep` on to the front of the window and says how far they moved.
  // They move by whole words of the bitmap, so that blocks keep starting at a word's edge. The
  // bytes kept belong to a line whose end has not been read yet, but may hold a stop: the CR
  // that ends it when the byte behind it is still to come (ReadForLine). They are marked again
  // where they now stand.
  static std::size_t MoveToFront(Reader& source, std::size_t keep) {
    const std::size_t shift = keep - keep % 64;
    const std::size_t kept = source.fill_ - shift;
    if (kept > 0) {
      std::memmove(source.window_.data(), source.window_.data() + shift, kept);
    }
    // The marks behind the kept bytes stay: they may still belong to the line just delivered,
    // which lies further back (ReadLine), and are replaced as new bytes arrive over them. While
    // a walk goes on, the stops are not kept up: its end makes them again from where it stopped.
    if (!source.places_only_) {
      source.stops_.fill(0);
    }
    MarkStops(source, 0, kept);
    source.next_ -= shift;
    source.fill_ = kept;
    return shift;
  }

  // Reads the next block behind the bytes read so far, keeping those from `keep` on when the
  // window must make room; returns how far they moved, or an error number in `error`. An empty
  // read means no data is left: the end mark is stored, so it is met again by every later take
  // and nothing more is read. A failed read stores nothing, so a later take reads again.
  static std::size_t Read(Reader& source, std::size_t keep, int& error) {
    std::size_t moved = 0;
    if (source.fill_ + kBlockSize > kWindowBytes) {
      moved = MoveToFront(source, keep);
    }
    const platform::BlockRead read = ReadBlock(source, source.window_.data() + source.fill_);
    error = read.error;
    if (error == 0) {
      Receive(source, read.count);
    }
    return moved;
  }

  // Takes `count` bytes just read behind the bytes read so far.
  static void Receive(Reader& source, std::size_t count) {
    unsigned char* const bytes = source.window_.data() + source.fill_;
    if (count == 0) {
      bytes[0] = kEndMark;
      count = 1;
      source.data_ended_ = true;
    }
    if (!source.data_ended_) {
      source.read_total_ += count;
    }
    MarkStops(source, source.fill_, count);
    source.fill_ += count;
    // The common read is over once the data has ended or a read came short of a word's edge.
    // (Every other change of the bytes read keeps where they end in a word.)
    if (source.data_ended_ || source.fill_ % 64 != 0) {
      source.whole_blocks_below_ = 0;
    }
  }

  // The next block from the file or from memory.
  static platform::BlockRead ReadBlock(Reader& source, unsigned char* bytes) {
    if (source.memory_ == nullptr) {
      return platform::ReadBlock(source.handle_, bytes, kBlockSize);
    }
    const std::size_t count = source.memory_left_ < kBlockSize ? source.memory_left_ : kBlockSize;
    if (count > 0) {
      std::memcpy(bytes, source.memory_, count);
    }
    source.memory_ += count;
    source.memory_left_ -= count;
    return {count, 0};
  }

  // Reads the rest of a long line straight into `storage`, behind the bytes it holds, block by
  // block until a byte that can end a line arrives: the window's bytes all belong to the line
  // already. That byte and the bytes behind it in its block go to the front of the window,
  // where the line's end is then taken as for any line. Returns 0 or an error number; the
  // storage keeps the bytes gathered.
  static int GatherRest(Reader& source, LineBuffer& storage) {
    source.next_ = source.fill_;
    const bool line_feeds = source.line_feeds_end_lines_;
    // Kept here while the blocks come, so that the reads leave them in registers.
    std::size_t size = storage.size;
    std::uint64_t read_total = source.read_total_;
    for (;;) {
      if (storage.capacity < size + kBlockSize + kLineSlack) {
        storage.size = size;
        if (const int error = ReserveInLine(storage, kBlockSize); error != 0) {
          source.read_total_ = read_total;
          return error;
        }
      }
      unsigned char* const bytes = reinterpret_cast<unsigned char*>(storage.bytes) + size;
      const platform::BlockRead read = ReadBlock(source, bytes);
      if (read.error != 0) {
        storage.size = size;
        source.read_total_ = read_total;
        return read.error;
      }
      const std::size_t stop = FirstStopAmong(bytes, read.count, line_feeds);
      size += stop;
      read_total += stop;
      if (stop == read.count && read.count > 0) {
        continue;
      }
      storage.size = size;
      source.read_total_ = read_total;
      // No byte of the window is needed any more; an empty read stores the end mark. The bytes
      // kept end at a word's edge of the bitmaps, so that the next blocks are read and marked
      // a word at a time again.
      source.stops_.fill(0);
      const std::size_t rest = read.count - stop;
      const std::size_t front = (64 - rest % 64) % 64;
      source.next_ = front;
      source.fill_ = front;
      if (rest > 0) {
        std::memcpy(source.window_.data() + front, bytes + stop, rest);
      }
      Receive(source, rest);
      return 0;
    }
  }

  // For a walk along the marks (WindowWalk): an end mark behind the bytes read, and no mark
  // behind them in the word where they end. Whatever is read next overwrites both: its bytes,
  // and its marks in the bitmap's range of those bytes.
  static void MarkBytesEnd(Reader& source) {
    const std::size_t fill = source.fill_;
    source.window_[fill] = kEndMark;
    source.marks_[fill / 64] &= (std::uint64_t{1} << (fill % 64)) - 1;
  }

  // Reading on for a walk when the window must make room, the reader reads from memory or ends
  // lines at LFs, a read once left the bytes read off a word's edge, the line has grown long or
  // the data has ended.
  [[gnu::noinline]] static WalkRead ReadOnGenerally(Reader& source, std::size_t start) {
    WalkRead result;
    if (source.data_ended_ || source.fill_ - start >= kLongLine) {
      return result;
    }
    int error = 0;
    Read(source, start, error);
    MarkBytesEnd(source);
    result.read = 1;
    result.error_number = error;
    result.failed_in_end_test = error != 0 && source.next_ == source.fill_ ? 1 : 0;
    return result;
  }

  static void Reset(Reader& source) {
    source.next_ = 0;
    source.fill_ = 0;
    source.data_ended_ = false;
    source.whole_blocks_below_ = 0;
    source.places_only_ = false;
    source.memory_ = nullptr;
    source.memory_left_ = 0;
    source.read_total_ = 0;
    source.line_offset_ = 0;
    source.stops_.fill(0);
    source.marks_.fill(0);
  }

  // For a file just opened: it is read in whole blocks, each into the window while it has room,
  // so long as its lines end at CRs.
  static std::size_t WholeBlocksBelow(const Reader& source) {
    return source.line_feeds_end_lines_ ? 0 : kWindowBytes - kBlockSize + 1;
  }

  static int EnsureByte(Reader& source) {
    int error = 0;
    if (source.next_ == source.fill_) {
      Read(source, source.next_, error);
    }
    return error;
  }

  // The first byte from `from` on that can end a line, or fill_ when none has been read yet.
  // Two words are looked at together, which covers every line of ordinary length with no
  // branch on where in them it ends.
  static std::size_t NextStop(const Reader& source, std::size_t from) {
    if (from >= source.fill_) {
      return source.fill_;
    }
    std::size_t word = from / 64;
    const std::uint64_t first = source.stops_[word] & (~std::uint64_t{0} << (from % 64));
    const std::uint64_t second = source.stops_[word + 1];
    if ((first | second) != 0) {
      const std::size_t in_first = word * 64 + static_cast<std::size_t>(std::countr_zero(first));
      const std::size_t in_second =
          (word + 1) * 64 + static_cast<std::size_t>(std::countr_zero(second));
      return first != 0 ? in_first : in_second;
    }
    for (word += 2; word * 64 < source.fill_; ++word) {
      if (const std::uint64_t bits = source.stops_[word]; bits != 0) {
        return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      }
    }
    return source.fill_;
  }
};

Reader::~Reader() {
  if (open_ && handle_ != kNoHandle) {
    platform::CloseHandle(handle_);
  }
}

int OpenForReading(Reader& source, const char* name) {
  ReaderWindow::Reset(source);
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenForReading(name, handle); error != 0) {
    return error;
  }
  source.handle_ = handle;
  source.open_ = true;
  source.whole_blocks_below_ = ReaderWindow::WholeBlocksBelow(source);
  return 0;
}

int OpenFileForReading(Reader& source, const char* name, FileKind& kind) {
  ReaderWindow::Reset(source);
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenToRead(name, handle, kind); error != 0) {
    return error;
  }
  if (kind != FileKind::kRegular) {
    return 0;
  }
  source.handle_ = handle;
  source.open_ = true;
  source.whole_blocks_below_ = ReaderWindow::WholeBlocksBelow(source);
  return 0;
}

void OpenBytesForReading(Reader& source, std::string_view bytes) {
  ReaderWindow::Reset(source);
  // A view of no bytes may hold no address; any address serves, since none is read.
  source.memory_ =
      bytes.empty() ? source.window_.data() : reinterpret_cast<const unsigned char*>(bytes.data());
  source.memory_left_ = bytes.size();
  source.handle_ = kNoHandle;
  source.open_ = true;
}

int AtEnd(Reader& source, bool& at_end) {
  at_end = true;
  if (!source.open_) {
    return kErrorNotOpenForReading;
  }
  if (const int error = ReaderWindow::EnsureByte(source); error != 0) {
    return error;
  }
  at_end = source.window_[source.next_] == kEndMark;
  return 0;
}

int ReadLine(Reader& source, LineBuffer& storage, std::string_view& line, LineEnd* end) {
  storage.size = 0;
  line = {};
  LineEnd ending = LineEnd::kNone;
  if (!source.open_) {
    return kErrorNotOpenForReading;
  }
  // The line runs from `start` to the first CR or end mark, reading blocks until one comes.
  // A line that grows past kLongLine goes on in the storage, so that the window never has to
  // hold more than a long line and a block.
  std::size_t start = source.next_;
  // The window's bytes are the last ones read from the source, the end mark put there for the
  // end of the data aside.
  source.line_offset_ = source.read_total_ - (source.fill_ - (source.data_ended_ ? 1 : 0) - start);
  bool gathered = false;
  std::size_t stop = ReaderWindow::NextStop(source, start);
  while (stop == source.fill_) {
    if (source.fill_ - start >= kLongLine) {
      // A long line: its bytes in the window go to the storage, and the rest of it is read
      // straight in behind them.
      int error = AppendToLine(storage, source.window_.data() + start, source.fill_ - start);
      if (error == 0) {
        error = ReaderWindow::GatherRest(source, storage);
      }
      line = View(storage);
      if (error != 0) {
        return error;
      }
      gathered = true;
      stop = source.next_;
      break;
    }
    source.next_ = source.fill_;
    int error = 0;
    start -= ReaderWindow::Read(source, start, error);
    if (error != 0) {
      const int append_error =
          AppendToLine(storage, source.window_.data() + start, source.next_ - start);
      static_cast<void>(append_error);  // the read's failure is the one to report
      line = View(storage);
      return error;
    }
    stop = ReaderWindow::NextStop(source, source.next_);
  }
  if (!gathered) {
    line = {reinterpret_cast<const char*>(source.window_.data() + start), stop - start};
  }
  source.next_ = stop;
  // The end mark stays unconsumed; a CR is consumed together with an LF right behind it. The
  // block behind a CR is read into the window after the line, which stays where it is: a line
  // there is shorter than kLongLine, and room is made at the window's front.
  if (source.window_[stop] == kLineFeed) {
    ++source.next_;  // only a reader whose lines end at LFs stops there
    ending = LineEnd::kLf;
  } else if (source.window_[stop] != kEndMark) {
    ++source.next_;
    ending = LineEnd::kCr;
    if (const int error = ReaderWindow::EnsureByte(source); error != 0) {
      return error;
    }
    if (source.window_[source.next_] == kLineFeed) {
      ++source.next_;
      ending = LineEnd::kCrLf;
    }
  }
  if (end != nullptr) {
    *end = ending;
  }
  return 0;
}

int Close(Reader& source) {
  if (!source.open_) {
    return kErrorNotOpen;
  }
  source.open_ = false;
  if (source.handle_ == kNoHandle) {
    return 0;  // bytes in memory
  }
  const NativeHandle handle = source.handle_;
  source.handle_ = kNoHandle;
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
  const std::size_t kept_end = source.data_ended_ ? source.fill_ - 1 : source.fill_;
  rest.assign(reinterpret_cast<const char*>(source.window_.data() + source.next_),
              kept_end - source.next_);
  while (!source.data_ended_) {
    unsigned char block[kBlockSize];
    const platform::BlockRead read = ReaderWindow::ReadBlock(source, block);
    if (read.error != 0) {
      return read.error;
    }
    rest.append(reinterpret_cast<const char*>(block), read.count);
    source.data_ended_ = read.count == 0;
    source.whole_blocks_below_ = 0;
  }
  return 0;
}

namespace {

// The end of the run of CR LF pairs from `at` before `end`, which lies at most kLineSlack bytes
// before the window's end.
std::size_t EmptyRunEnd(const unsigned char* bytes, std::size_t at, std::size_t end) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  // Eight empty lines a step while sixteen bytes are all CR LF (sixteen lines a step first
  // where the processor has AVX2); the last step counts the leading pairs among the bytes
  // before `end`, so the run's tail takes no byte loop. (The window has kLineSlack bytes
  // behind its end, so the load may reach past `end`; those bytes are not counted.)
  const __m128i empty_lines = _mm_set1_epi16(static_cast<short>(kCarriageReturn | kLineFeed << 8));
  if (kWideSteps) {
    at = WideEmptyRunEnd(bytes, at, end);
  }
  while (at < end) {
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), empty_lines)));
    if (equal == 0xFFFF && at + 16 <= end) {
      at += 16;
      continue;
    }
    const std::size_t read = end - at;
    const auto matching = static_cast<std::size_t>(std::countr_one(equal));
    at += (matching < read ? matching : read) & ~std::size_t{1};
    break;
  }
#else
  while (at + 1 < end && bytes[at] == kCarriageReturn && bytes[at + 1] == kLineFeed) {
    at += 2;
  }
#endif
  return at;
}

}  // namespace

// Not inlined: the converter's line loop, which calls it after every line it converts one by
// one, keeps its registers.
[[gnu::noinline]] std::size_t SkipEmptyLines(Reader& source) {
  if (!source.open_) {
    return 0;
  }
  const std::size_t at = source.next_;
  // Most lines are followed by one that is not empty. (A byte not read yet that happens to
  // be a CR only leads on to the search, which stops at the bytes read.)
  if (source.window_[at] != kCarriageReturn) {
    return 0;
  }
  const std::size_t after = EmptyRunEnd(source.window_.data(), at, source.fill_);
  source.next_ = after;
  return (after - at) / 2;
}

std::size_t WindowWalk::EmptyLinesEnd(const Reader& source, std::size_t at, std::size_t end) {
  return EmptyRunEnd(source.window_.data(), at, end);
}

WalkRead WindowWalk::ReadOn(Reader& source) {
  const std::size_t start = source.next_;
  const std::size_t fill = source.fill_;
  // Nearly every read: a whole block of a file, at a word's edge of the bitmaps, with room for
  // it in the window, while the line is short. It is marked straight into the bitmaps.
  if (fill < source.whole_blocks_below_ && fill - start < kLongLine) [[likely]] {
    unsigned char* const bytes = source.window_.data() + fill;
    const platform::BlockRead read = platform::ReadBlock(source.handle_, bytes, kBlockSize);
    WalkRead result;
    result.read = 1;
    if (read.error == 0 && read.count == kBlockSize) [[likely]] {
      source.read_total_ += kBlockSize;
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
      if (source.places_only_) {
        WideBlockPlaces(bytes, source.place_lookup_.data(), source.marks_.data() + fill / 64);
      } else
#endif
      {
        BlockBitsOf(bytes, source.marked_byte_, source.stops_.data() + fill / 64,
                    source.marks_.data() + fill / 64);
      }
      source.fill_ = fill + kBlockSize;
      // As MarkBytesEnd, for bytes read that end at a word's edge: the word behind them is the
      // one to hold no mark.
      source.window_[fill + kBlockSize] = kEndMark;
      source.marks_[(fill + kBlockSize) / 64] = 0;
      return result;
    }
    result.error_number = read.error;
    if (read.error == 0) {
      ReaderWindow::Receive(source, read.count);
    }
    ReaderWindow::MarkBytesEnd(source);
    // With no byte of the line read before, this was the end test's read.
    result.failed_in_end_test = read.error != 0 && start == fill ? 1 : 0;
    return result;
  }
  return ReaderWindow::ReadOnGenerally(source, start);
}

bool ReadForLine(Reader& source, NextLine& next) {
  // The end mark ends the text wherever it stands: nothing behind it is read.
  if (!source.open_ || (source.next_ < source.fill_ && source.window_[source.next_] == kEndMark)) {
    return false;
  }
  const WalkRead read = WindowWalk::ReadOn(source);
  if (read.error_number != 0) {
    next.error_number = read.error_number;
    next.failed_in_end_test = read.failed_in_end_test != 0;
    next.offset = source.read_total_ - (source.fill_ - source.next_);
  }
  return read.Read();
}

void EndLinesAtLineFeeds(Reader& source) {
  source.line_feeds_end_lines_ = true;
  source.whole_blocks_below_ = 0;
  ReaderWindow::MarkStops(source, 0, source.fill_);
}

bool EndsLinesInLineFeeds(std::string_view bytes) {
  const std::size_t end = std::min(bytes.find(static_cast<char>(kEndMark)), bytes.size());
  const std::string_view text = bytes.substr(0, end);
  return text.find('\r') == std::string_view::npos && text.find('\n') != std::string_view::npos;
}

void WindowWalk::Begin(Reader& source) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  source.places_only_ = source.place_lookup_serves_ && kWideSteps;
#else
  source.places_only_ = false;
#endif
  ReaderWindow::MarkBytesEnd(source);
}

void WindowWalk::End(Reader& source) {
  if (!source.places_only_) {
    return;
  }
  source.places_only_ = false;
  // The stops from the first byte not delivered on, made again (no stop behind the bytes read).
  const std::size_t from = source.next_ - source.next_ % 64;
  std::fill(source.stops_.begin() + static_cast<std::ptrdiff_t>(from / 64), source.stops_.end(), 0);
  ReaderWindow::MarkStops(source, from, source.fill_ - from);
}

void MarkInLines(Reader& source, unsigned char byte) {
  source.marked_byte_ = byte;
  source.marking_ = true;
  // The lookup of places by a byte's low half: a value no byte below 0x80 with that half has,
  // but for CR, the end mark and the marked byte.
  source.place_lookup_.fill(0x80);
  const unsigned char places[3] = {kCarriageReturn, kEndMark, byte};
  source.place_lookup_serves_ = byte < 0x80;
  for (const unsigned char place : places) {
    for (std::size_t half = 0; half < 2; ++half) {
      unsigned char& entry = source.place_lookup_[16 * half + (place & 0x0F)];
      source.place_lookup_serves_ =
          source.place_lookup_serves_ && (entry == 0x80 || entry == place);
      entry = place;
    }
  }
  // Bytes read already get their marks too.
  ReaderWindow::MarkStops(source, 0, source.fill_);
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
  next.error_number = ReadLine(source, storage, next.text, &next.end);
  next.has_line = next.error_number == 0;
  next.offset = source.line_offset_;
  // A line that lies in the window has its marks there; a gathered one has none.
  const auto window = reinterpret_cast<std::uintptr_t>(source.window_.data());
  const auto line = reinterpret_cast<std::uintptr_t>(next.text.data());
  if (source.marking_ && line - window < kWindowBytes) {
    next.marks = {source.marks_.data(), line - window, source.marked_byte_};
  }
  return next;
}

}  // namespace sprungel
