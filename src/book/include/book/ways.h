// The ways a reader can go through a book: which sections the first one reaches, the shortest
// way to victory, the loops a reader cannot leave, and the parts of the book that a forgotten
// jump cuts off.
#pragma once

#include <cstdint>
#include <vector>

#include "book/book.h"

namespace sprungel {

// Marks every section that a path from the first reaches and finds the shortest way to a
// victory; marks what hangs on sections hidden on purpose; finds the closed loops; and groups
// the sections nothing reaches into cut-off parts. Linear in sections and ways. May throw
// std::bad_alloc.
void FindWays(Book& book);

// The ways between sections grouped by the section they leave: the ways of section s are
// targets[start[s]] to targets[start[s + 1]], by the places of the sections they lead to, in
// source order. Ways to labels that name no section are left out. May throw std::bad_alloc.
struct SectionGraph {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> targets;
};
SectionGraph GraphOf(const Book& book);

}  // namespace sprungel
