// Writing the renumbered book: the source again, each section's label replaced by its number.
#pragma once

#include <string>
#include <vector>

#include "book/book.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel {

struct RewriteResult {
  int error_number = 0;   // of the failed step; 0 when none failed
  bool in_write = false;  // the write failed, not the read
};

// Copies the source to the target, line by line with each line's own end, and the bytes from
// the end mark on as they stand. A section marker's label and every reference's label that
// names a section become the section's number text (by its place in `book.sections`); every
// other byte stays. The source must be the one the book was read from. May throw
// std::bad_alloc.
RewriteResult RewriteSource(Reader& source, Writer& target, const Book& book,
                            const std::vector<std::string>& number_texts);

}  // namespace sprungel
