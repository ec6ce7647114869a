// The line being read: one buffer that grows to the longest line and is reused for every line.
#pragma once

#include <cstddef>
#include <string_view>

namespace sprungel {

// Behind every line the reader delivers, this many more bytes may be read (and are never
// used): a piece of a line up to this long can then be copied with fixed-size moves, with no
// branch on its length.
inline constexpr std::size_t kLineSlack = 64;

// Bytes of a line as the reader delivers it, or a part of one: kLineSlack bytes behind them
// may be read.
struct LinePiece {
  std::string_view text;
};

struct LineBuffer {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Long lines may live in a mapping of their own, which the system can enlarge without
  // copying, so that a line of many megabytes costs few page faults.
  bool mapped = false;
};

inline std::string_view View(const LineBuffer& line) {
  return {line.bytes, line.size};
}

// Appends bytes; returns 0, or kErrorNoMemory when the memory cannot be had (the line keeps its
// bytes).
int AppendToLine(LineBuffer& line, const unsigned char* bytes, std::size_t count);

void ReleaseLine(LineBuffer& line);

}  // namespace sprungel
