// Running the built tools as children on Linux, and pseudo-terminals.
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

// Starts programs with fork and execve and hands their output and exit status back to tests.
// RunChild covers a whole run: it prepares output, arguments and environment, forks, collects the
// output, reaps the child and returns a ChildResult. StartChild leaves the child running instead;
// its caller takes lines with NextLineWithin and ends it with StopChild, which must come last.
// CountCalls runs a child once to learn how many calls of each kind it makes, and FailCall and
// InterruptCall build the environment entries for runs in which one call goes wrong. The test's
// own environment is the shared input: it is copied into the children, and its variables decide
// whether the tool runs under Wine.
extern char** environ;

namespace sprungel::test {
namespace {

// Puts errno into the message, so it has to follow the failed call directly, before another call
// can change errno.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Collects bytes until a read gives none. Errors other than EINTR end the loop like the end of
// data, so the caller gets what came before them. On a non-blocking descriptor, as ReadTerminal
// uses it, this means stopping once nothing is waiting.
std::string ReadAll(int descriptor) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
    if (count > 0) {
      bytes.append(chunk, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of data, or EIO from a terminal whose other side is gone
    }
  }
  return bytes;
}

// Reads the terminal while the child runs (its buffer is small), then what is left after it.
std::string ReadTerminal(int master, int& slave, pid_t child, int& status) {
  std::string bytes;
  char chunk[4096];
  bool child_running = true;
  while (child_running) {
    struct pollfd ready = {master, POLLIN, 0};
    // The 20 ms limit lets the loop look at the child regularly even when it writes nothing;
    // reading only after POLLIN keeps the read from blocking.
    if (::poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t count = ::read(master, chunk, sizeof chunk);
      if (count > 0) {
        bytes.append(chunk, static_cast<std::size_t>(count));
      }
    }
    child_running = ::waitpid(child, &status, WNOHANG) == 0;
  }
  ::close(slave);
  // CloseTerminal closes descriptors from 0 up. The -1 keeps it from closing this number a second
  // time, when it may already belong to another file.
  slave = -1;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  bytes += ReadAll(master);
  return bytes;
}

// The tools write their words as the locale asks: a child reads them in the C locale's ASCII
// spellings unless the test names another locale. Wine keeps the test's own locale, in which
// it shows a Windows console's text.
void AddLocale(const std::vector<std::string>& argv, std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with("LC_ALL=")) {
      return;
    }
  }
  // A Wine command is an argument with "wine" in it but no ".exe": "/usr/bin/wine" counts,
  // "/tmp/wine/tool.exe" does not.
  for (const std::string& argument : argv) {
    if (argument.find("wine") != std::string::npos && argument.find(".exe") == std::string::npos) {
      return;
    }
  }
  environment.emplace_back("LC_ALL=C");
}

}  // namespace

std::string WineCommand() {
  const char* const wine = std::getenv("SPRUNGEL_WINE");
  return wine != nullptr ? wine : "/usr/bin/wine";
}

// Opens both sides and throws if either fails. The caller owns both descriptors and gives them
// back through CloseTerminal. O_NOCTTY keeps the terminal from becoming the test's controlling
// terminal.
Terminal OpenTerminal() {
  Terminal terminal;
  terminal.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.master < 0 || ::grantpt(terminal.master) != 0 || ::unlockpt(terminal.master) != 0) {
    Fail("posix_openpt");
  }
  // ptsname returns a static buffer that a later call may overwrite, so the path is copied at
  // once.
  terminal.slave_path = ::ptsname(terminal.master);
  terminal.slave = ::open(terminal.slave_path.c_str(), O_RDWR | O_NOCTTY);
  if (terminal.slave < 0) {
    Fail("open terminal");
  }
  // Raw mode passes the bytes on unchanged. With the usual output processing a written "\r\n"
  // would reach the master as "\r\r\n".
  struct termios mode;
  ::tcgetattr(terminal.slave, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(terminal.slave, TCSANOW, &mode);
  return terminal;
}

void CloseTerminal(Terminal& terminal) {
  if (terminal.slave >= 0) {
    ::close(terminal.slave);
  }
  if (terminal.master >= 0) {
    ::close(terminal.master);
  }
  terminal = Terminal{};
}

// Waits up to about a second (100 polls of 10 ms) for the first bytes. Once it has some, it polls
// without waiting and returns as soon as nothing more is ready, so a later write falls to the next
// call.
std::string ReadTerminalNow(const Terminal& terminal) {
  std::string bytes;
  char chunk[4096];
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct pollfd ready = {terminal.master, POLLIN, 0};
    if (::poll(&ready, 1, bytes.empty() ? 10 : 0) <= 0) {
      if (!bytes.empty()) {
        break;
      }
      continue;
    }
    const ssize_t count = ::read(terminal.master, chunk, sizeof chunk);
    if (count <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  return bytes;
}

const char* ToolPath() {
  const char* const windows_tool = std::getenv("SPRUNGEL_WINE_TOOL");
  return windows_tool != nullptr ? windows_tool : SPRUNGEL_BINARY;
}

bool UnderWine() {
  return std::getenv("SPRUNGEL_WINE_TOOL") != nullptr;
}

const char* CheckerPath() {
  return SPRUNGEL_CHECKER_BINARY;
}

const char* PageBuilderPath() {
  return SPRUNGEL_PAGE_BINARY;
}

const char* RenumberPath() {
  return SPRUNGEL_RENUMBER_BINARY;
}

// The caller gets a child that is still running, with its standard output on a pipe. Strings and
// pointer arrays are built before the fork, so the child needs no memory allocation before execve.
RunningChild StartChild(const std::vector<std::string>& argv, const std::string& directory,
                        const StartOptions& options) {
  int ends[2];
  if (::pipe(ends) != 0) {
    Fail("pipe");
  }
  std::vector<std::string> strings = argv;
  std::vector<char*> pointers;
  for (std::string& argument : strings) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  std::vector<std::string> environment_strings = options.environment;
  AddLocale(argv, environment_strings);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment_strings.emplace_back(*entry);
  }
  // Pointers are taken only after the last string is in place: growing the vector moves the
  // strings and would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment_strings) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    Fail("fork");
  }
  if (child == 0) {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::close(ends[1]);
    // Opened before the chdir below, so a relative path counts from the test's own directory.
    if (!options.error_file.empty()) {
      ::dup2(::open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
    }
    for (const auto& [resource, value] : options.limits) {
      const struct rlimit limit = {value, value};
      ::setrlimit(resource, &limit);
    }
    // Inherited descriptors would otherwise stay open in the child, and a pipe's reader elsewhere
    // in the test would not see its end while the child lives.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
      ::close(descriptor);
    }
    // 126 reports a failed chdir and 127 a failed execve. _exit skips the exit handlers and stdio
    // buffers copied from the test. execve searches no PATH, and a relative program path counts
    // from the new directory.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(pointers[0], pointers.data(), envp.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // The caller now owns the process and the pipe's reading end; StopChild reaps the one and closes
  // the other.
  RunningChild running;
  running.pid = child;
  running.output = ends[0];
  return running;
}

// Returns the next line without its '\n'; bytes after it stay in `pending` for the next call. An
// empty result can mean an empty line, the end of the data or no line in time. Each pass counts as
// 10 ms even if poll returns sooner, so 50 allows six passes.
std::string NextLineWithin(RunningChild& child, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    if (const std::size_t end = child.pending.find('\n'); end != std::string::npos) {
      std::string line = child.pending.substr(0, end);
      child.pending.erase(0, end + 1);
      return line;
    }
    struct pollfd ready = {child.output, POLLIN, 0};
    if (::poll(&ready, 1, 10) > 0) {
      char chunk[4096];
      const ssize_t count = ::read(child.output, chunk, sizeof chunk);
      if (count > 0) {
        child.pending.append(chunk, static_cast<std::size_t>(count));
      } else if (count == 0) {
        break;
      }
    }
  }
  return {};
}

// Waits until the child has ended, however long that takes, and then resets `child`. The result is
// the exit status, or -1 if a signal ended the child.
int StopChild(RunningChild& child, int signal) {
  ::kill(child.pid, signal);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(child.output);
  child = RunningChild{};
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OnTerminal(const std::string& console_text) {
  if (!UnderWine()) {
    return console_text;
  }
  std::string shown;
  for (const char byte : console_text) {
    // Without the cast, a signed char holding 0x81 would be -127 and match no case.
    switch (static_cast<unsigned char>(byte)) {
      case 0x81:
        shown += "\xC3\xBC";
        break;
      case 0x84:
        shown += "\xC3\xA4";
        break;
      case 0x94:
        shown += "\xC3\xB6";
        break;
      default:
        shown += byte;
    }
  }
  return shown;
}

std::string TerminalText(const std::string& received) {
  if (!UnderWine()) {
    return received;
  }
  std::string text = received;
  // Drops the sequences that hide and show the cursor, so that they do not disturb comparisons
  // with the expected text.
  for (const std::string sequence : {"\x1B[?25l", "\x1B[?25h"}) {
    for (std::size_t at = text.find(sequence); at != std::string::npos; at = text.find(sequence)) {
      text.erase(at, sequence.size());
    }
  }
  return text;
}

std::vector<std::string> Injection(const std::vector<std::string>& settings) {
  std::vector<std::string> environment = {
      "LD_PRELOAD=" + std::string(SPRUNGEL_INJECT_LIBRARY),
      // A sanitized build checks that its runtime comes first; the injected calls sit before.
      "ASAN_OPTIONS=verify_asan_link_order=0",
  };
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// Takes the run by value, since it adds its own settings to the environment. The counts can be
// read only after RunChild has returned, when the child is finished.
std::vector<std::pair<std::string, long>> CountCalls(ChildRun run, const std::string& count_file) {
  const std::vector<std::string> settings = Injection({"SPRUNGEL_COUNT_FILE=" + count_file});
  run.environment.insert(run.environment.end(), settings.begin(), settings.end());
  RunChild(run);
  std::vector<std::pair<std::string, long>> counts;
  const std::string written = ReadBytes(count_file);
  // The file holds a count of every kind the library knows, in its order; the kinds a test
  // fails in turn are the calls over files.
  std::map<std::string, long> all;
  std::size_t at = 0;
  for (const char* operation : {"read",
                                "write",
                                "close",
                                "open",
                                "rename",
                                "unlink",
                                "fsync",
                                "fstat",
                                "stat",
                                "lstat",
                                "ftruncate",
                                "fcntl",
                                "readlink",
                                "fchmod",
                                "fchown",
                                "poll",
                                "inotify_add_watch",
                                "inotify_init1",
                                "getxattr",
                                "fsetxattr",
                                "fremovexattr"}) {
    // stol skips leading white space and reports how far it read. From "12 5 3" it takes 12 and
    // moves `at` to 2, then takes 5 from " 5 3" and moves it to 4. The list's order must match the
    // file's; a missing number makes stol throw.
    std::size_t used = 0;
    all[operation] = std::stol(written.substr(at), &used);
    at += used;
  }
  for (const char* operation :
       {"read", "write", "close", "open", "rename", "unlink", "fsync", "fstat", "stat", "fchmod",
        "fchown", "getxattr", "fsetxattr", "fremovexattr"}) {
    counts.emplace_back(operation, all[operation]);
  }
  // No call of its own, so that a test that makes each call fail in turn passes it by: 0 unless
  // the run asked for SPRUNGEL_SMALL_WRITE.
  counts.emplace_back("small write", std::stol(written.substr(at)));
  ::unlink(count_file.c_str());
  return counts;
}

std::vector<std::string> FailCall(const std::string& operation, long call) {
  return Injection({"SPRUNGEL_FAIL_OP=" + operation, "SPRUNGEL_FAIL_CALL=" + std::to_string(call)});
}

std::vector<std::string> InterruptCall(long call) {
  return Injection({"SPRUNGEL_FAIL_OP=every", "SPRUNGEL_FAIL_CALL=" + std::to_string(call),
                    "SPRUNGEL_FAIL_ERRNO=" + std::to_string(EINTR)});
}

// Blocks until the child has ended. Standard error goes to a file in every case, so it cannot fill
// a pipe while only the output is being read.
ChildResult RunChild(const ChildRun& run) {
  ScratchDir capture;
  const std::string output_file = capture.Path("stdout");
  const std::string error_file = capture.Path("stderr");

  int pipe_ends[2] = {-1, -1};
  Terminal terminal;
  // For kBrokenPipe the reading end is closed before the fork, so the child's first write already
  // finds no reader.
  if ((run.output == OutputKind::kPipe || run.output == OutputKind::kBrokenPipe) &&
      ::pipe(pipe_ends) != 0) {
    Fail("pipe");
  }
  if (run.output == OutputKind::kBrokenPipe) {
    ::close(pipe_ends[0]);
  }
  if (run.output == OutputKind::kTerminal) {
    terminal = OpenTerminal();
  }

  std::vector<std::string> argument_strings = run.wrapper;
  // The measuring launcher goes in front of everything else, giving launcher, report path,
  // wrapper, Wine if used, program, arguments.
  if (run.measure_memory) {
    argument_strings.insert(argument_strings.begin(),
                            {SPRUNGEL_LAUNCH_BINARY, capture.Path("peak")});
  }
  // Only the default tool goes through Wine; a program named by the run is started directly.
  if (run.program.empty() && UnderWine()) {
    argument_strings.push_back(WineCommand());
  }
  argument_strings.push_back(run.program.empty() ? ToolPath() : run.program);
  argument_strings.insert(argument_strings.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argument_strings) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // The run's own entries replace the test's entries of the same names.
  std::vector<std::string> environment_strings = run.environment;
  AddLocale(argument_strings, environment_strings);
  const auto named_by_run = [&environment_strings](std::string_view entry) {
    // The name keeps its '=', so "PATH=" does not match an entry "PATH_X=1".
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& own : environment_strings) {
      if (own.starts_with(name)) {
        return true;
      }
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!named_by_run(*entry)) {
      environment_strings.emplace_back(*entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : environment_strings) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    Fail("fork");
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    if (run.close_standard_input) {
      ::close(0);
    }
    const int error = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(error, 2);
    switch (run.output) {
      case OutputKind::kPipe:
        ::dup2(pipe_ends[1], 1);
        break;
      case OutputKind::kFile:
        ::dup2(::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
        break;
      case OutputKind::kTerminal:
        ::dup2(terminal.slave, 1);
        break;
      case OutputKind::kClosed:
        ::close(1);
        break;
      case OutputKind::kDevFull:
        ::dup2(::open("/dev/full", O_WRONLY), 1);
        break;
      case OutputKind::kBrokenPipe:
        ::dup2(pipe_ends[1], 1);
        break;
    }
    // Limits come after the redirections, so that a low limit on open files cannot make those
    // opens fail. The value is set as both soft and hard limit.
    for (const auto& [resource, value] : run.limits) {
      const struct rlimit limit = {value, value};
      ::setrlimit(resource, &limit);
    }
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
      ::close(descriptor);
    }
    if (!run.directory.empty() && ::chdir(run.directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  ChildResult result;
  int status = 0;
  if (run.output == OutputKind::kTerminal) {
    result.standard_output = ReadTerminal(terminal.master, terminal.slave, child, status);
    CloseTerminal(terminal);
  } else {
    if (run.output == OutputKind::kBrokenPipe) {
      ::close(pipe_ends[1]);
    }
    // The test's copy of the writing end must be closed, or ReadAll would never see the end.
    // Reading comes before waiting because a child that has filled the pipe blocks until someone
    // reads.
    if (run.output == OutputKind::kPipe) {
      ::close(pipe_ends[1]);
      result.standard_output = ReadAll(pipe_ends[0]);
      ::close(pipe_ends[0]);
    }
  }
  // ReadTerminal has already reaped a child on a terminal.
  if (run.output != OutputKind::kTerminal) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (run.measure_memory) {
    // From "0.52 18344 0.31" the text after the first space is parsed, and stol stops at the next
    // one: 18344.
    const std::string report = ReadBytes(capture.Path("peak"));
    // "SECONDS PEAK_KIB USER_SECONDS"
    result.peak_memory_kib = std::stol(report.substr(report.find(' ') + 1));
  }
  result.exited = WIFEXITED(status);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (run.output == OutputKind::kFile) {
    result.standard_output = ReadBytes(output_file);
  }
  result.standard_error = ReadBytes(error_file);
  return result;
}

}  // namespace sprungel::test
