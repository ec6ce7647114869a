// Which write of the line rules put a given byte of the target, worked out from the lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace sprungel {

// For a failure found once several lines' statements lie together in the writer's room: the
// place (kLocation...) of the statement whose bytes hold the target byte `offset`, counted from
// the first byte of the target text of `lines`. `lines` begins where a line begins; its lines
// end by CR, CR LF or the end mark (the end mark ends the text), but for the last, which may be
// cut where the bytes read end (the offset then lies before that line's target text); it has
// kLineSlack readable bytes behind it. An offset beyond their target text names their last
// statement.
[[gnu::noinline, gnu::cold]] std::uint32_t WritePlaceOf(std::string_view lines,
                                                        std::uint64_t offset);

}  // namespace sprungel
