// The checker's report: one line per finding, in source order, then the summary line.
#pragma once

#include <cstdint>
#include <string_view>

#include "checker/adventure.h"
#include "textfile/output_stream.h"

namespace sprungel {

struct ReportCounts {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// Writes the findings and the summary for a source shown as `source_name`. Without a stream
// it only counts, so that the map can tell whether the adventure has errors.
ReportCounts WriteReport(const Adventure& adventure, std::string_view source_name,
                         OutputStream* out);

}  // namespace sprungel
