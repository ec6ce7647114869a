// sprungel-pruefen: reads an adventure as sprungel does and reports broken jumps, duplicate and
// unreachable sections, or draws the adventure's map.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sprungel {

// Where a section marker or a reference stands, in source order.
struct AdventureEvent {
  std::uint64_t line = 0;   // counted from 1
  std::uint32_t label = 0;  // index into Adventure::labels
  // For a reference, the section it stands in (kNoSection before the first); for a section
  // marker, its own label.
  std::uint32_t section = 0;
  bool is_section = false;
};

inline constexpr std::uint32_t kNoSection = UINT32_MAX;

struct LabelInfo {
  std::uint64_t first_definition = 0;  // line of the first section marker; 0: never defined
  std::uint64_t definitions = 0;
  bool reachable = false;
};

// Everything the checks need, gathered in one pass over the source.
struct Adventure {
  std::vector<std::string> labels;  // each label once, in order of first appearance
  std::vector<LabelInfo> label_info;
  std::unordered_map<std::string, std::uint32_t> label_ids;
  std::vector<AdventureEvent> events;
  std::uint64_t section_markers = 0;
  std::uint64_t references = 0;
  std::uint64_t endings = 0;  // section markers whose section holds no reference
  std::uint32_t first_section = kNoSection;
};

// Reads the named source; returns 0 or the error number of the failed operation.
int ReadAdventure(const char* name, Adventure& adventure);

// Marks every label that a path from the first section reaches.
void MarkReachable(Adventure& adventure);

// The findings in source order, one line each, then the summary line; `errors` and `warnings`
// receive the counts.
std::string Report(const Adventure& adventure, std::string_view source_name, std::uint64_t& errors,
                   std::uint64_t& warnings);

// The map as a Graphviz DOT graph.
std::string Map(const Adventure& adventure);

// The whole program: returns its exit status (0, 1 with errors, 2 when it could not check).
int RunChecker(int argc, char** argv);

}  // namespace sprungel
