// Why a jump leads nowhere, where the source says more than "no such section".
#pragma once

#include <cstdint>

#include "book/book.h"
#include "findings/findings.h"

namespace sprungel {

// Labels longer than this are never near names of one another: a near name is a slip in a
// short label.
inline constexpr std::size_t kLongestNearName = 64;

// The broken jump to `label`, with its cause and what that points to. May throw std::bad_alloc
// the first time.
BrokenJumpDetail ExplainBrokenJump(JumpExplainer& explainer, const Book& book, std::uint32_t label,
                                   bool after_ampersand);

}  // namespace sprungel
