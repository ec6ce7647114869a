// Renumbering a book: check it, give each section its number, write the target and the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/book.h"
#include "renumber/numbering.h"
#include "tool/messages.h"

namespace sprungel {

inline constexpr int kRenumbered = 0;            // the target (and the list) were written
inline constexpr int kRenumberSourceErrors = 1;  // the source has errors: nothing was written

struct PinRequest {
  std::string label;
  std::string number;  // as given: digits or "letzte"
};

struct RenumberRequest {
  std::string source;
  std::string target;
  std::string list;  // empty: no list
  bool shuffle = false;
  std::optional<std::uint64_t> seed;  // given with --mischen=SAAT
  // The target keeps the sections in the source's order instead of listing them by number.
  bool source_order = false;
  std::vector<PinRequest> pins;
};

// The jumps between sections, each once, sorted; a jump from a section to itself included.
// May throw std::bad_alloc.
std::vector<Jump> JumpsOf(const Book& book);

// A decimal number without sign; false for anything else or a number past `limit`.
bool ReadNumber(std::string_view text, std::uint64_t limit, std::uint64_t& number);

// Reads the source once, checks it, numbers it and writes target and list from the same
// bytes. Returns the exit status.
int RenumberBook(const Tool& tool, const RenumberRequest& request);

}  // namespace sprungel
