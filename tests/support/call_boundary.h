// The system-call boundary of a conversion run in this process: the source's reads answered
// from a feed, the target's writes kept, each as a call, a chosen read or write made to fail,
// writes taken only in part. For the tests and the fuzz targets; a program includes this in one
// file only, which defines read and write (that file undefines _FORTIFY_SOURCE before its
// first include, so that the C library declares them plainly).
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "calls_model.h"
#include "convert/convert_line.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel::test {

// What the boundary does for the one conversion under way. Every other descriptor goes to the
// system.
struct Boundary {
  int source = -1;
  const Feed* feed = nullptr;
  std::size_t offset = 0;
  long reads = 0;
  long failing_read = 0;
  int target = -1;
  long writes = 0;
  long failing_write = 0;
  std::size_t short_writes = 0;  // 0: every write is taken whole
  std::vector<Call> calls;
  std::string written;
};

inline Boundary boundary;

}  // namespace sprungel::test

extern "C" ssize_t read(int handle, void* buffer, size_t count) {
  using sprungel::test::boundary;
  if (handle < 0 || handle != boundary.source) {
    return syscall(SYS_read, handle, buffer, count);
  }
  if (++boundary.reads == boundary.failing_read) {
    boundary.calls.push_back({'r', -1});
    errno = EIO;
    return -1;
  }
  std::size_t size = std::min(count, boundary.feed->data.size() - boundary.offset);
  if (!boundary.feed->chunks.empty()) {
    size = std::min(size, boundary.feed->chunks[static_cast<std::size_t>(boundary.reads - 1) %
                                                boundary.feed->chunks.size()]);
  }
  std::memcpy(buffer, boundary.feed->data.data() + boundary.offset, size);
  boundary.offset += size;
  boundary.calls.push_back({'r', static_cast<long>(size)});
  return static_cast<ssize_t>(size);
}

extern "C" ssize_t write(int handle, const void* buffer, size_t count) {
  using sprungel::test::boundary;
  if (handle < 0 || handle != boundary.target) {
    return syscall(SYS_write, handle, buffer, count);
  }
  if (++boundary.writes == boundary.failing_write) {
    boundary.calls.push_back({'w', -1});
    errno = EIO;
    return -1;
  }
  const std::size_t taken =
      boundary.short_writes == 0 ? count : std::min(count, boundary.short_writes);
  boundary.written.append(static_cast<const char*>(buffer), taken);
  boundary.calls.push_back({'w', static_cast<long>(taken)});
  return static_cast<ssize_t>(taken);
}

namespace sprungel::test {

// Where the target lies: a file in memory, a pipe (both written in blocks), or the null device,
// a character device that gets every statement as it completes.
enum class Target { kFile, kPipe, kNullDevice };

inline TargetKind KindOf(Target where) {
  return where == Target::kNullDevice ? TargetKind::kDevice : TargetKind::kBlocks;
}

// Converts `feed` as the tool does: the line loop, then the target's close. `ready` is false
// when the files could not even be opened. `block`: what the source's reads ask for and the
// target's writes hand over, as the files are opened with it.
inline ConversionByTheRules ConvertAtTheBoundary(const Feed& feed, Target where,
                                                 long failing_read = 0, long failing_write = 0,
                                                 std::size_t short_writes = 0,
                                                 bool* ready = nullptr,
                                                 std::size_t block = kBlockSize) {
  ConversionByTheRules result;
  // The source's own bytes are never read: the boundary answers for it.
  Reader source;
  int ends[2] = {-1, -1};
  std::string target_name = "/dev/null";
  if (where == Target::kFile) {
    ends[0] = static_cast<int>(syscall(SYS_memfd_create, "ziel", 0));
    target_name = "/proc/self/fd/" + std::to_string(ends[0]);
  } else if (where == Target::kPipe && ::pipe(ends) == 0) {
    target_name = "/proc/self/fd/" + std::to_string(ends[1]);
  }
  Writer target;
  const bool opened = OpenForReading(source, "/dev/zero", block) == 0 &&
                      CreateForWriting(target, target_name.c_str(), &source, block) == 0;
  if (ready != nullptr) {
    *ready = opened;
  }
  if (opened) {
    boundary = Boundary{};
    boundary.source = static_cast<int>(source.handle);
    boundary.feed = &feed;
    boundary.failing_read = failing_read;
    boundary.target = static_cast<int>(target.handle);
    boundary.failing_write = failing_write;
    boundary.short_writes = short_writes;
    const SourceResult converted = ConvertSource(source, target);
    if (converted.error_number != 0) {
      result.failed = true;
      result.place = converted.step == SourceResult::Step::kEndTest    ? kPlaceEndTest
                     : converted.step == SourceResult::Step::kReadLine ? kPlaceReadLine
                                                                       : converted.location;
    } else if (Close(target) != 0) {
      result.failed = true;
      result.place = kPlaceCloseTarget;
    }
    result.calls = boundary.calls;
    result.target = boundary.written;
    boundary = Boundary{};
  }
  Discard(target);
  static_cast<void>(Close(source));
  for (const int end : ends) {
    if (end >= 0) {
      ::close(end);
    }
  }
  return result;
}

}  // namespace sprungel::test
