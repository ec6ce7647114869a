// The single failure path: CheckIo after each guarded operation, AbortRun to end the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sprungel {

// Where a failure was found. Each guarded operation has its own fixed value, shown as eight
// hex digits at the end of the failure line, so that reports can be told apart without ever
// naming a file, an operation or a reason. The line rules' own values are theirs
// (convert/convert_line.h); these are the driver's.
inline constexpr std::uint32_t kLocationUsageLine1 = 0x00001001;  // line n: + (n - 1)
inline constexpr std::uint32_t kLocationSourceOpenMessage = 0x00001010;
inline constexpr std::uint32_t kLocationCommandLine = 0x00001011;  // memory for its words
inline constexpr std::uint32_t kLocationCreateTarget = 0x00002001;
inline constexpr std::uint32_t kLocationEndTest = 0x00002002;
inline constexpr std::uint32_t kLocationReadLine = 0x00002003;
inline constexpr std::uint32_t kLocationCloseTarget = 0x00002004;
inline constexpr std::uint32_t kLocationCloseSource = 0x00002005;

inline constexpr int kFailureExitStatus = 217;

inline constexpr std::size_t kFailureLineLength = 29;

// "Runtime error 217 at 0000XXXX", without line end. Built without allocating, since it must
// be written when memory has run out.
std::array<char, kFailureLineLength> FailureLine(std::uint32_t location);

// Writes the failure line to standard output, closes it and ends the process with 217. Neither
// source nor target is closed: the target's waiting block is dropped.
[[noreturn]] void AbortRun(std::uint32_t location);

// Returns when the operation succeeded (error number 0); otherwise ends the run.
inline void CheckIo(int error_number, std::uint32_t location) {
  if (error_number != 0) {
    AbortRun(location);
  }
}

}  // namespace sprungel
