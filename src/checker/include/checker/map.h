// The book's map as a Graphviz DOT graph: a node per section, an edge per jump.
#pragma once

#include <cstdint>
#include <string_view>

#include "book/book.h"
#include "textfile/output_stream.h"

namespace sprungel {

// Books of at least this many sections are laid out by sfdp, which the map names itself: dot
// draws them as a long strip and takes minutes where jumps go anywhere.
inline constexpr std::uint64_t kOverviewSections = 100;

// Jumps before the first section are drawn from a node "Vorspann" while there are at most this
// many: more would pull the layout into a star around that node.
inline constexpr std::uint64_t kDrawnPrefaceJumps = 3;

// A node "Start" points to the first section, which is drawn bold; endings are double
// octagons, victories among them gold and deaths dark; unreachable sections are dashed and
// grey, those hidden on purpose (and what hangs on them) dotted; closed loops orange; missing
// targets red with "(fehlt)"; a few jumps before the first section come from a node
// "Vorspann", more are left out and counted in the map's label. With a page, each section's
// node links to its place there (page#label). Every map is one that dot accepts, whatever
// bytes the labels and the page's name hold.
void WriteMap(const Book& book, OutputStream& out, std::string_view page = {});

}  // namespace sprungel
