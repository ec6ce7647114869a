// The map, written node by node and edge by edge.
#include "checker/map.h"

#include "checker/shown_text.h"

namespace sprungel {
namespace {

void PutNode(OutputStream& out, const Adventure& adventure, std::uint32_t label) {
  const LabelRecord& record = adventure.labels[label];
  const bool defined = record.definitions > 0;
  Put(out, defined ? "  s" : "  m");
  PutNumber(out, label);
  Put(out, " [label=\"");
  PutLabel(out, adventure, label, TextStyle::kDot);
  if (!defined) {
    Put(out, " (fehlt)\", style=\"filled,dashed\", color=red, fillcolor=mistyrose];\n");
    return;
  }
  Put(out, "\"");
  if (IsEnding(record)) {
    Put(out, ", shape=doubleoctagon");
  }
  if (label == adventure.first_section) {
    Put(out, ", style=bold");
  } else if (!record.reachable) {
    Put(out, ", style=dashed, color=gray50, fontcolor=gray50");
  }
  Put(out, "];\n");
}

}  // namespace

void WriteMap(const Adventure& adventure, OutputStream& out) {
  Put(out, "digraph abenteuer {\n  node [shape=box];\n");
  bool has_preface = false;
  for (const AdventureEvent& event : adventure.events) {
    if (event.is_marker) {
      break;
    }
    has_preface = has_preface || !IsEmptyLabel(adventure.labels[event.label]);
  }
  if (has_preface) {
    Put(out, "  vorspann [label=\"Vorspann\", shape=plaintext];\n");
  }
  for (std::uint32_t label = 0; label < adventure.labels.size() && !Failed(out); ++label) {
    const LabelRecord& record = adventure.labels[label];
    // A label no section and no jump names (only what a near miss means), or "#" alone: nothing
    // to draw.
    if (record.definitions > 0 || (record.referenced && !IsEmptyLabel(record))) {
      PutNode(out, adventure, label);
    }
  }
  std::uint32_t section = kNoSection;
  for (const AdventureEvent& event : adventure.events) {
    if (Failed(out)) {
      break;
    }
    const LabelRecord& target = adventure.labels[event.label];
    if (event.is_marker) {
      section = event.label;
      continue;
    }
    if (IsEmptyLabel(target)) {
      continue;
    }
    if (section == kNoSection) {
      Put(out, "  vorspann");
    } else {
      Put(out, "  s");
      PutNumber(out, section);
    }
    Put(out, target.definitions > 0 ? " -> s" : " -> m");
    PutNumber(out, event.label);
    Put(out, ";\n");
  }
  Put(out, "}\n");
}

}  // namespace sprungel
