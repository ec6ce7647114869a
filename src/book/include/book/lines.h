// The one reading loop of the companion tools: every line of a source, as the converter reads it.
#pragma once

#include <cstdint>

#include "syntax/line_scan.h"
#include "textfile/line_buffer.h"
#include "textfile/reader.h"

namespace sprungel {

// Hands each line of an open source to `take(LinePiece line, LineEnd end, std::uint64_t
// offset)`, in order, with the reader's marks of its number signs and where in the source it
// begins; returns 0 or the error number of the failed read.
// Whatever `take` throws passes through, with the line's storage let go.
template <typename Take>
int ForEachLine(Reader& source, Take&& take) {
  LineBuffer storage;
  NextLine next;
  MarkReferenceOpeners(source);
  try {
    while ((next = ReadNextLine(source, storage)).has_line) {
      take(LinePiece{next.text, next.marks}, next.end, next.offset);
    }
  } catch (...) {
    ReleaseLine(storage);
    throw;
  }
  ReleaseLine(storage);
  return next.error_number;
}

// Opens a reader over a source held in memory, its lines ended as the source ends them: at
// LFs alone where it has no CR at all (EndsLinesInLineFeeds), as its author's editor does.
inline void OpenHeldSource(Reader& reader, std::string_view bytes, bool line_feeds) {
  OpenBytesForReading(reader, bytes);
  if (line_feeds) {
    EndLinesAtLineFeeds(reader);
  }
}

}  // namespace sprungel
