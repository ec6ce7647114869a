// Growth of the line buffer: the heap for ordinary lines, a mapping of its own for long ones.
#include "textfile/line_buffer.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "textfile/errors.h"

namespace sprungel {
namespace {

constexpr std::size_t kFirstCapacity = 256;
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

int GrowOnHeap(LineBuffer& line, std::size_t capacity) {
  void* const bytes = std::realloc(line.bytes, capacity);
  if (bytes == nullptr) {
    return kErrorNoMemory;
  }
  line.bytes = static_cast<char*>(bytes);
  line.capacity = capacity;
  return 0;
}

// A line of many megabytes grows in a mapping that the system enlarges in place and backs with
// huge pages: a 16 MiB line then costs a few hundred page faults instead of thousands, and no
// copy at each doubling. Where the platform has no such mapping, the line stays on the heap.
int Grow(LineBuffer& line, std::size_t needed) {
  std::size_t capacity = line.capacity < kFirstCapacity ? kFirstCapacity : line.capacity;
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2) {
      return kErrorNoMemory;
    }
    capacity *= 2;
  }
  if (capacity < kMappedFrom) {
    return GrowOnHeap(line, capacity);
  }
  capacity = RoundUp(capacity, kHugePage);
  void* const bytes =
      platform::GrowMapping(line.mapped ? line.bytes : nullptr, line.capacity, capacity);
  if (bytes == nullptr) {
    return line.mapped ? kErrorNoMemory : GrowOnHeap(line, capacity);
  }
  if (!line.mapped) {
    if (line.size > 0) {
      std::memcpy(bytes, line.bytes, line.size);
    }
    std::free(line.bytes);
    line.mapped = true;
  }
  line.bytes = static_cast<char*>(bytes);
  line.capacity = capacity;
  return 0;
}

}  // namespace

int ReserveInLine(LineBuffer& line, std::size_t count) {
  if (line.capacity < kLineSlack || count > line.capacity - kLineSlack - line.size) {
    if (count > SIZE_MAX - kLineSlack - line.size) {
      return kErrorNoMemory;
    }
    return Grow(line, line.size + count + kLineSlack);
  }
  return 0;
}

int AppendToLine(LineBuffer& line, const unsigned char* bytes, std::size_t count) {
  if (const int error = ReserveInLine(line, count); error != 0) {
    return error;
  }
  std::memcpy(line.bytes + line.size, bytes, count);
  line.size += count;
  return 0;
}

std::size_t FirstMarkedFar(LinePiece piece) {
  const std::size_t first = piece.marks.first_bit;
  const std::size_t size = piece.text.size();
  // The piece's byte that the fourth word's first bit stands for.
  std::size_t offset = 192 - first % 64;
  for (std::size_t word = first / 64 + 3; offset < size; ++word, offset += 64) {
    if (const std::uint64_t bits = piece.marks.words[word]; bits != 0) {
      const std::size_t found = offset + static_cast<std::size_t>(std::countr_zero(bits));
      return found < size ? found : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

void ReleaseLine(LineBuffer& line) {
  if (line.mapped) {
    platform::ReleaseMapping(line.bytes, line.capacity);
  } else {
    std::free(line.bytes);
  }
  line = LineBuffer{};
}

}  // namespace sprungel
