// The text-file layer on POSIX: descriptors, and the system calls behind every operation.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace sprungel::platform {
namespace {

int Descriptor(NativeHandle handle) {
  return static_cast<int>(handle);
}

StreamKind KindOf(const struct stat& status) {
  if (S_ISCHR(status.st_mode)) {
    return StreamKind::kCharacterDevice;
  }
  return S_ISREG(status.st_mode) ? StreamKind::kRegularFile : StreamKind::kOther;
}

void OccupyIfClosed(int descriptor) {
  if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
    return;
  }
  // open() returns the lowest free number, which is this one since the lower ones are taken.
  if (::open("/dev/null", O_RDONLY) < 0) {
    ::open("/", O_RDONLY | O_DIRECTORY);
  }
}

}  // namespace

int OpenForReading(const char* name, NativeHandle& handle) {
  const int descriptor = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return errno;
  }
  // A folder opens on POSIX, but holds no text: it is refused here, as Windows refuses it.
  struct stat status;
  int error = 0;
  if (::fstat(descriptor, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    ::close(descriptor);
    return error;
  }
  handle = descriptor;
  return 0;
}

int CreateForWriting(const char* name, NativeHandle source, NativeHandle& handle,
                     StreamKind& kind) {
  // Opened without truncation: the file may turn out to be the source, which must not lose a
  // byte. POSIX has no share modes, so the two are compared by device and inode, which finds
  // the source under any path, hard link or symbolic link; only then is the file emptied.
  const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return errno;
  }
  struct stat status;
  struct stat source_status;
  int error = 0;
  if (::fstat(descriptor, &status) != 0) {
    error = errno;
  } else if (source != kNoHandle && ::fstat(Descriptor(source), &source_status) == 0 &&
             source_status.st_dev == status.st_dev && source_status.st_ino == status.st_ino) {
    error = ETXTBSY;
  } else if (S_ISREG(status.st_mode) && ::ftruncate(descriptor, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(descriptor);
    return error;
  }
  handle = descriptor;
  kind = KindOf(status);
  return 0;
}

int OpenStandardOutput(NativeHandle& handle, StreamKind& kind) {
  // Descriptor 1 is occupied read-only from start-up when the process got none: that counts
  // as no standard output at all.
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0) {
    return errno;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    return EBADF;
  }
  struct stat status;
  if (::fstat(STDOUT_FILENO, &status) != 0) {
    return errno;
  }
  handle = STDOUT_FILENO;
  kind = KindOf(status);
  return 0;
}

int CreateNew(const char* name, NativeHandle& handle, StreamKind& kind) {
  const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return errno;
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    return error;
  }
  handle = descriptor;
  kind = KindOf(status);
  return 0;
}

int Rename(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? 0 : errno;
}

int Remove(const char* name) {
  return ::unlink(name) == 0 ? 0 : errno;
}

int NamesOpenFile(const char* name, NativeHandle open, bool& same) {
  same = false;
  struct stat named;
  struct stat opened;
  if (::stat(name, &named) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  if (::fstat(Descriptor(open), &opened) != 0) {
    return errno;
  }
  same = named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  return 0;
}

int NameSameFile(const char* first, const char* second, bool& same) {
  same = false;
  struct stat first_status;
  struct stat second_status;
  if (::stat(first, &first_status) != 0 || ::stat(second, &second_status) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  same = first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
  return 0;
}

int KindOfNamed(const char* name, bool& exists, StreamKind& kind) {
  exists = false;
  struct stat status;
  if (::stat(name, &status) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  exists = true;
  kind = KindOf(status);
  return 0;
}

unsigned long ProcessNumber() {
  return static_cast<unsigned long>(::getpid());
}

Trouble TroubleOf(int error) {
  switch (error) {
    case ENOENT:
      return Trouble::kMissing;
    case ENOTDIR:
      return Trouble::kPathNotFolder;
    case EACCES:
    case EPERM:
      return Trouble::kNoPermission;
    case EISDIR:
      return Trouble::kFolder;
    case ENXIO:
    case ENODEV:
    case EOPNOTSUPP:
      return Trouble::kDevice;
    case EIO:
      return Trouble::kInputOutput;
    case ENOSPC:
    case EDQUOT:
      return Trouble::kNoSpace;
    case EFBIG:
      return Trouble::kTooLarge;
    case ENOMEM:
      return Trouble::kNoMemory;
    case ENAMETOOLONG:
      return Trouble::kNameTooLong;
    case EPIPE:
      return Trouble::kReaderGone;
    case EBADF:
      return Trouble::kNotOpen;
    case EROFS:
      return Trouble::kReadOnlyDisk;
    case ETXTBSY:
      return Trouble::kInUse;
    case EEXIST:
      return Trouble::kExists;
    default:
      return Trouble::kOther;
  }
}

const char* SystemText(int error) {
  return std::strerror(error);
}

NativeHandle StandardErrorHandle() {
  return STDERR_FILENO;
}

int ReadBlock(NativeHandle handle, unsigned char* buffer, std::size_t capacity,
              std::size_t& count) {
  ssize_t result;
  do {
    result = ::read(Descriptor(handle), buffer, capacity);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    count = 0;
    return errno;
  }
  count = static_cast<std::size_t>(result);
  return 0;
}

int WriteAll(NativeHandle handle, const unsigned char* bytes, std::size_t count,
             std::size_t& taken) {
  // Almost every write is taken whole at once.
  const ssize_t first = ::write(Descriptor(handle), bytes, count);
  if (first == static_cast<ssize_t>(count)) {
    taken = count;
    return 0;
  }
  taken = 0;
  if (first > 0) {
    bytes += first;
    taken = static_cast<std::size_t>(first);
    count -= static_cast<std::size_t>(first);
  } else if (first == 0 && count > 0) {
    return EIO;
  } else if (first < 0 && errno != EINTR) {
    return errno;
  }
  while (count > 0) {
    const ssize_t written = ::write(Descriptor(handle), bytes, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      return EIO;  // a device that takes nothing would otherwise hold us here forever
    }
    bytes += written;
    taken += static_cast<std::size_t>(written);
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

int CutBack(NativeHandle handle, std::uint64_t length) {
  return ::ftruncate(Descriptor(handle), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int CloseHandle(NativeHandle handle) {
  return ::close(Descriptor(handle)) == 0 ? 0 : errno;
}

void PrepareProcess() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    OccupyIfClosed(descriptor);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

const char* WholeCommandLine() {
  return nullptr;
}

void* GrowMapping(void* bytes, std::size_t capacity, std::size_t new_capacity) {
  void* const grown = bytes != nullptr ? ::mremap(bytes, capacity, new_capacity, MREMAP_MAYMOVE)
                                       : ::mmap(nullptr, new_capacity, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (grown == MAP_FAILED) {
    return nullptr;
  }
  // Huge pages are only advice: without them the mapping works all the same.
  ::madvise(grown, new_capacity, MADV_HUGEPAGE);
  return grown;
}

void ReleaseMapping(void* bytes, std::size_t capacity) {
  ::munmap(bytes, capacity);
}

}  // namespace sprungel::platform
