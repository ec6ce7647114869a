// Messages, help, version and the end of a companion tool.
#include "tool/messages.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "textfile/files.h"
#include "textfile/output_stream.h"
#include "textfile/reasons.h"
#include "textfile/writer.h"
#include "tool/words.h"

namespace sprungel {

std::string_view ToolVersion() {
  return SPRUNGEL_VERSION;
}

// The parts follow each other with nothing between them, so a caller puts its own blanks inside
// them. The flush at the end sends the line out at once; its result is dropped.
void SayLine(const Tool& tool, std::initializer_list<std::string_view> parts) {
  OutputStream& errors = ToolErrors();
  Put(errors, tool.program);
  Put(errors, ": ");
  for (const std::string_view part : parts) {
    PutWords(errors, part);
  }
  Put(errors, "\n");
  Flush(errors);
}

// The usage text goes out without the program's name before it and must bring its own line end,
// for nothing adds one here.
int UsageError(const Tool& tool, std::string_view problem) {
  SayLine(tool, {problem});
  PutWords(ToolErrors(), tool.usage);
  Flush(ToolErrors());
  return kToolFailed;
}

int Finish(const Tool& tool, int status) {
  // A failed flush outranks the tool's own result: work that ended with 1 still ends with 2.
  if (const int error = Flush(ToolOutput()); error != 0) {
    return Fail(tool, "Ausgabe fehlgeschlagen: ", StandardStreamReason(error));
  }
  return status;
}

int AnswerArguments(const Tool& tool, const ArgumentsResult& result) {
  switch (result.say) {
    case ArgumentsSay::kGo:
      return -1;
    case ArgumentsSay::kHelp:
      PutWords(ToolOutput(), tool.help);
      return Finish(tool, 0);
    case ArgumentsSay::kVersion:
      Put(ToolOutput(), tool.program);
      Put(ToolOutput(), " ");
      Put(ToolOutput(), ToolVersion());
      Put(ToolOutput(), "\n");
      return Finish(tool, 0);
    // Leaves the switch, so that any value not answered above ends as a usage error too.
    case ArgumentsSay::kWrong:
      break;
  }
  return UsageError(tool, result.problem);
}

std::string_view KindReason(FileKind kind) {
  switch (kind) {
    case FileKind::kFolder:
      return "ist ein Ordner";
    case FileKind::kDevice:
      return "ist ein Gerät, keine Datei";
    case FileKind::kPipe:
      return "ist eine Pipe oder ein Socket, keine Datei";
    case FileKind::kRegular:
      break;
  }
  return "ist eine Datei";
}

int RunTool(const Tool& tool, int argc, char** argv, int (*work)(const Tool&, int, char**)) {
  // Both preparations come before the work, which may write to the streams or create temporary
  // files from its first step.
  PrepareProcessIo();
  RemoveTemporariesOnEndSignals();
  try {
    return work(tool, argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail(tool, "zu wenig Speicher");
  } catch (const std::length_error&) {
    return Fail(tool, "zu wenig Speicher");
  } catch (const std::exception& exception) {
    return Fail(tool, "interner Fehler: ", exception.what());
  }
}

}  // namespace sprungel
