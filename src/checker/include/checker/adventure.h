// The adventure as the checker sees it: sections, references, the ways between them, endings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "textfile/line_buffer.h"

namespace sprungel {

inline constexpr std::uint32_t kNoSection = UINT32_MAX;

// Labels longer than this are kept by their first bytes, their length and two hashes of all
// their bytes: enough to tell them apart and to show them, without holding a long line twice.
inline constexpr std::size_t kKeptLabelBytes = 64;

// One label, section or jump target. A book may hold millions: the record stays at 24 bytes.
struct LabelRecord {
  const char* kept = nullptr;          // its kept bytes, in Adventure::label_text
  std::uint64_t first_definition = 0;  // line of its first section marker; 0: never defined
  std::uint32_t definitions = 0;
  std::uint8_t kept_length = 0;
  bool shortened = false;  // longer than kKeptLabelBytes: length and hashes follow the bytes
  bool reachable = false;
  // A reference with a label stands in one of its sections: the reader can go on from here.
  bool has_way_out = false;
};

// A section marker or a reference, in source order, in twelve bytes. The section a reference
// stands in is the last marker before it.
struct AdventureEvent {
  std::uint32_t label = 0;  // index into Adventure::labels
  std::uint32_t line_low = 0;
  std::uint32_t line_high : 31 = 0;
  std::uint32_t is_marker : 1 = 0;
};

inline std::uint64_t LineOf(const AdventureEvent& event) {
  return (std::uint64_t{event.line_high} << 32) | event.line_low;
}

// Blocks that never move, so that a label's kept bytes stay where its record points.
struct LabelText {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t room = 0;  // free bytes at the end of the last block
};

struct Adventure {
  // Deques grow without copying what they hold, so a large book never needs its records twice.
  std::deque<LabelRecord> labels;  // each label once, in order of first appearance
  std::deque<AdventureEvent> events;
  LabelText label_text;
  // Open addressing over the labels while the source is read: index + 1, 0 for a free slot.
  std::vector<std::uint32_t> label_slots;
  std::uint64_t lines = 0;
  std::uint64_t section_markers = 0;
  std::uint64_t references = 0;
  std::uint32_t first_section = kNoSection;
  std::uint32_t current_section = kNoSection;  // the section the next line belongs to
};

// Takes the next line of the source, as the reader delivers it (kLineSlack readable bytes
// behind it). May throw std::bad_alloc.
void AddLine(Adventure& adventure, LinePiece line);

// Reads the named source line by line; returns 0 or the error number of the failed
// operation. May throw std::bad_alloc.
int ReadAdventure(const char* name, Adventure& adventure);

// Marks every label that a path from the first section reaches. Call once, after the last
// line: it lets go of what only reading needs. May throw std::bad_alloc.
void MarkReachable(Adventure& adventure);

// A section from which no jump leads on: the map draws it as an ending and the summary counts it.
inline bool IsEnding(const LabelRecord& label) {
  return label.definitions > 0 && !label.has_way_out;
}

std::uint64_t CountEndings(const Adventure& adventure);

// The label's bytes as kept: all of them, or the first kKeptLabelBytes of a longer one.
inline std::string_view KeptBytes(const LabelRecord& label) {
  return {label.kept, label.kept_length};
}

std::uint64_t LengthOf(const LabelRecord& label);

inline bool IsEmptyLabel(const LabelRecord& label) {
  return label.kept_length == 0;
}

}  // namespace sprungel
