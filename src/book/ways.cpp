// Walking the ways: a breadth-first walk from the first section, and the cut-off parts.
#include "book/ways.h"

#include <algorithm>

namespace sprungel {
namespace {

// The sections no path reaches, grouped into the parts of the book that hang together. The
// parts are entered from the strongly connected groups of sections that no other cut-off
// section leads to (found with Tarjan's algorithm, without recursion, so that a long chain
// cannot exhaust the stack); each entry claims, in source order of the entries, what it
// reaches and no earlier entry did. Sections are numbered in source order, so the first of a
// group in source order is its smallest. Linear in sections and ways.
void GroupCutOffParts(Book& book, SectionGraph& graph) {
  constexpr std::uint32_t kUnset = UINT32_MAX;
  std::vector<std::uint32_t> cut;  // cut-off sections, by their places
  std::vector<std::uint32_t> compact(book.sections.size(), kUnset);
  for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
    if (!book.sections[section].reachable) {
      compact[section] = static_cast<std::uint32_t>(cut.size());
      cut.push_back(section);
    }
  }
  if (cut.empty()) {
    return;
  }
  // From here on the ways lead to cut-off sections by their place in `cut` (kUnset: elsewhere).
  for (std::uint32_t& target : graph.targets) {
    target = compact[target];
  }
  std::vector<std::uint32_t>().swap(compact);
  const auto count = static_cast<std::uint32_t>(cut.size());
  const auto ways_of = [&](std::uint32_t node) {
    return std::pair{graph.start[cut[node]], graph.start[cut[node] + 1]};
  };
  std::vector<std::uint32_t> index(count, kUnset);
  std::vector<std::uint32_t> low(count, 0);
  std::vector<std::uint32_t> component(count, kUnset);
  std::vector<std::uint32_t> stack;
  struct Frame {
    std::uint32_t node;
    std::uint32_t way;
  };
  std::vector<Frame> calls;
  std::uint32_t next_index = 0;
  std::uint32_t components = 0;
  const auto enter = [&](std::uint32_t node) {
    index[node] = low[node] = next_index++;
    stack.push_back(node);
    calls.push_back({node, ways_of(node).first});
  };
  for (std::uint32_t root = 0; root < count; ++root) {
    if (index[root] != kUnset) {
      continue;
    }
    enter(root);
    while (!calls.empty()) {
      const std::uint32_t node = calls.back().node;
      if (calls.back().way < ways_of(node).second) {
        const std::uint32_t next = graph.targets[calls.back().way++];
        if (next == kUnset) {
          continue;  // a way out of the part, to a reached section
        }
        if (index[next] == kUnset) {
          enter(next);
        } else if (component[next] == kUnset) {  // still on the stack
          low[node] = std::min(low[node], index[next]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) {
        low[calls.back().node] = std::min(low[calls.back().node], low[node]);
      }
      if (low[node] == index[node]) {
        std::uint32_t member = kUnset;
        do {
          member = stack.back();
          stack.pop_back();
          component[member] = components;
        } while (member != node);
        ++components;
      }
    }
  }
  // The groups no other cut-off group leads to, each entered at its first section. A book may
  // cut off millions of sections: the walk's arrays are used again rather than new ones made.
  std::vector<bool> entered(components, false);
  std::vector<std::uint32_t>& entry_of = low;
  std::fill(entry_of.begin(), entry_of.begin() + components, kUnset);
  std::vector<std::uint32_t>().swap(stack);
  std::vector<Frame>().swap(calls);
  for (std::uint32_t node = 0; node < count; ++node) {
    for (auto [way, end] = ways_of(node); way < end; ++way) {
      const std::uint32_t next = graph.targets[way];
      if (next != kUnset && component[next] != component[node]) {
        entered[component[next]] = true;
      }
    }
    std::uint32_t& entry = entry_of[component[node]];
    entry = std::min(entry, node);
  }
  std::vector<std::uint32_t>& entries = index;
  entries.clear();
  for (std::uint32_t group = 0; group < components; ++group) {
    if (!entered[group]) {
      entries.push_back(entry_of[group]);
    }
  }
  std::sort(entries.begin(), entries.end());
  std::vector<bool> claimed(count, false);
  std::vector<std::uint32_t> part;
  for (const std::uint32_t entry : entries) {
    part.assign(1, entry);
    claimed[entry] = true;
    for (std::size_t next = 0; next < part.size(); ++next) {
      for (auto [way, end] = ways_of(part[next]); way < end; ++way) {
        const std::uint32_t reached = graph.targets[way];
        if (reached != kUnset && !claimed[reached]) {
          claimed[reached] = true;
          part.push_back(reached);
        }
      }
    }
    book.sections[cut[entry]].part_entry = true;
    if (part.size() == 1) {
      continue;
    }
    CutOffPart cut_off;
    cut_off.entry = cut[entry];
    cut_off.sections = part.size();
    cut_off.shown_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(CutOffPart::kShown, part.size() - 1));
    std::partial_sort(part.begin() + 1,
                      part.begin() + 1 + static_cast<std::ptrdiff_t>(cut_off.shown_count),
                      part.end());
    for (std::size_t shown = 0; shown < cut_off.shown_count; ++shown) {
      cut_off.shown[shown] = cut[part[shown + 1]];
    }
    book.cut_off_parts.push_back(cut_off);
  }
}

}  // namespace

SectionGraph GraphOf(const Book& book) {
  // Counts, running sums, then each way at the next free place of its group, so that the ways
  // of a group stand in source order.
  const std::size_t sections = book.sections.size();
  SectionGraph graph;
  graph.start.assign(sections + 1, 0);
  const auto target_of = [&book](const Way& way) { return book.labels.labels[way.to].section; };
  for (const Way& way : book.ways) {
    if (way.from != kPreface && target_of(way) != kNoSection) {
      ++graph.start[way.from + 1];
    }
  }
  for (std::size_t section = 1; section <= sections; ++section) {
    graph.start[section] += graph.start[section - 1];
  }
  graph.targets.resize(graph.start[sections]);
  std::vector<std::uint32_t> next(graph.start.begin(), graph.start.end() - 1);
  for (const Way& way : book.ways) {
    if (way.from != kPreface && target_of(way) != kNoSection) {
      graph.targets[next[way.from]++] = target_of(way);
    }
  }
  return graph;
}

void FindWays(Book& book) {
  book.cut_off_parts.clear();
  if (book.sections.empty()) {
    return;
  }
  SectionGraph graph = GraphOf(book);
  std::vector<std::uint32_t> queue = {0};
  book.sections[0].reachable = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t section = queue[next];
    for (std::uint32_t way = graph.start[section]; way < graph.start[section + 1]; ++way) {
      Section& target = book.sections[graph.targets[way]];
      if (!target.reachable) {
        target.reachable = true;
        queue.push_back(graph.targets[way]);
      }
    }
  }
  std::vector<std::uint32_t>().swap(queue);
  GroupCutOffParts(book, graph);
}

}  // namespace sprungel
