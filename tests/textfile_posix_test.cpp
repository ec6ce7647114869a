// The text-file layer on Linux: pipes, terminals, file modes and the system's numbers.
#include "textfile/reader.h"
#include "textfile/reasons.h"
#include "textfile/writer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "child.h"
#include "textfile_test.h"

namespace sprungel {

const test::SystemNumbers test::kSystemNumbers = {.missing_file = ENOENT,
                                                  .missing_folder = ENOENT,
                                                  .folder_as_source = EISDIR,
                                                  .folder_as_target = EISDIR};

namespace {

using test::Lines;

std::vector<std::pair<std::size_t, std::size_t>> ChunksWithReadSizes(
    std::initializer_list<std::size_t> chunks) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  for (const std::size_t read_bytes : test::kReadSizes) {
    for (const std::size_t chunk : chunks) {
      rows.emplace_back(chunk, read_bytes);
    }
  }
  return rows;
}

// The read calls this thread has made so far, as the system counts them.
long ReadCallsOfThisThread() {
  const int handle = ::open("/proc/thread-self/io", O_RDONLY);
  if (handle < 0) {
    return -1;
  }
  char text[512] = {};
  const ssize_t got = ::read(handle, text, sizeof text - 1);
  ::close(handle);
  const char* const field = got > 0 ? std::strstr(text, "syscr: ") : nullptr;
  return field == nullptr ? -1 : std::strtol(field + 7, nullptr, 10);
}

// The reads a reader makes, by its rule: each asks for `read_bytes` and gets the smaller of that
// and what the feed has ready; the feed hands over `chunks` in turn (none: all it holds, as a
// file does); one more read finds that nothing is left.
long ReadsByTheRule(std::size_t size, std::size_t read_bytes, std::size_t chunk) {
  long reads = 1;
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t ready = std::min(chunk, size - at);
    reads += static_cast<long>((ready + read_bytes - 1) / read_bytes);
  }
  return reads;
}

// A source read from a file and from a pipe fed in odd sizes, with lines past a large read: the
// lines are the same for every read size, and the reads are those of the rule, so that a tool
// reading a large book in large reads makes one read per large block.
TEST(ReadLine, ReadsOfEverySizeFromFilesAndPipes) {
  ASSERT_GE(ReadCallsOfThisThread(), 0) << "the system counts no read calls here";
  std::string bytes;
  Lines expected;
  for (std::size_t line = 0; bytes.size() < 400'000; ++line) {
    const std::size_t length = line % 9 == 4 ? 70'000 + line : 1 + line * 37 % 300;
    std::string text(length, line % 2 == 0 ? test::kMarked : 'o');
    text[length / 2] = 'm';
    bytes += text + (line % 3 == 0 ? "\r" : "\r\n");
    expected.push_back(text);
  }
  const std::size_t kWhole = bytes.size();  // a file: everything ready at once
  for (const auto& [chunk, read_bytes] : ChunksWithReadSizes({kWhole, 1000, 4097, 65536})) {
    SCOPED_TRACE("chunk " + std::to_string(chunk) + ", reads of " + std::to_string(read_bytes));
    test::ScratchDir dir;
    int ends[2] = {-1, -1};
    std::string path = dir.Path("quelle.txt");
    std::thread writer;
    if (chunk == kWhole) {
      test::WriteBytes(path, bytes);
    } else {
      ASSERT_EQ(::pipe(ends), 0);
      writer = std::thread([&, chunk = chunk] {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
          // Each chunk goes into an empty pipe, all at once: a read finds it whole.
          int waiting = 1;
          while (::ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
          const std::size_t size = std::min(chunk, bytes.size() - at);
          ASSERT_EQ(::write(ends[1], bytes.data() + at, size), static_cast<ssize_t>(size));
        }
        ::close(ends[1]);
      });
      path = "/proc/self/fd/" + std::to_string(ends[0]);
    }
    // The count's own read is counted in the next count.
    const long first = ReadCallsOfThisThread();
    const long own_reads = ReadCallsOfThisThread() - first;
    const long before = ReadCallsOfThisThread();
    EXPECT_EQ(test::ReadLines(path.c_str(), nullptr, read_bytes), expected);
    const long reads = ReadCallsOfThisThread() - before - own_reads;
    EXPECT_EQ(reads, ReadsByTheRule(bytes.size(), read_bytes, chunk));
    if (writer.joinable()) {
      writer.join();
      ::close(ends[0]);
    }
  }
}

// A pipe hands over what its writer has written so far: reads shorter than a block, and a
// CR and its LF in different reads, must not change the lines.
TEST(ReadLine, PipeWithShortReads) {
  for (const std::size_t read_bytes : test::kReadSizes) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = "Eins\r\nZwei\rDrei\r\n\r\nVier";
    std::thread writer([&] {
      for (const char byte : bytes) {
        ASSERT_EQ(::write(ends[1], &byte, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::close(ends[1]);
    });
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    EXPECT_EQ(test::ReadLines(path.c_str(), nullptr, read_bytes),
              (Lines{"Eins", "Zwei", "Drei", "", "Vier"}));
    writer.join();
    ::close(ends[0]);
  }
}

// Reads of every size the pipe's writer chooses put blocks into the window at offsets that are
// not at a word's edge; the number signs must be marked where they stand all the same, and no
// mark may stay behind from bytes that stood there before.
TEST(ReadLine, PipeMarksAtEveryOffset) {
  std::string bytes;
  Lines expected;
  for (std::size_t line = 0; bytes.size() < 9000; ++line) {
    const std::string text(1 + line * 7 % 90, line % 2 == 0 ? test::kMarked : 'o');
    bytes += text + "\r\n";
    expected.push_back(text);
  }
  for (const auto& [chunk, read_bytes] : ChunksWithReadSizes({1, 37, 100, 127, 129, 1000, 4097})) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&, chunk = chunk] {
      for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // Each read takes exactly one chunk: the next is written once the pipe is empty.
        int waiting = 1;
        while (::ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting > 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        const std::size_t size = std::min(chunk, bytes.size() - at);
        ASSERT_EQ(::write(ends[1], bytes.data() + at, size), static_cast<ssize_t>(size));
      }
      ::close(ends[1]);
    });
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    std::size_t marked_lines = 0;
    EXPECT_EQ(test::ReadLines(path.c_str(), &marked_lines, read_bytes), expected)
        << "chunk " << chunk << ", reads of " << read_bytes;
    EXPECT_EQ(marked_lines, expected.size()) << "chunk " << chunk << ", reads of " << read_bytes;
    writer.join();
    ::close(ends[0]);
  }
}

TEST(WriteText, NewFileTakesTheUmask) {
  test::ScratchDir dir;
  const std::string path = dir.Path("ziel.htm");
  const mode_t old_mask = ::umask(027);
  Writer file;
  ASSERT_EQ(CreateForWriting(file, path.c_str(), nullptr), 0);
  ::umask(old_mask);
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ASSERT_EQ(Close(file), 0);
}

// A character device receives every statement the moment it completes.
TEST(WriteText, CharacterDeviceGetsEachStatementAtOnce) {
  for (const std::size_t write_bytes : test::kReadSizes) {
    test::Terminal terminal = test::OpenTerminal();
    const auto available = [&terminal] { return test::ReadTerminalNow(terminal); };

    Writer device;
    ASSERT_EQ(CreateForWriting(device, terminal.slave_path.c_str(), nullptr, write_bytes), 0);
    ASSERT_EQ(WriteText(device, "ab"), 0);
    EXPECT_EQ(available(), "ab");
    ASSERT_EQ(WriteLine(device, "c", "d"), 0);
    EXPECT_EQ(available(), "cd\r\n");
    ASSERT_EQ(WriteLine(device), 0);
    EXPECT_EQ(available(), "\r\n");
    ASSERT_EQ(Close(device), 0);
    test::CloseTerminal(terminal);
  }
}

// Every system error a tool can meet is named in German, for reading and for writing; the
// words users and scripts know stay as they are. An error the layer does not know is named by
// its number, never in the C library's English.
TEST(Reasons, EverySystemErrorInGerman) {
  struct ReasonCase {
    int error;
    std::string_view read;
    std::string_view write;
  };
  const std::vector<ReasonCase> cases = {
      {ENOENT, "nicht vorhanden", "der Ordner ist nicht vorhanden"},
      {ENOTDIR, "ein Teil des Pfades ist kein Ordner", "ein Teil des Pfades ist kein Ordner"},
      {EACCES, "keine Leserechte", "keine Schreibrechte"},
      {EPERM, "keine Leserechte", "keine Schreibrechte"},
      {EISDIR, "ist ein Ordner", "ist ein Ordner"},
      {ENXIO, "ist ein Gerät oder Socket", "ist ein Gerät oder Socket"},
      {EIO, "Lesefehler", "Schreibfehler"},
      {ENOSPC, "kein Platz mehr auf dem Datenträger", "kein Platz mehr auf dem Datenträger"},
      {EDQUOT, "kein Platz mehr auf dem Datenträger", "kein Platz mehr auf dem Datenträger"},
      {EFBIG, "Datei zu groß", "Datei zu groß"},
      {ENOMEM, "zu wenig Speicher", "zu wenig Speicher"},
      {ENAMETOOLONG, "Name zu lang", "Name zu lang"},
      {EPIPE, "der Empfänger liest nicht mehr", "der Empfänger liest nicht mehr"},
      {EBADF, "nicht offen", "die Ausgabe ist nicht offen"},
      {EROFS, "der Datenträger ist schreibgeschützt", "der Datenträger ist schreibgeschützt"},
      {ETXTBSY, "ist anderswo geöffnet", "ist anderswo geöffnet"},
      {EMFILE, "zu viele offene Dateien", "zu viele offene Dateien"},
      {ENFILE, "zu viele offene Dateien im System", "zu viele offene Dateien im System"},
      {ELOOP, "zu viele symbolische Links hintereinander",
       "zu viele symbolische Links hintereinander"},
      {EXDEV, "liegt auf einem anderen Datenträger", "liegt auf einem anderen Datenträger"},
      {EBUSY, "wird gerade benutzt", "wird gerade benutzt"},
      {EEXIST, "ist schon vorhanden", "ist schon vorhanden"},
      {EINVAL, "ungültiges Argument", "ungültiges Argument"},
      {EAGAIN, "gerade nicht verfügbar, später noch einmal versuchen",
       "gerade nicht verfügbar, später noch einmal versuchen"},
      {EINTR, "durch ein Signal unterbrochen", "durch ein Signal unterbrochen"},
      {ESTALE, "die Datei im Netz ist nicht mehr gültig",
       "die Datei im Netz ist nicht mehr gültig"},
      {4000, "Systemfehler 4000", "Systemfehler 4000"},
  };
  for (const ReasonCase& row : cases) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(ReadReason(row.error), row.read);
    EXPECT_EQ(WriteReason(row.error), row.write);
  }
  EXPECT_EQ(StandardStreamReason(EBADF), "die Standardausgabe ist nicht offen");
  EXPECT_EQ(StandardStreamReason(EMFILE), "zu viele offene Dateien");
  // Every number the system has, and some beyond: none in the C library's words.
  for (int error = 1; error < 160; ++error) {
    SCOPED_TRACE(error);
    const std::string english = std::strerror(error);
    for (const std::string_view reason : {ReadReason(error), WriteReason(error)}) {
      EXPECT_NE(reason, english);
      EXPECT_FALSE(reason.empty());
    }
  }
}

}  // namespace
}  // namespace sprungel
