// sprungel-pruefen's command line.
#pragma once

namespace sprungel {

// The whole program: returns its exit status.
int RunChecker(int argc, char** argv);

}  // namespace sprungel
