// The floor for the benchmark: the same 128-byte reads and writes as the tool, converting
// nothing. Usage: floor SOURCE TARGET TARGET_BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  const int source = open(argv[1], O_RDONLY);
  const int target = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  struct stat status;
  if (source < 0 || target < 0 || fstat(source, &status) != 0) {
    return 1;
  }
  const std::uint64_t source_bytes = static_cast<std::uint64_t>(status.st_size);
  const std::uint64_t target_bytes = std::strtoull(argv[3], nullptr, 10);
  unsigned char block[128] = {};
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
  // Writes keep pace with reads, as the tool's blocks do, so that both interleave alike.
  for (;;) {
    const ssize_t count = read(source, block, sizeof block);
    if (count < 0) {
      return 1;
    }
    read_bytes += static_cast<std::uint64_t>(count);
    const std::uint64_t due = source_bytes == 0
                                  ? target_bytes
                                  : static_cast<std::uint64_t>(static_cast<double>(target_bytes) *
                                                               static_cast<double>(read_bytes) /
                                                               static_cast<double>(source_bytes));
    while (written_bytes + 128 <= due) {
      if (write(target, block, 128) != 128) {
        return 1;
      }
      written_bytes += 128;
    }
    if (count == 0) {
      break;
    }
  }
  if (written_bytes < target_bytes && write(target, block, target_bytes - written_bytes) !=
                                          static_cast<ssize_t>(target_bytes - written_bytes)) {
    return 1;
  }
  return close(target) == 0 && close(source) == 0 ? 0 : 1;
}
