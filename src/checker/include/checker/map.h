// The adventure's map as a Graphviz DOT graph: a node per section, an edge per jump.
#pragma once

#include "checker/adventure.h"
#include "textfile/output_stream.h"

namespace sprungel {

// The first section is drawn bold, endings as double octagons, unreachable sections dashed and
// grey, missing targets red with "(fehlt)", references before the first section from a node
// "Vorspann". Every map is one that dot accepts, whatever bytes the labels hold.
void WriteMap(const Adventure& adventure, OutputStream& out);

}  // namespace sprungel
