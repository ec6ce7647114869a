// Building the page once, or on every save of source and frame, with a line for each build.
#pragma once

#include "page/page.h"
#include "tool/messages.h"

namespace sprungel {

inline constexpr int kPageBuilt = 0;         // the page was built (or the watch was ended)
inline constexpr int kPageSourceErrors = 1;  // the check found errors; the old page stays

// Returns the exit status.
int BuildOnce(const Tool& tool, const PageRequest& request);
int BuildOnEverySave(const Tool& tool, const PageRequest& request);

}  // namespace sprungel
