// Test-only LD_PRELOAD library: makes the tool's n-th read, write or close fail, or makes
// writes take only a few bytes at a time, and can count the calls of a clean run.
//
//   SPRUNGEL_FAIL_CALL=N       fail the N-th call (counted from 1)
//   SPRUNGEL_FAIL_OP=write     count only calls of read, write or close (default: all three)
//   SPRUNGEL_FAIL_ERRNO=5      errno of the failed call (default EIO)
//   SPRUNGEL_SHORT_WRITES=K    every write takes at most K bytes
//   SPRUNGEL_COUNT_FILE=path   at a normal exit, write "reads writes closes" to path
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Operation { kRead, kWrite, kClose, kAny };

struct Settings {
  bool loaded = false;
  long fail_call = 0;
  Operation fail_operation = kAny;
  int fail_errno = EIO;
  long short_writes = 0;
  const char* count_file = nullptr;
};

Settings settings;
long calls[3] = {0, 0, 0};
long calls_counted = 0;

long NumberFrom(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

const Settings& Load() {
  if (!settings.loaded) {
    settings.loaded = true;
    settings.fail_call = NumberFrom("SPRUNGEL_FAIL_CALL", 0);
    settings.fail_errno = static_cast<int>(NumberFrom("SPRUNGEL_FAIL_ERRNO", EIO));
    settings.short_writes = NumberFrom("SPRUNGEL_SHORT_WRITES", 0);
    settings.count_file = std::getenv("SPRUNGEL_COUNT_FILE");
    if (const char* operation = std::getenv("SPRUNGEL_FAIL_OP")) {
      settings.fail_operation = std::strcmp(operation, "read") == 0    ? kRead
                                : std::strcmp(operation, "write") == 0 ? kWrite
                                : std::strcmp(operation, "close") == 0 ? kClose
                                                                       : kAny;
    }
  }
  return settings;
}

// Counts the call and tells whether it is the one to fail.
bool ShouldFail(Operation operation) {
  const Settings& active = Load();
  ++calls[operation];
  if (active.fail_operation == kAny || active.fail_operation == operation) {
    ++calls_counted;
    return calls_counted == active.fail_call;
  }
  return false;
}

__attribute__((destructor)) void WriteCounts() {
  if (Load().count_file == nullptr) {
    return;
  }
  char text[96];
  const int length =
      std::snprintf(text, sizeof text, "%ld %ld %ld\n", calls[kRead], calls[kWrite], calls[kClose]);
  const long handle =
      syscall(SYS_openat, AT_FDCWD, settings.count_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (handle >= 0) {
    syscall(SYS_write, handle, text, length);
    syscall(SYS_close, handle);
  }
}

}  // namespace

extern "C" ssize_t read(int handle, void* buffer, size_t count) {
  if (ShouldFail(kRead)) {
    errno = settings.fail_errno;
    return -1;
  }
  return syscall(SYS_read, handle, buffer, count);
}

extern "C" ssize_t write(int handle, const void* buffer, size_t count) {
  if (ShouldFail(kWrite)) {
    errno = settings.fail_errno;
    return -1;
  }
  if (settings.short_writes > 0 && count > static_cast<size_t>(settings.short_writes)) {
    count = static_cast<size_t>(settings.short_writes);
  }
  return syscall(SYS_write, handle, buffer, count);
}

extern "C" int close(int handle) {
  if (ShouldFail(kClose)) {
    syscall(SYS_close, handle);  // a failing close still releases the descriptor, as on Linux
    errno = settings.fail_errno;
    return -1;
  }
  return static_cast<int>(syscall(SYS_close, handle));
}
