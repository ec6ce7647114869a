// Line-oriented text files: 128-byte blocks, CR / CR LF / Ctrl-Z on reading, CR LF on writing.
#include "textfile/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace sprungel {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// Files this layer holds open for reading. Writing to one of them is refused under any name,
// so a target can never destroy the source it is being made from.
struct ReaderIdentity {
  bool in_use = false;
  dev_t device = 0;
  ino_t inode = 0;
};
constexpr std::size_t kMaxReaders = 16;
std::array<ReaderIdentity, kMaxReaders> open_readers;

bool RegisterReader(dev_t device, ino_t inode) {
  for (ReaderIdentity& slot : open_readers) {
    if (!slot.in_use) {
      slot = {true, device, inode};
      return true;
    }
  }
  return false;
}

void UnregisterReader(dev_t device, ino_t inode) {
  for (ReaderIdentity& slot : open_readers) {
    if (slot.in_use && slot.device == device && slot.inode == inode) {
      slot.in_use = false;
      return;
    }
  }
}

bool IsOpenForReading(dev_t device, ino_t inode) {
  for (const ReaderIdentity& slot : open_readers) {
    if (slot.in_use && slot.device == device && slot.inode == inode) {
      return true;
    }
  }
  return false;
}

// Hands all bytes to the descriptor: a write the system takes only in part is continued.
int WriteAll(int handle, const unsigned char* bytes, std::size_t count, std::size_t& taken) {
  taken = 0;
  while (count > 0) {
    const ssize_t written = ::write(handle, bytes, count);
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

// Hands bytes of a file open for writing to the system. A regular file that took part of them
// before refusing the rest is cut back to where the write began, so that a target on a disk
// only ever holds what whole writes gave it: whole blocks, after any failure.
int WriteOut(TextFile& file, const unsigned char* bytes, std::size_t count) {
  std::size_t taken = 0;
  const int error = WriteAll(file.handle, bytes, count, taken);
  if (error == 0) {
    file.written += count;
  } else if (file.regular && taken > 0) {
    static_cast<void>(::ftruncate(file.handle, static_cast<off_t>(file.written)));
  }
  return error;
}

// Reads the next block. An empty read means no data is left: the end mark is stored, so it
// is met again by every later take. A failed read stores nothing, so a later take reads again.
int ReadBlock(TextFile& file) {
  file.position = 0;
  file.fill = 0;
  ssize_t count;
  do {
    count = ::read(file.handle, file.buffer.data(), kBlockSize);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    return errno;
  }
  if (count == 0) {
    file.buffer[0] = kEndMark;
    file.fill = 1;
  } else {
    file.fill = static_cast<std::size_t>(count);
  }
  return 0;
}

// The first CR or end mark in [begin, end), or end. The library's search is vectorised; an
// empty line is caught before paying for the call.
const unsigned char* FindLineStop(const unsigned char* begin, const unsigned char* end) {
  if (begin == end || *begin == kCarriageReturn || *begin == kEndMark) {
    return begin;
  }
  const auto count = static_cast<std::size_t>(end - begin);
  const void* const carriage_return = std::memchr(begin, kCarriageReturn, count);
  const unsigned char* const limit =
      carriage_return != nullptr ? static_cast<const unsigned char*>(carriage_return) : end;
  const void* const end_mark =
      std::memchr(begin, kEndMark, static_cast<std::size_t>(limit - begin));
  return end_mark != nullptr ? static_cast<const unsigned char*>(end_mark) : limit;
}

// Makes sure an unread byte is in the buffer; fails only when a read fails.
int EnsureByte(TextFile& file) {
  return file.position < file.fill ? 0 : ReadBlock(file);
}

void OpenStandardOutput(TextFile& file) {
  file.position = 0;
  file.fill = 0;
  // Descriptor 1 is occupied read-only from start-up when the process got none: that counts
  // as no standard output at all.
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return;
  }
  struct stat status;
  if (::fstat(STDOUT_FILENO, &status) != 0) {
    return;
  }
  file.handle = STDOUT_FILENO;
  file.immediate = S_ISCHR(status.st_mode);
  file.state = FileState::kWriting;
}

// Appends bytes; every block that becomes full goes to the file at once, exactly 128 bytes.
// A failed block write drops that block and the bytes not yet appended.
int Append(TextFile& file, std::string_view bytes) {
  if (file.standard && file.state == FileState::kClosed) {
    OpenStandardOutput(file);
  }
  if (file.state != FileState::kWriting) {
    return kErrorNotOpenForWriting;
  }
  while (bytes.size() >= kBlockSize - file.position) {
    const std::size_t room = kBlockSize - file.position;
    std::memcpy(file.buffer.data() + file.position, bytes.data(), room);
    bytes.remove_prefix(room);
    file.position = 0;
    if (const int error = WriteOut(file, file.buffer.data(), kBlockSize); error != 0) {
      return error;
    }
  }
  if (!bytes.empty()) {
    std::memcpy(file.buffer.data() + file.position, bytes.data(), bytes.size());
    file.position += bytes.size();
  }
  return 0;
}

// At the end of each statement a character device receives what waits; a disk file or pipe
// keeps it until the block is full or the file is closed.
int EndStatement(TextFile& file) {
  switch (file.state) {
    case FileState::kClosed:
      return kErrorNotOpen;
    case FileState::kReading:
      return 0;
    case FileState::kWriting:
      if (file.immediate && file.position > 0) {
        const std::size_t waiting = file.position;
        file.position = 0;
        return WriteOut(file, file.buffer.data(), waiting);
      }
      return 0;
  }
  return 0;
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

void PrepareProcessIo() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    OccupyIfClosed(descriptor);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

TextFile& StandardOutput() {
  static TextFile standard_output{.standard = true};
  return standard_output;
}

int OpenForReading(TextFile& file, const char* name) {
  file.position = 0;
  file.fill = 0;
  const int handle = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    return errno;
  }
  struct stat status;
  int error = 0;
  if (::fstat(handle, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  } else if (!RegisterReader(status.st_dev, status.st_ino)) {
    error = EMFILE;
  }
  if (error != 0) {
    ::close(handle);
    return error;
  }
  file.handle = handle;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  file.immediate = false;
  file.state = FileState::kReading;
  return 0;
}

int CreateForWriting(TextFile& file, const char* name) {
  file.position = 0;
  file.fill = 0;
  // Opened without truncation: the file may turn out to be the source, which must not lose a
  // byte. It is emptied only after that check.
  const int handle = ::open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (handle < 0) {
    return errno;
  }
  struct stat status;
  int error = 0;
  if (::fstat(handle, &status) != 0) {
    error = errno;
  } else if (IsOpenForReading(status.st_dev, status.st_ino)) {
    error = ETXTBSY;
  } else if (S_ISREG(status.st_mode) && ::ftruncate(handle, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(handle);
    return error;
  }
  file.handle = handle;
  file.immediate = S_ISCHR(status.st_mode);
  file.regular = S_ISREG(status.st_mode);
  file.written = 0;
  file.state = FileState::kWriting;
  return 0;
}

int AtEnd(TextFile& file, bool& at_end) {
  at_end = true;
  if (file.state != FileState::kReading) {
    return kErrorNotOpenForReading;
  }
  if (const int error = EnsureByte(file); error != 0) {
    return error;
  }
  at_end = file.buffer[file.position] == kEndMark;
  return 0;
}

int ReadLine(TextFile& file, LineBuffer& line) {
  line.size = 0;
  if (file.state != FileState::kReading) {
    return kErrorNotOpenForReading;
  }
  // Gather runs of ordinary bytes up to the first CR or end mark.
  for (;;) {
    if (const int error = EnsureByte(file); error != 0) {
      return error;
    }
    const unsigned char* const begin = file.buffer.data() + file.position;
    const unsigned char* const end = file.buffer.data() + file.fill;
    const unsigned char* const stop = FindLineStop(begin, end);
    if (stop != begin) {
      const auto count = static_cast<std::size_t>(stop - begin);
      if (const int error = AppendToLine(line, begin, count); error != 0) {
        return error;
      }
      file.position += count;
    }
    if (stop != end) {
      break;
    }
  }
  // The end mark stays unconsumed; a CR is consumed together with an LF right behind it.
  if (file.buffer[file.position] == kEndMark) {
    return 0;
  }
  ++file.position;
  if (const int error = EnsureByte(file); error != 0) {
    return error;
  }
  if (file.buffer[file.position] == kLineFeed) {
    ++file.position;
  }
  return 0;
}

namespace detail {

int WriteFullBlock(TextFile& file, std::size_t line_end_bytes) {
  const std::size_t spilt = file.position - kBlockSize;
  file.position = 0;
  if (const int error = WriteOut(file, file.buffer.data(), kBlockSize); error != 0) {
    // The line end survives when the text alone filled the block; when the line end itself
    // filled it, the block took its first bytes and the rest is dropped with the block.
    if (line_end_bytes > 0 && spilt >= line_end_bytes) {
      std::memcpy(file.buffer.data(), kLineEnd.data(), kLineEnd.size());
      file.position = kLineEnd.size();
    }
    return error;
  }
  std::memcpy(file.buffer.data(), file.buffer.data() + kBlockSize, spilt);
  file.position = spilt;
  return 0;
}

// One statement: the text, then the line end if asked for, then the statement end. A failing
// step drops the rest of its own bytes, but the later steps still run: the line end of a
// refused line is appended all the same, so whatever is written next (the failure line) begins
// a line of its own. The result is the error number of the last failing step.
int WriteStatement(TextFile& file, std::span<const std::string_view> pieces, bool with_line_end) {
  int result = 0;
  for (const std::string_view piece : pieces) {
    if (const int error = Append(file, piece); error != 0) {
      result = error;
      break;
    }
  }
  if (with_line_end) {
    if (const int error = Append(file, kLineEnd); error != 0) {
      result = error;
    }
  }
  if (const int error = EndStatement(file); error != 0) {
    result = error;
  }
  return result;
}

}  // namespace detail

int WriteToDescriptor(int handle, std::string_view bytes) {
  std::size_t taken = 0;
  return WriteAll(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                  taken);
}

int Close(TextFile& file) {
  switch (file.state) {
    case FileState::kClosed:
      return kErrorNotOpen;
    case FileState::kReading: {
      UnregisterReader(file.device, file.inode);
      file.state = FileState::kClosed;
      return ::close(file.handle) == 0 ? 0 : errno;
    }
    case FileState::kWriting: {
      if (file.position > 0) {
        const std::size_t waiting = file.position;
        file.position = 0;
        // On failure the bytes are lost and the descriptor stays open until the process ends.
        if (const int error = WriteOut(file, file.buffer.data(), waiting); error != 0) {
          return error;
        }
      }
      if (file.standard) {
        return 0;
      }
      file.state = FileState::kClosed;
      return ::close(file.handle) == 0 ? 0 : errno;
    }
  }
  return kErrorNotOpen;
}

}  // namespace sprungel
