// The report: one line of German per finding, in the form editors jump to, then the endings and
// the summary.
#pragma once

#include <string_view>

#include "book/book.h"
#include "findings/findings.h"
#include "textfile/output_stream.h"

namespace sprungel {

// "QUELLE:ZEILE:SPALTE: fehler: ..." and what the finding says, with its remedy.
void PutFinding(OutputStream& out, std::string_view source_name, const Book& book,
                const Finding& finding);

// The sections taken for endings, in source order on a line of their own: a forgotten jump
// shows up there as an ending nobody meant. In a book with marks, victories, deaths and
// unmarked endings apart. A long list shows its first and counts the rest. Nothing where the
// book has no endings.
void PutEndings(OutputStream& out, std::string_view source_name, const Book& book);

// For a book whose lines end in LF alone, a line saying that it was read so; nothing for
// another.
void PutLineEndNote(OutputStream& out, std::string_view source_name, const Book& book);

// The book's shape, a line each where there is something to say: the shortest way to a
// victory, the victories no way reaches, the sections hidden on purpose.
void PutShape(OutputStream& out, std::string_view source_name, const Book& book);

// "QUELLE: Abschnitte: ..., Kodierung: ...".
void PutSummary(OutputStream& out, std::string_view source_name, const Book& book,
                const FindingCounts& counts);

// Findings written to a stream as they come. A stream that has failed takes no more: the
// caller reports that once.
struct ReportWriter {
  OutputStream* out = nullptr;
  std::string_view source_name;
  const Book* book = nullptr;
};

FindingSink SinkFor(ReportWriter& writer);

}  // namespace sprungel
