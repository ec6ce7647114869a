// The map, written node by node and edge by edge.
#include "checker/map.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "book/encoding.h"
#include "characters/characters.h"
#include "tool/shown_text.h"

namespace sprungel {
namespace {

void PutPercentEncoded(OutputStream& out, unsigned char value) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHexDigits[value >> 4], kHexDigits[value & 0xF]};
  Put(out, {encoded, 3});
}

// UTF-8 in a link: what may not stand in a URL as it is (and the double quote and backslash
// that would end or escape the DOT string) percent-encoded; in a label also what would end the
// fragment or change its meaning. A browser reads a link as UTF-8. Graphviz copies a link into
// the SVG as it stands, so a '&' there would be no XML: it is percent-encoded too.
void PutUrlBytes(OutputStream& out, std::string_view utf8, bool in_fragment) {
  constexpr std::string_view kUnsafe = " \"<>\\^`{|}#&";
  constexpr std::string_view kUnsafeInFragment = "%?/'";
  for (const char byte : utf8) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x21 || value >= 0x7F || kUnsafe.find(byte) != std::string_view::npos ||
        (in_fragment && kUnsafeInFragment.find(byte) != std::string_view::npos)) {
      PutPercentEncoded(out, value);
    } else {
      Put(out, {&byte, 1});
    }
  }
}

// The page as a link: a Windows path's backslashes as slashes, and a path with a drive letter
// as a file URL, so that the links work from the SVG wherever it lies.
void PutPageUrl(OutputStream& out, std::string_view page_name) {
  // A name typed in a single-byte code page (as Windows hands it over) becomes UTF-8 first.
  const std::string converted = ToUtf8(page_name, CodePage::kUtf8);
  const std::string_view page = converted;
  const bool drive = page.size() >= 3 && page[1] == ':' && (page[2] == '\\' || page[2] == '/') &&
                     ((page[0] >= 'A' && page[0] <= 'Z') || (page[0] >= 'a' && page[0] <= 'z'));
  if (drive) {
    Put(out, "file:///");
  }
  for (std::size_t at = 0; at < page.size(); ++at) {
    const std::size_t slash = page.find('\\', at);
    const std::size_t end = slash == std::string_view::npos ? page.size() : slash;
    PutUrlBytes(out, page.substr(at, end - at), false);
    if (slash != std::string_view::npos) {
      Put(out, "/");
    }
    at = end;
  }
}

void PutNode(OutputStream& out, const Book& book, std::uint32_t label_index,
             std::string_view page) {
  const Label& label = book.labels.labels[label_index];
  // The map is UTF-8, whatever the book's encoding: every map makes a valid SVG.
  const std::string shown = ToUtf8(BytesOf(label), CodePageOf(book));
  Put(out, label.section != kNoSection ? "  s" : "  m");
  PutNumber(out, label_index);
  Put(out, " [label=\"");
  PutLabel(out, shown, TextStyle::kDot);
  if (label.section == kNoSection) {
    Put(out, " (fehlt)\", style=\"filled,dashed\", color=red, fillcolor=mistyrose];\n");
    return;
  }
  const Section& section = book.sections[label.section];
  Put(out, "\"");
  if (IsEnding(section)) {
    Put(out, ", shape=doubleoctagon");
  }
  // The first section bold, a cut-off one dashed and one hidden on purpose dotted, a victory or
  // a death filled: each may be any of the others as well.
  std::string_view styles[2];
  std::size_t count = 0;
  if (label.section == 0) {
    styles[count++] = "bold";
  } else if (!section.reachable) {
    styles[count++] = section.behind_hidden ? "dotted" : "dashed";
  }
  if (section.victory || section.death) {
    styles[count++] = "filled";
  }
  for (std::size_t style = 0; style < count; ++style) {
    Put(out, style == 0 ? ", style=\"" : ",");
    Put(out, styles[style]);
  }
  Put(out, count > 0 ? "\"" : "");
  if (section.victory) {
    Put(out, ", fillcolor=gold");
  } else if (section.death) {
    Put(out, ", fillcolor=gray25, fontcolor=white");
  }
  if (section.closed_loop) {
    Put(out, ", color=darkorange, penwidth=2");
  } else if (!section.reachable) {
    Put(out, section.death ? ", color=gray50" : ", color=gray50, fontcolor=gray50");
  }
  // A link to a label too long to show in full would be as long.
  if (!page.empty() && label.size <= kShownLabelBytes) {
    Put(out, ", href=\"");
    PutPageUrl(out, page);
    Put(out, "#");
    PutUrlBytes(out, shown, true);
    Put(out, "\"");
  }
  Put(out, "];\n");
}

// How the map is laid out, chosen by the book's size.
enum class Layout {
  kLayers,       // dot's own: a small book top to bottom
  kForces,       // sfdp, every overlap removed
  kQuickForces,  // sfdp, overlaps removed in a few passes over a fast quadtree
  kGroups,       // sfdp, runs of sections as one node each
};

void PutCount(OutputStream& out, std::uint64_t count, std::string_view one, std::string_view many) {
  PutNumber(out, count);
  Put(out, " ");
  Put(out, count == 1 ? one : many);
}

// What a run of consecutive sections holds, for its node.
struct Run {
  std::uint64_t endings = 0;
  std::uint64_t victories = 0;
  std::uint64_t deaths = 0;
  std::uint64_t unreachable = 0;
  std::uint64_t behind_hidden = 0;  // of the unreachable, those hidden on purpose
  bool first = false;               // holds the first section
  bool closed_loop = false;
};

// The jumps from one run to another (or from the preface, to the missing targets).
struct RunEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint64_t jumps = 0;
};

// How the map's runs are cut: their length and number. In the edges, the number of runs
// stands for the preface as a source and for the missing targets as a target.
struct Runs {
  std::uint64_t length = 10;
  std::uint32_t count = 0;
};

Runs RunsOf(const Book& book) {
  // Lengths of 10, 20, 50, 100, 200, 500, ...: a run's name reads as a stretch of the book.
  Runs runs;
  for (std::uint64_t step = 0; (book.sections.size() + runs.length - 1) / runs.length > kMostGroups;
       ++step) {
    runs.length = step % 3 == 1 ? runs.length / 2 * 5 : runs.length * 2;
  }
  runs.count = static_cast<std::uint32_t>((book.sections.size() + runs.length - 1) / runs.length);
  return runs;
}

void PutSectionLabel(OutputStream& out, const Book& book, std::uint32_t section) {
  const std::string shown = ToUtf8(LabelOf(book, book.sections[section]), CodePageOf(book));
  Put(out, "*");
  PutLabel(out, shown, TextStyle::kDot);
}

void PutRunNode(OutputStream& out, const Book& book, const Runs& runs, std::uint32_t run_index,
                const Run& run, std::string_view page) {
  const auto first = static_cast<std::uint32_t>(run_index * runs.length);
  const auto last = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(first + runs.length, book.sections.size()) - 1);
  Put(out, "  g");
  PutNumber(out, run_index);
  Put(out, " [label=\"");
  PutSectionLabel(out, book, first);
  if (last != first) {
    Put(out, "\xE2\x80\x93");
    PutSectionLabel(out, book, last);
  }
  // The run's name, and below it what it holds.
  std::string_view separator = "\\n";
  const auto put_part = [&](std::uint64_t count, std::string_view one, std::string_view many) {
    if (count > 0) {
      Put(out, separator);
      PutCount(out, count, one, many);
      separator = ", ";
    }
  };
  put_part(run.endings, "Ende", "Enden");
  put_part(run.victories, "Sieg", "Siege");
  put_part(run.deaths, "Tod", "Tode");
  put_part(run.unreachable, "unerreichbar", "unerreichbar");
  Put(out, "\"");
  if (run.endings > 0) {
    Put(out, ", shape=doubleoctagon");
  }
  // Drawn as the sections it holds would be: bold with the first, dashed with cut-off ones
  // (dotted where all of them are hidden on purpose), filled with a victory or a death.
  std::string_view styles[2];
  std::size_t count = 0;
  if (run.first) {
    styles[count++] = "bold";
  }
  if (run.unreachable > 0 && count == 0) {
    styles[count++] = run.behind_hidden == run.unreachable ? "dotted" : "dashed";
  }
  if (run.victories > 0 || run.deaths > 0) {
    styles[count++] = "filled";
  }
  for (std::size_t style = 0; style < count; ++style) {
    Put(out, style == 0 ? ", style=\"" : ",");
    Put(out, styles[style]);
  }
  Put(out, count > 0 ? "\"" : "");
  if (run.victories > 0) {
    Put(out, ", fillcolor=gold");
  } else if (run.deaths > 0) {
    Put(out, ", fillcolor=gray25, fontcolor=white");
  }
  if (run.closed_loop) {
    Put(out, ", color=darkorange, penwidth=2");
  } else if (run.unreachable > 0) {
    Put(out, ", color=gray50");
  }
  const Label& first_label = book.labels.labels[book.sections[first].label];
  if (!page.empty() && first_label.size <= kShownLabelBytes) {
    Put(out, ", href=\"");
    PutPageUrl(out, page);
    Put(out, "#");
    PutUrlBytes(out, ToUtf8(BytesOf(first_label), CodePageOf(book)), true);
    Put(out, "\"");
  }
  Put(out, "];\n");
}

// The jumps between runs, one edge per pair, in linear time: the ways sorted by the run they
// leave (a counting sort, since a doubled label's later jumps belong to its first section),
// then counted per target. Run `runs.count` stands for the preface as a source and for the
// missing targets as a target.
std::vector<RunEdge> RunEdgesOf(const Book& book, const Runs& runs, std::uint64_t first_way) {
  const std::uint32_t outside = runs.count;
  const auto run_from = [&](const Way& way) {
    return way.from == kPreface ? outside : static_cast<std::uint32_t>(way.from / runs.length);
  };
  std::vector<std::uint64_t> starts(std::size_t{runs.count} + 2, 0);
  for (std::uint64_t index = first_way; index < book.ways.size(); ++index) {
    ++starts[run_from(book.ways[index]) + 1];
  }
  for (std::size_t run = 1; run < starts.size(); ++run) {
    starts[run] += starts[run - 1];
  }
  std::vector<std::uint32_t> targets(book.ways.size() - first_way);
  std::vector<std::uint64_t> placed(starts.begin(), starts.end() - 1);
  for (std::uint64_t index = first_way; index < book.ways.size(); ++index) {
    const Way& way = book.ways[index];
    const std::uint32_t section = book.labels.labels[way.to].section;
    targets[placed[run_from(way)]++] =
        section == kNoSection ? outside : static_cast<std::uint32_t>(section / runs.length);
  }
  std::vector<RunEdge> edges;
  std::vector<std::uint64_t> jumps_to(std::size_t{runs.count} + 1, 0);
  std::vector<std::uint32_t> touched;
  for (std::uint32_t from = 0; from <= runs.count; ++from) {
    for (std::uint64_t at = starts[from]; at < starts[from + 1]; ++at) {
      const std::uint32_t to = targets[at];
      if (to == from && from != outside) {
        continue;  // within the run
      }
      if (jumps_to[to]++ == 0) {
        touched.push_back(to);
      }
    }
    for (const std::uint32_t to : touched) {
      edges.push_back({from, to, jumps_to[to]});
      jumps_to[to] = 0;
    }
    touched.clear();
  }
  return edges;
}

// The number of jumps an edge between two runs needs to be drawn: the least that leaves at
// most kGroupEdgesPerGroup per run. All edges of one number are drawn or none, so that no
// arbitrary few of many alike stand for the rest. Edges from the preface or into nothing are
// always drawn.
struct EdgeCut {
  std::uint64_t least_jumps = 0;
  std::uint64_t left_out = 0;
};

EdgeCut EdgeCutOf(const std::vector<RunEdge>& edges, const Runs& runs) {
  const std::uint64_t most_edges = kGroupEdgesPerGroup * runs.count;
  std::uint64_t between_runs = 0;
  std::uint64_t most_jumps = 0;
  for (const RunEdge& edge : edges) {
    if (edge.from != runs.count && edge.to != runs.count) {
      ++between_runs;
      most_jumps = std::max(most_jumps, edge.jumps);
    }
  }
  EdgeCut cut;
  if (between_runs <= most_edges) {
    return cut;
  }
  // Edges by their number of jumps, counted; then from the most jumps down as many as fit.
  std::vector<std::uint64_t> edges_of(most_jumps + 1, 0);
  for (const RunEdge& edge : edges) {
    if (edge.from != runs.count && edge.to != runs.count) {
      ++edges_of[edge.jumps];
    }
  }
  // The sum over all numbers is more than fits, so the walk stops above 0.
  std::uint64_t drawn = 0;
  cut.least_jumps = most_jumps + 1;
  while (drawn + edges_of[cut.least_jumps - 1] <= most_edges) {
    drawn += edges_of[--cut.least_jumps];
  }
  cut.left_out = between_runs - drawn;
  return cut;
}

void PutRunId(OutputStream& out, std::uint32_t run, const Runs& runs, bool as_source) {
  if (run != runs.count) {
    Put(out, "g");
    PutNumber(out, run);
  } else {
    Put(out, as_source ? "vorspann" : "fehlt");
  }
}

// The overview: a node per run, one for the missing targets, an edge per pair of runs.
void WriteGroupedMap(const Book& book, OutputStream& out, std::string_view page, const Runs& runs,
                     const std::vector<RunEdge>& edges, const EdgeCut& cut,
                     std::uint64_t missing_targets, bool preface_drawn) {
  std::vector<Run> held(runs.count);
  for (std::uint32_t index = 0; index < book.sections.size(); ++index) {
    const Section& section = book.sections[index];
    Run& run = held[index / runs.length];
    run.first = run.first || index == 0;
    run.endings += IsEnding(section) ? 1 : 0;
    run.victories += section.victory ? 1 : 0;
    run.deaths += section.death ? 1 : 0;
    run.unreachable += section.reachable ? 0 : 1;
    run.behind_hidden += !section.reachable && section.behind_hidden ? 1 : 0;
    run.closed_loop = run.closed_loop || section.closed_loop;
  }
  for (std::uint32_t run = 0; run < runs.count && !Failed(out); ++run) {
    PutRunNode(out, book, runs, run, held[run], page);
  }
  if (missing_targets > 0) {
    Put(out, "  fehlt [label=\"");
    PutCount(out, missing_targets, "fehlendes Sprungziel", "fehlende Sprungziele");
    Put(out, "\", style=\"filled,dashed\", color=red, fillcolor=mistyrose];\n");
  }
  Put(out, "  start -> g0;\n");
  for (const RunEdge& edge : edges) {
    if (Failed(out)) {
      return;
    }
    if (edge.from == runs.count && !preface_drawn) {
      continue;
    }
    const bool between_runs = edge.from != runs.count && edge.to != runs.count;
    if (between_runs && edge.jumps < cut.least_jumps) {
      continue;
    }
    Put(out, "  ");
    PutRunId(out, edge.from, runs, true);
    Put(out, " -> ");
    PutRunId(out, edge.to, runs, false);
    // The more jumps, the thicker: a half point more for each doubling.
    const int doublings = std::bit_width(edge.jumps) - 1;
    Put(out, " [penwidth=");
    PutNumber(out, 1 + doublings / 2);
    Put(out, doublings % 2 == 1 ? ".5" : "");
    Put(out, ", tooltip=\"");
    PutCount(out, edge.jumps, "Sprung", "Spr\xC3\xBCnge");
    Put(out, "\"];\n");
  }
}

void PutLegend(OutputStream& out, const Book& book, Layout layout, const Runs& runs,
               const EdgeCut& cut) {
  const std::uint64_t sections = book.sections.size();
  if (layout == Layout::kGroups) {
    Put(out,
        "\xC3\x9C"
        "bersicht: ");
  }
  PutCount(out, sections, "Abschnitt", "Abschnitte");
  switch (layout) {
    case Layout::kLayers:
      Put(out, ", in Schichten von oben nach unten gelegt (dot)");
      break;
    case Layout::kForces:
      Put(out,
          ", nach Kr\xC3\xA4"
          "ften gelegt (sfdp), ohne \xC3\x9C"
          "berlappungen");
      break;
    case Layout::kQuickForces:
      Put(out,
          ", nach Kr\xC3\xA4"
          "ften gelegt (sfdp), \xC3\x9C"
          "berlappungen in h\xC3\xB6"
          "chstens ");
      PutNumber(out, kQuickOverlapPasses);
      Put(out, " Durchg\xC3\xA4ngen entfernt: ab ");
      PutNumber(out, kQuickSections);
      Put(out, " Abschnitten, damit die Karte in Sekunden gezeichnet ist");
      break;
    case Layout::kGroups:
      Put(out, " in ");
      PutNumber(out, runs.count);
      Put(out, " Gruppen zu je ");
      PutNumber(out, runs.length);
      Put(out,
          " aufeinanderfolgenden, nach Kr\xC3\xA4"
          "ften gelegt (sfdp): ab ");
      PutNumber(out, kGroupedNodes + 1);
      Put(out,
          " Abschnitten w\xC3\xA4re die ganze Karte nicht zu lesen.\\n"
          "Eine Kante fasst die Spr\xC3\xBCnge von einer Gruppe in eine andere zusammen, "
          "je mehr, desto dicker.\\nEine Gruppe mit Enden ist achteckig, mit einem Sieg "
          "golden, mit einem Tod dunkel, mit unerreichbaren Abschnitten grau gestrichelt, "
          "mit einem Kreis ohne Ausgang orange.");
      if (cut.left_out > 0) {
        Put(out, "\\nNicht eingezeichnet: ");
        PutCount(out, cut.left_out, "Verbindung", "Verbindungen");
        Put(out, " zwischen Gruppen aus weniger als ");
        PutNumber(out, cut.least_jumps);
        Put(out, " Spr\xC3\xBCngen.");
      }
      break;
  }
}

}  // namespace

void WriteMap(const Book& book, OutputStream& out, std::string_view page) {
  Put(out, "digraph abenteuer {\n  charset=\"UTF-8\";\n");
  std::uint64_t missing_targets = 0;
  for (const Label& label : book.labels.labels) {
    missing_targets += label.section == kNoSection && label.referenced && label.size > 0 ? 1 : 0;
  }
  const std::uint64_t nodes = book.sections.size() + missing_targets;
  Layout layout = Layout::kLayers;
  if (nodes > kGroupedNodes && !book.sections.empty()) {
    layout = Layout::kGroups;
  } else if (book.section_markers >= kOverviewSections) {
    layout = nodes >= kQuickSections ? Layout::kQuickForces : Layout::kForces;
  }
  if (layout == Layout::kQuickForces) {
    Put(out, "  layout=sfdp; overlap=prism");
    PutNumber(out, kQuickOverlapPasses);
    Put(out, "; overlap_scaling=-4; quadtree=fast; splines=false; outputorder=edgesfirst;\n");
  } else if (layout != Layout::kLayers) {
    // A force-directed layout fits the whole book on a screen, the cut-off parts apart.
    Put(out,
        "  layout=sfdp; overlap=prism; overlap_scaling=-4; splines=false; "
        "outputorder=edgesfirst;\n");
  }
  // The ways are in source order: the preface's come first.
  std::uint64_t preface_ways = 0;
  while (preface_ways < book.ways.size() && book.ways[preface_ways].from == kPreface) {
    ++preface_ways;
  }
  // A few jumps before the first section lead into the book ("Beginne bei #1", the rules) and
  // are drawn. More are an index (errata, a list of pictures): sfdp pulls their sections into a
  // star around one node whatever weight the edges carry (it reads none), and dot, even told
  // not to rank by them, crosses the whole map with them. So the map is drawn without them and
  // says so at its foot.
  const bool preface_drawn = preface_ways <= kDrawnPrefaceJumps;
  const Runs runs = layout == Layout::kGroups ? RunsOf(book) : Runs{};
  const std::vector<RunEdge> run_edges =
      layout == Layout::kGroups ? RunEdgesOf(book, runs, preface_drawn ? 0 : preface_ways)
                                : std::vector<RunEdge>{};
  const EdgeCut cut = EdgeCutOf(run_edges, runs);
  // The legend at the map's foot: how it is laid out, and what it leaves out.
  Put(out, "  label=\"");
  PutLegend(out, book, layout, runs, cut);
  if (!preface_drawn) {
    Put(out, "\\nDie ");
    PutNumber(out, preface_ways);
    Put(out, " Spr\xC3\xBCnge des Vorspanns sind nicht eingezeichnet.");
  }
  Put(out, "\"; labelloc=b;\n");
  Put(out, "  node [shape=box];\n");
  if (preface_ways > 0 && preface_drawn) {
    Put(out, "  vorspann [label=\"Vorspann\", shape=plaintext];\n");
  }
  if (!book.sections.empty()) {
    Put(out, "  start [label=\"Start\", shape=cds, style=filled, fillcolor=lightblue];\n");
  }
  if (layout == Layout::kGroups) {
    WriteGroupedMap(book, out, page, runs, run_edges, cut, missing_targets, preface_drawn);
    Put(out, "}\n");
    return;
  }
  for (std::uint32_t index = 0; index < book.labels.labels.size() && !Failed(out); ++index) {
    const Label& label = book.labels.labels[index];
    // A label no section and no jump names (only what a near miss means), or "#" alone: nothing
    // to draw.
    if (label.section != kNoSection || (label.referenced && label.size > 0)) {
      PutNode(out, book, index, page);
    }
  }
  if (!book.sections.empty()) {
    Put(out, "  start -> s");
    PutNumber(out, book.sections[0].label);
    Put(out, ";\n");
  }
  for (std::uint64_t index = preface_drawn ? 0 : preface_ways;
       index < book.ways.size() && !Failed(out); ++index) {
    const Way& way = book.ways[index];
    if (way.from == kPreface) {
      Put(out, "  vorspann");
    } else {
      Put(out, "  s");
      PutNumber(out, book.sections[way.from].label);
    }
    Put(out, book.labels.labels[way.to].section != kNoSection ? " -> s" : " -> m");
    PutNumber(out, way.to);
    Put(out, ";\n");
  }
  Put(out, "}\n");
}

}  // namespace sprungel
