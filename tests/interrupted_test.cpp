// The system's calls as each tool meets them: one that a signal breaks off is made again, so that
// the tool does exactly what it does without; one that fails is named in German.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "child.h"

namespace sprungel {
namespace {

// The book of every run: a warning whose jump may be a slip (the checker reads it a third
// time), enough sections for several blocks and reads.
std::string Book() {
  std::string book = "*1\r\nWeiter bei #21 oder #2.\r\n";
  for (int section = 2; section <= 120; ++section) {
    book += "*" + std::to_string(section) + "\r\nWeiter bei #" + std::to_string(section + 1) +
            " oder zurueck zu #1.\r\n";
  }
  book += "*121\r\nENDE\r\n*12\r\nNie erreicht.\r\n";
  return book;
}

// What a folder holds after a run: each name with its kind, its permissions and its bytes (or
// where it leads, for a link).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> held;
  for (const std::string& name : test::FilesIn(folder)) {
    const std::string path = folder + "/" + name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      held[name] = "gone";
      continue;
    }
    std::string facts = std::to_string(status.st_mode) + " ";
    if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      facts += std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    } else {
      facts += test::ReadBytes(path);
    }
    held[name] = facts;
  }
  return held;
}

struct Outcome {
  int exit_status = -1;
  bool exited = false;
  std::string standard_output;
  std::string standard_error;
  std::map<std::string, std::string> files;
};

struct ToolRun {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
};

// A fresh folder for each run: the book, a page and a renumbered book from before (kept
// readable only by the owner and the group, which a replacement keeps), and the page reached
// through a link, so that the link is followed.
Outcome RunIn(const ToolRun& row, const std::vector<std::string>& environment) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), Book());
  test::WriteBytes(dir.Path("r.html"), "<html><!-- TITEL -->\n<!-- ABENTEUER -->\n</html>\n");
  test::WriteBytes(dir.Path("seite.html"), "alte Seite");
  test::WriteBytes(dir.Path("z.txt"), "altes Ziel");
  EXPECT_EQ(::chmod(dir.Path("seite.html").c_str(), 0640), 0);
  EXPECT_EQ(::chmod(dir.Path("z.txt").c_str(), 0640), 0);
  EXPECT_EQ(::symlink("seite.html", dir.Path("verweis.html").c_str()), 0);
  const test::ChildRun run = {.arguments = row.arguments,
                              .program = row.program,
                              .directory = dir.path,
                              .environment = environment};
  const test::ChildResult result = test::RunChild(run);
  return {result.exit_status, result.exited, result.standard_output, result.standard_error,
          Snapshot(dir.path)};
}

// The count of calls, in a folder of its own prepared as for every run.
long CallsOf(const ToolRun& row) {
  test::ScratchDir counts;
  Outcome unused = RunIn(row, test::Injection({"SPRUNGEL_COUNT_FILE=" + counts.Path("calls")}));
  static_cast<void>(unused);
  const std::string written = test::ReadBytes(counts.Path("calls"));
  long total = 0;
  std::size_t at = 0;
  while (at < written.size() && written[at] != '\n') {
    std::size_t used = 0;
    total += std::stol(written.substr(at), &used);
    at += used;
  }
  return total;
}

TEST(InterruptedCalls, EachToolDoesTheSameWithAnyOneCallBrokenOff) {
  const std::vector<ToolRun> rows = {
      {"converter", test::ToolPath(), {"q.txt", "ziel.htm"}},
      {"converter, source missing", test::ToolPath(), {"fehlt.txt", "ziel.htm"}},
      {"checker", test::CheckerPath(), {"q.txt"}},
      {"checker's map", test::CheckerPath(), {"--karte", "q.txt"}},
      {"page, built-in frame, through a link", test::PageBuilderPath(), {"q.txt", "verweis.html"}},
      {"page, own frame",
       test::PageBuilderPath(),
       {"-q", "--rahmen", "r.html", "q.txt", "seite.html"}},
      {"renumbering", test::RenumberPath(), {"--mischen=3", "--liste", "l.txt", "q.txt", "z.txt"}},
  };
  for (const ToolRun& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome clean = RunIn(row, {});
    ASSERT_TRUE(clean.exited);
    const long calls = CallsOf(row);
    ASSERT_GT(calls, 5);
    for (long call = 1; call <= calls; ++call) {
      SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(calls));
      const Outcome interrupted = RunIn(row, test::InterruptCall(call));
      ASSERT_TRUE(interrupted.exited);
      EXPECT_EQ(interrupted.exit_status, clean.exit_status);
      EXPECT_EQ(interrupted.standard_output, clean.standard_output);
      EXPECT_EQ(interrupted.standard_error, clean.standard_error);
      EXPECT_TRUE(interrupted.files == clean.files);
    }
  }
}

// A source that cannot be opened for want of descriptors, or for a reason the tools do not name
// themselves, is named in German words in every companion tool.
TEST(FailedCalls, TheSystemsReasonInGerman) {
  struct ReasonCase {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    int error;
    std::string standard_error;
  };
  const std::vector<ReasonCase> cases = {
      {"checker",
       test::CheckerPath(),
       {"q.txt"},
       EMFILE,
       "sprungel-pruefen: Quelldatei \"q.txt\" kann nicht gelesen werden: zu viele offene "
       "Dateien\n"},
      {"page",
       test::PageBuilderPath(),
       {"q.txt", "s.html"},
       ENFILE,
       "sprungel-seite: Quelldatei \"q.txt\" kann nicht gelesen werden: zu viele offene Dateien im "
       "System\n"},
      {"renumbering",
       test::RenumberPath(),
       {"q.txt", "z.txt"},
       4000,
       "sprungel-nummern: Quelldatei \"q.txt\" kann nicht gelesen werden: Systemfehler 4000\n"},
  };
  for (const ReasonCase& row : cases) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), Book());
    const test::ChildResult result = test::RunChild(
        {.arguments = row.arguments,
         .program = row.program,
         .directory = dir.path,
         .environment = test::Injection({"SPRUNGEL_FAIL_OP=open", "SPRUNGEL_FAIL_CALL=1",
                                         "SPRUNGEL_FAIL_ERRNO=" + std::to_string(row.error)})});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error, row.standard_error);
  }
}

}  // namespace
}  // namespace sprungel
