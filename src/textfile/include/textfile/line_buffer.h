// Lines as the reader delivers them: pieces with their marks, and one buffer for long lines.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sprungel {

// Behind every line the reader delivers, this many more bytes may be read (and are never
// used): a piece of a line up to this long can then be copied with fixed-size moves, with no
// branch on its length.
inline constexpr std::size_t kLineSlack = 64;

// Where a byte value that the reader was asked to mark (MarkInLines) stands in a line: bit
// `first_bit + i` of `words` belongs to the line's byte i. The reader finds them in the pass
// that finds line ends, so a search for that byte costs a few bit operations instead of a pass
// over the bytes. `words` is null where nothing was marked (a long line gathered in storage):
// search the bytes then.
struct ByteMarks {
  const std::uint64_t* words = nullptr;
  std::size_t first_bit = 0;
  unsigned char byte = 0;  // the value marked
};

// Bytes of a line as the reader delivers it, or a part of one: kLineSlack bytes behind them
// may be read.
struct LinePiece {
  std::string_view text;
  ByteMarks marks;
};

// The piece's bytes from `from` on, `count` of them (or all), with their marks.
inline LinePiece PartOf(LinePiece piece, std::size_t from,
                        std::size_t count = std::string_view::npos) {
  return {piece.text.substr(from, count),
          {piece.marks.words, piece.marks.first_bit + from, piece.marks.byte}};
}

// FirstMarked's search from the piece's fourth word on; apart, so that the usual search keeps
// nothing for it.
std::size_t FirstMarkedFar(LinePiece piece);

// Position of the first marked byte in the piece, or npos. Only for a piece with marks. Most
// pieces are found, or end, within the three words from the one their first bit stands in:
// those are looked at without a loop. (A bit of a later word may stand for a byte behind the
// piece, even behind the bytes read; such a bit is never taken.)
inline std::size_t FirstMarked(LinePiece piece) {
  const std::size_t first = piece.marks.first_bit;
  const std::size_t size = piece.text.size();
  const std::uint64_t* const words = piece.marks.words + first / 64;
  const std::size_t shift = first % 64;
  std::size_t found = 0;
  if (const std::uint64_t bits = words[0] >> shift; bits != 0) {
    found = static_cast<std::size_t>(std::countr_zero(bits));
  } else if (const std::uint64_t next = words[1]; next != 0) {
    found = 64 - shift + static_cast<std::size_t>(std::countr_zero(next));
  } else if (128 - shift >= size) {
    return std::string_view::npos;
  } else if (const std::uint64_t third = words[2]; third != 0) {
    found = 128 - shift + static_cast<std::size_t>(std::countr_zero(third));
  } else if (192 - shift < size) {
    return FirstMarkedFar(piece);
  } else {
    return std::string_view::npos;
  }
  return found < size ? found : std::string_view::npos;
}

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

// Makes room for `count` more bytes (and kLineSlack behind them) without appending any, so
// that they can be read straight into the line; returns 0 or kErrorNoMemory.
int ReserveInLine(LineBuffer& line, std::size_t count);

void ReleaseLine(LineBuffer& line);

}  // namespace sprungel
