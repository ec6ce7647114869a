// sprungel-pruefen's command line: options, messages and exit statuses.
#pragma once

namespace sprungel {

inline constexpr int kCheckClean = 0;       // no errors; warnings may have been shown
inline constexpr int kCheckErrors = 1;      // the adventure has at least one error
inline constexpr int kCheckImpossible = 2;  // no check: arguments, source or output failed

// The whole program: returns its exit status.
int RunChecker(int argc, char** argv);

}  // namespace sprungel
