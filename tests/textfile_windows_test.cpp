// The text-file layer on Windows: share modes, named pipes, devices and the system's numbers.
#include "textfile/reader.h"
#include "textfile/writer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support.h"
#include "textfile_test.h"

namespace sprungel {

const test::SystemNumbers test::kSystemNumbers = {.missing_file = ERROR_FILE_NOT_FOUND,
                                                  .missing_folder = ERROR_PATH_NOT_FOUND,
                                                  .folder_as_source = ERROR_ACCESS_DENIED,
                                                  .folder_as_target = ERROR_ACCESS_DENIED};

namespace {

using test::Lines;

// Another program's opening of a file, held for the scope of the record.
struct OtherOpening {
  OtherOpening(const std::string& name, DWORD access, DWORD share) {
    handle = ::CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? static_cast<int>(::GetLastError()) : 0;
  }
  ~OtherOpening() {
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
    }
  }
  OtherOpening(const OtherOpening&) = delete;
  OtherOpening& operator=(const OtherOpening&) = delete;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int error = 0;
};

// The layer's openings let others read and nobody write; they are refused with the sharing
// violation where another opening forbids them.
TEST(Sharing, OthersMayReadAndNobodyWrites) {
  test::ScratchDir dir;
  const std::string path = dir.Path("datei.txt");
  const std::string content = "*1\r\nText\r\n";
  test::WriteBytes(path, content);
  constexpr DWORD kReadAndWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
  {
    Reader source;
    ASSERT_EQ(OpenForReading(source, path.c_str()), 0);
    EXPECT_EQ(OtherOpening(path, GENERIC_READ, kReadAndWrite).error, 0);
    EXPECT_EQ(OtherOpening(path, GENERIC_WRITE, kReadAndWrite).error, ERROR_SHARING_VIOLATION);
    Writer target;
    EXPECT_EQ(CreateForWriting(target, path.c_str(), &source), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Close(source), 0);
  }
  {
    Writer target;
    ASSERT_EQ(CreateForWriting(target, path.c_str(), nullptr), 0);
    EXPECT_EQ(OtherOpening(path, GENERIC_READ, kReadAndWrite).error, 0);
    EXPECT_EQ(OtherOpening(path, GENERIC_WRITE, kReadAndWrite).error, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Close(target), 0);
  }
  test::WriteBytes(path, content);
  struct HeldCase {
    const char* what;
    DWORD access;
    DWORD share;
    int open_for_reading;
    int create_for_writing;
  };
  const HeldCase cases[] = {
      {"held for writing", GENERIC_WRITE, kReadAndWrite, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"held for reading, writing by others denied", GENERIC_READ, FILE_SHARE_READ, 0,
       ERROR_SHARING_VIOLATION},
      {"held for reading, writing by others allowed", GENERIC_READ, kReadAndWrite, 0, 0},
      {"held for reading, nothing shared", GENERIC_READ, 0, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
  };
  for (const HeldCase& held : cases) {
    SCOPED_TRACE(held.what);
    test::WriteBytes(path, content);
    {
      const OtherOpening other(path, held.access, held.share);
      ASSERT_EQ(other.error, 0);
      Reader source;
      EXPECT_EQ(OpenForReading(source, path.c_str()), held.open_for_reading);
      if (held.open_for_reading == 0) {
        EXPECT_EQ(Close(source), 0);
      }
      Writer target;
      EXPECT_EQ(CreateForWriting(target, path.c_str(), nullptr), held.create_for_writing);
      if (held.create_for_writing == 0) {
        EXPECT_EQ(Close(target), 0);
      }
    }
    // A refused target is left as it was; an accepted one was emptied.
    EXPECT_EQ(test::ReadBytes(path), held.create_for_writing == 0 ? "" : content);
  }
}

// A pipe whose writer has gone ends the data (ERROR_BROKEN_PIPE is no failure), and reads
// shorter than a block, with a CR and its LF in different reads, do not change the lines.
TEST(ReadLine, NamedPipeWithShortReadsEndsWhenTheWriterGoes) {
  const std::string name = "\\\\.\\pipe\\sprungel-test-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string bytes = "Eins\r\nZwei\rDrei\r\n\r\nVier";
  std::thread writer([&] {
    if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      ::CloseHandle(server);
      return;
    }
    for (const char byte : bytes) {
      DWORD written = 0;
      ::WriteFile(server, &byte, 1, &written, nullptr);
      ::FlushFileBuffers(server);
      ::Sleep(1);
    }
    ::CloseHandle(server);
  });
  EXPECT_EQ(test::ReadLines(name.c_str()), (Lines{"Eins", "Zwei", "Drei", "", "Vier"}));
  // Where the reader did not connect, the writer still waits for one: connect it, so that the
  // test fails instead of hanging.
  const HANDLE late =
      ::CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (late != INVALID_HANDLE_VALUE) {
    ::CloseHandle(late);
  }
  writer.join();
}

// The null device is a character device: every statement goes to it at once, and it takes
// everything.
TEST(WriteText, NullDevice) {
  Writer device;
  ASSERT_EQ(CreateForWriting(device, "NUL", nullptr), 0);
  EXPECT_EQ(WriteText(device, std::string(1000, 'x')), 0);
  EXPECT_EQ(WriteLine(device, "y"), 0);
  EXPECT_EQ(Close(device), 0);
}

}  // namespace
}  // namespace sprungel
