// Growth of the line buffer: the heap for ordinary lines, a mapping of its own for long ones.
#include "textfile/line_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sprungel {
namespace {

constexpr std::size_t kFirstCapacity = 256;
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

int Grow(LineBuffer& line, std::size_t needed) {
  std::size_t capacity = line.capacity < kFirstCapacity ? kFirstCapacity : line.capacity;
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2) {
      return ENOMEM;
    }
    capacity *= 2;
  }
  if (capacity < kMappedFrom) {
    void* const bytes = std::realloc(line.bytes, capacity);
    if (bytes == nullptr) {
      return ENOMEM;
    }
    line.bytes = static_cast<char*>(bytes);
    line.capacity = capacity;
    return 0;
  }
  capacity = RoundUp(capacity, kHugePage);
  void* bytes;
  if (line.mapped) {
    bytes = ::mremap(line.bytes, line.capacity, capacity, MREMAP_MAYMOVE);
  } else {
    bytes = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  if (bytes == MAP_FAILED) {
    return ENOMEM;
  }
  ::madvise(bytes, capacity, MADV_HUGEPAGE);  // only advice: without huge pages it still works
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

int AppendToLine(LineBuffer& line, const unsigned char* bytes, std::size_t count) {
  if (count > line.capacity - line.size) {
    if (count > SIZE_MAX - line.size) {
      return ENOMEM;
    }
    if (const int error = Grow(line, line.size + count); error != 0) {
      return error;
    }
  }
  std::memcpy(line.bytes + line.size, bytes, count);
  line.size += count;
  return 0;
}

void ReleaseLine(LineBuffer& line) {
  if (line.mapped) {
    ::munmap(line.bytes, line.capacity);
  } else {
    std::free(line.bytes);
  }
  line = LineBuffer{};
}

}  // namespace sprungel
