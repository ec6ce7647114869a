// Buffered output of the companion tools: large blocks, the first failure kept.
#include "textfile/output_stream.h"

#include <cstring>

#include "platform.h"

namespace sprungel {

// Gathers a stream's bytes in its buffer and hands them to the system when more arrive than fit,
// or on Flush or Close. Put makes line feeds into CR LF where the stream wants that, then passes
// the pieces to PutBytes, which fills the buffer. An error number kept in the stream makes later
// writes do nothing, so a caller may ask once, after the last Flush.
void PutBytes(OutputStream& out, std::string_view bytes);

OutputStream& ToolOutput() {
  static OutputStream output;
  // Opened on first use, so that a tool that never writes there never asks for it.
  [[maybe_unused]] static const bool opened = [] {
    output.standard = true;
    platform::StreamKind kind = platform::StreamKind::kOther;
    // A failed opening is held apart from `error`: it counts only once PutBytes has bytes to
    // write, so a tool that prints nothing does not fail.
    output.unopened = platform::OpenStandardOutput(output.handle, kind);
    output.crlf = output.unopened == 0 && platform::WantsCrLf(output.handle);
    return true;
  }();
  return output;
}

OutputStream& ToolErrors() {
  static OutputStream errors;
  [[maybe_unused]] static const bool opened = [] {
    errors.standard = true;
    errors.handle = platform::StandardErrorHandle();
    errors.crlf = errors.handle != kNoHandle && platform::WantsCrLf(errors.handle);
    return true;
  }();
  return errors;
}

StreamText TextOfStream(OutputStream& out) {
  StreamText text;
  if (out.standard && out.handle != kNoHandle) {
    text.code_page = platform::StreamCodePage(out.handle, text.terminal);
  }
  return text;
}

int CommandLineCodePage() {
  return platform::CommandLineCodePage();
}

int CreateOutputFile(OutputStream& out, const char* name, const Reader* source) {
  const NativeHandle source_handle = source != nullptr && source->open ? source->handle : kNoHandle;
  platform::StreamKind kind = platform::StreamKind::kOther;
  out.waiting = 0;
  out.error = platform::CreateForWriting(name, source_handle, out.handle, kind);
  return out.error;
}

int Flush(OutputStream& out) {
  if (out.error == 0 && out.waiting > 0) {
    out.error =
        platform::WriteAll(out.handle, reinterpret_cast<const unsigned char*>(out.buffer.data()),
                           out.waiting)
            .error;
  }
  // Emptied after a failure too: the refused bytes are not offered again, and later calls return
  // the kept error.
  out.waiting = 0;
  return out.error;
}

int Close(OutputStream& out) {
  const int error = Flush(out);
  if (out.standard || out.handle == kNoHandle) {
    return error;
  }
  // The file is closed even when the flush failed, but the flush's error is the one returned.
  const int close_error = platform::CloseHandle(out.handle);
  out.handle = kNoHandle;
  return error != 0 ? error : close_error;
}

bool Failed(const OutputStream& out) {
  return out.error != 0;
}

void Put(OutputStream& out, std::string_view bytes) {
  if (!out.crlf) {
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
  if (out.error == 0 && out.unopened != 0 && !bytes.empty()) {
    out.error = out.unopened;
  }
  if (out.error != 0 || bytes.empty()) {
    return;
  }
  // With six bytes of room and ten to put, six fill the buffer, it is flushed, and four wait.
  // Bytes that fit exactly stay until the next call.
  while (bytes.size() > out.buffer.size() - out.waiting) {
    const std::size_t room = out.buffer.size() - out.waiting;
    std::memcpy(out.buffer.data() + out.waiting, bytes.data(), room);
    out.waiting += room;
    bytes.remove_prefix(room);
    if (Flush(out) != 0) {
      return;
    }
  }
  std::memcpy(out.buffer.data() + out.waiting, bytes.data(), bytes.size());
  out.waiting += bytes.size();
}

void PutNumber(OutputStream& out, std::uint64_t number) {
  // Twenty digits hold the largest 64-bit number.
  char digits[20];
  std::size_t first = sizeof digits;
  // Filled from the back, last digit first; the body runs once even for 0, which gives "0".
  do {
    digits[--first] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Put(out, {digits + first, sizeof digits - first});
}

}  // namespace sprungel
