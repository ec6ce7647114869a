// The companion tools' system calls on a large book: a few large reads and writes per MiB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "support.h"

namespace sprungel {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr long kLargeBlock = 65536;

// A book of `sections` sections, each a line of prose with two jumps, that every tool takes as
// it is: no finding, so that the page is built.
std::string LargeBook(int sections) {
  const std::string prose =
      "Der Gang wird enger, die Fackel flackert, und irgendwo tropft Wasser auf kalten Stein. "
      "Du hoerst Schritte hinter dir, leise und gleichmaessig, die stehen bleiben, wenn du "
      "stehen bleibst. ";
  std::string book;
  for (int section = 1; section < sections; ++section) {
    book += "*" + std::to_string(section) + "\r\n" + prose + "Weiter bei #" +
            std::to_string(section + 1) + " oder zurueck zu #1.\r\n\r\n";
  }
  return book + "*" + std::to_string(sections) + "\r\nENDE\r\n";
}

// The calls of a clean run: reads, writes, and the writes of fewer than a large block's bytes
// to files other than the standard streams.
struct Calls {
  long reads = -1;
  long writes = -1;
  long small_writes = -1;
};

// Each tool reads the book in large reads, a few per MiB for each time it reads it through,
// and hands what it writes to a file over in large blocks, all but the last a whole one; the
// converter's blocks of 128 bytes would be 8192 calls per MiB.
TEST(CompanionTools, ReadAndWriteALargeBookInLargeBlocks) {
  test::ScratchDir dir;
  const std::string book = LargeBook(40'000);
  test::WriteBytes(dir.Path("q.txt"), book);
  const double book_mib = static_cast<double>(book.size()) / kMiB;
  ASSERT_GT(book_mib, 8.0);
  struct ToolCase {
    std::string name;
    test::ChildRun run;
    int readings;           // how often the tool reads the book through
    std::string written;    // the file it writes, if any
    int files_written = 0;  // each may end in one smaller write
  };
  const std::vector<ToolCase> cases = {
      // The line ends, the book, its findings.
      {"sprungel-pruefen",
       {.arguments = {"q.txt"}, .program = test::CheckerPath(), .directory = dir.path},
       3,
       "",
       0},
      // The book once, whole; the page.
      {"sprungel-seite",
       {.arguments = {"q.txt", "seite.html"},
        .program = test::PageBuilderPath(),
        .directory = dir.path},
       1,
       "seite.html",
       1},
      // The book once, whole; the renumbered book and its list.
      {"sprungel-nummern",
       {.arguments = {"--mischen=3", "--liste", "l.txt", "q.txt", "z.txt"},
        .program = test::RenumberPath(),
        .directory = dir.path},
       1,
       "z.txt",
       2},
  };
  for (const ToolCase& row : cases) {
    SCOPED_TRACE(row.name);
    test::ChildRun run = row.run;
    run.environment = {"SPRUNGEL_SMALL_WRITE=" + std::to_string(kLargeBlock)};
    Calls calls;
    for (const auto& [operation, count] : test::CountCalls(run, dir.Path("calls"))) {
      calls.reads = operation == "read" ? count : calls.reads;
      calls.writes = operation == "write" ? count : calls.writes;
      calls.small_writes = operation == "small write" ? count : calls.small_writes;
    }
    const double reads_per_mib_and_reading =
        static_cast<double>(calls.reads) / book_mib / row.readings;
    EXPECT_LE(reads_per_mib_and_reading, 20.0) << calls.reads << " reads";
    if (row.written.empty()) {
      EXPECT_LE(calls.writes, 4) << "the report of a clean book is a few lines";
      continue;
    }
    const double written_mib =
        static_cast<double>(test::ReadBytes(dir.Path(row.written)).size()) / kMiB;
    ASSERT_GT(written_mib, 8.0);
    EXPECT_LE(calls.small_writes, row.files_written);
    // A MiB is 16 large blocks; the standard streams get a line or two.
    EXPECT_LE(static_cast<double>(calls.writes), 16.0 * written_mib * 1.25 + 4) << calls.writes;
  }
}

}  // namespace
}  // namespace sprungel
