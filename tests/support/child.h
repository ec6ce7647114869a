// Test helpers on Linux: the built tools run as children, and pseudo-terminals.
// A child runs on any kind of standard output, under limits, another user, fault injection,
// or Wine.
#pragma once

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace sprungel::test {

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
struct StartOptions {
  std::vector<std::string> environment;        // added to the test's environment (NAME=value)
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, value) in the child
  std::string error_file;                      // where its standard error goes; empty: the test's
};
RunningChild StartChild(const std::vector<std::string>& argv, const std::string& directory,
                        const StartOptions& options = {});
// The next line of its standard output, without the line end; empty when none came in time.
std::string NextLineWithin(RunningChild& child, int milliseconds);
// Sends `signal` and waits for the child; returns its exit status, or -1 after a signal.
int StopChild(RunningChild& child, int signal);

// The paths of the built tool, its checker, its page builder and its renumbering tool. The tool is
// the Windows build, run under Wine, when the test runs with SPRUNGEL_WINE_TOOL naming it.
const char* ToolPath();
bool UnderWine();
std::string WineCommand();
const char* CheckerPath();
const char* PageBuilderPath();
const char* RenumberPath();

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

// What a terminal shows of `console_text` that the tool writes to its standard output. Under
// Wine, the console hands the text on in UTF-8: the DOS code page's "ü", "ä" and "ö" (0x81,
// 0x84, 0x94) arrive as such, as a Windows console in code page 850 or 437 shows them.
std::string OnTerminal(const std::string& console_text);
// What a terminal received, without the sequences with which Wine's console hides and shows
// the cursor around each write.
std::string TerminalText(const std::string& received);

// The environment entries that load the fault-injection library with these settings.
std::vector<std::string> Injection(const std::vector<std::string>& settings);

// The system calls a clean run makes, by kind: read, write, close, open, rename, unlink, fsync,
// fstat, stat (with lstat), fchmod, fchown, getxattr (any form), fsetxattr and fremovexattr,
// each with its count; `count_file` is a scratch file for the library to fill. Last, "small
// write": of the writes, those of fewer than SPRUNGEL_SMALL_WRITE bytes (set in the run's
// environment) to files other than the standard streams.
std::vector<std::pair<std::string, long>> CountCalls(ChildRun run, const std::string& count_file);

// The environment entries that make the `call`-th call of `operation` fail.
std::vector<std::string> FailCall(const std::string& operation, long call);

// The environment entries that break off the `call`-th call once, as a signal does
// (EINTR), counting every kind of call the library knows; the call made again goes through.
std::vector<std::string> InterruptCall(long call);

}  // namespace sprungel::test
