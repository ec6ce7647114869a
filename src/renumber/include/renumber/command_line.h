// sprungel-nummern's command line: options, messages and exit statuses.
#pragma once

namespace sprungel {

inline constexpr int kRenumbered = 0;            // the target (and the list) were written
inline constexpr int kRenumberSourceErrors = 1;  // the source has errors: nothing was written
inline constexpr int kRenumberFailed = 2;        // arguments, source, target or list failed

// The whole program: returns its exit status.
int RunRenumber(int argc, char** argv);

}  // namespace sprungel
