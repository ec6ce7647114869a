// The failure report: one fixed-format line on standard output and exit status 217.
#include "driver/failure.h"

#include <unistd.h>

#include <string_view>

#include "textfile/textfile.h"

namespace sprungel {

std::array<char, kFailureLineLength> FailureLine(Location location) {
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
  for (auto value = static_cast<std::uint32_t>(location); value != 0; value >>= 4) {
    line[--place] = kHexDigits[value & 0xF];
  }
  return line;
}

void AbortRun(Location location) {
  const std::array<char, kFailureLineLength> line = FailureLine(location);
  // A failure line that cannot be delivered is not reported again.
  WriteLine(StandardOutput(), std::string_view(line.data(), line.size()));
  Close(StandardOutput());
  ::_exit(kFailureExitStatus);
}

}  // namespace sprungel
