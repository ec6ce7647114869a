// Test-only LD_PRELOAD library: makes the tool's n-th system call of a kind fail, or makes
// writes take only a few bytes at a time, or holds the tool at one call until the test lets it
// go on; and can count the calls of a clean run.
//
//   SPRUNGEL_FAIL_CALL=N       fail the N-th call (counted from 1)
//   SPRUNGEL_FAIL_OP=write     count only calls of this kind: read, write, close, open, rename,
//                              unlink, fsync, fstat, stat, lstat, ftruncate, fcntl, readlink,
//                              fchmod, fchown, poll, inotify_add_watch, inotify_init1,
//                              getxattr (any of its forms), fsetxattr or fremovexattr
//                              (default: the first seven together; every: all of them together)
//   SPRUNGEL_FAIL_ERRNO=5      errno of the failed call (default EIO); 4 (EINTR) makes it a
//                              call that a signal broke off, which the tool may make again
//   SPRUNGEL_SHORT_WRITES=K    every write takes at most K bytes
//   SPRUNGEL_PAUSE_CALL=N      after the N-th call of SPRUNGEL_FAIL_OP's kind, create the file
//   SPRUNGEL_PAUSE_FILE=path   `path` and wait until the test removes it
//   SPRUNGEL_COUNT_FILE=path   at a normal exit, write the count of each kind, in the order
//                              above, then that of the small writes, to path
//   SPRUNGEL_SMALL_WRITE=K     the small writes: those of fewer than K bytes to descriptors
//                              other than the standard streams (a file's blocks)
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum Operation {
  kRead,
  kWrite,
  kClose,
  kOpen,
  kRename,
  kUnlink,
  kFsync,
  kFstat,
  kStat,
  kLstat,
  kFtruncate,
  kFcntl,
  kReadlink,
  kFchmod,
  kFchown,
  kPoll,
  kInotifyAddWatch,
  kInotifyInit1,
  kGetxattr,
  kFsetxattr,
  kFremovexattr,
  kOperations,
  kAny,    // the first seven kinds, the files' own calls, counted together
  kEvery,  // every kind counted together
};

constexpr const char* kNames[] = {"read",
                                  "write",
                                  "close",
                                  "open",
                                  "rename",
                                  "unlink",
                                  "fsync",
                                  "fstat",
                                  "stat",
                                  "lstat",
                                  "ftruncate",
                                  "fcntl",
                                  "readlink",
                                  "fchmod",
                                  "fchown",
                                  "poll",
                                  "inotify_add_watch",
                                  "inotify_init1",
                                  "getxattr",
                                  "fsetxattr",
                                  "fremovexattr"};
static_assert(sizeof kNames / sizeof kNames[0] == kOperations, "a name for every kind");

struct Settings {
  bool loaded = false;
  long fail_call = 0;
  Operation operation = kAny;
  int fail_errno = EIO;
  long short_writes = 0;
  long pause_call = 0;
  const char* pause_file = nullptr;
  const char* count_file = nullptr;
  long small_write = 0;
};

Settings settings;
long calls[kOperations] = {};
long calls_counted = 0;
long small_writes = 0;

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
    settings.pause_call = NumberFrom("SPRUNGEL_PAUSE_CALL", 0);
    settings.pause_file = std::getenv("SPRUNGEL_PAUSE_FILE");
    settings.count_file = std::getenv("SPRUNGEL_COUNT_FILE");
    settings.small_write = NumberFrom("SPRUNGEL_SMALL_WRITE", 0);
    if (const char* operation = std::getenv("SPRUNGEL_FAIL_OP")) {
      for (int kind = 0; kind < kOperations; ++kind) {
        if (std::strcmp(operation, kNames[kind]) == 0) {
          settings.operation = static_cast<Operation>(kind);
        }
      }
      if (std::strcmp(operation, "every") == 0) {
        settings.operation = kEvery;
      }
    }
  }
  return settings;
}

// Holds the process until the test removes the pause file; gives up after half a minute, so
// that a test that forgot it never hangs.
void Pause() {
  const long handle =
      syscall(SYS_openat, AT_FDCWD, settings.pause_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (handle >= 0) {
    syscall(SYS_close, handle);
  }
  for (int waited = 0; waited < 3000; ++waited) {
    struct stat status;
    if (syscall(SYS_newfstatat, AT_FDCWD, settings.pause_file, &status, 0) != 0) {
      return;
    }
    const struct timespec step = {0, 10'000'000};
    nanosleep(&step, nullptr);
  }
}

// Counts the call and tells whether it is the one to fail; pauses after the one to pause at.
struct Verdict {
  bool fail = false;
  bool pause = false;
};

Verdict Judge(Operation operation) {
  const Settings& active = Load();
  ++calls[operation];
  Verdict verdict;
  if ((active.operation == kAny && operation <= kFsync) || active.operation == kEvery ||
      active.operation == operation) {
    ++calls_counted;
    verdict.fail = calls_counted == active.fail_call;
    verdict.pause = calls_counted == active.pause_call && active.pause_file != nullptr;
  }
  return verdict;
}

long Finish(const Verdict& verdict, long result) {
  if (verdict.pause) {
    const int saved = errno;
    Pause();
    errno = saved;
  }
  return result;
}

long Failed() {
  errno = settings.fail_errno;
  return -1;
}

__attribute__((destructor)) void WriteCounts() {
  if (Load().count_file == nullptr) {
    return;
  }
  char text[(kOperations + 1) * 21 + 1];
  int length = 0;
  for (int kind = 0; kind < kOperations; ++kind) {
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%ld ",
                            calls[kind]);
  }
  length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%ld\n",
                          small_writes);
  const long handle =
      syscall(SYS_openat, AT_FDCWD, settings.count_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (handle >= 0) {
    syscall(SYS_write, handle, text, length);
    syscall(SYS_close, handle);
  }
}

}  // namespace

extern "C" ssize_t read(int handle, void* buffer, size_t count) {
  const Verdict verdict = Judge(kRead);
  if (verdict.fail) {
    return Failed();
  }
  return Finish(verdict, syscall(SYS_read, handle, buffer, count));
}

extern "C" ssize_t write(int handle, const void* buffer, size_t count) {
  const Verdict verdict = Judge(kWrite);
  if (verdict.fail) {
    return Failed();
  }
  if (settings.short_writes > 0 && count > static_cast<size_t>(settings.short_writes)) {
    count = static_cast<size_t>(settings.short_writes);
  }
  if (handle > 2 && count < static_cast<size_t>(settings.small_write)) {
    ++small_writes;
  }
  return Finish(verdict, syscall(SYS_write, handle, buffer, count));
}

extern "C" int close(int handle) {
  const Verdict verdict = Judge(kClose);
  if (verdict.fail) {
    syscall(SYS_close, handle);  // a failing close still releases the descriptor, as on Linux
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_close, handle)));
}

extern "C" int open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  const Verdict verdict = Judge(kOpen);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_openat, AT_FDCWD, name, flags, mode)));
}

// The same call under its other name: one definition serves both.
extern "C" int open64(const char* name, int flags, ...) __attribute__((alias("open")));

extern "C" int rename(const char* from, const char* to) {
  const Verdict verdict = Judge(kRename);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to)));
}

extern "C" int unlink(const char* name) {
  const Verdict verdict = Judge(kUnlink);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_unlinkat, AT_FDCWD, name, 0)));
}

extern "C" int fsync(int handle) {
  const Verdict verdict = Judge(kFsync);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_fsync, handle)));
}

// The calls that look at files and descriptors, and those of the watch. Each also under its
// 64-bit name, which is the same call here.
extern "C" int fstat(int handle, struct stat* status) {
  const Verdict verdict = Judge(kFstat);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_fstat, handle, status)));
}
extern "C" int fstat64(int, struct stat64*) __attribute__((alias("fstat")));

extern "C" int stat(const char* name, struct stat* status) {
  const Verdict verdict = Judge(kStat);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_newfstatat, AT_FDCWD, name, status, 0)));
}
extern "C" int stat64(const char*, struct stat64*) __attribute__((alias("stat")));

extern "C" int lstat(const char* name, struct stat* status) {
  const Verdict verdict = Judge(kLstat);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(
      Finish(verdict, syscall(SYS_newfstatat, AT_FDCWD, name, status, AT_SYMLINK_NOFOLLOW)));
}
extern "C" int lstat64(const char*, struct stat64*) __attribute__((alias("lstat")));

extern "C" int ftruncate(int handle, off_t length) {
  const Verdict verdict = Judge(kFtruncate);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_ftruncate, handle, length)));
}
extern "C" int ftruncate64(int, off64_t) __attribute__((alias("ftruncate")));

extern "C" int fcntl(int handle, int command, ...) {
  // Every command the tools give takes an integer or nothing.
  va_list rest;
  va_start(rest, command);
  const long argument = va_arg(rest, long);
  va_end(rest);
  const Verdict verdict = Judge(kFcntl);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_fcntl, handle, command, argument)));
}
extern "C" int fcntl64(int, int, ...) __attribute__((alias("fcntl")));

extern "C" ssize_t readlink(const char* name, char* target, size_t size) {
  const Verdict verdict = Judge(kReadlink);
  if (verdict.fail) {
    return Failed();
  }
  return Finish(verdict, syscall(SYS_readlinkat, AT_FDCWD, name, target, size));
}

extern "C" int fchmod(int handle, mode_t mode) {
  const Verdict verdict = Judge(kFchmod);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_fchmod, handle, mode)));
}

extern "C" int fchown(int handle, uid_t owner, gid_t group) {
  const Verdict verdict = Judge(kFchown);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_fchown, handle, owner, group)));
}

extern "C" int poll(struct pollfd* handles, nfds_t count, int milliseconds) {
  const Verdict verdict = Judge(kPoll);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_poll, handles, count, milliseconds)));
}

extern "C" int inotify_add_watch(int handle, const char* name, std::uint32_t events) {
  const Verdict verdict = Judge(kInotifyAddWatch);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_inotify_add_watch, handle, name, events)));
}

extern "C" int inotify_init1(int flags) {
  const Verdict verdict = Judge(kInotifyInit1);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_inotify_init1, flags)));
}

// The calls that read and set a file's ACL.
extern "C" ssize_t getxattr(const char* name, const char* attribute, void* value, size_t size) {
  const Verdict verdict = Judge(kGetxattr);
  if (verdict.fail) {
    return Failed();
  }
  return Finish(verdict, syscall(SYS_getxattr, name, attribute, value, size));
}

extern "C" ssize_t lgetxattr(const char* name, const char* attribute, void* value, size_t size) {
  const Verdict verdict = Judge(kGetxattr);
  if (verdict.fail) {
    return Failed();
  }
  return Finish(verdict, syscall(SYS_lgetxattr, name, attribute, value, size));
}

extern "C" ssize_t fgetxattr(int handle, const char* attribute, void* value, size_t size) {
  const Verdict verdict = Judge(kGetxattr);
  if (verdict.fail) {
    return Failed();
  }
  return Finish(verdict, syscall(SYS_fgetxattr, handle, attribute, value, size));
}

extern "C" int fsetxattr(int handle, const char* attribute, const void* value, size_t size,
                         int flags) {
  const Verdict verdict = Judge(kFsetxattr);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(
      Finish(verdict, syscall(SYS_fsetxattr, handle, attribute, value, size, flags)));
}

extern "C" int fremovexattr(int handle, const char* attribute) {
  const Verdict verdict = Judge(kFremovexattr);
  if (verdict.fail) {
    return static_cast<int>(Failed());
  }
  return static_cast<int>(Finish(verdict, syscall(SYS_fremovexattr, handle, attribute)));
}

// What a fortified build calls for an open whose flags it cannot see when it is built.
extern "C" int __open_2(const char* name, int flags) {
  return open(name, flags);
}

extern "C" int __open64_2(const char* name, int flags) {
  return open(name, flags);
}
