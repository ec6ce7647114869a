// Walking the ways: a breadth-first walk from the first section, the shortest way to victory,
// what hangs on hidden sections, the closed loops and the cut-off parts.
#include "book/ways.h"

#include <algorithm>

namespace sprungel {
namespace {

constexpr std::uint32_t kUnset = UINT32_MAX;

// The strongly connected groups of the nodes 0 to count - 1, found with Tarjan's algorithm
// without recursion, so that a long chain cannot exhaust the stack. `ways_of(node)` gives the
// node's ways as a pair of places in the graph's targets, `next(way)` the node a way leads to,
// or kUnset for a way out of the nodes. Fills `group` with each node's group, numbered as they
// are completed: a group is completed only after every group it leads to. `index` and `low`
// are left for the caller to use again. Returns the number of groups. Linear in nodes and ways.
template <typename WaysOf, typename Next>
std::uint32_t FindGroups(std::uint32_t count, WaysOf ways_of, Next next,
                         std::vector<std::uint32_t>& index, std::vector<std::uint32_t>& low,
                         std::vector<std::uint32_t>& group) {
  index.assign(count, kUnset);
  low.assign(count, 0);
  group.assign(count, kUnset);
  std::vector<std::uint32_t> stack;
  struct Frame {
    std::uint32_t node;
    std::uint32_t way;
  };
  std::vector<Frame> calls;
  std::uint32_t next_index = 0;
  std::uint32_t groups = 0;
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
        const std::uint32_t reached = next(calls.back().way++);
        if (reached == kUnset) {
          continue;  // a way out of the nodes
        }
        if (index[reached] == kUnset) {
          enter(reached);
        } else if (group[reached] == kUnset) {  // still on the stack
          low[node] = std::min(low[node], index[reached]);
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
          group[member] = groups;
        } while (member != node);
        ++groups;
      }
    }
  }
  return groups;
}

// Appends the first few of a group's other sections, in source order, to the book's shown
// sections. `others` is reordered.
ShownSections ShowFirst(Book& book, std::vector<std::uint32_t>& others) {
  ShownSections shown;
  shown.from = static_cast<std::uint32_t>(book.shown_sections.size());
  shown.count =
      static_cast<std::uint32_t>(std::min<std::size_t>(ShownSections::kMost, others.size()));
  std::partial_sort(others.begin(), others.begin() + shown.count, others.end());
  book.shown_sections.insert(book.shown_sections.end(), others.begin(),
                             others.begin() + shown.count);
  return shown;
}

// The first breadth-first walk: every section a path from the first reaches, and, where the
// book has victories, the shortest way to one. The walk takes the sections in order of their
// distance from the first, so the first victory it takes is one of the nearest.
void WalkFromTheFirst(Book& book, const SectionGraph& graph) {
  std::vector<std::uint32_t> came_from;
  if (book.victories > 0) {
    came_from.assign(book.sections.size(), kUnset);
  }
  std::uint32_t victory = kUnset;
  std::vector<std::uint32_t> queue = {0};
  book.sections[0].reachable = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t section = queue[next];
    if (victory == kUnset && book.sections[section].victory) {
      victory = section;
    }
    for (std::uint32_t way = graph.start[section]; way < graph.start[section + 1]; ++way) {
      Section& target = book.sections[graph.targets[way]];
      if (!target.reachable) {
        target.reachable = true;
        queue.push_back(graph.targets[way]);
        if (!came_from.empty()) {
          came_from[graph.targets[way]] = section;
        }
      }
    }
  }
  for (std::uint32_t section = victory; section != kUnset; section = came_from[section]) {
    book.way_to_victory.push_back(section);
  }
  std::reverse(book.way_to_victory.begin(), book.way_to_victory.end());
}

// A section hidden on purpose is reached in another way than by a jump (the answer to a
// puzzle): what it leads to is reached with it.
void WalkFromTheHidden(Book& book, const SectionGraph& graph) {
  std::vector<std::uint32_t> queue;
  for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
    Section& record = book.sections[section];
    if (record.hidden && !record.reachable) {
      record.behind_hidden = true;
      queue.push_back(section);
      ++book.hidden;
    }
  }
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t section = queue[next];
    for (std::uint32_t way = graph.start[section]; way < graph.start[section + 1]; ++way) {
      Section& target = book.sections[graph.targets[way]];
      if (!target.reachable && !target.behind_hidden) {
        target.behind_hidden = true;
        queue.push_back(graph.targets[way]);
        book.behind_hidden += target.hidden ? 0 : 1;
      }
    }
  }
}

// The closed loops: among the reachable sections from which no path leads to an ending, the
// groups that no way leaves and that hold a way round. Linear in sections and ways.
void FindClosedLoops(Book& book, const SectionGraph& graph) {
  const auto sections = static_cast<std::uint32_t>(book.sections.size());
  // Walk back from the reachable endings along the ways between reachable sections.
  std::vector<bool> ending_ahead(sections, false);
  {
    std::vector<std::uint32_t> back_start(std::size_t{sections} + 1, 0);
    for (std::uint32_t section = 0; section < sections; ++section) {
      if (book.sections[section].reachable) {
        for (std::uint32_t way = graph.start[section]; way < graph.start[section + 1]; ++way) {
          ++back_start[graph.targets[way] + 1];
        }
      }
    }
    for (std::uint32_t section = 0; section < sections; ++section) {
      back_start[section + 1] += back_start[section];
    }
    std::vector<std::uint32_t> back(back_start[sections]);
    std::vector<std::uint32_t> fill(back_start.begin(), back_start.end() - 1);
    std::vector<std::uint32_t> queue;
    for (std::uint32_t section = 0; section < sections; ++section) {
      const Section& record = book.sections[section];
      if (!record.reachable) {
        continue;
      }
      for (std::uint32_t way = graph.start[section]; way < graph.start[section + 1]; ++way) {
        back[fill[graph.targets[way]]++] = section;
      }
      if (IsEnding(record)) {
        ending_ahead[section] = true;
        queue.push_back(section);
      }
    }
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::uint32_t section = queue[next];
      for (std::uint32_t at = back_start[section]; at < back_start[section + 1]; ++at) {
        if (!ending_ahead[back[at]]) {
          ending_ahead[back[at]] = true;
          queue.push_back(back[at]);
        }
      }
    }
  }
  // The trapped sections: every way from one leads to another, since a section that leads to
  // one with an ending ahead has an ending ahead itself.
  std::vector<std::uint32_t> trapped;
  std::vector<std::uint32_t> compact(sections, kUnset);
  for (std::uint32_t section = 0; section < sections; ++section) {
    if (book.sections[section].reachable && !ending_ahead[section]) {
      compact[section] = static_cast<std::uint32_t>(trapped.size());
      trapped.push_back(section);
    }
  }
  if (trapped.empty()) {
    return;
  }
  std::vector<bool>().swap(ending_ahead);
  const auto count = static_cast<std::uint32_t>(trapped.size());
  const auto ways_of = [&](std::uint32_t node) {
    return std::pair{graph.start[trapped[node]], graph.start[trapped[node] + 1]};
  };
  const auto next = [&](std::uint32_t way) { return compact[graph.targets[way]]; };
  std::vector<std::uint32_t> index;
  std::vector<std::uint32_t> low;
  std::vector<std::uint32_t> group;
  const std::uint32_t groups = FindGroups(count, ways_of, next, index, low, group);
  std::vector<std::uint32_t>& size = low;
  std::fill(size.begin(), size.begin() + groups, 0);
  std::vector<bool> left(groups, false);
  std::vector<bool> round(groups, false);
  for (std::uint32_t node = 0; node < count; ++node) {
    const std::uint32_t own = group[node];
    ++size[own];
    for (auto [way, end] = ways_of(node); way < end; ++way) {
      const std::uint32_t reached = next(way);
      if (reached != kUnset && group[reached] != own) {
        left[own] = true;
      } else if (reached == node) {
        round[own] = true;
      }
    }
  }
  // In source order of their first sections, each with the first few of its others.
  std::vector<std::uint32_t>& loop_of = index;
  std::fill(loop_of.begin(), loop_of.begin() + groups, kUnset);
  for (std::uint32_t node = 0; node < count; ++node) {
    const std::uint32_t own = group[node];
    if (left[own] || (size[own] < 2 && !round[own])) {
      continue;
    }
    const std::uint32_t section = trapped[node];
    book.sections[section].closed_loop = true;
    if (loop_of[own] == kUnset) {
      loop_of[own] = static_cast<std::uint32_t>(book.closed_loops.size());
      ClosedLoop loop;
      loop.first = section;
      loop.sections = size[own];
      loop.shown.from = static_cast<std::uint32_t>(book.shown_sections.size());
      book.shown_sections.resize(book.shown_sections.size() +
                                 std::min<std::size_t>(ShownSections::kMost, loop.sections - 1));
      book.closed_loops.push_back(loop);
      continue;
    }
    ClosedLoop& loop = book.closed_loops[loop_of[own]];
    if (loop.shown.count < std::min<std::uint64_t>(ShownSections::kMost, loop.sections - 1)) {
      book.shown_sections[loop.shown.from + loop.shown.count++] = section;
    }
  }
}

// The sections no path reaches, grouped into the parts of the book that hang together. The
// parts are entered from the strongly connected groups of sections that no other cut-off
// section leads to; each entry claims, in source order of the entries, what it reaches and no
// earlier entry did. Sections are numbered in source order, so the first of a group in source
// order is its smallest. Linear in sections and ways.
void GroupCutOffParts(Book& book, SectionGraph& graph) {
  std::vector<std::uint32_t> cut;  // cut-off sections, by their places
  std::vector<std::uint32_t> compact(book.sections.size(), kUnset);
  for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
    if (!book.sections[section].reachable && !book.sections[section].behind_hidden) {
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
  std::vector<std::uint32_t> index;
  std::vector<std::uint32_t> low;
  std::vector<std::uint32_t> component;
  const std::uint32_t components = FindGroups(
      count, ways_of, [&](std::uint32_t way) { return graph.targets[way]; }, index, low, component);
  // The groups no other cut-off group leads to, each entered at its first section. A book may
  // cut off millions of sections: the walk's arrays are used again rather than new ones made.
  std::vector<bool> entered(components, false);
  std::vector<std::uint32_t>& entry_of = low;
  std::fill(entry_of.begin(), entry_of.begin() + components, kUnset);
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
    part.erase(part.begin());
    for (std::uint32_t& node : part) {
      node = cut[node];
    }
    cut_off.shown = ShowFirst(book, part);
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
  book.closed_loops.clear();
  book.shown_sections.clear();
  book.way_to_victory.clear();
  book.hidden = 0;
  book.behind_hidden = 0;
  if (book.sections.empty()) {
    return;
  }
  SectionGraph graph = GraphOf(book);
  WalkFromTheFirst(book, graph);
  WalkFromTheHidden(book, graph);
  FindClosedLoops(book, graph);
  GroupCutOffParts(book, graph);  // the last: it changes the graph
}

}  // namespace sprungel
