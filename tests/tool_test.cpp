// The companion tools' kit in-process: the option scanner, how bytes are shown in a message,
// and replacing a file so that it is never seen half-written.
#include "tool/options.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "textfile/output_stream.h"
#include "tool/files.h"
#include "tool/messages.h"
#include "tool/shown_text.h"

namespace sprungel {
namespace {

// The tables below name an option by its index here: `{2, "7"}` means --mischen with the value 7.
// A new entry therefore belongs at the end, or the expected numbers shift. --still and its short
// form -q both count as entry 3.
constexpr std::array<KnownOption, 4> kKnownOptions = {{
    {"--titel", OptionValue::kRequired},
    {"--beobachten", OptionValue::kNone},
    {"--mischen", OptionValue::kAttached},
    {"--still", OptionValue::kNone, "-q"},
}};

// Arguments are judged from left to right, and the first one that settles the outcome wins: `-h
// --falsch` asks for help and the unknown option goes unreported, while `--falsch -h` is an error.
TEST(Options, ReadAsAUserWritesThem) {
  struct OptionCase {
    std::vector<std::string> arguments;
    ArgumentsSay say;
    std::string problem;
    // Pairs stand in the order given, and repeated options are kept. An option without a value
    // carries an empty one, so a bare `--mischen` yields `{2, ""}`, just as `--titel=` yields `{0,
    // ""}`.
    std::vector<std::pair<std::size_t, std::string>> options;  // known option and value
    // Empty arguments are dropped from the names, but directly after `--titel` an empty one is its
    // value. A lone `-` is a name, and so is everything after `--`, even `-h`.
    std::vector<std::string> names;
  };
  // A required value is taken from the next argument even if that looks like an option: `--titel
  // --beobachten` gives `{0, "--beobachten"}`. An attached value counts only after an equals sign,
  // so `--mischen 7` leaves 7 as a name.
  const std::vector<OptionCase> cases = {
      {{"q.txt", "s.html"}, ArgumentsSay::kGo, "", {}, {"q.txt", "s.html"}},
      {{"--titel", "Der Turm", "q.txt"}, ArgumentsSay::kGo, "", {{0, "Der Turm"}}, {"q.txt"}},
      {{"--titel=Der Turm", "q.txt"}, ArgumentsSay::kGo, "", {{0, "Der Turm"}}, {"q.txt"}},
      {{"--titel", "", "q.txt"}, ArgumentsSay::kGo, "", {{0, ""}}, {"q.txt"}},
      {{"--titel="}, ArgumentsSay::kGo, "", {{0, ""}}, {}},
      {{"--titel", "--beobachten"}, ArgumentsSay::kGo, "", {{0, "--beobachten"}}, {}},
      {{"", "q.txt", ""}, ArgumentsSay::kGo, "", {}, {"q.txt"}},
      {{"--mischen", "--mischen=7", "-"}, ArgumentsSay::kGo, "", {{2, ""}, {2, "7"}}, {"-"}},
      {{"--", "--titel", "-h"}, ArgumentsSay::kGo, "", {}, {"--titel", "-h"}},
      {{"q.txt", "-h", "--falsch"}, ArgumentsSay::kHelp, "", {}, {"q.txt"}},
      {{"--hilfe"}, ArgumentsSay::kHelp, "", {}, {}},
      {{"--help"}, ArgumentsSay::kHelp, "", {}, {}},
      {{"--version", "-h"}, ArgumentsSay::kVersion, "", {}, {}},
      {{"--falsch", "-h"}, ArgumentsSay::kWrong, "unbekannte Option --falsch", {}, {}},
      {{"-x"}, ArgumentsSay::kWrong, "unbekannte Option -x", {}, {}},
      {{"-q", "q.txt", "--still"}, ArgumentsSay::kGo, "", {{3, ""}, {3, ""}}, {"q.txt"}},
      {{"-q=ja"}, ArgumentsSay::kWrong, "-q nimmt keinen Wert", {}, {}},
      {{"-qq"}, ArgumentsSay::kWrong, "unbekannte Option -qq", {}, {}},
      {{"--q"}, ArgumentsSay::kWrong, "unbekannte Option --q", {}, {}},
      {{"--titel"}, ArgumentsSay::kWrong, "--titel braucht einen Wert", {}, {}},
      {{"--beobachten=ja"}, ArgumentsSay::kWrong, "--beobachten nimmt keinen Wert", {}, {}},
      {{"--mischen", "7"}, ArgumentsSay::kGo, "", {{2, ""}}, {"7"}},
      {{"--titelx=1"}, ArgumentsSay::kWrong, "unbekannte Option --titelx=1", {}, {}},
  };
  for (const OptionCase& row : cases) {
    // The brackets make empty arguments visible in a failure: the row with two of them reads `[]
    // [q.txt] []`.
    std::string trace;
    for (const std::string& argument : row.arguments) {
      trace += "[" + argument + "] ";
    }
    SCOPED_TRACE(trace);
    std::vector<std::string> storage = {"werkzeug"};
    storage.insert(storage.end(), row.arguments.begin(), row.arguments.end());
    // These pointers lead into the strings of `storage`, which must not grow or change from here
    // on. Unlike the argv of main, the array has no closing null pointer, so the scanner has to go
    // by the count.
    std::vector<char*> argv;
    for (std::string& argument : storage) {
      argv.push_back(argument.data());
    }
    Arguments arguments;
    const ArgumentsResult result =
        ReadArguments(static_cast<int>(argv.size()), argv.data(), kKnownOptions, arguments);
    EXPECT_EQ(result.say, row.say);
    EXPECT_EQ(result.problem, row.problem);
    // Options and names are compared for kGo alone; for the other outcomes only `say` and
    // `problem` count.
    if (row.say != ArgumentsSay::kGo) {
      continue;
    }
    std::vector<std::pair<std::size_t, std::string>> options;
    for (const GivenOption& option : arguments.options) {
      options.emplace_back(option.known, std::string(option.value));
    }
    EXPECT_EQ(options, row.options);
    EXPECT_EQ(std::vector<std::string>(arguments.names.begin(), arguments.names.end()), row.names);
  }
}

// The expected text is split after \x0E because a hex escape takes in every hex digit that
// follows, and the letter a is one.
TEST(ShownText, ControlBytesAndLongLabels) {
  // Marked as names in a message, which keep their bytes when the words are converted.
  EXPECT_EQ(ShownText("a\nb\x7F\x01"),
            "\x0E"
            "a\\x0Ab\\x7F\\x01\x0F");
  // The quotation marks stand outside the marking bytes, and the tab between them is spelled out
  // as \x09.
  EXPECT_EQ(Quoted("mein\tbuch.txt"), "\"\x0Emein\\x09buch.txt\x0F\"");
  EXPECT_EQ(KindReason(FileKind::kFolder), "ist ein Ordner");
  EXPECT_EQ(KindReason(FileKind::kPipe), "ist eine Pipe oder ein Socket, keine Datei");
}

// The first phrase opens messages about the target itself, the second those about the new file
// beside it.
constexpr FileRole kRole = {"Seite", "neben der Seite"};

// The old file stays whole until the new one is put in its place; nothing is left beside it.
TEST(Replacement, OldFileStaysUntilTheNewOneIsComplete) {
  test::ScratchDir dir;
  const std::string page = dir.Path("seite.html");
  test::WriteBytes(page, "alt");
  {
    // The block ends the life of a committed replacement, so the checks after it also show that
    // its destruction leaves the new page alone.
    Replacement replacement;
    ASSERT_EQ(BeginReplacement(replacement, page, kRole), "");
    ASSERT_EQ(WriteText(replacement.file, std::string(1000, 'n')), 0);
    EXPECT_EQ(test::ReadBytes(page), "alt");
    // Two entries: the page and the unfinished file next to it. The commit brings them down to
    // one.
    EXPECT_EQ(test::FilesIn(dir.path).size(), 2u);
    ASSERT_EQ(CommitReplacement(replacement, kRole), "");
  }
  EXPECT_EQ(test::ReadBytes(page), std::string(1000, 'n'));
  EXPECT_EQ(test::FilesIn(dir.path), std::vector<std::string>{"seite.html"});
  // Given up, or let go of on the way out of a failure: the old file stays, nothing new.
  {
    Replacement given_up;
    ASSERT_EQ(BeginReplacement(given_up, page, kRole), "");
    ASSERT_EQ(WriteText(given_up.file, "neu"), 0);
    AbandonReplacement(given_up);
    EXPECT_EQ(test::FilesIn(dir.path), std::vector<std::string>{"seite.html"});
    // Neither committed nor abandoned: the closing brace destroys it, and that alone has to remove
    // the new file.
    Replacement dropped;
    ASSERT_EQ(BeginReplacement(dropped, page, kRole), "");
  }
  EXPECT_EQ(test::FilesIn(dir.path), std::vector<std::string>{"seite.html"});
  EXPECT_EQ(test::ReadBytes(page), std::string(1000, 'n'));
  // A page in a folder that is not there, and one that is a folder.
  Replacement missing;
  // Only the 16 characters of the role's phrase and its space are compared, not the reason after
  // them.
  EXPECT_EQ(BeginReplacement(missing, dir.Path("fehlt/seite.html"), kRole).substr(0, 16),
            "neben der Seite ");
  std::filesystem::create_directory(dir.Path("ordner"));
  Replacement folder;
  EXPECT_EQ(BeginReplacement(folder, dir.Path("ordner"), kRole),
            "Seite " + Quoted(dir.Path("ordner")) + " ist ein Ordner; ersetzt werden nur Dateien");
}

}  // namespace
}  // namespace sprungel
