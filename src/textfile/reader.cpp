// The source: 128-byte blocks in, lines out; CR, CR LF and the end mark on reading.
#include "textfile/reader.h"

#include <cstring>

#include "platform.h"

namespace sprungel {

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// The first CR or end mark in [begin, end), or end. The library's search is vectorised; an
// empty line is caught before paying for the call.
const unsigned char* FindLineStop(const unsigned char* begin, const unsigned char* end) {
  if (begin == end || *begin == kCarriageReturn || *begin == kEndMark) {
    return begin;
  }
  const auto count = static_cast<std::size_t>(end - begin);
  const void* const carriage_return = std::memchr(begin, kCarriageReturn, count);
  const unsigned char* const limit =
      carriage_return != nullptr ? static_cast<const unsigned char*>(carriage_return) : end;
  const void* const end_mark =
      std::memchr(begin, kEndMark, static_cast<std::size_t>(limit - begin));
  return end_mark != nullptr ? static_cast<const unsigned char*>(end_mark) : limit;
}

}  // namespace

// The block of a source: reading the next one, and making sure an unread byte is there.
struct ReaderBlock {
  // An empty read means no data is left: the end mark is stored, so it is met again by every
  // later take and nothing more is read. A failed read stores nothing, so a later take reads
  // again.
  static int Read(Reader& source) {
    source.next_ = 0;
    source.fill_ = 0;
    std::size_t count = 0;
    if (const int error =
            platform::ReadBlock(source.handle_, source.block_.data(), kBlockSize, count);
        error != 0) {
      return error;
    }
    if (count == 0) {
      source.block_[0] = kEndMark;
      source.fill_ = 1;
    } else {
      source.fill_ = count;
    }
    return 0;
  }

  static int EnsureByte(Reader& source) { return source.next_ < source.fill_ ? 0 : Read(source); }
};

int OpenForReading(Reader& source, const char* name) {
  source.next_ = 0;
  source.fill_ = 0;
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
  if (const int error = ReaderBlock::EnsureByte(source); error != 0) {
    return error;
  }
  at_end = source.block_[source.next_] == kEndMark;
  return 0;
}

int ReadLine(Reader& source, LineBuffer& line) {
  line.size = 0;
  if (!source.open_) {
    return kErrorNotOpenForReading;
  }
  // Gather runs of ordinary bytes up to the first CR or end mark.
  for (;;) {
    if (const int error = ReaderBlock::EnsureByte(source); error != 0) {
      return error;
    }
    const unsigned char* const begin = source.block_.data() + source.next_;
    const unsigned char* const end = source.block_.data() + source.fill_;
    const unsigned char* const stop = FindLineStop(begin, end);
    if (stop != begin) {
      const auto count = static_cast<std::size_t>(stop - begin);
      if (const int error = AppendToLine(line, begin, count); error != 0) {
        return error;
      }
      source.next_ += count;
    }
    if (stop != end) {
      break;
    }
  }
  // The end mark stays unconsumed; a CR is consumed together with an LF right behind it.
  if (source.block_[source.next_] == kEndMark) {
    return 0;
  }
  ++source.next_;
  if (const int error = ReaderBlock::EnsureByte(source); error != 0) {
    return error;
  }
  if (source.block_[source.next_] == kLineFeed) {
    ++source.next_;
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

NextLine ReadNextLine(Reader& source, LineBuffer& line) {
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
  next.error_number = ReadLine(source, line);
  next.has_line = next.error_number == 0;
  return next;
}

}  // namespace sprungel
