// Explaining broken jumps: numeric character references, near-miss markers, labels that run on,
// near names and labels a slip away, looked up in the book's labels and a small index of folded
// ones.
#include "findings/explain.h"

#include <array>
#include <string_view>

namespace sprungel {
namespace {

// Finds the likeliest reason why a jump's label has no section, trying the causes in a fixed order
// and returning at the first that fits: character reference, near-miss marker, label that runs on,
// name equal after folding, similar names. The folded index is built inside the explainer when a
// jump first gets as far as the folding step, and is then reused. Nothing ties it to its book
// afterwards, so an explainer must stay with one book whose sections no longer change.
constexpr std::size_t kRunOnTries = 8;

using FoldBuffer = std::array<char, kLongestNearName>;

// The size is a power of two, so that size - 1 serves as a mask, and at least twice the entries,
// so that free slots remain to end every probe: 8 entries get 16 slots, 9 get 32.
std::vector<std::uint32_t> EmptySlots(std::size_t entries) {
  std::size_t size = 16;
  while (size < 2 * entries) {
    size *= 2;
  }
  return std::vector<std::uint32_t>(size, 0);
}

// The first pass only counts, to size the table; both passes must pick the same labels, or the
// table could fill up and probing would not end.
void Prepare(JumpExplainer& explainer, const Book& book) {
  FoldBuffer buffer;
  std::size_t changed_by_folding = 0;
  for (const Section& section : book.sections) {
    const std::string_view label = LabelOf(book, section);
    changed_by_folding +=
        label.size() <= kLongestNearName && FoldLabel(label, buffer.data()) != label ? 1 : 0;
  }
  explainer.folded_slots = EmptySlots(changed_by_folding);
  const std::size_t mask = explainer.folded_slots.size() - 1;
  for (std::uint32_t index = 0; index < book.sections.size(); ++index) {
    const std::string_view label = LabelOf(book, book.sections[index]);
    if (label.size() > kLongestNearName) {
      continue;
    }
    const std::string_view folded = FoldLabel(label, buffer.data());
    if (folded == label) {
      continue;
    }
    // Slots hold the index plus one, as 0 means free. Sections with equal folded forms lie along
    // the same probe path in book order, so a lookup meets the earliest first.
    for (std::size_t slot = HashLabel(folded) & mask;; slot = (slot + 1) & mask) {
      if (explainer.folded_slots[slot] == 0) {
        explainer.folded_slots[slot] = index + 1;
        break;
      }
    }
  }
  explainer.prepared = true;
}

// The section whose label folds to `folded`, or kNoSection. One that folding leaves as it is
// is the label itself; one that folding changes is filed under its folded form.
std::uint32_t FoldedSection(const JumpExplainer& explainer, const Book& book,
                            std::string_view folded) {
  if (const std::uint32_t label = FindLabel(book.labels, folded); label != kNoLabel) {
    if (const std::uint32_t section = book.labels.labels[label].section; section != kNoSection) {
      return section;
    }
  }
  FoldBuffer buffer;
  const std::size_t mask = explainer.folded_slots.size() - 1;
  for (std::size_t slot = HashLabel(folded) & mask; explainer.folded_slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::uint32_t section = explainer.folded_slots[slot] - 1;
    // Different labels can share a probe path, so the label is folded again and compared.
    if (FoldLabel(LabelOf(book, book.sections[section]), buffer.data()) == folded) {
      return section;
    }
  }
  return kNoSection;
}

}  // namespace

BrokenJumpDetail ExplainBrokenJump(JumpExplainer& explainer, const Book& book, std::uint32_t label,
                                   bool after_ampersand) {
  BrokenJumpDetail jump;
  jump.label = label;
  const std::string_view text = BytesOf(book.labels.labels[label]);
  if (after_ampersand && IsNumericCharacterReference(text)) {
    jump.cause = JumpCause::kCharacterReference;
    return jump;
  }
  if (const NearMissNote* note = NearMissFor(book, label); note != nullptr) {
    jump.cause = JumpCause::kNearMissMarker;
    jump.near_miss_note = note;
    return jump;
  }
  std::array<std::size_t, kRunOnTries> prefixes;
  const std::size_t tries = RunOnPrefixes(text, prefixes.data(), prefixes.size());
  for (std::size_t attempt = 0; attempt < tries; ++attempt) {
    // The first prefix that names a section wins, in the order RunOnPrefixes lists them.
    const std::uint32_t prefix = FindLabel(book.labels, text.substr(0, prefixes[attempt]));
    if (prefix != kNoLabel && book.labels.labels[prefix].section != kNoSection) {
      jump.cause = JumpCause::kRunOn;
      jump.meant_section = book.labels.labels[prefix].section;
      jump.prefix = prefixes[attempt];
      return jump;
    }
  }
  // Longer labels would not fit the fold buffer.
  if (text.size() <= kLongestNearName) {
    if (!explainer.prepared) {
      Prepare(explainer, book);
    }
    FoldBuffer buffer;
    if (const std::uint32_t section =
            FoldedSection(explainer, book, FoldLabel(text, buffer.data()));
        section != kNoSection) {
      jump.cause = JumpCause::kNearName;
      jump.meant_section = section;
      return jump;
    }
  }
  if (text.size() <= kLongestNearName) {
    jump.similar = FindSimilarSections(explainer.similar, book, text, label);
    jump.cause = jump.similar.count > 0 ? JumpCause::kSimilar : JumpCause::kNone;
  }
  return jump;
}

}  // namespace sprungel
