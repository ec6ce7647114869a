// The map, written node by node and edge by edge.
#include "checker/map.h"

#include "checker/shown_text.h"
#include "checker/traps.h"

namespace sprungel {
namespace {

void PutPercentEncoded(OutputStream& out, unsigned char value) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHexDigits[value >> 4], kHexDigits[value & 0xF]};
  Put(out, {encoded, 3});
}

// Bytes in a link: what may not stand in a URL as it is (and the double quote and backslash
// that would end or escape the DOT string) percent-encoded; in a label also what would end the
// fragment or change its meaning. A browser reads the fragment as UTF-8: the bytes of a
// Windows-1252 book are encoded as the characters they stand for.
void PutUrlBytes(OutputStream& out, std::string_view bytes, bool in_fragment, bool windows_1252) {
  constexpr std::string_view kUnsafe = " \"<>\\^`{|}#";
  constexpr std::string_view kUnsafeInFragment = "%?/&'";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 && windows_1252) {
      const std::string utf8 = Windows1252ToUtf8({&byte, 1});
      for (const char part : utf8) {
        PutPercentEncoded(out, static_cast<unsigned char>(part));
      }
    } else if (value < 0x21 || value >= 0x7F || kUnsafe.find(byte) != std::string_view::npos ||
               (in_fragment && kUnsafeInFragment.find(byte) != std::string_view::npos)) {
      PutPercentEncoded(out, value);
    } else {
      Put(out, {&byte, 1});
    }
  }
}

// The page as a link: a Windows path's backslashes as slashes, and a path with a drive letter
// as a file URL, so that the links work from the SVG wherever it lies.
void PutPageUrl(OutputStream& out, std::string_view page) {
  const bool drive = page.size() >= 3 && page[1] == ':' && (page[2] == '\\' || page[2] == '/') &&
                     ((page[0] >= 'A' && page[0] <= 'Z') || (page[0] >= 'a' && page[0] <= 'z'));
  if (drive) {
    Put(out, "file:///");
  }
  for (std::size_t at = 0; at < page.size(); ++at) {
    const std::size_t slash = page.find('\\', at);
    const std::size_t end = slash == std::string_view::npos ? page.size() : slash;
    PutUrlBytes(out, page.substr(at, end - at), false, false);
    if (slash != std::string_view::npos) {
      Put(out, "/");
    }
    at = end;
  }
}

void PutNode(OutputStream& out, const Adventure& adventure, std::uint32_t label,
             std::string_view page) {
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
  if (!page.empty() && !record.shortened) {
    Put(out, ", href=\"");
    PutPageUrl(out, page);
    Put(out, "#");
    PutUrlBytes(out, KeptBytes(record), true, EncodingOf(adventure) == Encoding::kWindows1252);
    Put(out, "\"");
  }
  Put(out, "];\n");
}

}  // namespace

void WriteMap(const Adventure& adventure, OutputStream& out, std::string_view page) {
  Put(out, "digraph abenteuer {\n");
  if (adventure.section_markers >= kOverviewSections) {
    // A force-directed layout fits the whole book on a screen, the cut-off parts apart.
    Put(out,
        "  layout=sfdp; overlap=prism; overlap_scaling=-4; splines=false; "
        "outputorder=edgesfirst;\n");
  }
  Put(out, "  node [shape=box];\n");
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
      PutNode(out, adventure, label, page);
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
