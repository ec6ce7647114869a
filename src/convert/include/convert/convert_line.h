// The line rules: section markers become anchors, references links, empty lines line breaks.
#pragma once

#include <cstdint>
#include <string_view>

#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel {

// Where a write of the line rules failed: each place that writes has a value of its own, which
// the failure line shows as eight hex digits.
inline constexpr std::uint32_t kLocationEmptyLine = 0x00003001;
inline constexpr std::uint32_t kLocationSectionMarker = 0x00003002;
inline constexpr std::uint32_t kLocationReferencePiece = 0x00003003;
inline constexpr std::uint32_t kLocationLastRemainder = 0x00003004;
inline constexpr std::uint32_t kLocationPlainLine = 0x00003005;

// What a line's conversion came to: error number 0 when every write succeeded.
struct LineResult {
  int error_number = 0;
  std::uint32_t location = 0;  // of the write that failed
};

// Writes the target text of one source line to `target`: zero or more WriteText calls (one per
// reference) and exactly one WriteLine. Stops at the first write that fails and says where;
// what happens then is the caller's to decide. The line is as the reader delivers it, with
// kLineSlack readable bytes behind it.
LineResult ConvertLine(LinePiece line, Writer& target);

// What converting a whole source came to: error number 0 when every line was read and
// written; otherwise the step that failed.
struct SourceResult {
  enum class Step { kEndTest, kReadLine, kWrite };
  int error_number = 0;
  Step step = Step::kWrite;
  std::uint32_t location = 0;  // for a write: the place in the line rules
};

// The line loop: reads every line of `source` and converts it into `target`, each line
// converted and written before the next is read. Stops at the first failure.
SourceResult ConvertSource(Reader& source, Writer& target);

}  // namespace sprungel
