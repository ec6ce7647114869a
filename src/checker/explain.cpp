// Explaining broken jumps: numeric character references, near-miss markers, labels that run on
// and near names, looked up in small indexes of the defined sections.
#include "checker/explain.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sprungel {
namespace {

// Finds the likely cause of a jump whose label no section has. ExplainBrokenJump tries a character
// reference, a near-miss marker, a label that runs on and a near name, in that order, and the
// first hit wins. Its first call has Prepare build two hash tables of section labels and a sorted
// list of near misses, which later calls reuse. They hold label indexes and pointers to notes, so
// the adventure must not change after that first call.
constexpr std::size_t kRunOnTries = 8;

// The result may point into `buffer`, so it has to be used before the same buffer is filled again.
std::string_view Folded(std::string_view label, std::array<char, kKeptLabelBytes>& buffer) {
  return FoldLabel(label, buffer.data());
}

// Files a label in the first free slot from its hash on, wrapping at the end: with 16 slots, hash
// 31 starts at slot 15 and goes on at 0. The mask needs a size that is a power of two, and the
// loop needs a free slot to end; EmptySlots provides both. The index is stored plus 1 because 0
// means free.
void File(std::vector<std::uint32_t>& slots, std::uint64_t hash, std::uint32_t label) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots[slot] == 0) {
      slots[slot] = label + 1;
      return;
    }
  }
}

// The first section filed under `hash` for which `matches` holds, or kNoSection.
template <typename Matches>
std::uint32_t Find(const std::vector<std::uint32_t>& slots, std::uint64_t hash, Matches matches) {
  // The folded table has no slots if folding changes no label; the mask would then be computed
  // from size 0 and the lookup would read outside the vector.
  if (slots.empty()) {
    return kNoSection;
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    // Different labels can meet in one run of slots, so the caller compares the bytes. Labels are
    // filed in ascending order, so among several that match under the same hash the earliest wins.
    if (matches(slots[slot] - 1)) {
      return slots[slot] - 1;
    }
  }
  return kNoSection;
}

// Makes the table a power of two, at least 16 and at least twice the entries, so half of it or
// more stays free: 8 entries get 16 slots, 9 get 32.
std::vector<std::uint32_t> EmptySlots(std::size_t entries) {
  std::size_t size = 16;
  while (size < 2 * entries) {
    size *= 2;
  }
  return std::vector<std::uint32_t>(size, 0);
}

void Prepare(JumpExplainer& explainer) {
  const Adventure& adventure = *explainer.adventure;
  std::size_t sections = 0;
  std::size_t changed_by_folding = 0;
  std::array<char, kKeptLabelBytes> buffer;
  for (const LabelRecord& label : adventure.labels) {
    // A shortened label keeps just its first bytes, which could equal another label's, so it is
    // left out of both tables. The filing loop below has to apply the same test, or the tables
    // would be sized for the wrong number of labels.
    if (label.definitions > 0 && !label.shortened) {
      ++sections;
      changed_by_folding += Folded(KeptBytes(label), buffer) != KeptBytes(label) ? 1 : 0;
    }
  }
  explainer.exact_slots = EmptySlots(sections);
  if (changed_by_folding > 0) {
    explainer.folded_slots = EmptySlots(changed_by_folding);
  }
  for (std::uint32_t index = 0; index < adventure.labels.size(); ++index) {
    const LabelRecord& label = adventure.labels[index];
    if (label.definitions > 0 && !label.shortened) {
      const std::string_view bytes = KeptBytes(label);
      File(explainer.exact_slots, HashLabel(bytes), index);
      if (const std::string_view folded = Folded(bytes, buffer); folded != bytes) {
        File(explainer.folded_slots, HashLabel(folded), index);
      }
    }
  }
  for (const AdventureNote& note : adventure.notes) {
    if (note.kind == NoteKind::kNearMissMarker) {
      explainer.near_misses.emplace_back(note.meant, &note);
    }
  }
  // Sorted by the label meant, for the binary search. The stable sort keeps notes on the same
  // label in source order, so the search lands on the earliest.
  std::stable_sort(explainer.near_misses.begin(), explainer.near_misses.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  explainer.prepared = true;
}

}  // namespace

BrokenJumpCause ExplainBrokenJump(JumpExplainer& explainer, const AdventureEvent& event) {
  if (!explainer.prepared) {
    Prepare(explainer);
  }
  const Adventure& adventure = *explainer.adventure;
  const LabelRecord& jump = adventure.labels[event.label];
  const std::string_view label = KeptBytes(jump);
  BrokenJumpCause found;
  if (event.after_ampersand && !jump.shortened && IsNumericCharacterReference(label)) {
    found.cause = Cause::kCharacterReference;
    return found;
  }
  // The flag spares the binary search for labels that no near miss means.
  if (jump.meant_by_near_miss) {
    const auto near_miss = std::lower_bound(
        explainer.near_misses.begin(), explainer.near_misses.end(), event.label,
        [](const auto& entry, std::uint32_t wanted) { return entry.first < wanted; });
    if (near_miss != explainer.near_misses.end() && near_miss->first == event.label) {
      found.cause = Cause::kNearMissMarker;
      found.note = near_miss->second;
      return found;
    }
  }
  std::array<std::size_t, kRunOnTries> prefixes;
  const std::size_t tries = RunOnPrefixes(label, prefixes.data(), prefixes.size());
  // A shortened jump may be tried here too, since a prefix of its kept bytes is also a prefix of
  // the whole label. The first prefix that names a section decides.
  for (std::size_t attempt = 0; attempt < tries; ++attempt) {
    const std::string_view prefix = label.substr(0, prefixes[attempt]);
    const std::uint32_t section =
        Find(explainer.exact_slots, HashLabel(prefix), [&adventure, prefix](std::uint32_t index) {
          return KeptBytes(adventure.labels[index]) == prefix;
        });
    if (section != kNoSection) {
      found.cause = Cause::kRunOn;
      found.section = section;
      found.prefix = prefix.size();
      return found;
    }
  }
  if (!jump.shortened) {
    // A section whose label folding leaves as it is, is found among all under the folded
    // label; one that folding changes, among those under its folded form.
    std::array<char, kKeptLabelBytes> buffer;
    // A second buffer, because `folded` may still lie in the first one while each candidate is
    // folded for the comparison.
    std::array<char, kKeptLabelBytes> other;
    const std::string_view folded = Folded(label, buffer);
    const std::uint64_t hash = HashLabel(folded);
    std::uint32_t section =
        Find(explainer.exact_slots, hash, [&adventure, folded](std::uint32_t index) {
          return KeptBytes(adventure.labels[index]) == folded;
        });
    if (section == kNoSection) {
      section =
          Find(explainer.folded_slots, hash, [&adventure, &other, folded](std::uint32_t index) {
            return Folded(KeptBytes(adventure.labels[index]), other) == folded;
          });
    }
    if (section != kNoSection) {
      found.cause = Cause::kNearName;
      found.section = section;
    }
  }
  // If nothing matched, `found` is returned with its default cause.
  return found;
}

}  // namespace sprungel
