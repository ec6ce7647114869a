// Fuzzes the line rules against a plain model that copies the working line at every step, for
// lines with and without the reader's marks, and for the input as a whole source, read from a
// file through the reader's window.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/convert_line.h"
#include "memory_file.h"
#include "rules_model.h"
#include "textfile/writer.h"

namespace {

int SourceMemory() {
  static const int memory = sprungel::fuzz::MemoryFile("quelle");
  return memory;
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

// The target's bytes after converting the whole source.
std::string ConvertedSource(const std::string& source) {
  if (ftruncate(SourceMemory(), 0) != 0 ||
      pwrite(SourceMemory(), source.data(), source.size(), 0) !=
          static_cast<ssize_t>(source.size()) ||
      ftruncate(TargetMemory(), 0) != 0) {
    std::abort();
  }
  sprungel::Reader reader;
  sprungel::Writer target;
  if (sprungel::OpenForReading(reader, sprungel::fuzz::Path(SourceMemory()).c_str()) != 0 ||
      sprungel::CreateForWriting(target, sprungel::fuzz::Path(TargetMemory()).c_str(), nullptr) !=
          0 ||
      sprungel::ConvertSource(reader, target).error_number != 0 || sprungel::Close(target) != 0 ||
      sprungel::Close(reader) != 0) {
    std::abort();
  }
  return sprungel::fuzz::Contents(TargetMemory());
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
  sprungel::fuzz::Check(ConvertedSource(std::string(line)) ==
                        sprungel::test::SourceByTheRules(std::string(line)));
  const std::string expected = sprungel::test::LineByTheRules(std::string(line)) + "\r\n";
  if (Converted(sprungel::LinePiece{line, {}}) != expected ||
      Converted(sprungel::LinePiece{line, {marks.data(), first_bit, '#'}}) != expected) {
    std::abort();
  }
  return 0;
}
