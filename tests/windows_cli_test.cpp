// End-to-end tests of the Windows executables under Wine, where Windows differs from Linux.
// Covered: the command line split by the tool, share modes against another program, the null
// device, and the Windows checker and page builder against the Linux ones.
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"

namespace sprungel {
namespace {

using test::ChildResult;

// How long a test waits for the line of a build in the watch: it goes on as soon as the line
// comes, so the bound is set for a slow machine, not a fast one.
constexpr int kBuildWithin = 30000;

const std::string kAdventure = "*1\r\nWeiter bei #2.\r\n*2\r\nENDE";
const std::string kAdventureHtml =
    "<a name=\"1\"><big>1</big></a><br>\r\n"
    "Weiter bei <a href=\"#2\"><b>2</b></a>.\r\n"
    "<a name=\"2\"><big>2</big></a><br>\r\n"
    "ENDE\r\n";

std::string Environment(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Runs `command_line` byte for byte, as a Windows shell hands it to the program, through the
// start helper; `hold` ({mode, file}) names a file the helper holds open meanwhile.
ChildResult RunCommandLine(const test::ScratchDir& dir, const std::string& command_line,
                           const std::vector<std::string>& hold = {}) {
  test::WriteBytes(dir.Path("befehlszeile"), command_line);
  std::vector<std::string> arguments = {Environment("SPRUNGEL_WINE_START"), "befehlszeile"};
  arguments.insert(arguments.end(), hold.begin(), hold.end());
  return test::RunChild(
      {.arguments = arguments, .program = test::WineCommand(), .directory = dir.path});
}

class WindowsTool : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::UnderWine()) {
      GTEST_SKIP() << "runs only against the Windows build (SPRUNGEL_WINE_TOOL)";
    }
    // The tool as a shell names it: its Windows path, quoted, since it may hold blanks.
    tool = "\"" + Environment("SPRUNGEL_WINE_TOOL") + "\"";
    test::WriteBytes(dir.Path("quelle.txt"), kAdventure);
  }
  test::ScratchDir dir;
  std::string tool;
};

TEST_F(WindowsTool, CommandLineIsSplitByTheToolsOwnRules) {
  std::filesystem::create_directory(dir.Path("ordner"));
  test::WriteBytes(dir.Path("ordner/quelle.txt"), kAdventure);
  test::WriteBytes(dir.Path("mein abenteuer.txt"), kAdventure);
  test::WriteBytes(dir.Path("ab cd.txt"), kAdventure);
  const std::string long_name(300, 'n');
  struct LineCase {
    std::string arguments;  // behind the tool's name
    std::string target;     // the file that must hold the page; empty: none
    std::string standard_output;
  };
  const std::vector<LineCase> cases = {
      {"", "", test::UsageText()},
      {" quelle.txt ziel.htm", "ziel.htm", ""},
      {"\tquelle.txt\x01\x1Fziel.htm  ", "ziel.htm", ""},
      {" \"mein abenteuer.txt\" \"mein abenteuer.htm\"", "mein abenteuer.htm", ""},
      {" a\"b c\"d.txt ziel.htm", "ziel.htm", ""},
      {" quelle.txt \"\" ziel.htm \"\"", "ziel.htm", ""},
      {" quelle.txt \"\"", "", test::UsageText()},
      {" quelle.txt ziel.htm \"", "ziel.htm", ""},
      // A backslash is no escape: the quoted folder name ends at the quote behind it.
      {" \"ordner\\\"quelle.txt ziel.htm", "ziel.htm", ""},
      {" \"fehlt.txt\" ziel.htm", "", test::SourceOpenMessage("fehlt.txt")},
      // No word is cut short: the message repeats the whole name.
      {" " + long_name + " ziel.htm", "", test::SourceOpenMessage(long_name)},
  };
  for (const LineCase& row : cases) {
    SCOPED_TRACE(row.arguments);
    std::filesystem::remove(dir.Path("ziel.htm"));
    std::filesystem::remove(dir.Path("mein abenteuer.htm"));
    const ChildResult result = RunCommandLine(dir, tool + row.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, row.standard_output);
    EXPECT_EQ(result.standard_error, "");
    if (row.target.empty()) {
      EXPECT_FALSE(test::Exists(dir.Path("ziel.htm")));
    } else {
      EXPECT_EQ(test::ReadBytes(dir.Path(row.target)), kAdventureHtml);
    }
  }
}

// Another program's opening of a file decides, through its share mode, whether the tool may
// read it as the source or write it as the target.
TEST_F(WindowsTool, FilesHeldOpenByAnotherProgram) {
  const std::string kept = "bleibt";
  struct HeldCase {
    std::string what;
    std::vector<std::string> hold;
    int exit_status;
    std::string standard_output;
    std::string target;  // afterwards
  };
  const std::vector<HeldCase> cases = {
      {"source held for writing: it cannot be opened",
       {"write", "quelle.txt"},
       0,
       test::SourceOpenMessage("quelle.txt"),
       kept},
      {"target held, writing by others denied: a sharing violation",
       {"read", "ziel.htm"},
       217,
       "Runtime error 217 at 00002001\r\n",
       kept},
      {"target held, writing by others allowed: written",
       {"read-shared", "ziel.htm"},
       0,
       "",
       kAdventureHtml},
  };
  for (const HeldCase& held : cases) {
    SCOPED_TRACE(held.what);
    test::WriteBytes(dir.Path("ziel.htm"), kept);
    const ChildResult result = RunCommandLine(dir, tool + " quelle.txt ziel.htm", held.hold);
    EXPECT_EQ(result.exit_status, held.exit_status);
    EXPECT_EQ(result.standard_output, held.standard_output);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), held.target);
    EXPECT_EQ(test::ReadBytes(dir.Path("quelle.txt")), kAdventure);
  }
}

// Started without standard output, or with a handle of no file kind as its standard output,
// the tool cannot write its usage text or its message: each is a failure (217, with nowhere to
// say so). A conversion needs no standard output at all.
TEST_F(WindowsTool, WithoutStandardOutput) {
  struct OutputCase {
    std::string arguments;
    int exit_status;
    bool target;
  };
  const std::vector<OutputCase> cases = {
      {"", 217, false},
      {" fehlt.txt ziel.htm", 217, false},
      {" quelle.txt ziel.htm", 0, true},
  };
  for (const std::string output : {"--no-output", "--event-output"}) {
    for (const OutputCase& row : cases) {
      SCOPED_TRACE(output + row.arguments);
      std::filesystem::remove(dir.Path("ziel.htm"));
      const ChildResult result = RunCommandLine(dir, tool + row.arguments, {output});
      EXPECT_EQ(result.exit_status, row.exit_status);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, "");
      EXPECT_EQ(test::Exists(dir.Path("ziel.htm")), row.target);
    }
  }
}

TEST_F(WindowsTool, NullDeviceAsTarget) {
  const ChildResult result = RunCommandLine(dir, tool + " quelle.txt NUL");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
}

// Words the Windows build wrote into a pipe, in the ANSI code page that Wine gives it, as
// UTF-8: Windows-1252 agrees with Latin-1 on every letter the tools' words use.
std::string WordsAsUtf8(const std::string& windows_text) {
  std::string utf8;
  for (const char byte : windows_text) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      utf8 += byte;
    } else {
      utf8 += static_cast<char>(0xC0 | (value >> 6));
      utf8 += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return utf8;
}

// The checker and the page builder built for Windows say and make what the Linux ones do, with
// the same umlauts in their code pages.
TEST_F(WindowsTool, CheckerAndPageBuilderAgreeWithTheLinuxBuild) {
  const std::string sample = SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt";
  test::WriteBytes(dir.Path("moorturm.txt"), test::ReadBytes(sample));
  test::WriteBytes(dir.Path("kaputt.txt"), "*1\r\nWeiter bei #2.\r\n");
  const auto run = [this](const std::string& program, const std::vector<std::string>& arguments,
                          bool windows) {
    std::vector<std::string> words = arguments;
    std::string command = program;
    if (windows) {
      words.insert(words.begin(), program);
      command = test::WineCommand();
    }
    return test::RunChild({.arguments = words,
                           .program = command,
                           .directory = dir.path,
                           .environment = {"LC_ALL=C.UTF-8"}});
  };
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"moorturm.txt"},
           {"kaputt.txt"},
           {"--karte", "moorturm.txt"},
           // The name arrives in the system's code page on
           // Windows: the link is UTF-8 all the same.
           {"--karte", "--seite", "H\xC3\xB6hle.html", "moorturm.txt"},
           {"fehlt.txt"},
           {"--hilfe"}}) {
    SCOPED_TRACE(arguments.back());
    const ChildResult linux_run = run(test::CheckerPath(), arguments, false);
    const ChildResult windows_run = run(Environment("SPRUNGEL_WINE_CHECKER"), arguments, true);
    EXPECT_EQ(windows_run.exit_status, linux_run.exit_status);
    if (arguments.front() == "--karte") {
      EXPECT_EQ(windows_run.standard_output, linux_run.standard_output);  // a file for dot
    } else {
      EXPECT_EQ(WordsAsUtf8(windows_run.standard_output), linux_run.standard_output);
    }
    EXPECT_EQ(WordsAsUtf8(windows_run.standard_error), linux_run.standard_error);
    if (arguments.front() == "kaputt.txt") {
      EXPECT_NE(windows_run.standard_output.find("Sprung #2 f\xFChrt ins Leere"),
                std::string::npos);
    }
  }
  // The title arrives in the system's code page on Windows, in UTF-8 here: the same page.
  const std::vector<std::string> page = {"--titel", "Die H\xC3\xB6hle im Moor", "moorturm.txt"};
  std::vector<std::string> linux_page = page;
  linux_page.push_back("linux.html");
  std::vector<std::string> windows_page = page;
  windows_page.push_back("windows.html");
  const ChildResult linux_run = run(test::PageBuilderPath(), linux_page, false);
  const ChildResult windows_run =
      run(Environment("SPRUNGEL_WINE_PAGE_BUILDER"), windows_page, true);
  EXPECT_EQ(linux_run.exit_status, 0);
  EXPECT_EQ(windows_run.exit_status, 0);
  EXPECT_EQ(windows_run.standard_error, "");
  EXPECT_EQ(test::ReadBytes(dir.Path("windows.html")), test::ReadBytes(dir.Path("linux.html")));
  EXPECT_NE(test::ReadBytes(dir.Path("linux.html")).find("<title>Die H&#246;hle im Moor</title>"),
            std::string::npos);
}

// On a console the Windows checker writes its words and a Windows-1252 book's labels in the
// console's code page, which Wine shows here in UTF-8: both read right. Wine breaks long
// console lines, so the test looks at the start of the first.
TEST_F(WindowsTool, ConsoleShowsUmlautsAndLabels) {
  test::WriteBytes(dir.Path("schenke.txt"), "*Sch\xE4nke\r\n#T\xF6r\r\n");
  const ChildResult result =
      test::RunChild({.arguments = {Environment("SPRUNGEL_WINE_CHECKER"), "schenke.txt"},
                      .program = test::WineCommand(),
                      .output = test::OutputKind::kTerminal,
                      .directory = dir.path,
                      .environment = {"LC_ALL=C.UTF-8"}});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(
      test::TerminalText(result.standard_output)
          .starts_with("schenke.txt:2:1: fehler: Sprung #T\xC3\xB6r f\xC3\xBChrt ins Leere"))
      << test::TerminalText(result.standard_output);
}

// The renumbering tool built for Windows makes the same book of the same seed, byte for byte,
// says the same, and refuses the same.
TEST_F(WindowsTool, RenumberingAgreesWithTheLinuxBuild) {
  const std::string sample = test::ReadBytes(SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt");
  const std::vector<std::vector<std::string>> runs = {
      {"--mischen=2026", "--fest", "1=letzte", "--liste", "liste.txt", "q.txt", "z.txt"},
      {"q.txt", "z.txt"},
      {"kaputt.txt", "z.txt"},
      {"q.txt", "Q.TXT"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    std::vector<ChildResult> results;
    for (const bool windows : {false, true}) {
      const std::string folder = dir.Path(windows ? "windows" : "linux");
      std::filesystem::remove_all(folder);
      std::filesystem::create_directory(folder);
      test::WriteBytes(folder + "/q.txt", sample);
      test::WriteBytes(folder + "/kaputt.txt", "*1\r\nWeiter bei #2.\r\n");
      std::vector<std::string> words = arguments;
      std::string program = test::RenumberPath();
      if (windows) {
        words.insert(words.begin(), Environment("SPRUNGEL_WINE_RENUMBER"));
        program = test::WineCommand();
      }
      results.push_back(test::RunChild({.arguments = words,
                                        .program = program,
                                        .directory = folder,
                                        .environment = {"LC_ALL=C.UTF-8"}}));
    }
    SCOPED_TRACE(arguments.front());
    if (arguments.back() == "Q.TXT") {
      // Windows names the same file in any case: the source stays, the run fails.
      EXPECT_EQ(results[0].exit_status, 0);
      EXPECT_EQ(results[1].exit_status, 2);
      EXPECT_EQ(results[1].standard_error,
                "sprungel-nummern: \"Q.TXT\" ist die Quelldatei; sie bleibt, wie sie ist\n");
      EXPECT_EQ(test::ReadBytes(dir.Path("windows/q.txt")), sample);
      continue;
    }
    EXPECT_EQ(results[1].exit_status, results[0].exit_status);
    EXPECT_EQ(WordsAsUtf8(results[1].standard_output), results[0].standard_output);
    EXPECT_EQ(WordsAsUtf8(results[1].standard_error), results[0].standard_error);
    for (const std::string name : {"z.txt", "liste.txt"}) {
      EXPECT_EQ(test::Exists(dir.Path("windows/" + name)), test::Exists(dir.Path("linux/" + name)));
      if (test::Exists(dir.Path("linux/" + name))) {
        EXPECT_EQ(test::ReadBytes(dir.Path("windows/" + name)),
                  test::ReadBytes(dir.Path("linux/" + name)));
      }
    }
  }
}

// The Windows page builder follows saves too, in place and by a new file renamed over the old
// one. Ctrl+C reaches a program only through a console, which a Wine run without a display
// does not have: here the watch is ended from outside.
TEST_F(WindowsTool, PageBuilderWatchBuildsOnEverySave) {
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::RunningChild child =
      test::StartChild({test::WineCommand(), Environment("SPRUNGEL_WINE_PAGE_BUILDER"),
                        "--beobachten", "q.txt", "s.html"},
                       dir.path);
  const auto expect_build = [&child](const std::string& what) {
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    EXPECT_TRUE(line.ends_with(" s.html " + what)) << line;
  };
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  test::WriteBytes(dir.Path("q.txt"), kAdventure + "\r\n*3\r\n");  // saved in place
  expect_build("gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung");
  EXPECT_NE(test::ReadBytes(dir.Path("s.html")).find("<a name=\"3\">"), std::string::npos);
  test::WriteBytes(dir.Path("q.neu"), "*1\r\n#9\r\n");  // saved by renaming a new file
  std::filesystem::rename(dir.Path("q.neu"), dir.Path("q.txt"));
  expect_build("nicht gebaut: 1 Fehler, 0 Warnungen");
  EXPECT_EQ(test::NextLineWithin(child, 600), "");  // nothing else saved, nothing built
  test::StopChild(child, SIGKILL);
}

// A source that is gone is said to be gone, and built again when it comes back; written in two
// halves as it comes back, it settles as a save does, and the build reads it whole.
TEST_F(WindowsTool, PageBuilderWatchLetsAFileFoundAgainSettle) {
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::RunningChild child =
      test::StartChild({test::WineCommand(), Environment("SPRUNGEL_WINE_PAGE_BUILDER"),
                        "--beobachten", "q.txt", "s.html"},
                       dir.path, {.error_file = dir.Path("stderr")});
  const auto expect_build = [&child](const std::string& what) {
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    EXPECT_TRUE(line.ends_with(" s.html " + what)) << line;
  };
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  std::filesystem::remove(dir.Path("q.txt"));
  for (int waited = 0; waited < 1000; ++waited) {
    if (test::ReadBytes(dir.Path("stderr")).find("nicht mehr da") != std::string::npos) {
      break;
    }
    ::usleep(10'000);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string book = kAdventure;
    test::WriteBytes(dir.Path("q.txt"), book.substr(0, book.size() / 2));
    ::usleep(50'000);
    test::WriteBytes(dir.Path("q.txt"), book);
    expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
    EXPECT_EQ(test::NextLineWithin(child, 600), "");
    std::filesystem::remove(dir.Path("q.txt"));
    ::usleep(600'000);
  }
  test::StopChild(child, SIGKILL);
}

}  // namespace
}  // namespace sprungel
