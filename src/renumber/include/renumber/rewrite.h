// Writing the renumbered book: the source again, each section's label replaced by its number,
// the sections in the order they are to be published.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "textfile/writer.h"

namespace sprungel {

// No closing lines: the last section moves whole.
inline constexpr std::uint64_t kNoClosing = UINT64_MAX;

struct RewriteResult {
  int error_number = 0;   // of the failed step; 0 when none failed
  bool in_write = false;  // the write failed, not the read
};

// Copies the source to the target, line by line with each line's own end, and the bytes from
// the end mark on as they stand, last. A section marker's label and every reference's label
// that names a section become the section's number text (by its place in `book.sections`);
// every other byte stays. `order` lists the sections by their places in the order the target
// is to hold them: the text before the first section stays first, and each section moves whole,
// from its marker to the next; empty keeps the source's order. A section whose last line has no
// line end and that no longer comes last gets one. The source must be the one the book was
// read from; a book read with LF line ends keeps them. A byte-order mark stays the target's
// first bytes: the first line is read behind it, its marker renumbered like any other.
// `closing`, an offset in the source where a line of the source's last section begins, keeps
// that section's lines from there on at the end of the text, behind whichever section comes
// last (the book's frame, renumber/frame.h). May throw std::bad_alloc.
RewriteResult RewriteSource(std::string_view source, Writer& target, const Book& book,
                            const std::vector<std::string>& number_texts,
                            std::span<const std::uint32_t> order = {},
                            std::uint64_t closing = kNoClosing);

}  // namespace sprungel
