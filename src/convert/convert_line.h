// The line rules: section markers become anchors, references links, empty lines line breaks.
#pragma once

#include <string_view>

#include "textfile/textfile.h"

namespace sprungel {

// Writes the target text of one source line to `target`: zero or more WriteText calls (one per
// reference) and exactly one WriteLine. Every write is guarded; a failure ends the run.
void ConvertLine(std::string_view line, TextFile& target);

}  // namespace sprungel
