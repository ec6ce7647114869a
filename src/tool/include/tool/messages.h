// How a companion tool speaks and ends: one line per message on standard error, the help and
// the version, and exit statuses a script can trust.
#pragma once

#include <initializer_list>
#include <string_view>

#include "textfile/reader.h"
#include "tool/options.h"

namespace sprungel {

// Every companion tool ends with 2 when it could not do its work: its arguments, a file, or
// its output failed. 0 and 1 are each tool's own.
inline constexpr int kToolFailed = 2;

struct Tool {
  std::string_view program;  // "sprungel-seite"
  std::string_view usage;    // the usage line, with its line end
  std::string_view help;     // the whole help text
};

// The version of the build, as CMake's project names it.
std::string_view ToolVersion();

// One line on standard error: the program's name, then the parts: UTF-8 words with names
// marked (ShownText, Quoted), written in the code page of the user's terminal.
void SayLine(const Tool& tool, std::initializer_list<std::string_view> parts);

// The same, and the status to end with.
template <typename... Parts>
int Fail(const Tool& tool, const Parts&... parts) {
  SayLine(tool, {std::string_view(parts)...});
  return kToolFailed;
}

// What is wrong with the arguments, then the usage line.
int UsageError(const Tool& tool, std::string_view problem);

// Hands what waits on standard output to the system: `status`, or 2 with a message when the
// output failed.
int Finish(const Tool& tool, int status);

// The answer to help, version or wrong arguments; -1 to go on.
int AnswerArguments(const Tool& tool, const ArgumentsResult& result);

// The words for what a name leads to when it is no file on a disk.
std::string_view KindReason(FileKind kind);

// Runs a tool's work: prepares the process (standard streams, temporary files removed at
// Ctrl+C), and turns memory that runs out, anywhere, into a message and status 2.
int RunTool(const Tool& tool, int argc, char** argv, int (*work)(const Tool&, int, char**));

}  // namespace sprungel
