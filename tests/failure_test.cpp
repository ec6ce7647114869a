// The failure path end to end: real faults and faults injected at the system-call boundary
// all end with one failure line and status 217, the source untouched, the target a prefix.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child.h"
#include "rules_model.h"

namespace sprungel {
namespace {

using test::ChildResult;
using test::ChildRun;
using test::OutputKind;

const std::string& kUsage = test::UsageText();

std::string Failure(const std::string& location) {
  return "Runtime error 217 at " + location + "\r\n";
}

// One failure line with any location: "Runtime error 217 at ", eight hex digits, CR LF.
bool IsFailureLine(const std::string& text) {
  const std::string prefix = "Runtime error 217 at ";
  return text.size() == prefix.size() + 10 && text.starts_with(prefix) && text.ends_with("\r\n") &&
         text.find_first_not_of("0123456789ABCDEF", prefix.size()) == prefix.size() + 8;
}

// `count` plain lines of `length` bytes with CR LF: a source whose target is itself.
std::string PlainLines(int count, std::size_t length) {
  std::string text;
  for (int line = 0; line < count; ++line) {
    for (std::size_t index = 0; index < length; ++index) {
      text += static_cast<char>('a' + (line + index) % 26);
    }
    text += "\r\n";
  }
  return text;
}

// 40 lines of 64 bytes: 20 whole blocks. 10 lines of 102 bytes: 7 blocks and 124 bytes.
const std::string kAligned = PlainLines(40, 62);
const std::string kUnaligned = PlainLines(10, 100);

struct FaultCase {
  std::string name;
  std::string source = kAligned;
  std::function<void(const test::ScratchDir&)> prepare = [](const test::ScratchDir&) {};
  ChildRun run;
  int exit_status = 217;
  std::string standard_output;
  std::optional<std::string> target;  // nullopt: no file of that name afterwards
  std::string target_name = "ziel.htm";
  // Why the case cannot be made under Wine, where the tool under test is the Windows build.
  std::string not_under_wine;
};

void RunFaultCase(const FaultCase& fault) {
  SCOPED_TRACE(fault.name);
  if (test::UnderWine() && !fault.not_under_wine.empty()) {
    std::printf("not under Wine: %s: %s\n", fault.name.c_str(), fault.not_under_wine.c_str());
    return;
  }
  test::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);  // reachable for an unprivileged run
  test::WriteBytes(dir.Path("quelle.txt"), fault.source);
  fault.prepare(dir);
  ChildRun run = fault.run;
  run.directory = dir.path;
  const ChildResult result = test::RunChild(run);
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, fault.exit_status);
  EXPECT_EQ(result.standard_output, fault.standard_output);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(test::ReadBytes(dir.Path("quelle.txt")), fault.source);
  if (fault.target_name.empty()) {
    return;
  }
  if (fault.target) {
    EXPECT_EQ(test::ReadBytes(dir.Path(fault.target_name)), *fault.target);
  } else {
    EXPECT_FALSE(test::Exists(dir.Path(fault.target_name)));
  }
}

const std::vector<std::string> kConvert = {"quelle.txt", "ziel.htm"};

// Windows has no limit on the size of a process's files; under Wine the limit kills Wine's
// process behind the tool, and Wine reports a normal end.
const char* const kNoFileSizeLimit = "Windows has no file size limit per process";
// Wine gives a closed descriptor 1 to files of its own, so the tool's standard output would
// go there; a process that Windows starts without standard output is tried in windows_cli_test.
const char* const kNoClosedOutput = "Wine reuses a closed standard output for its own files";

TEST(RealFaults, EndWithTheFailureLineAndLeaveTheSourceUnchanged) {
  const auto make_dir = [](const char* name) {
    return [name](const test::ScratchDir& dir) { ::mkdir(dir.Path(name).c_str(), 0777); };
  };
  const std::vector<FaultCase> cases = {
      {.name = "target in a missing directory",
       .run = {.arguments = {"quelle.txt", "fehlt/ziel.htm"}},
       .standard_output = Failure("00002001"),
       .target_name = "fehlt/ziel.htm"},
      {.name = "target is a directory",
       .prepare = make_dir("ordner"),
       .run = {.arguments = {"quelle.txt", "ordner"}},
       .standard_output = Failure("00002001"),
       .target_name = ""},
      {.name = "target is the source by the same path",
       .run = {.arguments = {"quelle.txt", "quelle.txt"}},
       .standard_output = Failure("00002001"),
       .target_name = ""},
      {.name = "target is the source by another path",
       .prepare = make_dir("sub"),
       .run = {.arguments = {"quelle.txt", "sub/../quelle.txt"}},
       .standard_output = Failure("00002001"),
       .target_name = ""},
      {.name = "target is a hard link to the source",
       .prepare =
           [](const test::ScratchDir& dir) {
             EXPECT_EQ(::link(dir.Path("quelle.txt").c_str(), dir.Path("hart.htm").c_str()), 0);
           },
       .run = {.arguments = {"quelle.txt", "hart.htm"}},
       .standard_output = Failure("00002001"),
       .target = kAligned,
       .target_name = "hart.htm"},
      {.name = "target is a symbolic link to the source",
       .prepare =
           [](const test::ScratchDir& dir) {
             EXPECT_EQ(::symlink("quelle.txt", dir.Path("weich.htm").c_str()), 0);
           },
       .run = {.arguments = {"quelle.txt", "weich.htm"}},
       .standard_output = Failure("00002001"),
       .target = kAligned,
       .target_name = "weich.htm"},
      {.name = "target is /dev/full",
       .run = {.arguments = {"quelle.txt", "/dev/full"}},
       .standard_output = Failure("00003005"),
       .target_name = ""},
      {.name = "empty source to /dev/full has nothing to write",
       .source = "",
       .run = {.arguments = {"quelle.txt", "/dev/full"}},
       .exit_status = 0,
       .target_name = ""},
      {.name = "file size limit on a block edge keeps the blocks before the refused one",
       .run = {.arguments = kConvert, .limits = {{RLIMIT_FSIZE, 256}}},
       .standard_output = Failure("00003005"),
       .target = kAligned.substr(0, 256),
       .not_under_wine = kNoFileSizeLimit},
      {.name = "standard output closed: usage",
       .run = {.output = OutputKind::kClosed},
       .target_name = "",
       .not_under_wine = kNoClosedOutput},
      {.name = "standard output closed: source-open message",
       .run = {.arguments = {"fehlt.txt", "ziel.htm"}, .output = OutputKind::kClosed},
       .target = std::nullopt,
       .not_under_wine = kNoClosedOutput},
      {.name = "standard output closed: a conversion still ends normally",
       .run = {.arguments = kConvert, .output = OutputKind::kClosed},
       .exit_status = 0,
       .target = kAligned,
       .not_under_wine = kNoClosedOutput},
      {.name = "standard input and output closed: the target takes neither number",
       .run = {.arguments = kConvert, .output = OutputKind::kClosed, .close_standard_input = true},
       .exit_status = 0,
       .target = kAligned,
       .not_under_wine = kNoClosedOutput},
      {.name = "standard output is /dev/full",
       .run = {.output = OutputKind::kDevFull},
       .target_name = ""},
      {.name = "standard output is a pipe whose reader has gone",
       .run = {.output = OutputKind::kBrokenPipe},
       .target_name = ""},
      {.name = "standard output is a pipe whose reader has gone: message",
       .run = {.arguments = {"fehlt.txt", "ziel.htm"}, .output = OutputKind::kBrokenPipe},
       .exit_status = 0,  // it waits for the final close, whose outcome never counts
       .target = std::nullopt},
  };
  for (const FaultCase& fault : cases) {
    RunFaultCase(fault);
  }
}

// A line that never ends fills memory until a request fails.
TEST(RealFaults, MemoryRunsOutOnAnEndlessLine) {
#ifdef SPRUNGEL_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  // Wine reserves much of the address space for itself before the tool starts.
  const rlim_t limit = test::UnderWine() ? rlim_t{4} << 30 : rlim_t{256} << 20;
  RunFaultCase({.name = "/dev/zero under an address-space limit",
                .run = {.arguments = {"/dev/zero", "ziel.htm"}, .limits = {{RLIMIT_AS, limit}}},
                .standard_output = Failure("00002003"),
                .target = ""});
}

// Root ignores mode bits, so these run as an unprivileged user.
TEST(RealFaults, PermissionsAsAnUnprivilegedUser) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  // Wine runs only in a prefix of the user's own: the one made for 65534 beside the tests' own.
  std::vector<std::string> environment;
  if (test::UnderWine()) {
    const char* const own_prefix = std::getenv("WINEPREFIX");
    const std::string prefix = std::string(own_prefix != nullptr ? own_prefix : "") + "-65534";
    if (own_prefix == nullptr || !test::Exists(prefix)) {
      GTEST_SKIP() << "no Wine prefix for user 65534 beside WINEPREFIX";
    }
    environment = {"WINEPREFIX=" + prefix, "HOME=" + prefix};
  }
  const std::vector<FaultCase> cases = {
      {.name = "read-only target",
       .prepare =
           [](const test::ScratchDir& dir) {
             test::WriteBytes(dir.Path("ziel.htm"), "bleibt");
             ::chmod(dir.Path("ziel.htm").c_str(), 0444);
           },
       .run = {.arguments = kConvert, .environment = environment, .wrapper = nobody},
       .standard_output = Failure("00002001"),
       .target = "bleibt"},
      {.name = "unreadable source",
       .prepare =
           [](const test::ScratchDir& dir) { ::chmod(dir.Path("quelle.txt").c_str(), 0600); },
       .run = {.arguments = {"quelle.txt", "/tmp/sprungel-nie-angelegt.htm"},
               .environment = environment,
               .wrapper = nobody},
       .exit_status = 0,
       .standard_output = test::SourceOpenMessage("quelle.txt"),
       .target_name = ""},
  };
  for (const FaultCase& fault : cases) {
    RunFaultCase(fault);
  }
}

// Each row makes one operation fail for real through the injection library.
TEST(InjectedFaults, EachFailedOperation) {
  const auto inject = [](const std::vector<std::string>& settings) {
    return test::Injection(settings);
  };
  const std::vector<FaultCase> cases = {
      {.name = "third block write to the target",
       .run = {.arguments = kConvert,
               .environment = inject({"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=3"})},
       .standard_output = Failure("00003005"),
       .target = kAligned.substr(0, 256)},
      {.name = "a read in the end test",
       .run = {.arguments = kConvert,
               .environment = inject({"SPRUNGEL_FAIL_OP=read", "SPRUNGEL_FAIL_CALL=2"})},
       .standard_output = Failure("00002002"),
       .target = kAligned.substr(0, 128)},
      {.name = "a read inside a line",
       .source = kUnaligned,
       .run = {.arguments = kConvert,
               .environment = inject({"SPRUNGEL_FAIL_OP=read", "SPRUNGEL_FAIL_CALL=2"})},
       .standard_output = Failure("00002003"),
       .target = ""},
      {.name = "the last block written when the target is closed",
       .source = kUnaligned,
       .run = {.arguments = kConvert,
               .environment = inject({"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=8"})},
       .standard_output = Failure("00002004"),
       .target = kUnaligned.substr(0, 7 * 128)},
      {.name = "closing the target",
       .source = kUnaligned,
       .run = {.arguments = kConvert,
               .environment = inject({"SPRUNGEL_FAIL_OP=close", "SPRUNGEL_FAIL_CALL=1"})},
       .standard_output = Failure("00002004"),
       .target = kUnaligned},
      {.name = "closing the source",
       .source = kUnaligned,
       .run = {.arguments = kConvert,
               .environment = inject({"SPRUNGEL_FAIL_OP=close", "SPRUNGEL_FAIL_CALL=2"})},
       .standard_output = Failure("00002005"),
       .target = kUnaligned},
      {.name = "a usage block to a file: the third line filled it",
       .run = {.output = OutputKind::kFile, .environment = inject({"SPRUNGEL_FAIL_CALL=1"})},
       .standard_output = "\r\n" + Failure("00001003"),
       .target_name = ""},
      {.name = "the fifth usage line on a terminal",
       .run = {.output = OutputKind::kTerminal, .environment = inject({"SPRUNGEL_FAIL_CALL=5"})},
       .standard_output = kUsage.substr(0, kUsage.find("         bei")) + Failure("00001005"),
       .target_name = ""},
      {.name = "the source-open message on a terminal",
       .run = {.arguments = {"fehlt.txt", "ziel.htm"},
               .output = OutputKind::kTerminal,
               .environment = inject({"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=1"})},
       .standard_output = Failure("00001010"),
       .target = std::nullopt},
  };
  for (const FaultCase& fault : cases) {
    RunFaultCase(fault);
  }
}

// A disk refuses the rest of a block after taking part of it: the target is cut back to the
// blocks written whole before it.
TEST(RealFaults, FileSizeLimitLeavesWholeBlocksOnly) {
  if (test::UnderWine()) {
    GTEST_SKIP() << kNoFileSizeLimit;
  }
  const std::string source = std::string(400, '0') + "\r\n";
  struct LimitCase {
    rlim_t limit;
    int exit_status;
    std::string standard_output;
    std::string target;
  };
  const std::vector<LimitCase> cases = {
      {1, 217, Failure("00003005"), ""},
      {100, 217, Failure("00003005"), ""},
      {300, 217, Failure("00003005"), source.substr(0, 256)},
      {1000, 0, "", source},
  };
  for (const LimitCase& limit : cases) {
    RunFaultCase({.name = "file size limit " + std::to_string(limit.limit),
                  .source = source,
                  .run = {.arguments = kConvert, .limits = {{RLIMIT_FSIZE, limit.limit}}},
                  .exit_status = limit.exit_status,
                  .standard_output = limit.standard_output,
                  .target = limit.target});
  }
}

// A refused line still gets its line end, so that the failure line after it stands on a line
// of its own; only when the line end itself completed the refused block is it lost with it.
TEST(InjectedFaults, FailureLineBeginsALineOfItsOwn) {
  const std::vector<std::string> fail_first_write = {"SPRUNGEL_FAIL_OP=write",
                                                     "SPRUNGEL_FAIL_CALL=1"};
  struct BlockCase {
    int block;  // the refused block of the usage text
    std::string location;
  };
  for (const BlockCase& row :
       std::vector<BlockCase>{{1, "00001003"}, {2, "00001005"}, {5, "0000100B"}}) {
    RunFaultCase({.name = "usage block " + std::to_string(row.block) + " into a pipe",
                  .run = {.environment =
                              test::Injection({"SPRUNGEL_FAIL_CALL=" + std::to_string(row.block)})},
                  .standard_output =
                      kUsage.substr(0, 128 * (row.block - 1)) + "\r\n" + Failure(row.location),
                  .target_name = ""});
  }
  // The source-open message fills its block with 43 bytes and the name: with the text, with
  // the line end, or on the general path for statements longer than two blocks.
  struct MessageCase {
    std::size_t name_length;
    std::string before_failure;
  };
  for (const MessageCase& row :
       std::vector<MessageCase>{{85, "\r\n"}, {84, ""}, {83, ""}, {300, "\r\n"}}) {
    RunFaultCase({.name = "source-open message for a name of " + std::to_string(row.name_length),
                  .run = {.arguments = {std::string(row.name_length, 'n'), "ziel.htm"},
                          .environment = test::Injection(fail_first_write)},
                  .standard_output = row.before_failure + Failure("00001010"),
                  .target = std::nullopt});
  }
  // A terminal as the target receives the line end of the refused line at once.
  test::Terminal terminal = test::OpenTerminal();
  RunFaultCase({.name = "terminal target",
                .source = std::string(200, 'a') + "\r\nzweite Zeile\r\n",
                .run = {.arguments = {"quelle.txt", terminal.slave_path},
                        .environment = test::Injection(fail_first_write)},
                .standard_output = Failure("00003005"),
                .target_name = ""});
  EXPECT_EQ(test::ReadTerminalNow(terminal), "\r\n");
  test::CloseTerminal(terminal);
}

// What a run whose read number `failing` fails leaves, by the rules of reading line by line:
// each line is read whole (up to its CR and the byte behind it, the end mark or the end of the
// data) and converted before the next one is read, so the target holds every whole block of
// the lines read before the failure; the failure is the end test's when no byte of the next
// line had been read yet.
struct ReadFailure {
  std::string target;
  std::string location;
};

ReadFailure WhenReadFails(const std::string& source, long failing) {
  constexpr char kCarriageReturn = '\r';
  constexpr char kEndMark = '\x1a';
  long reads = 0;
  std::size_t read = 0;  // bytes read so far
  bool data_ended = false;
  // Reads until the byte at `at` is read or the data has ended; false when the failing read
  // comes.
  const auto read_up_to = [&](std::size_t at) {
    while (read <= at && !data_ended) {
      if (++reads == failing) {
        return false;
      }
      const std::size_t count = std::min<std::size_t>(128, source.size() - read);
      data_ended = count == 0;
      read += count;
    }
    return true;
  };
  std::string output;
  std::string location;
  for (std::size_t start = 0;;) {
    if (start == read && !read_up_to(start)) {
      location = "00002002";
      break;
    }
    if (start >= source.size() || source[start] == kEndMark) {
      break;  // the text has ended: no read fails
    }
    std::size_t stop = start;
    bool failed = false;
    while (!(failed = !read_up_to(stop)) && stop < source.size() &&
           source[stop] != kCarriageReturn && source[stop] != kEndMark) {
      ++stop;
    }
    std::size_t next = stop;
    if (!failed && stop < source.size() && source[stop] == kCarriageReturn) {
      failed = !read_up_to(stop + 1);
      next = stop + 1 + (stop + 1 < source.size() && source[stop + 1] == '\n' ? 1 : 0);
    }
    if (failed) {
      location = "00002003";
      break;
    }
    output += test::LineByTheRules(source.substr(start, stop - start)) + "\r\n";
    start = next;
  }
  return {output.substr(0, output.size() / 128 * 128), location};
}

// Count the reads, writes and closes of a clean run, then fail each one in turn: every run
// must end the same way. A failed read leaves exactly what reading line by line would have
// written before it, and names the step it failed in.
TEST(InjectedFaults, EveryCallInTurn) {
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"empty", ""},
      {"aligned", kAligned},
      {"unaligned", kUnaligned},
      {"sample", test::ReadBytes(SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt")},
      {"long lines",
       "#1 " + std::string(6000, 'l') + " #2.\r\n*" + std::string(4500, 's') + "\r\nkurz #3\r\n"},
      {"runs of empty lines", "a\r\n" + std::string(1500, '\r') + "\n" + PlainLines(3, 50) +
                                  [] {
                                    std::string run;
                                    for (int line = 0; line < 700; ++line) {
                                      run += "\r\n";
                                    }
                                    return run;
                                  }()},
  };
  for (const auto& [name, source] : fixtures) {
    SCOPED_TRACE(name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("quelle.txt"), source);
    ChildResult result = test::RunChild(
        {.arguments = kConvert,
         .directory = dir.path,
         .environment = test::Injection({"SPRUNGEL_COUNT_FILE=" + dir.Path("zaehler")})});
    ASSERT_EQ(result.exit_status, 0);
    const std::string full = test::ReadBytes(dir.Path("ziel.htm"));
    long reads = 0, writes = 0, closes = 0;
    ASSERT_EQ(std::sscanf(test::ReadBytes(dir.Path("zaehler")).c_str(), "%ld %ld %ld", &reads,
                          &writes, &closes),
              3);
    EXPECT_GE(reads, 1);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(static_cast<std::size_t>(writes), (full.size() + 127) / 128);

    for (const auto& [operation, calls] :
         {std::pair{"read", reads}, std::pair{"write", writes}, std::pair{"close", closes}}) {
      for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(std::string(operation) + " " + std::to_string(call));
        ::unlink(dir.Path("ziel.htm").c_str());
        result = test::RunChild(
            {.arguments = kConvert,
             .directory = dir.path,
             .environment = test::Injection({std::string("SPRUNGEL_FAIL_OP=") + operation,
                                             "SPRUNGEL_FAIL_CALL=" + std::to_string(call)})});
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_status, 217);
        EXPECT_TRUE(IsFailureLine(result.standard_output)) << result.standard_output;
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(test::ReadBytes(dir.Path("quelle.txt")), source);
        const std::string target = test::ReadBytes(dir.Path("ziel.htm"));
        EXPECT_TRUE(full.starts_with(target));
        EXPECT_TRUE(target.size() % 128 == 0 || target == full) << target.size();
        if (std::string(operation) == "read") {
          const ReadFailure expected = WhenReadFails(source, call);
          EXPECT_EQ(result.standard_output, Failure(expected.location));
          EXPECT_EQ(target.size(), expected.target.size());
        }
      }
    }
  }
}

// A block the target refuses names the write that filled it, whichever kind of line that was and
// wherever the line falls among the blocks; the target keeps the blocks before it. The expected
// places come from the statements the lines make: a plain line, an empty line, a section
// marker, each reference with the text before it, and the rest of a line behind its references.
TEST(InjectedFaults, EachRefusedBlockNamesTheWriteThatFilledIt) {
  struct Statement {
    std::string bytes;
    std::string location;
  };
  std::vector<Statement> statements;
  std::string source;
  const auto link = [](const std::string& label) {
    return "<a href=\"#" + label + "\"><b>" + label + "</b></a>";
  };
  for (int line = 0; line < 96; ++line) {
    const std::string text(static_cast<std::size_t>(1 + line * 37 % 150),
                           static_cast<char>('a' + line % 26));
    const std::string label = std::to_string(line * 7);
    switch (line % 8) {
      case 0:
        source += text + "\r\n";
        statements.push_back({text + "\r\n", "00003005"});
        break;
      case 1:
        for (int run = 0; run < line % 23; ++run) {
          source += "\r\n";
          statements.push_back({"<br><br>\r\n", "00003001"});
        }
        break;
      case 2:
        source += "*" + label + text + "\r\n";
        statements.push_back(
            {"<a name=\"" + label + text + "\"><big>" + label + text + "</big></a><br>\r\n",
             "00003002"});
        break;
      case 3:
        source += text + "#" + label + " " + text + "#" + label + "." + text + "\r";
        statements.push_back({text + link(label), "00003003"});
        statements.push_back({" " + text + link(label), "00003003"});
        statements.push_back({"." + text + "\r\n", "00003004"});
        break;
      case 4:
        // Longer than the reader holds in its window: gathered, and converted on its own.
        source += "#" + label + " " + std::string(5000, 'l') + "\r\n";
        statements.push_back({link(label), "00003003"});
        statements.push_back({" " + std::string(5000, 'l') + "\r\n", "00003004"});
        break;
      case 5:
        // A number sign in a section marker's label, and a lone CR behind it.
        source += "*" + label + "#" + text + "\r";
        statements.push_back({"<a name=\"" + label + "#" + text + "\"><big>" + label + "#" + text +
                                  "</big></a><br>\r\n",
                              "00003002"});
        break;
      case 6: {
        // A label that holds a number sign, and one of more than sixteen bytes.
        const std::string long_label = label + std::string(20, 'n');
        source += text + "#" + label + "#x " + text + "#" + long_label + "." + "\r\n";
        statements.push_back({text + link(label + "#x"), "00003003"});
        statements.push_back({" " + text + link(long_label), "00003003"});
        statements.push_back({".\r\n", "00003004"});
        break;
      }
      default:
        // Empty lines ended by lone CRs.
        for (int run = 0; run < 1 + line % 4; ++run) {
          source += "\r";
          statements.push_back({"<br><br>\r\n", "00003001"});
        }
        break;
    }
  }
  // Long labels, of a section marker and of references, wherever they fall among the blocks.
  for (std::size_t length = 1700; length <= 4300; length += 1200) {
    const std::string label(length, 'L');
    source += "*" + label + "\r\n";
    statements.push_back(
        {"<a name=\"" + label + "\"><big>" + label + "</big></a><br>\r\n", "00003002"});
    source += "x#" + label + " y#" + label + "\r\n";
    statements.push_back({"x" + link(label), "00003003"});
    statements.push_back({" y" + link(label), "00003003"});
    statements.push_back({"\r\n", "00003004"});
  }
  // A long line of a thousand references, which fill many blocks one after the other.
  for (int reference = 0; reference < 1000; ++reference) {
    const std::string label = std::to_string(reference);
    source += "#" + label + " ";
    statements.push_back({(reference == 0 ? "" : " ") + link(label), "00003003"});
  }
  source += "\r\n";
  statements.push_back({" \r\n", "00003004"});
  // A last line that the end mark ends.
  source += "ende #9\x1a" + std::string(300, 'z');
  statements.push_back({"ende " + link("9"), "00003003"});
  statements.push_back({"\r\n", "00003004"});
  std::string full;
  std::vector<std::string> block_locations;  // of each block filled during the run
  for (const Statement& statement : statements) {
    full += statement.bytes;
    while (block_locations.size() < full.size() / 128) {
      block_locations.push_back(statement.location);
    }
  }
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("quelle.txt"), source);
  ChildResult result = test::RunChild({.arguments = kConvert, .directory = dir.path});
  ASSERT_EQ(result.exit_status, 0);
  ASSERT_TRUE(test::ReadBytes(dir.Path("ziel.htm")) == full) << "the clean run";
  for (std::size_t block = 0; block < block_locations.size(); ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    ::unlink(dir.Path("ziel.htm").c_str());
    result = test::RunChild(
        {.arguments = kConvert,
         .directory = dir.path,
         .environment = test::Injection(
             {"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=" + std::to_string(block + 1)})});
    EXPECT_EQ(result.exit_status, 217);
    EXPECT_EQ(result.standard_output, Failure(block_locations[block]));
    EXPECT_TRUE(test::ReadBytes(dir.Path("ziel.htm")) == full.substr(0, 128 * block))
        << "the blocks before";
  }
}

// The end mark ends the text: nothing behind it is read, wherever it stands in its block.
TEST(InjectedFaults, NothingIsReadBehindTheEndMark) {
  const std::string behind(2000, 'z');
  struct EndCase {
    std::string text;  // up to and with the end mark
    long reads;
    std::string target;
  };
  const std::vector<EndCase> cases = {
      {"\x1A", 1, ""},
      {"A\r\n\x1A", 1, "A\r\n"},
      {"A\x1A", 1, "A\r\n"},
      // Whether an LF follows the CR at a block's end is read in the next block.
      {std::string(127, 'a') + "\r\x1A", 2, std::string(127, 'a') + "\r\n"},
      {std::string(126, 'a') + "\r\n\x1A", 2, std::string(126, 'a') + "\r\n"},
      {std::string(300, 'a') + "\x1A", 3, std::string(300, 'a') + "\r\n"},
  };
  for (const EndCase& row : cases) {
    SCOPED_TRACE(row.text.size());
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("quelle.txt"), row.text + behind);
    const ChildResult result = test::RunChild(
        {.arguments = kConvert,
         .directory = dir.path,
         .environment = test::Injection({"SPRUNGEL_COUNT_FILE=" + dir.Path("zaehler")})});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), row.target);
    long reads = 0, writes = 0, closes = 0;
    ASSERT_EQ(std::sscanf(test::ReadBytes(dir.Path("zaehler")).c_str(), "%ld %ld %ld", &reads,
                          &writes, &closes),
              3);
    EXPECT_EQ(reads, row.reads);
  }
}

// A write that the system takes only in part is continued: nothing is lost.
TEST(InjectedFaults, PartialWritesLoseNothing) {
  const std::string sample = test::ReadBytes(SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt");
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("quelle.txt"), sample);
  const ChildResult clean = test::RunChild({.arguments = kConvert, .directory = dir.path});
  ASSERT_EQ(clean.exit_status, 0);
  const std::string full = test::ReadBytes(dir.Path("ziel.htm"));
  for (const std::string take : {"1", "7", "100"}) {
    SCOPED_TRACE("at most " + take + " bytes a write");
    const std::vector<std::string> injection = test::Injection({"SPRUNGEL_SHORT_WRITES=" + take});
    ::unlink(dir.Path("ziel.htm").c_str());
    ChildResult result =
        test::RunChild({.arguments = kConvert, .directory = dir.path, .environment = injection});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(test::ReadBytes(dir.Path("ziel.htm")), full);
    for (const OutputKind kind : {OutputKind::kPipe, OutputKind::kTerminal}) {
      result = test::RunChild({.output = kind, .environment = injection});
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.standard_output, kUsage);
    }
  }
}

}  // namespace
}  // namespace sprungel
