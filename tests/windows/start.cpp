// Test helper: starts a program with a command line given byte for byte, as a shell would.
//
//   sprungel_start COMMAND-LINE-FILE [--no-output|--event-output] [write|read|read-shared FILE]
//
// It ends with the program's exit status (120 and up for its own troubles). Optionally the
// program starts without a standard output handle (as from a program that has no console) or
// with an event as its standard output (a handle of no file kind); and optionally this process
// holds a file open meanwhile the way another program would. write: open for writing, others
// may read; read: open for reading, others may read but not write; read-shared: open for
// reading, others may read and write.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ReadCommandLine(const char* path) {
  std::string line;
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return line;
  }
  char chunk[4096];
  DWORD count = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count > 0) {
    line.append(chunk, count);
  }
  ::CloseHandle(file);
  return line;
}

HANDLE Hold(const char* mode, const char* name) {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  if (std::strcmp(mode, "write") == 0) {
    access = GENERIC_WRITE;
  } else if (std::strcmp(mode, "read-shared") == 0) {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (std::strcmp(mode, "read") != 0) {
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  enum class Output { kInherited, kNone, kEvent };
  Output output = Output::kInherited;
  if (argc > 2 && std::strcmp(argv[2], "--no-output") == 0) {
    output = Output::kNone;
  } else if (argc > 2 && std::strcmp(argv[2], "--event-output") == 0) {
    output = Output::kEvent;
  }
  if (output != Output::kInherited) {
    argv[2] = argv[1];  // the option is taken: the rest as without it
    ++argv;
    --argc;
  }
  if (argc != 2 && argc != 4) {
    std::fputs(
        "usage: sprungel_start COMMAND-LINE-FILE [--no-output|--event-output] "
        "[write|read|read-shared FILE]\n",
        stderr);
    return 120;
  }
  std::string command_line = ReadCommandLine(argv[1]);
  if (command_line.empty()) {
    std::fprintf(stderr, "sprungel_start: no command line in %s\n", argv[1]);
    return 121;
  }
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc == 4) {
    held = Hold(argv[2], argv[3]);
    if (held == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "sprungel_start: cannot hold %s (%lu)\n", argv[3], ::GetLastError());
      return 122;
    }
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (output != Output::kInherited) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdOutput = nullptr;
    if (output == Output::kEvent) {
      SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      startup.hStdOutput = ::CreateEventA(&inherited, TRUE, FALSE, nullptr);
      if (startup.hStdOutput == nullptr) {
        std::fprintf(stderr, "sprungel_start: no event (%lu)\n", ::GetLastError());
        return 123;
      }
    }
  }
  PROCESS_INFORMATION process{};
  // The program's name is the first word of the line; the system finds it from there.
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "sprungel_start: cannot start (%lu)\n", ::GetLastError());
    return 124;
  }
  DWORD status = 0;
  if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &status)) {
    std::fprintf(stderr, "sprungel_start: no exit status (%lu)\n", ::GetLastError());
    return 125;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (held != INVALID_HANDLE_VALUE) {
    ::CloseHandle(held);
  }
  return static_cast<int>(status);
}
