// sprungel-nummern's command line.
#pragma once

namespace sprungel {

// The whole program: returns its exit status.
int RunRenumber(int argc, char** argv);

}  // namespace sprungel
