// Fuzzes the line rules against a plain model that copies the working line at every step, for
// lines with and without the reader's marks.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/convert_line.h"
#include "memory_file.h"
#include "textfile/writer.h"

namespace {

std::string Model(const std::string& line) {
  if (line.empty()) {
    return "<br><br>\r\n";
  }
  if (line[0] == '*') {
    const std::string label = line.substr(1);
    return "<a name=\"" + label + "\"><big>" + label + "</big></a><br>\r\n";
  }
  const std::string terminators("\r !),.:;?");
  std::string output;
  std::string working = line;
  std::size_t number_sign = working.find('#');
  while (number_sign != std::string::npos) {
    std::size_t stop = number_sign + 1;
    while (stop < working.size() && terminators.find(working[stop]) == std::string::npos) {
      ++stop;
    }
    const std::string label = working.substr(number_sign + 1, stop - number_sign - 1);
    output +=
        working.substr(0, number_sign) + "<a href=\"#" + label + "\"><b>" + label + "</b></a>";
    working = working.substr(stop);
    number_sign = working.find('#');
  }
  return output + working + "\r\n";
}

int TargetMemory() {
  static const int memory = sprungel::fuzz::MemoryFile("ziel");
  return memory;
}

// The target's bytes after converting one line.
std::string Converted(sprungel::LinePiece line) {
  const std::string path = "/proc/self/fd/" + std::to_string(TargetMemory());
  sprungel::Writer target;
  if (sprungel::CreateForWriting(target, path.c_str(), nullptr) != 0 ||
      sprungel::ConvertLine(line, target).error_number != 0 || sprungel::Close(target) != 0) {
    std::abort();
  }
  std::string written(16 * line.text.size() + 64, '\0');  // more than any line can become
  const ssize_t count = pread(TargetMemory(), written.data(), written.size(), 0);
  if (count < 0) {
    std::abort();
  }
  written.resize(static_cast<std::size_t>(count));
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the reader delivers it: with readable bytes behind the line, and once more with its
  // number signs marked, from a bit that depends on the input.
  const std::string padded = std::string(reinterpret_cast<const char*>(data), size) +
                             std::string(sprungel::kLineSlack, '~');
  const std::string_view line = std::string_view(padded).substr(0, size);
  const std::size_t first_bit = size % 64;
  std::vector<std::uint64_t> marks((first_bit + size) / 64 + 2, 0);
  for (std::size_t at = 0; at < size; ++at) {
    if (line[at] == '#') {
      marks[(first_bit + at) / 64] |= std::uint64_t{1} << ((first_bit + at) % 64);
    }
  }
  const std::string expected = Model(std::string(line));
  if (Converted(sprungel::LinePiece{line, {}}) != expected ||
      Converted(sprungel::LinePiece{line, {marks.data(), first_bit, '#'}}) != expected) {
    std::abort();
  }
  return 0;
}
