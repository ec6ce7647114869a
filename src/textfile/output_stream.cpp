// Buffered output of the companion tools: large blocks, the first failure kept.
#include "textfile/output_stream.h"

#include <cstring>

#include "platform.h"

namespace sprungel {

// Collects text in a stream's buffer and hands it to the system in large blocks. Put turns line
// feeds into CR LF where the stream asks for it, PutBytes fills the buffer, and Flush empties it
// through the platform layer. The first error stays in the stream and turns later writes into
// nothing, so callers may check once at the end. Put leaves its last bytes waiting until a Flush
// or Close.
void PutBytes(OutputStream& out, std::string_view bytes);

OutputStream& ToolOutput() {
  static OutputStream output;
  // Opened on first use, so that a tool that never writes there never asks for it.
  [[maybe_unused]] static const bool opened = [] {
    output.standard_ = true;
    platform::StreamKind kind = platform::StreamKind::kOther;
    // A failure to open is kept like a failed write: every later Put is dropped and Flush returns
    // this number.
    output.error_ = platform::OpenStandardOutput(output.handle_, kind);
    output.crlf_ = output.error_ == 0 && platform::WantsCrLf(output.handle_);
    return true;
  }();
  return output;
}

OutputStream& ToolErrors() {
  static OutputStream errors;
  [[maybe_unused]] static const bool opened = [] {
    errors.standard_ = true;
    errors.handle_ = platform::StandardErrorHandle();
    errors.crlf_ = errors.handle_ != kNoHandle && platform::WantsCrLf(errors.handle_);
    return true;
  }();
  return errors;
}

StreamText TextOfStream(OutputStream& out) {
  StreamText text;
  if (out.standard_ && out.handle_ != kNoHandle) {
    text.code_page = platform::StreamCodePage(out.handle_, text.terminal);
  }
  return text;
}

int CommandLineCodePage() {
  return platform::CommandLineCodePage();
}

int CreateOutputFile(OutputStream& out, const char* name, const Reader* source) {
  const NativeHandle source_handle =
      source != nullptr && source->open_ ? source->handle_ : kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  // Bytes still waiting from earlier use are dropped, and the old error is replaced by the result
  // of this opening.
  out.waiting_ = 0;
  out.error_ = platform::CreateForWriting(name, source_handle, out.handle_, kind);
  return out.error_;
}

int Flush(OutputStream& out) {
  if (out.error_ == 0 && out.waiting_ > 0) {
    std::size_t taken = 0;
    out.error_ =
        platform::WriteAll(out.handle_, reinterpret_cast<const unsigned char*>(out.buffer_.data()),
                           out.waiting_, taken);
  }
  // Emptied after a failure too, so PutBytes always finds room again and the refused bytes are not
  // tried twice.
  out.waiting_ = 0;
  return out.error_;
}

int Close(OutputStream& out) {
  const int error = Flush(out);
  if (out.standard_ || out.handle_ == kNoHandle) {
    return error;
  }
  const int close_error = platform::CloseHandle(out.handle_);
  out.handle_ = kNoHandle;
  // A write error outranks one from closing; the latter is only returned, not kept for Failed.
  return error != 0 ? error : close_error;
}

bool Failed(const OutputStream& out) {
  return out.error_ != 0;
}

void Put(OutputStream& out, std::string_view bytes) {
  if (!out.crlf_) {
    PutBytes(out, bytes);
    return;
  }
  for (std::size_t line_feed = bytes.find('\n'); line_feed != std::string_view::npos;
       line_feed = bytes.find('\n')) {
    PutBytes(out, bytes.substr(0, line_feed));
    PutBytes(out, "\r\n");
    bytes.remove_prefix(line_feed + 1);
  }
  PutBytes(out, bytes);
}

void PutBytes(OutputStream& out, std::string_view bytes) {
  if (out.error_ != 0 || bytes.empty()) {
    return;
  }
  // Bytes that fit exactly stay waiting; the next non-empty call then finds room 0, copies nothing
  // and flushes first.
  while (bytes.size() > out.buffer_.size() - out.waiting_) {
    const std::size_t room = out.buffer_.size() - out.waiting_;
    std::memcpy(out.buffer_.data() + out.waiting_, bytes.data(), room);
    out.waiting_ += room;
    bytes.remove_prefix(room);
    if (Flush(out) != 0) {
      return;
    }
  }
  std::memcpy(out.buffer_.data() + out.waiting_, bytes.data(), bytes.size());
  out.waiting_ += bytes.size();
}

void PutNumber(OutputStream& out, std::uint64_t number) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  char digits[20];
  std::size_t first = sizeof digits;
  // Digits fill the array from its end, lowest first; the body runs once even for 0, giving "0".
  do {
    digits[--first] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Put(out, {digits + first, sizeof digits - first});
}

}  // namespace sprungel
