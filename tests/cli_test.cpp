// The built tool end to end: arguments, usage text, source-open message and conversions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "rules_model.h"

namespace sprungel {
namespace {

using test::ChildResult;
using test::ChildRun;
using test::OutputKind;

const std::string& kUsage = test::UsageText();

const std::string kAdventure =
    "*1\r\nDu stehst am Tor. Gehst du hinein (#2) oder fliehst du (#3)?\r\n\r\n"
    "*2\r\nDunkel. Weiter bei #3.\r\n*3\r\nENDE";
const std::string kAdventureHtml =
    "<a name=\"1\"><big>1</big></a><br>\r\n"
    "Du stehst am Tor. Gehst du hinein (<a href=\"#2\"><b>2</b></a>) oder fliehst du "
    "(<a href=\"#3\"><b>3</b></a>)?\r\n"
    "<br><br>\r\n"
    "<a name=\"2\"><big>2</big></a><br>\r\n"
    "Dunkel. Weiter bei <a href=\"#3\"><b>3</b></a>.\r\n"
    "<a name=\"3\"><big>3</big></a><br>\r\n"
    "ENDE\r\n";

void ExpectCleanEnd(const ChildResult& result, int exit_status) {
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, exit_status);
  EXPECT_EQ(result.standard_error, "");
}

TEST(Cli, AnyCountButTwoWritesTheUsageAndTouchesNoFile) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("quelle.txt"), kAdventure);
  const std::vector<std::vector<std::string>> argument_lists = {
      {},
      {"quelle.txt"},
      {"-h"},
      {"quelle.txt", ""},
      {"", "", "quelle.txt", ""},
      {"quelle.txt", "ziel.htm", "drittes"},
      {"a", "b", "c", "d", "e"},
  };
  for (const auto& arguments : argument_lists) {
    const ChildResult result = test::RunChild({.arguments = arguments, .directory = dir.path});
    ExpectCleanEnd(result, 0);
    EXPECT_EQ(result.standard_output, kUsage) << arguments.size() << " arguments";
    EXPECT_FALSE(test::Exists(dir.Path("ziel.htm")));
    EXPECT_FALSE(test::Exists(dir.Path("b")));
  }
}

// A console shows each line as it is written; a file or pipe gets blocks. Either way the
// whole text arrives, up to its last line end.
TEST(Cli, StandardOutputArrivesWholeOnEveryKindOfStream) {
  test::ScratchDir dir;
  for (const OutputKind kind : {OutputKind::kPipe, OutputKind::kFile, OutputKind::kTerminal}) {
    const auto shown = [kind](const std::string& text) {
      return kind == OutputKind::kTerminal ? test::OnTerminal(text) : text;
    };
    ChildResult result = test::RunChild({.output = kind, .directory = dir.path});
    ExpectCleanEnd(result, 0);
    EXPECT_EQ(test::TerminalText(result.standard_output), shown(kUsage));

    result = test::RunChild(
        {.arguments = {"fehlt.txt", "ziel.htm"}, .output = kind, .directory = dir.path});
    ExpectCleanEnd(result, 0);
    EXPECT_EQ(test::TerminalText(result.standard_output),
              shown(test::SourceOpenMessage("fehlt.txt")));
  }
}

TEST(Cli, ConvertsAndWritesNothingToStandardOutput) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("mein abenteuer.txt"), kAdventure);
  const std::vector<std::vector<std::string>> argument_lists = {
      {"mein abenteuer.txt", "mein abenteuer.htm"},
      {"mein abenteuer.txt", "", "mein abenteuer.htm"},
      {"", "mein abenteuer.txt", "mein abenteuer.htm", ""},
  };
  for (const auto& arguments : argument_lists) {
    for (const OutputKind kind : {OutputKind::kPipe, OutputKind::kTerminal}) {
      ::unlink(dir.Path("mein abenteuer.htm").c_str());
      const ChildResult result =
          test::RunChild({.arguments = arguments, .output = kind, .directory = dir.path});
      ExpectCleanEnd(result, 0);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(test::ReadBytes(dir.Path("mein abenteuer.htm")), kAdventureHtml);
      EXPECT_EQ(test::ReadBytes(dir.Path("mein abenteuer.txt")), kAdventure);
    }
  }
}

TEST(Cli, TargetIsCreatedEmptiedAndRewritten) {
  test::ScratchDir dir;
  // An empty source gives an empty target, which replaces whatever stood there.
  test::WriteBytes(dir.Path("leer.txt"), "");
  test::WriteBytes(dir.Path("ziel.htm"), std::string(5000, 'x'));
  ChildResult result =
      test::RunChild({.arguments = {"leer.txt", "ziel.htm"}, .directory = dir.path});
  ExpectCleanEnd(result, 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), "");

  test::WriteBytes(dir.Path("quelle.txt"), kAdventure);
  test::WriteBytes(dir.Path("ziel.htm"), std::string(5000, 'x'));
  result = test::RunChild({.arguments = {"quelle.txt", "ziel.htm"}, .directory = dir.path});
  ExpectCleanEnd(result, 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), kAdventureHtml);
}

TEST(Cli, SourceThatCannotBeOpenedGetsTheMessageAndTheTargetStaysUntouched) {
  test::ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.Path("ordner").c_str(), 0777), 0);
  test::WriteBytes(dir.Path("vorhanden.htm"), "bleibt");
  const std::vector<std::string> sources = {"x.txt", "alte datei.txt", "-h", "ordner",
                                            "fehlt/x.txt"};
  for (const std::string& source : sources) {
    for (const std::string target : {"neu.htm", "vorhanden.htm"}) {
      const ChildResult result =
          test::RunChild({.arguments = {source, target}, .directory = dir.path});
      ExpectCleanEnd(result, 0);
      EXPECT_EQ(result.standard_output, test::SourceOpenMessage(source));
      EXPECT_FALSE(test::Exists(dir.Path("neu.htm")));
      EXPECT_EQ(test::ReadBytes(dir.Path("vorhanden.htm")), "bleibt");
    }
  }
}

// Names are handed to the system whole: one beyond 256 bytes still names its own file.
TEST(Cli, LongNamesArePassedWhole) {
  test::ScratchDir dir;
  std::string directory = dir.path;
  for (int level = 0; level < 4; ++level) {
    directory += "/" + std::string(100, static_cast<char>('a' + level));
    ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
  }
  const std::string source = directory + "/quelle.txt";
  const std::string target = directory + "/ziel.htm";
  ASSERT_GT(source.size(), 400u);
  test::WriteBytes(source, kAdventure);
  ChildResult result = test::RunChild({.arguments = {source, target}});
  ExpectCleanEnd(result, 0);
  if (test::UnderWine()) {
    // Windows takes no path beyond 260 characters here: the source cannot be opened, and the
    // message names it whole.
    EXPECT_EQ(result.standard_output, test::SourceOpenMessage(source));
    EXPECT_FALSE(test::Exists(target));
  } else {
    EXPECT_EQ(test::ReadBytes(target), kAdventureHtml);
  }

  result = test::RunChild({.arguments = {source + "x", target}});
  ExpectCleanEnd(result, 0);
  EXPECT_EQ(result.standard_output, test::SourceOpenMessage(source + "x"));
}

// Runs of empty lines of every length, among other lines and lone CRs, come out line for line,
// whether the target takes blocks or sees each line at once.
TEST(Cli, RunsOfEmptyLinesComeOutLineForLine) {
  std::string source;
  std::string expected;
  for (int run = 0; run <= 150; run += (run < 20 ? 1 : 13)) {
    source += "Zeile " + std::to_string(run) + "\r\n";
    expected += "Zeile " + std::to_string(run) + "\r\n";
    for (int line = 0; line < run; ++line) {
      source += run % 3 == 0 ? "\r" : "\r\n";
      expected += "<br><br>\r\n";
    }
  }
  source += std::string(2000, '\r') + "\n";  // lone CRs, the last with its LF
  for (int line = 0; line < 2000; ++line) {
    expected += "<br><br>\r\n";
  }
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("quelle.txt"), source);
  ChildResult result =
      test::RunChild({.arguments = {"quelle.txt", "ziel.htm"}, .directory = dir.path});
  ExpectCleanEnd(result, 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), expected);

  // A run long enough to pass through the reader's window several times leaves CR LF pairs
  // behind the bytes read; a lone CR in the last, short block must not pair with them.
  std::string run;
  std::string converted_run;
  for (int line = 0; line < 10'001; ++line) {
    run += "\r\n";
    converted_run += "<br><br>\r\n";
  }
  const std::vector<std::pair<std::string, std::string>> tails = {
      {"\r", "<br><br>\r\n"},
      {"\rx", "<br><br>\r\nx\r\n"},
      {"x\r", "x\r\n"},
      {"\r\r", "<br><br>\r\n<br><br>\r\n"},
  };
  for (const auto& [tail, converted_tail] : tails) {
    test::WriteBytes(dir.Path("lang.txt"), run + tail);
    result = test::RunChild({.arguments = {"lang.txt", "ziel.htm"}, .directory = dir.path});
    ExpectCleanEnd(result, 0);
    EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), converted_run + converted_tail)
        << "tail of " << tail.size() << " bytes";
  }

  // A terminal's buffer is small and nobody reads it while the tool runs: a short source.
  test::WriteBytes(dir.Path("kurz.txt"), "a\r\n" + std::string(40, '\r') + "\nb");
  test::Terminal terminal = test::OpenTerminal();
  result = test::RunChild({.arguments = {"kurz.txt", terminal.slave_path}, .directory = dir.path});
  ExpectCleanEnd(result, 0);
  std::string lines = "a\r\n";
  for (int line = 0; line < 40; ++line) {
    lines += "<br><br>\r\n";
  }
  EXPECT_EQ(test::ReadTerminalNow(terminal), lines + "b\r\n");
  test::CloseTerminal(terminal);
}

// Long lines and long labels, a section's number, heading and paragraph on one line among them,
// come out as the rules make them, from a file and from a pipe fed in odd pieces.
TEST(Cli, LongLinesAndLabelsFromAFileAndAPipe) {
  std::string source = "*1\r\n*" + std::string(4000, 'a') + "\r\nEnde\r\n" + "x#" +
                       std::string(4000, 'a') + "\r\n" + std::string(288, '\r') + "aaaaaaaaaaaa#" +
                       std::string(1818, 'a') + "\r\n";
  for (std::size_t length = 1000; length <= 70'000; length = length * 3 / 2 + 7) {
    source += "*7 Du stehst vor " + std::string(length, 'D') + " #" + std::to_string(length) +
              "\r\n" + std::string(length % 97, '\r') + "Weiter bei #" + std::string(length, '8') +
              ".\r\n";
  }
  const std::string expected = test::SourceByTheRules(source);
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("quelle.txt"), source);
  ChildResult result =
      test::RunChild({.arguments = {"quelle.txt", "ziel.htm"}, .directory = dir.path});
  ExpectCleanEnd(result, 0);
  EXPECT_TRUE(test::ReadBytes(dir.Path("ziel.htm")) == expected) << "from a file";

  if (test::UnderWine()) {
    GTEST_SKIP() << "Wine has no named pipes of Linux";
  }
  ASSERT_EQ(::mkfifo(dir.Path("rohr").c_str(), 0600), 0);
  std::thread feeder([&dir, &source] {
    const int pipe = ::open(dir.Path("rohr").c_str(), O_WRONLY);
    for (std::size_t at = 0, piece = 1; at < source.size(); at += piece, piece = piece % 300 + 37) {
      const std::size_t size = std::min(piece, source.size() - at);
      if (::write(pipe, source.data() + at, size) != static_cast<ssize_t>(size)) {
        break;
      }
      if (piece % 5 == 0) {
        ::usleep(100);  // so that the reads come in odd sizes
      }
    }
    ::close(pipe);
  });
  result = test::RunChild({.arguments = {"rohr", "ziel.htm"}, .directory = dir.path});
  feeder.join();
  ExpectCleanEnd(result, 0);
  EXPECT_TRUE(test::ReadBytes(dir.Path("ziel.htm")) == expected) << "from a pipe";
}

// The shipped sample must keep its CR LF line ends, or it would convert as a single line.
TEST(Cli, SampleAdventureConvertsLineForLine) {
  test::ScratchDir dir;
  const std::string source = SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt";
  const ChildResult result = test::RunChild({.arguments = {source, dir.Path("moorturm.htm")}});
  ExpectCleanEnd(result, 0);
  const std::string source_bytes = test::ReadBytes(source);
  const std::string target = test::ReadBytes(dir.Path("moorturm.htm"));
  const auto count = test::CountOf;
  EXPECT_EQ(count(target, "\r\n"), count(source_bytes, "\r\n"));
  EXPECT_EQ(count(target, "<a name=\""), count("\r\n" + source_bytes, "\r\n*"));
  EXPECT_EQ(count(target, "<a href=\"#"), count(source_bytes, "#"));
  EXPECT_GE(count(target, "<a name=\""), 10u);
}

}  // namespace
}  // namespace sprungel
