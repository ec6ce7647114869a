// sprungel-seite's command line.
#pragma once

namespace sprungel {

// The whole program: returns its exit status.
int RunPageBuilder(int argc, char** argv);

}  // namespace sprungel
