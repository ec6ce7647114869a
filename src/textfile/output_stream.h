// Buffered output of the companion tools: reports and messages on standard output and error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sprungel {

// A standard stream written in large blocks. The first failure is kept: later writes are
// dropped, and the caller asks once, at the end or whenever it wants to stop early.
struct OutputStream {
  int handle = -1;
  int error = 0;
  std::size_t waiting = 0;
  std::array<char, 1 << 16> buffer{};
};

OutputStream& ToolOutput();  // standard output
OutputStream& ToolErrors();  // standard error

void Put(OutputStream& stream, std::string_view bytes);
void PutNumber(OutputStream& stream, std::uint64_t number);
// Hands what waits to the system; returns the first error number of the stream, or 0.
int Flush(OutputStream& stream);

inline bool Failed(const OutputStream& stream) {
  return stream.error != 0;
}

}  // namespace sprungel
