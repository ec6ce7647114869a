// The check: the book from the first reading, the findings from the second, then the summary;
// in between, where the book has digit slips, a reading for their places.
#include "checker/check.h"

#include "book/book.h"
#include "book/digit_slips.h"
#include "checker/map.h"
#include "findings/findings.h"
#include "report/report.h"
#include "textfile/files.h"
#include "textfile/output_stream.h"
#include "textfile/reader.h"
#include "textfile/reasons.h"
#include "tool/files.h"
#include "tool/shown_text.h"

namespace sprungel {

namespace {

// Opens the source with its lines ended as it ends them.
int OpenBook(const Tool& tool, const std::string& name, bool line_feeds, Reader& source) {
  if (const int status = OpenSource(tool, name, source); status != 0) {
    return status;
  }
  if (line_feeds) {
    EndLinesAtLineFeeds(source);
  }
  return 0;
}

}  // namespace

int CheckBook(const Tool& tool, const CheckRequest& request) {
  // A book saved with Unix line ends is read as its author's editor shows it.
  bool line_feeds = false;
  if (const int error = FileEndsLinesInLineFeeds(request.source.c_str(), line_feeds); error != 0) {
    return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
  }
  Book book;
  {
    Reader source;
    if (const int status = OpenBook(tool, request.source, line_feeds, source); status != 0) {
      return status;
    }
    if (const int error = ReadBook(source, book); error != 0) {
      return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
    }
  }
  // Only a report names the jumps that may be slips of a digit, and only a book with such
  // jumps reads its source a third time for their places.
  if (!request.draw_map && DigitSlipsNeedPlaces(book)) {
    Reader source;
    if (const int status = OpenBook(tool, request.source, line_feeds, source); status != 0) {
      return status;
    }
    if (const int error = PlaceDigitSlips(source, book); error != 0) {
      return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
    }
  }
  Reader source;
  if (const int status = OpenBook(tool, request.source, line_feeds, source); status != 0) {
    return status;
  }
  OutputStream& out = ToolOutput();
  ReportWriter writer{&out, request.source, &book};
  FindingCounts counts;
  bool differs = false;
  const int error = FindAll(source, book, {}, request.draw_map ? CountingOnly() : SinkFor(writer),
                            counts, differs);
  if (error != 0) {
    return Fail(tool, UnreadableSource(request.source, ReadReason(error)));
  }
  if (differs) {
    Flush(out);
    return Fail(tool, "Quelldatei ", Quoted(request.source),
                " hat sich während der Prüfung geändert; bitte noch einmal prüfen");
  }
  if (request.draw_map) {
    WriteMap(book, out, request.page);
  } else {
    PutEndings(out, request.source, book);
    PutShape(out, request.source, book);
    PutLineEndNote(out, request.source, book);
    PutSummary(out, request.source, book, counts);
  }
  return Finish(tool, counts.errors > 0 ? kCheckErrors : kCheckClean);
}

}  // namespace sprungel
