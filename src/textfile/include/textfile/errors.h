// Error numbers of the text-file layer: what every operation returns.
#pragma once

namespace sprungel {

// 0 is success. A positive number is the system's own for a failed call (errno, or the
// Windows error number), passed on unchanged. The layer's own numbers are negative, so that
// no system number can be mistaken for one of them.
inline constexpr int kErrorNotOpen = -103;            // a write or close on a closed file
inline constexpr int kErrorNotOpenForReading = -104;  // reading a source that is not open
inline constexpr int kErrorNotOpenForWriting = -105;  // writing where nothing is open to write
// A line could not be held: memory ran out. A number of the layer's own, since the systems'
// numbers for it differ (ENOMEM, ERROR_NOT_ENOUGH_MEMORY).
inline constexpr int kErrorNoMemory = -106;
inline constexpr int kErrorNotAtEnd = -107;  // the rest of a source asked for before its end

inline bool IsLayerError(int error_number) {
  return error_number < 0;
}

}  // namespace sprungel
