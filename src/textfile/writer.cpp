// The target and standard output: bytes into 128-byte blocks, each full block out at once.
#include "textfile/writer.h"

#include <cstring>

#include "platform.h"

namespace sprungel {

// What the statements of a writer do with the system: opening standard output, handing over
// blocks, and the steps of a statement.
struct WriterSteps {
  static void OpenStandardOutput(Writer& target) {
    target.waiting_ = 0;
    NativeHandle handle = kNoHandle;
    platform::StreamKind kind = platform::StreamKind::kOther;
    if (platform::OpenStandardOutput(handle, kind) != 0) {
      return;  // stays closed: this write fails, and the next one tries again
    }
    target.handle_ = handle;
    target.immediate_ = kind == platform::StreamKind::kCharacterDevice;
    target.open_ = true;
  }

  // Hands bytes to the system. A regular file that took part of them before refusing the rest
  // is cut back to where the write began, so that a target on a disk only ever holds what
  // whole writes gave it: whole blocks, after any failure.
  static int WriteOut(Writer& target, const unsigned char* bytes, std::size_t count) {
    std::size_t taken = 0;
    const int error = platform::WriteAll(target.handle_, bytes, count, taken);
    if (error == 0) {
      target.written_ += count;
    } else if (target.regular_ && taken > 0) {
      platform::CutBack(target.handle_, target.written_);
    }
    return error;
  }

  // Appends bytes; every block that becomes full goes to the file at once, exactly 128 bytes.
  // A failed block write drops that block and the bytes not yet appended.
  static int Append(Writer& target, std::string_view bytes) {
    if (target.standard_ && !target.open_) {
      OpenStandardOutput(target);
    }
    if (!target.open_) {
      return kErrorNotOpenForWriting;
    }
    while (bytes.size() >= kBlockSize - target.waiting_) {
      const std::size_t room = kBlockSize - target.waiting_;
      std::memcpy(target.block_.data() + target.waiting_, bytes.data(), room);
      bytes.remove_prefix(room);
      target.waiting_ = 0;
      if (const int error = WriteOut(target, target.block_.data(), kBlockSize); error != 0) {
        return error;
      }
    }
    if (!bytes.empty()) {
      std::memcpy(target.block_.data() + target.waiting_, bytes.data(), bytes.size());
      target.waiting_ += bytes.size();
    }
    return 0;
  }

  // At the end of each statement a character device receives what waits; a disk file or pipe
  // keeps it until the block is full or the file is closed.
  static int EndStatement(Writer& target) {
    if (!target.open_) {
      return kErrorNotOpen;
    }
    if (target.immediate_ && target.waiting_ > 0) {
      const std::size_t waiting = target.waiting_;
      target.waiting_ = 0;
      return WriteOut(target, target.block_.data(), waiting);
    }
    return 0;
  }

  static int Close(Writer& target) {
    if (!target.open_) {
      return kErrorNotOpen;
    }
    if (target.waiting_ > 0) {
      const std::size_t waiting = target.waiting_;
      target.waiting_ = 0;
      // On failure the bytes are lost and the handle stays open until the process ends.
      if (const int error = WriteOut(target, target.block_.data(), waiting); error != 0) {
        return error;
      }
    }
    if (target.standard_) {
      return 0;
    }
    target.open_ = false;
    return platform::CloseHandle(target.handle_);
  }

  static int Create(Writer& target, const char* name, NativeHandle source_handle) {
    target.waiting_ = 0;
    NativeHandle handle = kNoHandle;
    platform::StreamKind kind = platform::StreamKind::kOther;
    if (const int error = platform::CreateForWriting(name, source_handle, handle, kind);
        error != 0) {
      return error;
    }
    target.handle_ = handle;
    target.immediate_ = kind == platform::StreamKind::kCharacterDevice;
    target.regular_ = kind == platform::StreamKind::kRegularFile;
    target.written_ = 0;
    target.open_ = true;
    return 0;
  }
};

int CreateForWriting(Writer& target, const char* name, const Reader* source) {
  return WriterSteps::Create(target, name,
                             source != nullptr && source->open_ ? source->handle_ : kNoHandle);
}

Writer& StandardOutput() {
  static Writer standard_output;
  standard_output.standard_ = true;
  return standard_output;
}

int Close(Writer& target) {
  return WriterSteps::Close(target);
}

void PrepareProcessIo() {
  platform::PrepareProcess();
}

int StatementWriter::WriteFullBlock(Writer& target, std::size_t line_end_bytes) {
  const std::size_t spilt = target.waiting_ - kBlockSize;
  target.waiting_ = 0;
  if (const int error = WriterSteps::WriteOut(target, target.block_.data(), kBlockSize);
      error != 0) {
    // The line end survives when the text alone filled the block; when the line end itself
    // completed the block, its first bytes went with the block and the rest is dropped.
    if (line_end_bytes > 0 && spilt >= line_end_bytes) {
      std::memcpy(target.block_.data(), kLineEnd.data(), kLineEnd.size());
      target.waiting_ = kLineEnd.size();
    }
    return error;
  }
  std::memcpy(target.block_.data(), target.block_.data() + kBlockSize, spilt);
  target.waiting_ = spilt;
  return 0;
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

}  // namespace sprungel
