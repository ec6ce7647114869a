// Files in memory for the fuzz targets, reachable by name, and the check that ends a run.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <string>

namespace sprungel::fuzz {

// A file in memory that the tools open by name (Path), so that no run touches the disk.
inline int MemoryFile(const char* name) {
  const int memory = memfd_create(name, 0);
  if (memory < 0) {
    std::abort();
  }
  return memory;
}

inline std::string Path(int memory) {
  return "/proc/self/fd/" + std::to_string(memory);
}

inline std::string Contents(int memory) {
  std::string bytes(static_cast<std::size_t>(lseek(memory, 0, SEEK_END)), '\0');
  if (pread(memory, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  return bytes;
}

// A property that does not hold ends the run, so that libFuzzer keeps the input; the line of
// the check is said first, so that a failing input tells which property it broke.
inline void Check(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (!holds) {
    std::fprintf(stderr, "check failed: %s:%d\n", file, line);
    std::abort();
  }
}

}  // namespace sprungel::fuzz
