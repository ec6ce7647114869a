// Building a page: the book and its findings, then the converter's own line loop into the frame.
#include "page/page.h"

#include "book/book.h"
#include "book/digit_slips.h"
#include "book/lines.h"
#include "convert/convert_line.h"
#include "page/frame.h"
#include "report/report.h"
#include "textfile/files.h"
#include "textfile/reader.h"
#include "textfile/reasons.h"
#include "tool/files.h"
#include "tool/messages.h"
#include "tool/shown_text.h"

namespace sprungel {
namespace {

// Builds the finished page from a request. BuildPage loads and splits the frame, reads the source
// into memory, checks it, and only when the check finds no errors lets WritePage put frame,
// converted text and frame into a replacement file. The held source bytes are walked three times,
// for the model, the findings and the conversion, and each walk starts with its own
// OpenHeldSource. Findings go to the caller's stream, while other obstacles come back as a failure
// text in the PageResult.
constexpr FileRole kPageRole = {"Seite", "neben der Seite"};

// Starts from a fresh PageResult, so a failure after the check does not carry the section and
// finding counts gathered until then.
PageResult Failure(std::string failure) {
  PageResult result;
  result.outcome = PageResult::Outcome::kFailed;
  result.failure = std::move(failure);
  return result;
}

// The character set that the page declares: the source's, since its bytes pass unchanged.
std::string_view CharsetOf(const Book& book) {
  const Encoding encoding = EncodingOf(book);
  // ASCII bytes mean the same in UTF-8, so both share one declaration; every other encoding is
  // declared as windows-1252.
  return encoding == Encoding::kAscii || encoding == Encoding::kUtf8 ? "utf-8" : "windows-1252";
}

// Writes frame, fragment and frame into the new page; returns a failure line, or empty.
std::string WritePage(Replacement& page, const FrameParts& frame, std::string_view source,
                      bool line_feeds, const FrameValues& values) {
  if (const int error = WriteFrameText(page.file, frame.before, values); error != 0) {
    return WriteFailure(page, kPageRole, error);
  }
  // A book with Unix line ends becomes the page the converter makes of it with CR LF. A
  // byte-order mark stays out: the page declares its character set, and the book's first line
  // opens its section, as the checker read it.
  Reader lines;
  OpenHeldSource(lines, source.substr(ByteOrderMarkLength(1, source)), line_feeds);
  const SourceResult converted = ConvertSource(lines, page.file);
  if (converted.error_number != 0) {
    return converted.step == SourceResult::Step::kWrite
               ? WriteFailure(page, kPageRole, converted.error_number)
               : "Quelldatei kann nicht gelesen werden: " +
                     std::string(ReadReason(converted.error_number));
  }
  if (const int error = WriteFrameText(page.file, frame.after, values); error != 0) {
    return WriteFailure(page, kPageRole, error);
  }
  return CommitReplacement(page, kPageRole);
}

}  // namespace

// Takes the file name without folder and last extension; both slash kinds count as separators on
// every platform. "abenteuer/buch.v2.txt" gives "buch.v2", while ".txt" stays whole because its
// only dot is at position 0.
std::string DefaultTitle(const std::string& source) {
  const std::size_t slash = source.find_last_of("/\\");
  std::string title = slash == std::string::npos ? source : source.substr(slash + 1);
  if (const std::size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) {
    title.resize(dot);
  }
  return title;
}

PageResult BuildPage(const PageRequest& request, OutputStream& findings) {
  // The frame, whole and as it stands.
  std::string frame_bytes;
  if (request.frame.empty()) {
    frame_bytes = DefaultFrame();
  } else {
    FileKind kind = FileKind::kRegular;
    const int error = ReadWholeFile(request.frame.c_str(), frame_bytes, kind);
    if (error != 0 || kind != FileKind::kRegular) {
      return Failure("Rahmen " + Quoted(request.frame) + " kann nicht gelesen werden: " +
                     std::string(error != 0 ? ReadReason(error) : KindReason(kind)));
    }
  }
  frame_bytes = WithCrLf(frame_bytes);
  FrameParts frame;
  switch (SplitFrame(frame_bytes, frame)) {
    case FrameProblem::kNone:
      break;
    case FrameProblem::kNoFragmentPlace:
      return Failure("im Rahmen " + Quoted(request.frame) + " fehlt der Platzhalter " +
                     std::string(kFragmentPlace));
    case FrameProblem::kSeveralFragmentPlaces:
      return Failure("im Rahmen " + Quoted(request.frame) + " steht der Platzhalter " +
                     std::string(kFragmentPlace) + " mehrmals");
  }

  // The source, read once: the check and the conversion take the same bytes, whatever happens
  // to the file meanwhile.
  std::string source;
  FileKind kind = FileKind::kRegular;
  if (const int error = ReadWholeFile(request.source.c_str(), source, kind); error != 0) {
    return Failure(UnreadableSource(request.source, ReadReason(error)));
  }
  if (kind != FileKind::kRegular) {
    return Failure(UnreadableSource(request.source, KindReason(kind)));
  }
  const bool line_feeds = EndsLinesInLineFeeds(source);
  Book book;
  Reader lines;
  OpenHeldSource(lines, source, line_feeds);
  if (const int error = ReadBook(lines, book, source); error != 0) {
    return Failure(UnreadableSource(request.source, ReadReason(error)));
  }
  if (DigitSlipsNeedPlaces(book)) {
    OpenHeldSource(lines, source, line_feeds);
    if (const int error = PlaceDigitSlips(lines, book); error != 0) {
      return Failure(UnreadableSource(request.source, ReadReason(error)));
    }
  }
  PageResult result;
  result.sections = book.section_markers;
  PutLineEndNote(findings, request.source, book);
  OpenHeldSource(lines, source, line_feeds);
  ReportWriter writer{&findings, request.source, &book};
  bool differs = false;
  if (const int error = FindAll(lines, book, {}, SinkFor(writer), result.counts, differs);
      error != 0) {
    return Failure(UnreadableSource(request.source, ReadReason(error)));
  }
  if (result.counts.errors + result.counts.warnings > 0) {
    PutEndings(findings, request.source, book);
    PutShape(findings, request.source, book);
    PutSummary(findings, request.source, book, result.counts);
  }
  if (result.counts.errors > 0) {
    result.outcome = PageResult::Outcome::kSourceErrors;
    return result;
  }

  // The page: beside the old one, then in its place.
  if (NameSameFile(request.page, request.source)) {
    return Failure("Seite " + Quoted(request.page) +
                   " ist die Quelldatei; sie bleibt, wie sie ist");
  }
  if (!request.frame.empty() && NameSameFile(request.page, request.frame)) {
    return Failure("Seite " + Quoted(request.page) + " ist der Rahmen; er bleibt, wie er ist");
  }
  Replacement page;
  if (std::string failure = BeginReplacement(page, request.page, kPageRole); !failure.empty()) {
    return Failure(std::move(failure));
  }
  const std::string title = TextAsHtml(request.title);
  const FrameValues values = {title, CharsetOf(book), request.language, request.dice};
  if (std::string failure = WritePage(page, frame, source, line_feeds, values); !failure.empty()) {
    return Failure(std::move(failure));
  }
  result.outcome = PageResult::Outcome::kBuilt;
  result.warning = std::move(page.warning);
  return result;
}

}  // namespace sprungel
