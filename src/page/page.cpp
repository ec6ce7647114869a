// Building a page: the checker's model first, then the converter's own line loop into the frame.
#include "page/page.h"

#include "checker/adventure.h"
#include "checker/shown_text.h"
#include "convert/convert_line.h"
#include "page/frame.h"
#include "textfile/files.h"
#include "textfile/reader.h"
#include "textfile/reasons.h"
#include "textfile/writer.h"

namespace sprungel {
namespace {

PageResult Failure(std::string failure) {
  PageResult result;
  result.outcome = PageResult::Outcome::kFailed;
  result.failure = std::move(failure);
  return result;
}

// The character set that the page declares: the source's, since its bytes pass unchanged.
std::string_view CharsetOf(const Adventure& adventure) {
  return EncodingOf(adventure) == Encoding::kWindows1252 ? "windows-1252" : "utf-8";
}

// Writes frame, fragment and frame into the new file; returns a failure line, or empty.
std::string WritePage(Writer& page, const FrameParts& frame, Reader& source,
                      const std::string& title, std::string_view charset,
                      const std::string& page_name) {
  const auto failed = [&page_name](int error) {
    return "Seite " + Quoted(page_name) +
           " kann nicht geschrieben werden: " + std::string(WriteReason(error));
  };
  if (const int error = WriteFrameText(page, frame.before, title, charset); error != 0) {
    return failed(error);
  }
  const SourceResult converted = ConvertSource(source, page);
  if (converted.error_number != 0) {
    return converted.step == SourceResult::Step::kWrite
               ? failed(converted.error_number)
               : "Quelldatei kann nicht gelesen werden: " +
                     std::string(ReadReason(converted.error_number));
  }
  if (const int error = WriteFrameText(page, frame.after, title, charset); error != 0) {
    return failed(error);
  }
  if (const int error = Close(page); error != 0) {
    return failed(error);
  }
  return {};
}

}  // namespace

std::string DefaultTitle(const std::string& source) {
  const std::size_t slash = source.find_last_of("/\\");
  std::string title = slash == std::string::npos ? source : source.substr(slash + 1);
  if (const std::size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) {
    title.resize(dot);
  }
  return title;
}

PageResult BuildPage(const PageRequest& request, OutputStream& findings) {
  // The frame, whole and as it stands; a frame of the author's own stays open, so that the
  // page cannot be written over it.
  std::string frame_bytes;
  Reader frame_file;
  if (request.frame.empty()) {
    frame_bytes = DefaultFrame();
  } else {
    const int error = ReadWholeFile(request.frame.c_str(), frame_bytes);
    if (error != 0 || OpenForReading(frame_file, request.frame.c_str()) != 0) {
      return Failure("Rahmen " + Quoted(request.frame) +
                     " kann nicht gelesen werden: " + std::string(ReadReason(error)));
    }
  }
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

  // The source is read twice, to check it and to convert it: a pipe or a device would give
  // its bytes to the check only, and the page would be empty. Asked of the name, not of an
  // opened file: opening a pipe for reading waits for a writer.
  if (IsThereButNotRegular(request.source)) {
    return Failure("Quelldatei " + Quoted(request.source) +
                   " ist keine gewoehnliche Datei (eine Pipe oder ein Geraet); sprungel-seite "
                   "liest sie zweimal");
  }

  // The check, with the checker's own model and report.
  Adventure adventure;
  if (const int error = ReadAdventure(request.source.c_str(), adventure); error != 0) {
    return Failure("Quelldatei " + Quoted(request.source) +
                   " kann nicht gelesen werden: " + std::string(ReadReason(error)));
  }
  MarkReachable(adventure);
  PageResult result;
  result.sections = adventure.section_markers;
  result.counts = WriteReport(adventure, request.source, nullptr);
  if (result.counts.errors + result.counts.warnings > 0) {
    WriteReport(adventure, request.source, &findings);
  }
  if (result.counts.errors > 0) {
    result.outcome = PageResult::Outcome::kSourceErrors;
    return result;
  }

  // The page: beside the old one, then in its place.
  Reader source;
  if (const int error = OpenForReading(source, request.source.c_str()); error != 0) {
    return Failure("Quelldatei " + Quoted(request.source) +
                   " kann nicht gelesen werden: " + std::string(ReadReason(error)));
  }
  if (NamesSource(request.page, source)) {
    Close(source);
    return Failure("Seite " + Quoted(request.page) +
                   " ist die Quelldatei; sie bleibt, wie sie ist");
  }
  if (!request.frame.empty() && NamesSource(request.page, frame_file)) {
    Close(source);
    return Failure("Seite " + Quoted(request.page) + " ist der Rahmen; er bleibt, wie er ist");
  }
  if (IsThereButNotRegular(request.page)) {
    Close(source);
    return Failure("Seite " + Quoted(request.page) +
                   " ist keine gewoehnliche Datei (ein Ordner, ein Geraet oder eine Pipe); "
                   "sprungel-seite ersetzt nur Dateien");
  }
  Writer page;
  std::string new_name;
  if (const int error = CreateBeside(page, request.page, new_name); error != 0) {
    Close(source);
    return Failure("neben der Seite " + Quoted(request.page) +
                   " kann keine neue Datei angelegt werden: " + std::string(WriteReason(error)));
  }
  std::string failure =
      WritePage(page, frame, source, TextAsHtml(request.title), CharsetOf(adventure), request.page);
  Close(source);
  if (failure.empty()) {
    if (const int error = ReplaceFile(new_name, request.page); error != 0) {
      failure = "Seite " + Quoted(request.page) +
                " kann nicht ersetzt werden: " + std::string(WriteReason(error));
    }
  }
  if (!failure.empty()) {
    Close(page);  // may be open still, after a failed write
    RemoveFile(new_name);
    return Failure(std::move(failure));
  }
  result.outcome = PageResult::Outcome::kBuilt;
  return result;
}

}  // namespace sprungel
