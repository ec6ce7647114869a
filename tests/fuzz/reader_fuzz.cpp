// Fuzzes the reader: the source arrives in arbitrary chunks, and the lines must be those a
// whole-buffer splitter finds, with their number signs marked where they stand.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "marks.h"
#include "textfile/reader.h"

namespace {

// The source as the fuzzer made it, handed out in chunks whose sizes come from the input's
// first bytes by read() on the null device, which the reader opens as its source.
struct Feed {
  bool active = false;
  dev_t null_device = 0;
  std::string data;
  std::string chunk_sizes;
  std::size_t offset = 0;
  std::size_t chunk = 0;
};
Feed feed;

std::vector<std::string> SplitWhole(std::string data) {
  data = data.substr(0, data.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t index = 0; index < data.size(); ++index) {
    if (data[index] == '\r') {
      lines.push_back(line);
      line.clear();
      if (index + 1 < data.size() && data[index + 1] == '\n') {
        ++index;
      }
    } else {
      line += data[index];
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The system-call boundary: reads on the fed descriptor come from the feed, others go through.
bool IsFed(int handle) {
  struct stat status;
  return feed.active && fstat(handle, &status) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == feed.null_device;
}

extern "C" ssize_t read(int handle, void* buffer, size_t count) {
  if (!IsFed(handle)) {
    return syscall(SYS_read, handle, buffer, count);
  }
  std::size_t size = count;
  if (!feed.chunk_sizes.empty()) {
    size =
        1 +
        static_cast<unsigned char>(feed.chunk_sizes[feed.chunk++ % feed.chunk_sizes.size()]) % 128;
  }
  size = std::min({size, count, feed.data.size() - feed.offset});
  std::copy_n(feed.data.data() + feed.offset, size, static_cast<char*>(buffer));
  feed.offset += size;
  return static_cast<ssize_t>(size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: how many of the following bytes give chunk sizes (0 to 7), and how often the
  // data is repeated (1 to 8).
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t header = input.empty() ? 0 : 1 + static_cast<unsigned char>(input[0]) % 8;
  const std::size_t sizes = std::min(input.size(), header) - (input.empty() ? 0 : 1);
  feed.chunk_sizes = input.substr(input.empty() ? 0 : 1, sizes);
  // The data, repeated as the first byte says, so that a source reaches past the reader's
  // window and lines are moved to its front at many offsets.
  const std::string pattern = input.substr(std::min(input.size(), header));
  feed.data.clear();
  const std::size_t repeats = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) / 8 % 8;
  for (std::size_t turn = 0; turn < repeats; ++turn) {
    feed.data += pattern;
  }
  feed.offset = 0;
  feed.chunk = 0;

  struct stat null_status;
  if (stat("/dev/null", &null_status) != 0) {
    std::abort();
  }
  feed.null_device = null_status.st_rdev;
  sprungel::Reader source;
  if (sprungel::OpenForReading(source, "/dev/null") != 0) {
    std::abort();
  }
  feed.active = true;
  sprungel::MarkInLines(source, static_cast<unsigned char>(sprungel::test::kMarked));
  std::vector<std::string> lines;
  sprungel::LineBuffer line;
  sprungel::NextLine next;
  while ((next = sprungel::ReadNextLine(source, line)).has_line) {
    lines.emplace_back(next.text);
    if (next.marks.words != nullptr && sprungel::test::MarkedByMarks({next.text, next.marks}) !=
                                           sprungel::test::MarkedByBytes(next.text)) {
      std::abort();
    }
  }
  if (next.error_number != 0) {
    std::abort();
  }
  sprungel::ReleaseLine(line);
  feed.active = false;
  sprungel::Close(source);
  if (lines != SplitWhole(feed.data)) {
    std::abort();
  }
  return 0;
}
