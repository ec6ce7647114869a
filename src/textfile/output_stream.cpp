// Buffered output of the companion tools, on the descriptors of the standard streams.
#include "textfile/output_stream.h"

#include <unistd.h>

#include <cstring>

#include "textfile/textfile.h"

namespace sprungel {

OutputStream& ToolOutput() {
  static OutputStream output{.handle = STDOUT_FILENO};
  return output;
}

OutputStream& ToolErrors() {
  static OutputStream errors{.handle = STDERR_FILENO};
  return errors;
}

int Flush(OutputStream& stream) {
  if (stream.error == 0 && stream.waiting > 0) {
    stream.error = WriteToDescriptor(stream.handle, {stream.buffer.data(), stream.waiting});
  }
  stream.waiting = 0;
  return stream.error;
}

void Put(OutputStream& stream, std::string_view bytes) {
  if (stream.error != 0 || bytes.empty()) {
    return;
  }
  while (bytes.size() > stream.buffer.size() - stream.waiting) {
    const std::size_t room = stream.buffer.size() - stream.waiting;
    std::memcpy(stream.buffer.data() + stream.waiting, bytes.data(), room);
    stream.waiting += room;
    bytes.remove_prefix(room);
    if (Flush(stream) != 0) {
      return;
    }
  }
  std::memcpy(stream.buffer.data() + stream.waiting, bytes.data(), bytes.size());
  stream.waiting += bytes.size();
}

void PutNumber(OutputStream& stream, std::uint64_t number) {
  char digits[20];
  std::size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Put(stream, {digits + first, sizeof digits - first});
}

}  // namespace sprungel
