// Where a line's marks say the marked byte stands, against where its bytes say: for the tests
// and the fuzz targets that read lines with marks (no test framework needed).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "textfile/line_buffer.h"

namespace sprungel::test {

// The byte the reader is asked to mark wherever lines are read in a test.
inline constexpr char kMarked = '#';

// Where the marked byte stands in a line, once by the line's marks and once by its bytes.
inline std::vector<std::size_t> MarkedByMarks(LinePiece line) {
  std::vector<std::size_t> found;
  for (std::size_t from = 0;;) {
    const std::size_t at = FirstMarked(PartOf(line, from));
    if (at == std::string_view::npos) {
      return found;
    }
    found.push_back(from + at);
    from += at + 1;
  }
}
inline std::vector<std::size_t> MarkedByBytes(std::string_view line) {
  std::vector<std::size_t> found;
  for (std::size_t at = line.find(kMarked); at != std::string_view::npos;
       at = line.find(kMarked, at + 1)) {
    found.push_back(at);
  }
  return found;
}

}  // namespace sprungel::test
