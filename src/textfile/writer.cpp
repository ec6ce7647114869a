// The target and standard output: bytes into 128-byte blocks, each full block out at once.
#include "textfile/writer.h"

#include <cstring>

#include "platform.h"
#include "textfile/files.h"

namespace sprungel {

// What the statements of a writer do with the system: opening standard output, handing over
// blocks, and the steps of a statement.
struct WriterSteps {
  static void Open(Writer& target, NativeHandle handle, platform::StreamKind kind) {
    target.handle_ = handle;
    target.immediate_ = kind == platform::StreamKind::kCharacterDevice;
    target.regular_ = kind == platform::StreamKind::kRegularFile;
    target.in_blocks_ = !target.immediate_;
    target.written_ = 0;
    target.begin_ = 0;
    target.end_ = 0;
    target.open_ = true;
  }

  static void OpenStandardOutput(Writer& target) {
    NativeHandle handle = kNoHandle;
    platform::StreamKind kind = platform::StreamKind::kOther;
    if (platform::OpenStandardOutput(handle, kind) != 0) {
      return;  // stays closed: this write fails, and the next one tries again
    }
    Open(target, handle, kind);
    target.regular_ = false;  // the shell opened it, perhaps to append: never cut back
  }

  // Hands bytes to the system. A regular file that took part of them before refusing the rest
  // is cut back to where the write began, so that a target on a disk only ever holds what
  // whole writes gave it: whole blocks, after any failure.
  static int WriteOut(Writer& target, const unsigned char* bytes, std::size_t count) {
    std::size_t taken = 0;
    const int error = platform::WriteAll(target.handle_, bytes, count, taken);
    if (error != 0) {
      return CutBackAfter(target, taken, error);
    }
    target.written_ += count;
    return 0;
  }

  [[gnu::cold]] static int CutBackAfter(Writer& target, std::size_t taken, int error) {
    if (target.regular_ && taken > 0) {
      platform::CutBack(target.handle_, target.written_);
    }
    return error;
  }

  // After a refused block: it and the bytes behind it are dropped, but a line end that lies
  // wholly behind it is kept, since the text alone filled the block and appending the line end
  // is a step of its own.
  [[gnu::cold]] static void DropRefusedBlock(Writer& target, std::size_t behind,
                                             std::size_t line_end_bytes) {
    target.begin_ = target.end_ = 0;
    if (line_end_bytes > 0 && behind >= line_end_bytes) {
      std::memcpy(target.buffer_.data(), kLineEnd.data(), kLineEnd.size());
      target.end_ = kLineEnd.size();
    }
  }

  // Appends bytes a block at a time; every block that becomes full goes to the file at once,
  // exactly 128 bytes. A failed block write drops that block and the bytes not yet appended.
  // Once the waiting bytes have filled a block, the blocks behind it lie in `bytes` as they
  // stand and leave from there: a long statement (a label of many megabytes) is not copied.
  static int Append(Writer& target, std::string_view bytes) {
    if (target.standard_ && !target.open_) {
      OpenStandardOutput(target);
    }
    if (!target.open_) {
      return kErrorNotOpenForWriting;
    }
    StatementWriter::MoveToFront(target);
    if (bytes.size() >= kBlockSize - target.end_) {
      const std::size_t room = kBlockSize - target.end_;
      std::memcpy(target.buffer_.data() + target.end_, bytes.data(), room);
      bytes.remove_prefix(room);
      target.end_ = 0;
      if (const int error = WriteOut(target, target.buffer_.data(), kBlockSize); error != 0) {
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
      std::memcpy(target.buffer_.data() + target.end_, bytes.data(), bytes.size());
      target.end_ += bytes.size();
    }
    return 0;
  }

  // At the end of each statement a character device receives what waits; a disk file or pipe
  // keeps it until the block is full or the file is closed.
  static int EndStatement(Writer& target) {
    if (!target.open_) {
      return kErrorNotOpen;
    }
    if (target.immediate_ && target.end_ > target.begin_) {
      const std::size_t begin = target.begin_;
      const std::size_t waiting = target.end_ - begin;
      target.begin_ = target.end_ = 0;
      return WriteOut(target, target.buffer_.data() + begin, waiting);
    }
    return 0;
  }

  static int Close(Writer& target) {
    if (!target.open_) {
      return kErrorNotOpen;
    }
    if (target.end_ > target.begin_) {
      const std::size_t begin = target.begin_;
      const std::size_t waiting = target.end_ - begin;
      target.begin_ = target.end_ = 0;
      // On failure the bytes are lost and the handle stays open until the process ends.
      if (const int error = WriteOut(target, target.buffer_.data() + begin, waiting); error != 0) {
        return error;
      }
    }
    if (target.standard_) {
      return 0;
    }
    target.open_ = false;
    target.in_blocks_ = false;
    return platform::CloseHandle(target.handle_);
  }
};

int CreateForWriting(Writer& target, const char* name, const Reader* source) {
  const NativeHandle source_handle =
      source != nullptr && source->open_ ? source->handle_ : kNoHandle;
  NativeHandle handle = kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  if (const int error = platform::CreateForWriting(name, source_handle, handle, kind); error != 0) {
    return error;
  }
  WriterSteps::Open(target, handle, kind);
  return 0;
}

int CreateNewForWriting(Writer& target, const char* name) {
  NativeHandle handle = kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  if (const int error = platform::CreateNew(name, handle, kind); error != 0) {
    return error;
  }
  WriterSteps::Open(target, handle, kind);
  return 0;
}

Writer& StandardOutput() {
  static Writer standard_output;
  standard_output.standard_ = true;
  return standard_output;
}

int Close(Writer& target) {
  return WriterSteps::Close(target);
}

void Discard(Writer& target) {
  if (target.open_ && !target.standard_) {
    target.open_ = false;
    target.in_blocks_ = false;
    target.begin_ = target.end_ = 0;
    platform::CloseHandle(target.handle_);
  }
}

Writer::~Writer() {
  Discard(*this);
}

int SealFile(Writer& file, const FileFacts& like) {
  if (!file.open_ || file.standard_) {
    return kErrorNotOpen;
  }
  int error = 0;
  if (file.end_ > file.begin_) {
    const std::size_t begin = file.begin_;
    const std::size_t waiting = file.end_ - begin;
    file.begin_ = file.end_ = 0;
    error = WriterSteps::WriteOut(file, file.buffer_.data() + begin, waiting);
  }
  if (error == 0) {
    error = platform::ApplyFacts(file.handle_, like);
  }
  if (error == 0) {
    error = platform::SyncFile(file.handle_);
  }
  file.open_ = false;
  file.in_blocks_ = false;
  const int close_error = platform::CloseHandle(file.handle_);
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

void StatementWriter::MoveToFront(Writer& target) {
  const std::size_t waiting = target.end_ - target.begin_;
  if (target.begin_ > 0) {
    std::memmove(target.buffer_.data(), target.buffer_.data() + target.begin_, waiting);
  }
  target.begin_ = 0;
  target.end_ = waiting;
}

int StatementWriter::WriteFullBlocks(Writer& target, std::size_t line_end_bytes) {
  WriteRoom room;
  OpenRoom(target, room);
  if (const int error = HandOverBlocks(target, room, line_end_bytes); error != 0) {
    return error;
  }
  CloseRoom(target, room);
  // When nothing waits, the next statement starts again at the front, for free.
  if (target.begin_ == target.end_) {
    target.begin_ = target.end_ = 0;
  }
  return 0;
}

int HandOverBlock(Writer& target, const unsigned char* block) {
  return WriterSteps::WriteOut(target, block, kBlockSize);
}

int ClearRoomBefore(Writer& target, WriteRoom& room, const unsigned char*& kept_from) {
  if (const int error = HandOverBlocksBefore(target, room, kept_from); error != 0) {
    return error;
  }
  unsigned char* const front = target.buffer_.data();
  const auto waiting = static_cast<std::size_t>(room.end - room.begin);
  kept_from = front + (kept_from - room.begin);
  if (room.begin != front) {
    std::memmove(front, room.begin, waiting);
  }
  room = {front, front + waiting};
  return 0;
}

int ClearRoom(Writer& target, WriteRoom& room) {
  const unsigned char* kept_from = room.end;
  return ClearRoomBefore(target, room, kept_from);
}

int PutInRoom(Writer& target, WriteRoom& room, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    if (!HasRoom(target, room, count < kBlockSize ? count : kBlockSize)) {
      if (const int error = ClearRoom(target, room); error != 0) {
        return error;
      }
    }
    const auto free = static_cast<std::size_t>(RoomLimit(target) - room.end);
    const std::size_t taken = count < free ? count : free;
    std::memcpy(room.end, bytes, taken);
    room.end += taken;
    bytes += taken;
    count -= taken;
  }
  return 0;
}

[[gnu::cold]] void RefuseBlock(Writer& target, std::size_t behind, std::size_t line_end_bytes) {
  WriterSteps::DropRefusedBlock(target, behind, line_end_bytes);
}

// One statement: the text, then the line end if asked for, then the statement end. A failing
// step drops the rest of its own bytes, but the later steps still run: the line end of a
// refused line is appended all the same, so whatever is written next (the failure line) begins
// a line of its own. The result is the error number of the last failing step.
int StatementWriter::WriteGeneral(Writer& target, std::span<const std::string_view> pieces,
                                  bool with_line_end) {
  int result = 0;
  for (const std::string_view piece : pieces) {
    if (const int error = WriterSteps::Append(target, piece); error != 0) {
      result = error;
      break;
    }
  }
  if (with_line_end) {
    if (const int error = WriterSteps::Append(target, kLineEnd); error != 0) {
      result = error;
    }
  }
  if (const int error = WriterSteps::EndStatement(target); error != 0) {
    result = error;
  }
  return result;
}

// A character device, which must see each line as it completes, takes the lines one by one,
// and so does a short run.
int WriteLines(Writer& target, const LineRun& run, std::size_t count) {
  constexpr std::size_t kShortRun = 8;
  if (!target.in_blocks_ || count < kShortRun) {
    for (; count > 0; --count) {
      if (const int error = WriteLine(target, run.text); error != 0) {
        return error;
      }
    }
    return 0;
  }
  WriteRoom room;
  OpenRoom(target, room);
  const int error = PutLines(target, room, run, count);
  CloseRoom(target, room);
  return error;
}

}  // namespace sprungel
