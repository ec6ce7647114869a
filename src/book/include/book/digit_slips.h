// Jumps that may be slips of a digit for a section that no jump reaches, and their places.
#pragma once

#include "book/book.h"
#include "textfile/reader.h"

namespace sprungel {

// The jumps that may be slips for each section whose warning says that no jump reaches it (the
// entry of a cut-off part, or a lone cut-off section; not one hidden on purpose), from the
// labels and ways alone: a jump's label must be two neighbouring digits swapped, or one digit
// changed, away from the section's number (of two digits or more: every number of one digit is
// a changed digit away from every other); it must lead to a section, from a section a reader
// gets to, since only such a jump, put right, brings the section back. Leaves no places yet.
// FinishBook calls it, after the ways; a book where every section is reached costs a loop over
// its sections. May throw std::bad_alloc.
void FindDigitSlips(Book& book);

// Whether the slips' places need another reading of the source.
inline bool DigitSlipsNeedPlaces(const Book& book) {
  return !book.digit_slips.empty();
}

// Reads the source the book was read from once more for the places of the slips' jumps, as an
// editor counts them; returns 0 or the error number of the failed read. Where the lines are no
// longer those the book was made of, the book keeps no slips: the findings' own reading says
// that the source changed. May throw std::bad_alloc.
int PlaceDigitSlips(Reader& source, Book& book);

}  // namespace sprungel
