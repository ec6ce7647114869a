// The failure report: one fixed-format line on standard output and exit status 217.
#include "driver/failure.h"

#include <cstdlib>
#include <string_view>

#include "textfile/writer.h"

namespace sprungel {

std::array<char, kFailureLineLength> FailureLine(std::uint32_t location) {
  constexpr std::string_view kTemplate = "Runtime error     at 00000000";
  static_assert(kTemplate.size() == kFailureLineLength);
  std::array<char, kFailureLineLength> line;
  kTemplate.copy(line.data(), line.size());

  // The status goes right-aligned into positions 15 to 17, the location into 22 to 29.
  std::size_t place = 17;
  for (int status = kFailureExitStatus; status != 0; status /= 10) {
    line[--place] = static_cast<char>('0' + status % 10);
  }
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  place = kFailureLineLength;
  for (std::uint32_t value = location; value != 0; value >>= 4) {
    line[--place] = kHexDigits[value & 0xF];
  }
  return line;
}

void AbortRun(std::uint32_t location) {
  const std::array<char, kFailureLineLength> line = FailureLine(location);
  // A failure line that cannot be delivered is not reported again.
  WriteLine(StandardOutput(), std::string_view(line.data(), line.size()));
  Close(StandardOutput());
  std::_Exit(kFailureExitStatus);
}

}  // namespace sprungel
