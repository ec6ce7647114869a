// The adventure model: labels kept once, events in source order, and a walk over the ways.
#include "checker/adventure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "syntax/line_scan.h"
#include "textfile/reader.h"

namespace sprungel {
namespace {

constexpr std::uint64_t kFirstSeed = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t kSecondSeed = 0xC2B2AE3D27D4EB4Fu;

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDu;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53u;
  value ^= value >> 33;
  return value;
}

// A hash of all the bytes, eight at a time. Labels come from the author's own file, not from
// an adversary: a good spread is all it needs.
std::uint64_t HashBytes(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t hash = seed ^ (bytes.size() * 0x87C37B91114253D5u);
  std::size_t index = 0;
  for (; index + 8 <= bytes.size(); index += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + index, 8);
    hash = Mix(hash ^ word) + 0x52DCE729u;
  }
  if (index < bytes.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + index, bytes.size() - index);
    hash = Mix(hash ^ word ^ 0xFF);
  }
  return Mix(hash);
}

constexpr std::size_t kTextBlockBytes = std::size_t{1} << 16;

// A long label keeps its first bytes, then its whole length and two hashes of all its bytes.
struct LongLabelTail {
  std::uint64_t length;
  std::uint64_t hashes[2];
};

LongLabelTail TailOf(const LabelRecord& record) {
  LongLabelTail tail;
  std::memcpy(&tail, record.kept + kKeptLabelBytes, sizeof tail);
  return tail;
}

char* KeepText(LabelText& text, std::size_t count) {
  if (text.blocks.empty() || text.room < count) {
    text.blocks.push_back(std::make_unique<char[]>(kTextBlockBytes));
    text.room = kTextBlockBytes;
  }
  char* const place = text.blocks.back().get() + (kTextBlockBytes - text.room);
  text.room -= count;
  return place;
}

bool SameLabel(const LabelRecord& record, std::string_view label, std::uint64_t first_hash) {
  if (!record.shortened) {
    return record.kept_length == label.size() &&
           (label.empty() || std::memcmp(record.kept, label.data(), label.size()) == 0);
  }
  if (label.size() <= kKeptLabelBytes ||
      std::memcmp(record.kept, label.data(), kKeptLabelBytes) != 0) {
    return false;
  }
  const LongLabelTail tail = TailOf(record);
  return tail.length == label.size() && tail.hashes[0] == first_hash &&
         tail.hashes[1] == HashBytes(label, kSecondSeed);
}

void PlaceInSlots(std::vector<std::uint32_t>& slots, std::uint64_t hash, std::uint32_t entry) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots[slot] == 0) {
      slots[slot] = entry;
      return;
    }
  }
}

// Keeps the table at most half full, so that a search ends after a few slots. The slots hold
// no hashes, to stay small: growing hashes the kept form of each label again, which is as good
// as the whole for a label of up to kKeptLabelBytes and the stored hash for a longer one.
std::uint64_t SlotHash(const LabelRecord& record) {
  return record.shortened ? TailOf(record).hashes[0] : HashBytes(KeptBytes(record), kFirstSeed);
}

void GrowSlots(Adventure& adventure) {
  std::vector<std::uint32_t> slots(
      adventure.label_slots.empty() ? 64 : 2 * adventure.label_slots.size());
  for (const std::uint32_t entry : adventure.label_slots) {
    if (entry != 0) {
      PlaceInSlots(slots, SlotHash(adventure.labels[entry - 1]), entry);
    }
  }
  adventure.label_slots.swap(slots);
}

std::uint32_t Intern(Adventure& adventure, std::string_view label) {
  const std::uint64_t hash = HashBytes(label, kFirstSeed);
  if (!adventure.label_slots.empty()) {
    const std::size_t mask = adventure.label_slots.size() - 1;
    for (std::size_t slot = hash & mask; adventure.label_slots[slot] != 0;
         slot = (slot + 1) & mask) {
      const std::uint32_t index = adventure.label_slots[slot] - 1;
      if (SameLabel(adventure.labels[index], label, hash)) {
        return index;
      }
    }
  }
  if (adventure.labels.size() >= kNoSection - 2) {
    throw std::length_error("labels");  // the indexes would run into the marks above
  }
  if (2 * (adventure.labels.size() + 1) > adventure.label_slots.size()) {
    GrowSlots(adventure);
  }
  const auto index = static_cast<std::uint32_t>(adventure.labels.size());
  LabelRecord record;
  if (label.size() <= kKeptLabelBytes) {
    char* const kept = KeepText(adventure.label_text, label.size());
    if (!label.empty()) {
      std::memcpy(kept, label.data(), label.size());
    }
    record.kept = kept;
    record.kept_length = static_cast<std::uint8_t>(label.size());
  } else {
    const LongLabelTail tail = {label.size(), {hash, HashBytes(label, kSecondSeed)}};
    char* const kept = KeepText(adventure.label_text, kKeptLabelBytes + sizeof tail);
    std::memcpy(kept, label.data(), kKeptLabelBytes);
    std::memcpy(kept + kKeptLabelBytes, &tail, sizeof tail);
    record.kept = kept;
    record.kept_length = kKeptLabelBytes;
    record.shortened = true;
  }
  adventure.labels.push_back(record);
  PlaceInSlots(adventure.label_slots, hash, index + 1);
  return index;
}

void AddEvent(Adventure& adventure, std::uint32_t label, std::uint64_t line, std::uint64_t column,
              bool is_marker, bool after_ampersand) {
  AdventureEvent event;
  event.label = label;
  event.column_low = static_cast<std::uint32_t>(column);
  event.column_high = static_cast<std::uint32_t>(column >> 32);
  event.line = line;
  event.is_marker = is_marker ? 1 : 0;
  event.after_ampersand = after_ampersand ? 1 : 0;
  adventure.events.push_back(event);
}

void AddNote(Adventure& adventure, std::uint64_t line, std::size_t offset, NoteKind kind,
             unsigned char byte = 0) {
  AdventureNote note;
  note.line = line;
  note.column = offset + 1;
  note.kind = kind;
  note.byte = byte;
  adventure.notes.push_back(note);
}

// The traps a line's bytes hold: a byte-order mark, LFs that end no line, the encoding.
void NoteBytes(Adventure& adventure, LinePiece line, LineEnd end, std::uint64_t number) {
  SourceBytes& bytes = adventure.bytes;
  if (number == 1 && line.text.starts_with(kByteOrderMark)) {
    AddNote(adventure, number, 0, NoteKind::kByteOrderMark);
  }
  const LineBytes found = ScanLineBytes(line);
  // The first of each kind in the source, in the order they stand in the line.
  struct First {
    std::size_t offset;
    NoteKind kind;
    bool first_in_source;
  };
  std::array<First, 3> firsts = {{
      {found.first_line_feed, NoteKind::kFirstLoneLineFeed, bytes.lone_lf == 0},
      {found.first_sequence, NoteKind::kFirstUtf8Sequence, bytes.utf8_sequences == 0},
      {found.first_foreign, NoteKind::kFirstForeignByte, bytes.foreign_bytes == 0},
  }};
  std::sort(firsts.begin(), firsts.end(),
            [](const First& left, const First& right) { return left.offset < right.offset; });
  for (const First& first : firsts) {
    if (first.offset != std::string_view::npos && first.first_in_source) {
      AddNote(adventure, number, first.offset, first.kind,
              static_cast<unsigned char>(line.text[first.offset]));
    }
  }
  bytes.lone_lf += found.line_feeds;
  bytes.utf8_sequences += found.utf8_sequences;
  bytes.foreign_bytes += found.foreign_bytes;
  bytes.crlf += end == LineEnd::kCrLf ? 1 : 0;
  bytes.lone_cr += end == LineEnd::kCr ? 1 : 0;
  bytes.ends_after_line_feed = end == LineEnd::kNone && line.text.ends_with('\n');
}

// A line of only blanks and tabs counts when it stands between two lines of text: its note
// is made when the next line comes, before any note of that line.
void NoteBlankLine(Adventure& adventure, std::string_view line, std::uint64_t number) {
  const bool blank = IsBlankLine(line);
  const bool text = !line.empty() && !blank;
  if (adventure.blank_line != 0 && text) {
    AddNote(adventure, adventure.blank_line, 0, NoteKind::kBlankLine);
  }
  adventure.blank_line = blank && adventure.last_line_is_text ? number : 0;
  if (!blank) {
    adventure.last_line_is_text = text;
  }
}

// A line that almost opens a section.
void NoteNearMissMarker(Adventure& adventure, std::string_view line, std::uint64_t number) {
  // In a line that holds LFs, the line ends are what is wrong, and warned about.
  const NearMissMarker near_miss =
      line.find('\n') == std::string_view::npos ? FindNearMissMarker(line) : NearMissMarker{};
  if (near_miss.kind == NearMiss::kNone) {
    return;
  }
  AdventureNote note;
  note.line = number;
  note.column = near_miss.offset + 1;
  note.kind = NoteKind::kNearMissMarker;
  note.near_miss = near_miss.kind;
  note.byte = static_cast<unsigned char>(line[near_miss.offset]);
  note.meant = Intern(adventure, near_miss.meant);
  adventure.labels[note.meant].meant_by_near_miss = true;
  note.label =
      near_miss.kind == NearMiss::kIndented ? note.meant : Intern(adventure, line.substr(1));
  if (near_miss.kind != NearMiss::kIndented) {
    adventure.labels[note.label].near_miss_marker = true;
  }
  adventure.notes.push_back(note);
}

// A "<" that opens no known element hides the text behind it on the page.
// A comment that runs past its line is noted where it opens; the note counts only if no later
// line ends it, for then the browser shows nothing of the rest of the book.
void NoteStrayAngleBrackets(Adventure& adventure, std::string_view line, std::uint64_t number) {
  HtmlComment& comment = adventure.html_comment;
  if (!comment.open && line.find('<') == std::string_view::npos) {
    return;
  }
  const bool was_open = comment.open;
  const std::uint64_t closes_before = comment.closes;
  std::size_t from = 0;
  StrayAngleBracket found;
  while (NextStrayAngleBracket(line, from, comment, found)) {
    AdventureNote note;
    note.line = number;
    note.column = found.offset + 1;
    note.kind = NoteKind::kStrayAngleBracket;
    note.unknown_element = found.unknown_element;
    note.label = Intern(adventure, line.substr(found.offset, found.length));
    adventure.notes.push_back(note);
  }
  const bool closed_here = comment.closes != closes_before;
  if (was_open && closed_here) {
    adventure.notes[adventure.open_comment_note].closed = true;
  }
  if (comment.open && (!was_open || closed_here)) {
    AdventureNote note;
    note.line = number;
    note.column = comment.opened_at + 1;
    note.kind = NoteKind::kOpenComment;
    adventure.open_comment_note = adventure.notes.size();
    adventure.notes.push_back(note);
  }
}

// The sections no path reaches, grouped into the parts of the book that hang together. The
// parts are entered from the strongly connected groups of sections that no other cut-off
// section leads to (found with Tarjan's algorithm, without recursion, so that a long chain
// cannot exhaust the stack); each entry claims, in source order of the entries, what it
// reaches and no earlier entry did. Linear in sections and ways.
void GroupCutOffParts(Adventure& adventure, const std::vector<std::uint32_t>& way_start,
                      std::vector<std::uint32_t>& targets) {
  constexpr std::uint32_t kUnset = UINT32_MAX;
  std::vector<std::uint32_t> cut;  // cut-off sections, by label
  std::vector<std::uint32_t> compact(adventure.labels.size(), kUnset);
  for (std::uint32_t label = 0; label < adventure.labels.size(); ++label) {
    const LabelRecord& record = adventure.labels[label];
    if (record.definitions > 0 && !record.reachable) {
      compact[label] = static_cast<std::uint32_t>(cut.size());
      cut.push_back(label);
    }
  }
  if (cut.empty()) {
    return;
  }
  // From here on the ways lead to cut-off sections by their place in `cut` (kUnset: elsewhere).
  for (std::uint32_t& target : targets) {
    target = compact[target];
  }
  std::vector<std::uint32_t>().swap(compact);
  const auto count = static_cast<std::uint32_t>(cut.size());
  const auto ways_of = [&](std::uint32_t node) {
    return std::pair{way_start[cut[node]], way_start[cut[node] + 1]};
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
        const std::uint32_t next = targets[calls.back().way++];
        if (next == kUnset) {
          continue;  // a way out of the part, to a reached section or to nothing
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
  const auto first_line = [&](std::uint32_t node) {
    return adventure.labels[cut[node]].first_definition;
  };
  for (std::uint32_t node = 0; node < count; ++node) {
    for (auto [way, end] = ways_of(node); way < end; ++way) {
      const std::uint32_t next = targets[way];
      if (next != kUnset && component[next] != component[node]) {
        entered[component[next]] = true;
      }
    }
    std::uint32_t& entry = entry_of[component[node]];
    if (entry == kUnset || first_line(node) < first_line(entry)) {
      entry = node;
    }
  }
  std::vector<std::uint32_t>& entries = index;
  entries.clear();
  for (std::uint32_t group = 0; group < components; ++group) {
    if (!entered[group]) {
      entries.push_back(entry_of[group]);
    }
  }
  std::sort(entries.begin(), entries.end(), [&](std::uint32_t left, std::uint32_t right) {
    return first_line(left) < first_line(right);
  });
  std::vector<bool> claimed(count, false);
  std::vector<std::uint32_t> part;
  for (const std::uint32_t entry : entries) {
    part.assign(1, entry);
    claimed[entry] = true;
    for (std::size_t next = 0; next < part.size(); ++next) {
      for (auto [way, end] = ways_of(part[next]); way < end; ++way) {
        const std::uint32_t reached = targets[way];
        if (reached != kUnset && !claimed[reached]) {
          claimed[reached] = true;
          part.push_back(reached);
        }
      }
    }
    adventure.labels[cut[entry]].part_entry = true;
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
                      part.end(), [&](std::uint32_t left, std::uint32_t right) {
                        return first_line(left) < first_line(right);
                      });
    for (std::size_t shown = 0; shown < cut_off.shown_count; ++shown) {
      cut_off.shown[shown] = cut[part[shown + 1]];
    }
    adventure.cut_off_parts.push_back(cut_off);
  }
}

}  // namespace

void AddLine(Adventure& adventure, LinePiece line, LineEnd end) {
  const std::uint64_t number = ++adventure.lines;
  NoteBlankLine(adventure, line.text, number);
  NoteBytes(adventure, line, end, number);
  NoteNearMissMarker(adventure, line.text, number);
  const std::size_t notes_before = adventure.notes.size();
  NoteStrayAngleBrackets(adventure, line.text, number);
  if (notes_before != adventure.notes.size()) {
    // The notes of one line in the order of their columns, as the report walks them.
    std::size_t first = notes_before;
    while (first > 0 && adventure.notes[first - 1].line == number) {
      --first;
    }
    std::stable_sort(adventure.notes.begin() + static_cast<std::ptrdiff_t>(first),
                     adventure.notes.end(),
                     [](const AdventureNote& left, const AdventureNote& right) {
                       return left.column < right.column;
                     });
    for (std::size_t at = first; at < adventure.notes.size(); ++at) {
      if (adventure.notes[at].kind == NoteKind::kOpenComment) {
        adventure.open_comment_note = at;  // where the sort has put it
      }
    }
  }
  if (IsSectionMarker(line.text)) {
    const std::uint32_t label = Intern(adventure, SectionLabel(line).text);
    LabelRecord& record = adventure.labels[label];
    if (record.definitions++ == 0) {
      record.first_definition = number;
    }
    if (adventure.first_section == kNoSection) {
      adventure.first_section = label;
    }
    ++adventure.section_markers;
    adventure.current_section = label;
    AddEvent(adventure, label, number, 1, true, false);
    return;
  }
  Reference reference;
  LinePiece rest = line;
  while (NextReference(rest, reference)) {
    const std::uint32_t label = Intern(adventure, reference.label.text);
    const auto number_sign =
        static_cast<std::size_t>(reference.label.text.data() - line.text.data()) - 1;
    const bool after_ampersand = number_sign > 0 && line.text[number_sign - 1] == '&';
    AddEvent(adventure, label, number, number_sign + 1, false, after_ampersand);
    adventure.labels[label].referenced = true;
    ++adventure.references;
    // "#" alone links to the top of the page, not on to another section.
    if (adventure.current_section != kNoSection && !reference.label.text.empty()) {
      adventure.labels[adventure.current_section].has_way_out = true;
    }
    rest = reference.rest;
  }
}

std::uint64_t LinesInAnEditor(const Adventure& adventure) {
  const SourceBytes& bytes = adventure.bytes;
  const std::uint64_t ends = bytes.crlf + bytes.lone_cr + bytes.lone_lf;
  // The last line counts unless the text ends with a line end: after a CR that ended the last
  // line, the reader delivers no further line; after an LF alone, an editor shows none.
  const bool last_line_unended =
      adventure.lines > bytes.crlf + bytes.lone_cr && !bytes.ends_after_line_feed;
  return ends + (last_line_unended ? 1 : 0);
}

std::uint64_t HashLabel(std::string_view label) {
  return HashBytes(label, kFirstSeed);
}

int ReadAdventure(const char* name, Adventure& adventure) {
  Reader source;
  if (const int error = OpenForReading(source, name); error != 0) {
    return error;
  }
  LineBuffer line;
  NextLine next;
  MarkReferenceOpeners(source);
  try {
    while ((next = ReadNextLine(source, line)).has_line) {
      AddLine(adventure, {next.text, next.marks}, next.end);
    }
  } catch (...) {
    ReleaseLine(line);
    Close(source);
    throw;
  }
  ReleaseLine(line);
  const int close_error = Close(source);
  return next.error_number != 0 ? next.error_number : close_error;
}

void MarkReachable(Adventure& adventure) {
  std::vector<std::uint32_t>().swap(adventure.label_slots);  // no new label comes
  if (adventure.first_section == kNoSection) {
    return;
  }
  // The ways grouped by the section they leave, in one array: a breadth-first walk over it is
  // linear in sections and references. A way is a reference with a label inside a section.
  const std::size_t label_count = adventure.labels.size();
  std::vector<std::uint32_t> way_start(label_count + 1, 0);
  const auto for_each_way = [&adventure](auto&& visit) {
    std::uint32_t section = kNoSection;
    for (const AdventureEvent& event : adventure.events) {
      if (event.is_marker) {
        section = event.label;
      } else if (section != kNoSection && !IsEmptyLabel(adventure.labels[event.label])) {
        visit(section, event.label);
      }
    }
  };
  // Counts, then running sums: way_start[s] is the end of group s, until filling each group
  // from its end leaves it at the group's start.
  for_each_way([&way_start](std::uint32_t section, std::uint32_t) { ++way_start[section]; });
  for (std::size_t label = 1; label <= label_count; ++label) {
    way_start[label] += way_start[label - 1];
  }
  std::vector<std::uint32_t> targets(way_start[label_count]);
  for_each_way([&way_start, &targets](std::uint32_t section, std::uint32_t target) {
    targets[--way_start[section]] = target;
  });
  std::vector<std::uint32_t> queue = {adventure.first_section};
  adventure.labels[adventure.first_section].reachable = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::uint32_t section = queue[next];
    for (std::uint32_t way = way_start[section]; way < way_start[section + 1]; ++way) {
      LabelRecord& target = adventure.labels[targets[way]];
      if (!target.reachable) {
        target.reachable = true;
        queue.push_back(targets[way]);
      }
    }
  }
  std::vector<std::uint32_t>().swap(queue);
  GroupCutOffParts(adventure, way_start, targets);
}

std::uint64_t CountEndings(const Adventure& adventure) {
  std::uint64_t endings = 0;
  for (const LabelRecord& label : adventure.labels) {
    endings += IsEnding(label) ? 1 : 0;
  }
  return endings;
}

std::uint64_t LengthOf(const LabelRecord& label) {
  return label.shortened ? TailOf(label).length : label.kept_length;
}

}  // namespace sprungel
