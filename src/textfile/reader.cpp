// The source: 128-byte blocks into a window, lines out; CR, CR LF and the end mark on reading.
#include "textfile/reader.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform.h"

namespace sprungel {

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// The bytes of `count` (at most 64) at `bytes` that can end a line, as bits from the lowest.
// Every byte passes here once, so where the processor allows, sixteen are looked at in one
// step; the window has kLineSlack bytes behind its end, so a load may reach past `count`, and
// what it finds there is masked off.
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
std::uint64_t StopBits(const unsigned char* bytes, std::size_t count) {
  const __m128i carriage_return = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i end_mark = _mm_set1_epi8(static_cast<char>(kEndMark));
  std::uint64_t bits = 0;
  for (std::size_t at = 0; at < count; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, carriage_return), _mm_cmpeq_epi8(chunk, end_mark))));
    bits |= std::uint64_t{hits} << at;
  }
  return count == 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}
#else
std::uint64_t StopBits(const unsigned char* bytes, std::size_t count) {
  std::uint64_t bits = 0;
  for (std::size_t at = 0; at < count; ++at) {
    if (bytes[at] == kCarriageReturn || bytes[at] == kEndMark) {
      bits |= std::uint64_t{1} << at;
    }
  }
  return bits;
}
#endif

}  // namespace

// The reader's window: reading the next block into it, marking the bytes that can end a
// line, and finding the next one.
struct ReaderWindow {
  // Marks the stops among the `count` bytes at `from`; the bits there are clear before. A
  // whole block at a word's edge, which is every read of a file, is marked a word at a time.
  static void MarkStops(Reader& source, std::size_t from, std::size_t count) {
    if (count == kBlockSize && from % 64 == 0) {
      source.stops_[from / 64] = StopBits(source.window_.data() + from, 64);
      source.stops_[from / 64 + 1] = StopBits(source.window_.data() + from + 64, 64);
      return;
    }
    while (count > 0) {
      const std::size_t bit = from % 64;
      const std::size_t taken = count < 64 - bit ? count : 64 - bit;
      source.stops_[from / 64] |= StopBits(source.window_.data() + from, taken) << bit;
      from += taken;
      count -= taken;
    }
  }

  // Moves the bytes from `keep` on to the front of the window and says how far they moved.
  // They move by whole words of the bitmap, so that blocks keep starting at a word's edge. The
  // bytes kept belong to a line whose end has not been read yet: they hold no stop, and the
  // bitmap starts empty.
  static std::size_t MoveToFront(Reader& source, std::size_t keep) {
    const std::size_t shift = keep - keep % 64;
    const std::size_t kept = source.fill_ - shift;
    if (kept > 0) {
      std::memmove(source.window_.data(), source.window_.data() + shift, kept);
    }
    source.stops_.fill(0);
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
    unsigned char* const bytes = source.window_.data() + source.fill_;
    std::size_t count = 0;
    error = platform::ReadBlock(source.handle_, bytes, kBlockSize, count);
    if (error != 0) {
      return moved;
    }
    if (count == 0) {
      bytes[0] = kEndMark;
      count = 1;
      source.data_ended_ = true;
    }
    MarkStops(source, source.fill_, count);
    source.fill_ += count;
    return moved;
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

int OpenForReading(Reader& source, const char* name) {
  source.next_ = 0;
  source.fill_ = 0;
  source.data_ended_ = false;
  source.stops_.fill(0);
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenForReading(name, handle); error != 0) {
    return error;
  }
  source.handle_ = handle;
  source.open_ = true;
  return 0;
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
  bool gathered = false;
  std::size_t stop = ReaderWindow::NextStop(source, start);
  while (stop == source.fill_) {
    if (source.fill_ - start >= kLongLine) {
      if (const int error =
              AppendToLine(storage, source.window_.data() + start, source.fill_ - start);
          error != 0) {
        line = View(storage);
        return error;
      }
      gathered = true;
      start = source.fill_;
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
  if (gathered) {
    if (const int error = AppendToLine(storage, source.window_.data() + start, stop - start);
        error != 0) {
      line = View(storage);
      return error;
    }
    line = View(storage);
  } else {
    line = {reinterpret_cast<const char*>(source.window_.data() + start), stop - start};
  }
  source.next_ = stop;
  // The end mark stays unconsumed; a CR is consumed together with an LF right behind it. The
  // block behind a CR is read into the window after the line, which stays where it is: a line
  // there is shorter than kLongLine, and room is made at the window's front.
  if (source.window_[stop] != kEndMark) {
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
  return platform::CloseHandle(source.handle_);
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
    std::size_t count = 0;
    if (const int error = platform::ReadBlock(source.handle_, block, kBlockSize, count);
        error != 0) {
      return error;
    }
    rest.append(reinterpret_cast<const char*>(block), count);
    source.data_ended_ = count == 0;
  }
  return 0;
}

std::size_t SkipEmptyLines(Reader& source) {
  if (!source.open_) {
    return 0;
  }
  const unsigned char* const bytes = source.window_.data();
  std::size_t at = source.next_;
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  // Eight empty lines a step while sixteen read bytes are all CR LF.
  const __m128i empty_lines = _mm_set1_epi16(static_cast<short>(kCarriageReturn | kLineFeed << 8));
  while (at + 16 <= source.fill_ &&
         _mm_movemask_epi8(_mm_cmpeq_epi8(
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), empty_lines)) ==
             0xFFFF) {
    at += 16;
  }
#endif
  while (at + 1 < source.fill_ && bytes[at] == kCarriageReturn && bytes[at + 1] == kLineFeed) {
    at += 2;
  }
  const std::size_t lines = (at - source.next_) / 2;
  source.next_ = at;
  return lines;
}

NextLine ReadNextLine(Reader& source, LineBuffer& storage) {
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
  return next;
}

}  // namespace sprungel
