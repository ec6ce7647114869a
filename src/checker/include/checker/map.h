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

// From this many nodes on, sfdp removes overlaps in at most kQuickOverlapPasses passes over a
// fast quadtree: its thousand passes took most of the time of a drawing, eight seconds at ten
// thousand sections, where twenty leave next to no overlap in half the time.
inline constexpr std::uint64_t kQuickSections = 1000;
inline constexpr std::uint64_t kQuickOverlapPasses = 20;

// Beyond this many nodes (sections and missing targets), the map draws runs of consecutive
// sections as one node each and the jumps between two runs as one edge: the whole book would
// take minutes to lay out and could not be read on any screen.
inline constexpr std::uint64_t kGroupedNodes = 10000;

// The runs are as long as the first of 10, 20, 50, 100, 200, 500, 1000, ... that makes at most
// this many of them.
inline constexpr std::uint64_t kMostGroups = 1000;

// Edges between runs beyond this many per run are those of the fewest jumps, left out and
// counted in the legend: jumps that go anywhere would join every run with every other.
inline constexpr std::uint64_t kGroupEdgesPerGroup = 4;

// Jumps before the first section are drawn from a node "Vorspann" while there are at most this
// many: more would pull the layout into a star around that node.
inline constexpr std::uint64_t kDrawnPrefaceJumps = 3;

// A node "Start" points to the first section, which is drawn bold; endings are double
// octagons, victories among them gold and deaths dark; unreachable sections are dashed and
// grey, those hidden on purpose (and what hangs on them) dotted; closed loops orange; missing
// targets red with "(fehlt)"; a few jumps before the first section come from a node
// "Vorspann", more are left out and counted in the map's label. With a page, each section's
// node links to its place there (page#label). The legend at the map's foot says how the map
// is laid out; beyond kGroupedNodes it is an overview of runs of sections, each drawn as the
// sections it holds would be, counted under its name and linked to its first section. Every map is
// one that dot accepts, whatever bytes the labels and the page's name hold.
void WriteMap(const Book& book, OutputStream& out, std::string_view page = {});

}  // namespace sprungel
