// Why a jump leads nowhere, where the source says more than "no such section".
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "checker/adventure.h"

namespace sprungel {

enum class Cause {
  kNone,
  kCharacterReference,  // "&#8211;": a numeric character reference, not a jump
  kNearMissMarker,      // a line that almost opens the section jumped to
  kRunOn,               // the label runs on past a section's label ("#12-14", "#7<br>")
  kNearName,            // a section whose label differs only by case, l and 1, O and 0
};

struct BrokenJumpCause {
  Cause cause = Cause::kNone;
  const AdventureNote* note = nullptr;  // kNearMissMarker
  std::uint32_t section = 0;            // kRunOn, kNearName: the section meant
  std::size_t prefix = 0;               // kRunOn: the bytes of the label that are the section's
};

// The defined sections filed by their bytes and by their folded bytes, and the near misses by
// the label they mean. Made on the first broken jump, so that a clean adventure pays nothing.
struct JumpExplainer {
  const Adventure* adventure = nullptr;
  bool prepared = false;
  std::vector<std::uint32_t> exact_slots;  // index + 1; 0 is a free slot
  // Only the sections whose label folding changes: for the others the exact slots serve.
  std::vector<std::uint32_t> folded_slots;
  std::vector<std::pair<std::uint32_t, const AdventureNote*>> near_misses;  // sorted by label
};

// Why the jump of `event`, which leads nowhere, was probably written as it stands. May throw
// std::bad_alloc the first time.
BrokenJumpCause ExplainBrokenJump(JumpExplainer& explainer, const AdventureEvent& event);

}  // namespace sprungel
