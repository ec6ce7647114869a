// Test helpers: scratch directories, whole-file bytes, and running the built tool as a child.
#pragma once

#include <sys/resource.h>

#include "textfile/line_buffer.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sprungel::test {

// A line as the reader delivers it, with kLineSlack readable bytes behind it: what the scanner,
// the line rules and the checker's model take.
struct PaddedLine {
  explicit PaddedLine(std::string_view line)
      : bytes(std::string(line) + std::string(kLineSlack, '~')), size(line.size()) {}
  LinePiece Piece() const { return {std::string_view(bytes).substr(0, size)}; }
  std::string bytes;
  std::size_t size;
};

// A fresh directory under the system's temporary directory, removed with all it holds.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Where the child's standard output goes.
enum class OutputKind {
  kPipe,
  kFile,
  kTerminal,
  kClosed,
  kDevFull,
  kBrokenPipe,  // a pipe whose reader has gone before the tool starts
};

struct ChildRun {
  std::vector<std::string> arguments;  // after the program's name
  std::string program;                 // empty: the tool itself
  OutputKind output = OutputKind::kPipe;
  std::string directory;                       // working directory; empty: the test's own
  std::vector<std::string> environment;        // added to the test's environment (NAME=value)
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, value) in the child
  std::vector<std::string> wrapper;            // a command that runs the tool, e.g. setpriv
  bool close_standard_input = false;
  // Started through a small launcher that records the peak resident set: a child forked from
  // the test itself would count the test's own pages.
  bool measure_memory = false;
};

struct ChildResult {
  bool exited = false;  // false: ended by a signal
  int exit_status = -1;
  int signal = 0;
  std::string standard_output;
  std::string standard_error;
  long peak_memory_kib = 0;  // with measure_memory: the tool's peak resident set
};

ChildResult RunChild(const ChildRun& run);

// A child that runs on while the test goes on: its standard output is read line by line.
struct RunningChild {
  int pid = -1;
  int output = -1;  // the read end of its standard output
  std::string pending;
};
RunningChild StartChild(const std::vector<std::string>& argv, const std::string& directory);
// The next line of its standard output, without the line end; empty when none came in time.
std::string NextLineWithin(RunningChild& child, int milliseconds);
// Sends `signal` and waits for the child; returns its exit status, or -1 after a signal.
int StopChild(RunningChild& child, int signal);

// The usage text as the tool must write it, bytes and line ends (a fixture).
const std::string& UsageText();

// The source-open message for `name`, with its line end; "ö" is the DOS code page's 0x94.
std::string SourceOpenMessage(const std::string& name);

// The paths of the built tool, its checker and its page builder.
const char* ToolPath();
const char* CheckerPath();
const char* PageBuilderPath();

// A pseudo-terminal in raw mode, so that a test sees exactly the bytes written to it. The
// test keeps `slave` open so that reading `master` never fails while a child writes.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};
Terminal OpenTerminal();
void CloseTerminal(Terminal& terminal);
// What the terminal holds now: waits up to a second for the first byte, then takes the rest.
std::string ReadTerminalNow(const Terminal& terminal);

// How often `what` occurs in `text`, overlapping occurrences included.
std::size_t CountOf(const std::string& text, const std::string& what);

// The environment entries that load the fault-injection library with these settings.
std::vector<std::string> Injection(const std::vector<std::string>& settings);

}  // namespace sprungel::test
