// Fuzzes the line rules against a plain model that copies the working line at every step.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the reader delivers it: with readable bytes behind the line.
  const std::string padded = std::string(reinterpret_cast<const char*>(data), size) +
                             std::string(sprungel::kLineSlack, '~');
  const std::string_view line = std::string_view(padded).substr(0, size);
  const std::string path = "/proc/self/fd/" + std::to_string(TargetMemory());
  sprungel::Writer target;
  if (sprungel::CreateForWriting(target, path.c_str(), nullptr) != 0 ||
      sprungel::ConvertLine(sprungel::LinePiece{line, {}}, target).error_number != 0) {
    std::abort();
  }
  if (sprungel::Close(target) != 0) {
    std::abort();
  }
  const std::string expected = Model(std::string(line));
  std::string written(expected.size() + 1, '\0');
  const ssize_t count = pread(TargetMemory(), written.data(), written.size(), 0);
  if (count != static_cast<ssize_t>(expected.size()) ||
      written.compare(0, expected.size(), expected) != 0) {
    std::abort();
  }
  return 0;
}
