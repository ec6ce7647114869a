// sprungel-seite's command line: options, messages, exit statuses and the watch.
#pragma once

namespace sprungel {

inline constexpr int kPageBuilt = 0;         // the page was built (or the watch was ended)
inline constexpr int kPageSourceErrors = 1;  // the check found errors; the old page stays
inline constexpr int kPageFailed = 2;        // arguments, frame, source or page failed

// The whole program: returns its exit status.
int RunPageBuilder(int argc, char** argv);

}  // namespace sprungel
