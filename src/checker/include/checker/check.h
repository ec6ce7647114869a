// Checking a book: the report or the map, from two readings of the source.
#pragma once

#include <string>

#include "tool/messages.h"

namespace sprungel {

inline constexpr int kCheckClean = 0;   // no errors; warnings may have been shown
inline constexpr int kCheckErrors = 1;  // the book has at least one error

struct CheckRequest {
  std::string source;
  bool draw_map = false;
  std::string page;  // with the map: the page its nodes link into
};

// Reads the book, then reads it again for the findings, so that memory does not grow with the
// report; writes the report or the map to standard output. Returns the exit status.
int CheckBook(const Tool& tool, const CheckRequest& request);

}  // namespace sprungel
