// Building the page once, or on every save of source and frame, with a line for each build.
#pragma once

#include "page/page.h"
#include "tool/messages.h"

namespace sprungel {

inline constexpr int kPageBuilt = 0;         // the page was built (or the watch was ended)
inline constexpr int kPageSourceErrors = 1;  // the check found errors; the old page stays

// Returns the exit status. Each built page gets a line on standard output, unless `quiet`.
int BuildOnce(const Tool& tool, const PageRequest& request, bool quiet);
int BuildOnEverySave(const Tool& tool, const PageRequest& request, bool quiet);

}  // namespace sprungel
