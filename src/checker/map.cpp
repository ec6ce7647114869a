// The map, written node by node and edge by edge.
#include "checker/map.h"

#include <string>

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

}  // namespace

void WriteMap(const Book& book, OutputStream& out, std::string_view page) {
  Put(out, "digraph abenteuer {\n  charset=\"UTF-8\";\n");
  if (book.section_markers >= kOverviewSections) {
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
  if (!preface_drawn) {
    Put(out, "  label=\"Die ");
    PutNumber(out, preface_ways);
    Put(out, " Spr\xC3\xBCnge des Vorspanns sind nicht eingezeichnet.\"; labelloc=b;\n");
  }
  Put(out, "  node [shape=box];\n");
  if (preface_ways > 0 && preface_drawn) {
    Put(out, "  vorspann [label=\"Vorspann\", shape=plaintext];\n");
  }
  if (!book.sections.empty()) {
    Put(out, "  start [label=\"Start\", shape=cds, style=filled, fillcolor=lightblue];\n");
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
