// The single failure path: CheckIo after each guarded operation, AbortRun to end the run.
#pragma once

#include <array>
#include <cstdint>

namespace sprungel {

// Where a failure was found. Each guarded operation has its own fixed value, shown as eight
// hex digits at the end of the failure line, so that reports can be told apart without ever
// naming a file, an operation or a reason.
enum class Location : std::uint32_t {
  // Usage text, one value per line: kUsageLine1 + (line - 1).
  kUsageLine1 = 0x00001001,
  kUsageLine15 = 0x0000100F,
  kSourceOpenMessage = 0x00001010,

  kCreateTarget = 0x00002001,
  kEndTest = 0x00002002,
  kReadLine = 0x00002003,
  kCloseTarget = 0x00002004,
  kCloseSource = 0x00002005,

  kEmptyLine = 0x00003001,
  kSectionMarker = 0x00003002,
  kReferencePiece = 0x00003003,
  kLastRemainder = 0x00003004,
  kPlainLine = 0x00003005,
};

inline constexpr int kFailureExitStatus = 217;

inline constexpr std::size_t kFailureLineLength = 29;

// "Runtime error 217 at 0000XXXX", without line end. Built without allocating, since it must
// be written when memory has run out.
std::array<char, kFailureLineLength> FailureLine(Location location);

// Writes the failure line to standard output, closes it and ends the process with 217. Neither
// source nor target is closed: the target's waiting block is dropped.
[[noreturn]] void AbortRun(Location location);

// Returns when the operation succeeded (error number 0); otherwise ends the run.
inline void CheckIo(int error_number, Location location) {
  if (error_number != 0) {
    AbortRun(location);
  }
}

}  // namespace sprungel
