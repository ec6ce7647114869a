// The target and standard output: bytes into 128-byte blocks, each full block out at once.
#include "textfile/writer.h"

#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "textfile/files.h"

namespace sprungel {
namespace {

// Room for writes of `write_bytes`, had before the file is touched; none for a block a write.
int MakeStaging(Writer& target, std::size_t write_bytes) {
  std::free(target.staged);
  target.staged = nullptr;
  target.staged_capacity = 0;
  target.staged_size = 0;
  if (write_bytes <= kBlockSize) {
    return 0;
  }
  target.staged = static_cast<unsigned char*>(std::malloc(write_bytes));
  if (target.staged == nullptr) {
    return kErrorNoMemory;
  }
  target.staged_capacity = write_bytes;
  return 0;
}

void ReleaseStaging(Writer& target) {
  std::free(target.staged);
  target.staged = nullptr;
  target.staged_capacity = 0;
  target.staged_size = 0;
}

void Open(Writer& target, NativeHandle handle, platform::StreamKind kind) {
  target.handle = handle;
  target.immediate = kind == platform::StreamKind::kCharacterDevice;
  if (target.immediate) {
    ReleaseStaging(target);  // a device sees each statement as it completes
  }
  target.regular = kind == platform::StreamKind::kRegularFile;
  target.in_place_limit = target.immediate ? 0 : kWriterBufferBytes + 1;
  target.written = 0;
  target.begin = 0;
  target.end = 0;
  target.open = true;
}

void OpenStandardOutput(Writer& target) {
  NativeHandle handle = kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  if (platform::OpenStandardOutput(handle, kind) != 0) {
    return;  // stays closed: this write fails, and the next one tries again
  }
  Open(target, handle, kind);
  target.regular = false;  // the shell opened it, perhaps to append: never cut back
}

[[gnu::cold]] int CutBackAfter(Writer& target, std::size_t taken, int error) {
  if (target.regular && taken > 0) {
    platform::CutBack(target.handle, target.written);
  }
  return error;
}

// Hands bytes to the system. A regular file that took part of them before refusing the rest is
// cut back to where the write began, so that a target on a disk only ever holds what whole
// writes gave it: whole blocks, after any failure.
int HandOver(Writer& target, const unsigned char* bytes, std::size_t count) {
  if (const platform::BlockWrite handed = platform::WriteAll(target.handle, bytes, count);
      handed.error != 0) [[unlikely]] {
    return CutBackAfter(target, handed.taken, handed.error);
  }
  target.written += count;
  return 0;
}

// The gathered blocks of a file written in large blocks, in one write; dropped when it fails.
int HandOverStaged(Writer& target) {
  const std::size_t count = target.staged_size;
  target.staged_size = 0;
  return count == 0 ? 0 : HandOver(target, target.staged, count);
}

// Gathers bytes for a file written in large blocks, each large block handed over as it fills.
[[gnu::noinline]] int Stage(Writer& target, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t room = target.staged_capacity - target.staged_size;
    const std::size_t taken = count < room ? count : room;
    std::memcpy(target.staged + target.staged_size, bytes, taken);
    target.staged_size += taken;
    bytes += taken;
    count -= taken;
    if (target.staged_size == target.staged_capacity) {
      if (const int error = HandOverStaged(target); error != 0) {
        return error;
      }
    }
  }
  return 0;
}

// A full block, or what waits at the end: to the system, or gathered for a large write.
int WriteOut(Writer& target, const unsigned char* bytes, std::size_t count) {
  if (target.staged != nullptr) [[unlikely]] {
    return Stage(target, bytes, count);
  }
  return HandOver(target, bytes, count);
}

// Hands over what waits, as a close or a character device's statement end does.
int WriteWaiting(Writer& target) {
  if (target.end == target.begin) {
    return HandOverStaged(target);
  }
  const std::size_t begin = target.begin;
  const std::size_t waiting = target.end - begin;
  target.begin = target.end = 0;
  if (const int error = WriteOut(target, target.buffer.data() + begin, waiting); error != 0) {
    target.staged_size = 0;
    return error;
  }
  return HandOverStaged(target);
}

// After a refused block, with `behind` bytes of the statement behind it: the block and those
// bytes are dropped, but a line end that lies wholly behind it is kept, since the text alone
// filled the block and appending the line end is a step of its own.
[[gnu::cold]] void DropRefusedBlock(Writer& target, std::size_t behind,
                                    std::size_t line_end_bytes) {
  target.begin = target.end = 0;
  if (line_end_bytes > 0 && behind >= line_end_bytes) {
    std::memcpy(target.buffer.data(), kLineEnd.data(), kLineEnd.size());
    target.end = kLineEnd.size();
  }
}

// Appends bytes a block at a time; every block that becomes full goes to the file at once,
// exactly 128 bytes. A failed block write drops that block and the bytes not yet appended.
// Once the waiting bytes have filled a block, the blocks behind it lie in `bytes` as they stand
// and leave from there: a long statement (a label of many megabytes) is not copied.
int Append(Writer& target, std::string_view bytes) {
  if (target.standard && !target.open) {
    OpenStandardOutput(target);
  }
  if (!target.open) {
    return kErrorNotOpenForWriting;
  }
  statement::MoveToFront(target);
  if (bytes.size() >= kBlockSize - target.end) {
    const std::size_t room = kBlockSize - target.end;
    std::memcpy(target.buffer.data() + target.end, bytes.data(), room);
    bytes.remove_prefix(room);
    target.end = 0;
    if (const int error = WriteOut(target, target.buffer.data(), kBlockSize); error != 0) {
      return error;
    }
    for (; bytes.size() >= kBlockSize; bytes.remove_prefix(kBlockSize)) {
      if (const int error =
              WriteOut(target, reinterpret_cast<const unsigned char*>(bytes.data()), kBlockSize);
          error != 0) {
        return error;
      }
    }
  }
  if (!bytes.empty()) {
    std::memcpy(target.buffer.data() + target.end, bytes.data(), bytes.size());
    target.end += bytes.size();
  }
  return 0;
}

// At the end of each statement a character device receives what waits; a disk file or pipe
// keeps it until the block is full or the file is closed.
int EndStatement(Writer& target) {
  if (!target.open) {
    return kErrorNotOpen;
  }
  return target.immediate ? WriteWaiting(target) : 0;
}

// `count` lines of a run into a writer in blocks, each a statement of its own: the block the
// waiting bytes begin is filled up from the run, every whole block after it is handed over
// straight from the run, with nothing copied, and the rest waits. A refused block leaves the
// writer as the statement of the line it ended in would have left it.
int PutLines(Writer& target, const LineRun& run, std::size_t count) {
  statement::MoveToFront(target);
  std::size_t left = count * run.line_size;
  const std::size_t waiting = target.end;
  if (waiting + left < kBlockSize) {
    std::memcpy(target.buffer.data() + waiting, run.bytes.data(), left);
    target.end += left;
    return 0;
  }
  const std::size_t filling = kBlockSize - waiting;
  std::memcpy(target.buffer.data() + waiting, run.bytes.data(), filling);
  left -= filling;
  // Where in its line the byte behind the block just handed over stands; each whole block
  // moves it on by the same amount.
  std::size_t offset = filling % run.line_size;
  const unsigned char* block = target.buffer.data();
  for (;;) {
    if (const int error = WriteOut(target, block, kBlockSize); error != 0) [[unlikely]] {
      // The line end stays when it lies wholly behind the block, as after WriteLine.
      DropRefusedBlock(target, offset == 0 ? 0 : run.line_size - offset, kLineEnd.size());
      return error;
    }
    if (left < kBlockSize) {
      break;
    }
    block = run.bytes.data() + offset;
    left -= kBlockSize;
    offset += run.block_shift;
    offset = offset >= run.line_size ? offset - run.line_size : offset;
  }
  std::memcpy(target.buffer.data(), run.bytes.data() + offset, left);
  target.begin = 0;
  target.end = left;
  return 0;
}

}  // namespace

int CreateForWriting(Writer& target, const char* name, const Reader* source,
                     std::size_t write_bytes) {
  const NativeHandle source_handle = source != nullptr && source->open ? source->handle : kNoHandle;
  NativeHandle handle = kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  if (const int error = MakeStaging(target, write_bytes); error != 0) {
    return error;
  }
  if (const int error = platform::CreateForWriting(name, source_handle, handle, kind); error != 0) {
    ReleaseStaging(target);
    return error;
  }
  Open(target, handle, kind);
  return 0;
}

int CreateNewForWriting(Writer& target, const char* name, std::size_t write_bytes) {
  NativeHandle handle = kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  if (const int error = MakeStaging(target, write_bytes); error != 0) {
    return error;
  }
  if (const int error = platform::CreateNew(name, handle, kind); error != 0) {
    ReleaseStaging(target);
    return error;
  }
  Open(target, handle, kind);
  return 0;
}

Writer& StandardOutput() {
  static Writer standard_output;
  standard_output.standard = true;
  return standard_output;
}

int Close(Writer& target) {
  if (!target.open) {
    return kErrorNotOpen;
  }
  // On failure the bytes are lost and the handle stays open until the process ends.
  if (const int error = WriteWaiting(target); error != 0) {
    return error;
  }
  if (target.standard) {
    return 0;
  }
  target.open = false;
  target.in_place_limit = 0;
  ReleaseStaging(target);
  return platform::CloseHandle(target.handle);
}

void Discard(Writer& target) {
  if (target.open && !target.standard) {
    target.open = false;
    target.in_place_limit = 0;
    target.begin = target.end = 0;
    platform::CloseHandle(target.handle);
  }
  ReleaseStaging(target);
}

Writer::~Writer() {
  Discard(*this);
}

int SealFile(Writer& file, const FileFacts& like, int& rights_error) {
  rights_error = 0;
  if (!file.open || file.standard) {
    return kErrorNotOpen;
  }
  int error = WriteWaiting(file);
  if (error == 0) {
    error = platform::ApplyFacts(file.handle, like, rights_error);
  }
  if (error == 0) {
    error = platform::SyncFile(file.handle);
  }
  file.open = false;
  file.in_place_limit = 0;
  ReleaseStaging(file);
  const int close_error = platform::CloseHandle(file.handle);
  return error != 0 ? error : close_error;
}

void PrepareProcessIo() {
  platform::PrepareProcess();
}

bool ProcessCommandLine(std::string_view& line) {
  const char* const whole = platform::WholeCommandLine();
  if (whole == nullptr) {
    return false;
  }
  line = whole;
  return true;
}

void statement::MoveToFront(Writer& target) {
  const std::size_t waiting = target.end - target.begin;
  if (target.begin > 0) {
    std::memmove(target.buffer.data(), target.buffer.data() + target.begin, waiting);
  }
  target.begin = 0;
  target.end = waiting;
}

template <bool kWithLineEnd>
int statement::WriteFullBlocks(Writer& target) {
  do {
    const std::size_t begin = target.begin;
    target.begin = begin + kBlockSize;
    if (const int error = WriteOut(target, target.buffer.data() + begin, kBlockSize); error != 0) {
      DropRefusedBlock(target, target.end - target.begin, kWithLineEnd ? kLineEnd.size() : 0);
      return error;
    }
  } while (target.end - target.begin >= kBlockSize);
  // When nothing waits, the next statement starts again at the front, for free.
  if (target.begin == target.end) {
    target.begin = target.end = 0;
  }
  return 0;
}

template int statement::WriteFullBlocks<false>(Writer& target);
template int statement::WriteFullBlocks<true>(Writer& target);

// One statement: the text, then the line end if asked for, then the statement end. A failing
// step drops the rest of its own bytes, but the later steps still run: the line end of a
// refused line is appended all the same, so whatever is written next (the failure line) begins
// a line of its own. The result is the error number of the last failing step.
int statement::WriteGeneral(Writer& target, std::span<const std::string_view> pieces,
                            bool with_line_end) {
  int result = 0;
  for (const std::string_view piece : pieces) {
    if (const int error = Append(target, piece); error != 0) {
      result = error;
      break;
    }
  }
  if (with_line_end) {
    if (const int error = Append(target, kLineEnd); error != 0) {
      result = error;
    }
  }
  if (const int error = EndStatement(target); error != 0) {
    result = error;
  }
  return result;
}

// A character device, which must see each line as it completes, takes the lines one by one,
// and so does a short run; the tests hold the run to this plain way.
int WriteLines(Writer& target, const LineRun& run, std::size_t count) {
  constexpr std::size_t kShortRun = 8;
  if (!InBlocks(target) || count < kShortRun) {
    for (; count > 0; --count) {
      if (const int error = WriteLine(target, run.text); error != 0) {
        return error;
      }
    }
    return 0;
  }
  return PutLines(target, run, count);
}

}  // namespace sprungel
