// sprungel-seite end to end: the fragment as sprungel writes it, the frame's places, the
// check before the build, a page that is never seen half-written, and the watch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child.h"

namespace sprungel {
namespace {

using test::ChildResult;

// How long a test waits for the line of a build in the watch: it goes on as soon as the line
// comes, so the bound is set for a slow machine, not a fast one.
constexpr int kBuildWithin = 30000;

ChildResult BuildPage(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::vector<std::string>& environment = {}) {
  return test::RunChild({.arguments = arguments,
                         .program = test::PageBuilderPath(),
                         .directory = directory,
                         .environment = environment});
}

const std::string kAdventure =
    "Beginne bei #1.\r\n*1\r\nDu stehst am Tor (#2).\r\n\r\n\r\n*2\r\nENDE\r\n";

// The fragment inside the page is byte for byte what sprungel writes for the source.
TEST(PageBuilder, FragmentIsWhatSprungelWrites) {
  std::string empty_lines;
  for (int line = 0; line < 300; ++line) {
    empty_lines += "\r\n";
  }
  const std::vector<std::string> sources = {
      kAdventure,
      test::ReadBytes(SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt"),
      "*1\r\n" + std::string(10'000, 'x') + " #1\r" + empty_lines + "Ende\x1A hinter dem Ende",
  };
  for (const std::string& source : sources) {
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), source);
    test::WriteBytes(dir.Path("rahmen.html"), "vorher<!-- ABENTEUER -->nachher");
    ASSERT_EQ(
        test::RunChild({.arguments = {"q.txt", "fragment.htm"}, .directory = dir.path}).exit_status,
        0);
    const ChildResult result =
        BuildPage({"--rahmen", "rahmen.html", "q.txt", "seite.html"}, dir.path);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")),
              "vorher" + test::ReadBytes(dir.Path("fragment.htm")) + "nachher");
  }
}

// A book saved with Unix line ends becomes the page the converter makes of the same text with
// CR LF, and the tool says how it read it.
TEST(PageBuilder, ABookWithUnixLineEnds) {
  test::ScratchDir dir;
  std::string windows_text = kAdventure;
  std::string unix_text;
  for (std::size_t at = 0; at < windows_text.size(); ++at) {
    if (windows_text.compare(at, 2, "\r\n") != 0) {
      unix_text += windows_text[at];
    }
  }
  test::WriteBytes(dir.Path("windows.txt"), windows_text);
  test::WriteBytes(dir.Path("unix.txt"), unix_text);
  test::WriteBytes(dir.Path("rahmen.html"), "<!-- ABENTEUER -->");
  ASSERT_EQ(test::RunChild({.arguments = {"windows.txt", "fragment.htm"}, .directory = dir.path})
                .exit_status,
            0);
  const ChildResult result =
      BuildPage({"--rahmen", "rahmen.html", "unix.txt", "seite.html"}, dir.path);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), test::ReadBytes(dir.Path("fragment.htm")));
  EXPECT_EQ(result.standard_error,
            "unix.txt: Zeilenenden nur LF (Unix): gelesen wie CR LF; sprungel selbst braucht "
            "CR LF, sprungel-seite und sprungel-nummern nicht\n");
}

// A book saved as UTF-8 with a byte-order mark becomes the page of the same text without it:
// the page declares its character set, and the first line opens its section, as the check
// read it (the converter alone would write the mark and take the line for text).
TEST(PageBuilder, ABookWithAByteOrderMark) {
  test::ScratchDir dir;
  const std::string text = "*1\r\nTor, weiter bei #2.\r\n*2\r\nEnde\r\n";
  test::WriteBytes(dir.Path("ohne.txt"), text);
  test::WriteBytes(dir.Path("mit.txt"), "\xEF\xBB\xBF" + text);
  test::WriteBytes(dir.Path("rahmen.html"), "<!-- ABENTEUER -->");
  ASSERT_EQ(test::RunChild({.arguments = {"ohne.txt", "fragment.htm"}, .directory = dir.path})
                .exit_status,
            0);
  const ChildResult result =
      BuildPage({"--rahmen", "rahmen.html", "mit.txt", "seite.html"}, dir.path);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), test::ReadBytes(dir.Path("fragment.htm")));
  EXPECT_NE(result.standard_error.find("mit.txt:1:1: warnung: Datei beginnt mit einem "
                                       "Byte-Order-Mark"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(result.standard_error.find("nicht erreichbar"), std::string::npos)
      << result.standard_error;
}

// The places stand wherever they stand; one alone on its line takes the line with it,
// whatever ends the line; the title is made HTML, the character set is the source's. The
// frame's line ends become CR LF, the fragment's, so that the page has one kind.
TEST(PageBuilder, FramePlacesTitleAndCharset) {
  const std::string fragment = "<a name=\"1\"><big>1</big></a><br>\r\nEnde\r\n";
  struct FrameCase {
    std::string name;
    std::string frame;
    std::vector<std::string> options;
    std::string source;
    std::string page;
  };
  const std::vector<FrameCase> cases = {
      {"CR LF, the place alone and indented",
       "<title><!-- TITEL --></title>\r\n<body>\r\n  <!-- ABENTEUER -->  \r\n</body>\r\n",
       {"--titel", "A & B <c> \"d\" 'e'"},
       "*1\r\nEnde\r\n",
       "<title>A &amp; B &lt;c&gt; &quot;d&quot; &#39;e&#39;</title>\r\n<body>\r\n" + fragment +
           "</body>\r\n"},
      {"LF, in the middle of a line, places twice",
       "<meta charset=\"<!-- ZEICHENSATZ -->\"><!-- TITEL -->|<!-- TITEL -->\n"
       "<div><!-- ABENTEUER --></div>\n",
       {},
       "*1\r\nEnde\r\n",
       "<meta charset=\"utf-8\">q|q\r\n<div>" + fragment + "</div>\r\n"},
      {"a lone CR ends the place's line",
       "a\r<!-- ABENTEUER -->\rb",
       {},
       "*1\r\nEnde\r\n",
       "a\r\n" + fragment + "b"},
      {"line ends of every kind, and a title of two lines",
       "<title><!-- TITEL --></title>\n\r\n\r<!-- ABENTEUER -->\n\n\r\n",
       {"--titel", "Der Turm\r\nim Moor\n"},
       "*1\r\nEnde\r\n",
       "<title>Der Turm&#13;&#10;im Moor&#10;</title>\r\n\r\n\r\n" + fragment + "\r\n\r\n"},
      {"UTF-8 source and a title in Windows-1252",
       "<!-- ZEICHENSATZ --> <!-- TITEL -->\n<!-- ABENTEUER -->",
       {"--titel",
        "Der K\xE4"
        "fig \x84"
        "1\x93"},
       "*1\r\nK\xC3\xA4se\r\n",
       "utf-8 Der K&#228;fig &#8222;1&#8220;\r\n<a "
       "name=\"1\"><big>1</big></a><br>\r\nK\xC3\xA4se\r\n"},
      {"Windows-1252 source and a UTF-8 title",
       "<!-- ZEICHENSATZ --> <!-- TITEL -->\n<!-- ABENTEUER -->",
       {"--titel",
        "Gr\xC3\xB6\xC3\x9F"
        "e"},
       "*1\r\nK\xE4se\r\n",
       "windows-1252 Gr&#246;&#223;e\r\n<a name=\"1\"><big>1</big></a><br>\r\nK\xE4se\r\n"},
  };
  for (const FrameCase& row : cases) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), row.source);
    test::WriteBytes(dir.Path("rahmen.html"), row.frame);
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), {"--rahmen", "rahmen.html", "q.txt", "seite.html"});
    const ChildResult result = BuildPage(arguments, dir.path);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), row.page);
  }
}

// The default frame is built in: a page that declares the source's character set.
TEST(PageBuilder, DefaultFrame) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("mein abenteuer.txt"), kAdventure);
  const ChildResult result = BuildPage({"mein abenteuer.txt", "seite.html"}, dir.path);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "seite.html: Seite gebaut, 2 Abschnitte\n");
  EXPECT_EQ(result.standard_error, "");
  const std::string page = test::ReadBytes(dir.Path("seite.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>mein abenteuer</title>"), std::string::npos);
  EXPECT_NE(page.find("<a name=\"2\"><big>2</big></a><br>\r\nENDE\r\n"), std::string::npos);
  EXPECT_EQ(page.find("<!-- ABENTEUER -->"), std::string::npos);
  EXPECT_EQ(page.find("<!-- TITEL -->"), std::string::npos);
  // One kind of line end, the fragment's, though the frame is kept with LF.
  std::size_t line_ends = 0;
  for (std::size_t at = page.find_first_of("\r\n"); at != std::string::npos;
       at = page.find_first_of("\r\n", at + 2)) {
    ASSERT_EQ(page.compare(at, 2, "\r\n"), 0) << "at byte " << at;
    ++line_ends;
  }
  EXPECT_GT(line_ends, 100u);
}

// A built page is reported in one line on standard output, as sprungel-nummern reports its
// target, with counts and nouns that agree; -q and --still leave the line out, and nothing
// else: the findings stay on standard error.
TEST(PageBuilder, ABuiltPageIsReportedInOneLine) {
  struct LineCase {
    std::string source;
    std::vector<std::string> options;
    int exit_status;
    std::string standard_output;
    bool findings;  // on standard error
  };
  const std::vector<LineCase> cases = {
      {kAdventure, {}, 0, "s.html: Seite gebaut, 2 Abschnitte\n", false},
      {"*1\r\nEnde\r\n", {}, 0, "s.html: Seite gebaut, 1 Abschnitt\n", false},
      {"*1\r\n#2\r\n*2\r\n*3\r\n", {}, 0, "s.html: Seite gebaut, 3 Abschnitte, 1 Warnung\n", true},
      {"*1\r\n*2\r\n*3\r\n", {}, 0, "s.html: Seite gebaut, 3 Abschnitte, 2 Warnungen\n", true},
      {kAdventure, {"-q"}, 0, "", false},
      {"*1\r\n#2\r\n*2\r\n*3\r\n", {"--still"}, 0, "", true},
      {"*1\r\n#7\r\n", {}, 1, "", true},
  };
  for (const LineCase& row : cases) {
    SCOPED_TRACE(row.source);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), row.source);
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), {"q.txt", "s.html"});
    const ChildResult result = BuildPage(arguments, dir.path);
    EXPECT_EQ(result.exit_status, row.exit_status);
    EXPECT_EQ(result.standard_output, row.standard_output);
    EXPECT_EQ(result.standard_error.empty(), !row.findings) << result.standard_error;
  }
  // The page's name as given, in the terminal's code page like every name in a message.
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  const ChildResult named = BuildPage({"q.txt", "H\xC3\xB6hle.html"}, dir.path, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(named.standard_output, "H\xC3\xB6hle.html: Seite gebaut, 2 Abschnitte\n");
}

// Errors: the report, exit 1, and the old page stays. Warnings: shown, and the page is built.
TEST(PageBuilder, CheckedFirst) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("seite.html"), "alte Seite");
  test::WriteBytes(dir.Path("fehler.txt"), "*1\r\nWeiter bei #7.\r\n");
  ChildResult result = BuildPage({"fehler.txt", "seite.html"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "fehler.txt:2:12: fehler: Sprung #7 fuehrt ins Leere: kein Abschnitt *7\n"
            "fehler.txt: Abschnitte: 1, Spruenge: 1, Enden: 0, Fehler: 1, Warnungen: 0, "
            "Kodierung: ASCII\n"
            "sprungel-seite: Seite nicht gebaut: Fehler in der Quelle\n");
  EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), "alte Seite");

  test::WriteBytes(dir.Path("warnung.txt"), "*1\r\n#2\r\n*2\r\n*3\r\n");
  result = BuildPage({"warnung.txt", "seite.html"}, dir.path);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error,
            "warnung.txt:4:1: warnung: Abschnitt *3 ist von Abschnitt *1 aus nicht erreichbar\n"
            "warnung.txt: Enden: *2, *3\n"
            "warnung.txt: Abschnitte: 3, Spruenge: 1, Enden: 2, Fehler: 0, Warnungen: 1, "
            "Kodierung: ASCII\n");
  EXPECT_NE(test::ReadBytes(dir.Path("seite.html")).find("<a name=\"3\">"), std::string::npos);

  // A jump that may be a slip of a digit is named where it stands, lines ended by LF alone.
  test::WriteBytes(dir.Path("dreher.txt"), "*10\nGeh zu #20 oder #21.\n*20\n*21\n*12\n");
  result = BuildPage({"dreher.txt", "seite.html"}, dir.path);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error,
            "dreher.txt: Zeilenenden nur LF (Unix): gelesen wie CR LF; sprungel selbst braucht CR "
            "LF, sprungel-seite und sprungel-nummern nicht\n"
            "dreher.txt:5:1: warnung: Abschnitt *12 ist von Abschnitt *10 aus nicht erreichbar; "
            "vielleicht ist #21 in dreher.txt:2:17 verschrieben und meint *12\n"
            "dreher.txt: Enden: *20, *21, *12\n"
            "dreher.txt: Abschnitte: 4, Spruenge: 2, Enden: 3, Fehler: 0, Warnungen: 1, "
            "Kodierung: ASCII\n");
  EXPECT_EQ(test::FilesIn(dir.path),
            (std::vector<std::string>{"dreher.txt", "fehler.txt", "seite.html", "warnung.txt"}));
}

// Whatever fails, one line says what, the status is 2, and the old page and the folder are as
// they were.
TEST(PageBuilder, FailuresLeaveTheOldPage) {
  struct FailureCase {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message;
  };
  const std::vector<FailureCase> cases = {
      {"a frame without the fragment's place",
       {"--rahmen", "ohne.html", "q.txt", "seite.html"},
       {},
       "sprungel-seite: im Rahmen \"ohne.html\" fehlt der Platzhalter <!-- ABENTEUER -->\n"},
      {"a frame with the place twice",
       {"--rahmen", "doppelt.html", "q.txt", "seite.html"},
       {},
       "sprungel-seite: im Rahmen \"doppelt.html\" steht der Platzhalter <!-- ABENTEUER --> "
       "mehrmals\n"},
      {"a missing frame",
       {"--rahmen", "fehlt.html", "q.txt", "seite.html"},
       {},
       "sprungel-seite: Rahmen \"fehlt.html\" kann nicht gelesen werden: nicht vorhanden\n"},
      {"a missing source",
       {"fehlt.txt", "seite.html"},
       {},
       "sprungel-seite: Quelldatei \"fehlt.txt\" kann nicht gelesen werden: nicht vorhanden\n"},
      {"the page is the source",
       {"q.txt", "./q.txt"},
       {},
       "sprungel-seite: Seite \"./q.txt\" ist die Quelldatei; sie bleibt, wie sie ist\n"},
      {"the page is the frame",
       {"--rahmen", "rahmen.html", "q.txt", "rahmen.html"},
       {},
       "sprungel-seite: Seite \"rahmen.html\" ist der Rahmen; er bleibt, wie er ist\n"},
      {"a page in a missing folder",
       {"q.txt", "fehlt/seite.html"},
       {},
       "sprungel-seite: neben der Seite \"fehlt/seite.html\" kann keine neue Datei angelegt "
       "werden: der Ordner ist nicht vorhanden\n"},
      // Only a file on a disk is read whole: a device may never end, a pipe is not waited on.
      {"a pipe as the source",
       {"pipe", "seite.html"},
       {},
       "sprungel-seite: Quelldatei \"pipe\" kann nicht gelesen werden: ist eine Pipe oder ein "
       "Socket, keine Datei\n"},
      {"a device as the source",
       {"/dev/zero", "seite.html"},
       {},
       "sprungel-seite: Quelldatei \"/dev/zero\" kann nicht gelesen werden: ist ein Geraet, "
       "keine Datei\n"},
      {"a folder as the frame",
       {"--rahmen", ".", "q.txt", "seite.html"},
       {},
       "sprungel-seite: Rahmen \".\" kann nicht gelesen werden: ist ein Ordner\n"},
      // A new file renamed over them would replace the pipe or the device itself.
      {"a pipe as the page",
       {"q.txt", "pipe"},
       {},
       "sprungel-seite: Seite \"pipe\" ist eine Pipe oder ein Socket, keine Datei; ersetzt "
       "werden nur Dateien\n"},
      {"a device as the page",
       {"q.txt", "/dev/null"},
       {},
       "sprungel-seite: Seite \"/dev/null\" ist ein Geraet, keine Datei; ersetzt werden nur "
       "Dateien\n"},
      {"the disk refuses a block of the page",
       {"q.txt", "seite.html"},
       test::Injection(
           {"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=1", "SPRUNGEL_FAIL_ERRNO=28"}),
       "sprungel-seite: Seite \"seite.html\" kann nicht geschrieben werden: kein Platz mehr auf "
       "dem Datentraeger\n"},
  };
  for (const FailureCase& row : cases) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), kAdventure);
    test::WriteBytes(dir.Path("seite.html"), "alte Seite");
    test::WriteBytes(dir.Path("rahmen.html"), "<!-- ABENTEUER -->");
    test::WriteBytes(dir.Path("ohne.html"), "<html>kein Platz</html>");
    test::WriteBytes(dir.Path("doppelt.html"), "<!-- ABENTEUER --><!-- ABENTEUER -->");
    ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0600), 0);  // never opened: nobody writes
    const std::vector<std::string> before = test::FilesIn(dir.path);
    const ChildResult result = BuildPage(row.arguments, dir.path, row.environment);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error, row.message);
    EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), "alte Seite");
    EXPECT_EQ(test::ReadBytes(dir.Path("q.txt")), kAdventure);
    EXPECT_EQ(test::ReadBytes(dir.Path("rahmen.html")), "<!-- ABENTEUER -->");
    EXPECT_EQ(test::FilesIn(dir.path), before);
  }
}

TEST(PageBuilder, ArgumentsAndHelp) {
  test::ScratchDir dir;
  const std::string usage =
      "Aufruf: sprungel-seite [--rahmen RAHMEN] [--titel TITEL] [--sprache de|en]\n"
      "                       [--wuerfel keine|w6|2w6|w10] [--beobachten] [-q]\n"
      "                       QUELLE SEITE\n";
  struct ArgumentCase {
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const ArgumentCase& row : std::vector<ArgumentCase>{
           {{}, "sprungel-seite: Quelle und Seite fehlen\n"},
           {{"q.txt"}, "sprungel-seite: Quelle und Seite fehlen\n"},
           {{"a", "b", "c"}, "sprungel-seite: nur eine Quelle und eine Seite, bitte\n"},
           {{"--titel"}, "sprungel-seite: --titel braucht einen Wert\n"},
           {{"--falsch", "a", "b"}, "sprungel-seite: unbekannte Option --falsch\n"},
           {{"--sprache", "fr", "a", "b"}, "sprungel-seite: --sprache ist de oder en, nicht fr\n"},
           {{"--wuerfel=w20", "a", "b"},
            "sprungel-seite: --wuerfel ist keine, w6, 2w6 oder w10, nicht w20\n"},
           {{"--beobachten=ja", "a", "b"}, "sprungel-seite: --beobachten nimmt keinen Wert\n"},
       }) {
    const ChildResult result = BuildPage(row.arguments, dir.path);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error, row.message + usage);
  }
  const ChildResult help = BuildPage({"--help"}, dir.path);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.standard_output.starts_with(usage));
  EXPECT_NE(help.standard_output.find("--beobachten"), std::string::npos);
  EXPECT_EQ(BuildPage({"--version"}, dir.path).standard_output, "sprungel-seite 1.01\n");
}

// The watch builds at once and after every save, in place or by a new file renamed over the
// old one, and ends cleanly on Ctrl+C.
TEST(PageBuilder, WatchBuildsOnEverySave) {
  test::ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.Path("rahmen").c_str(), 0777), 0);
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::WriteBytes(dir.Path("rahmen/r.html"), "<!-- ABENTEUER -->");
  test::RunningChild child = test::StartChild(
      {test::PageBuilderPath(), "--beobachten", "--rahmen", "rahmen/r.html", "q.txt", "s.html"},
      dir.path);
  const auto expect_build = [&child](const std::string& what) {
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    EXPECT_TRUE(line.ends_with(" s.html " + what)) << line;
  };
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");

  test::WriteBytes(dir.Path("q.txt"), kAdventure + "*3\r\n");  // saved in place
  expect_build("gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung");
  EXPECT_NE(test::ReadBytes(dir.Path("s.html")).find("<a name=\"3\">"), std::string::npos);

  test::WriteBytes(dir.Path(".q.txt.neu"), "*1\r\n#9\r\n");  // saved by renaming a new file
  ASSERT_EQ(::rename(dir.Path(".q.txt.neu").c_str(), dir.Path("q.txt").c_str()), 0);
  expect_build("nicht gebaut: 1 Fehler, 0 Warnungen");

  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  test::WriteBytes(dir.Path("rahmen/r.html"), "neu<!-- ABENTEUER -->");  // the frame too
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  EXPECT_TRUE(test::ReadBytes(dir.Path("s.html")).starts_with("neuBeginne bei <a href="));

  EXPECT_EQ(test::NextLineWithin(child, 300), "");  // nothing else saved, nothing built
  EXPECT_EQ(test::StopChild(child, SIGINT), 0);
}

// Kept still, the watch reports only the builds that failed: after a page was built, the next
// line is the next failure's.
TEST(PageBuilder, QuietWatchReportsOnlyFailures) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n#9\r\n");
  test::RunningChild child = test::StartChild(
      {test::PageBuilderPath(), "--beobachten", "--still", "q.txt", "s.html"}, dir.path);
  EXPECT_TRUE(test::NextLineWithin(child, kBuildWithin)
                  .ends_with(" s.html nicht gebaut: 1 Fehler, 0 Warnungen"));
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  for (int waited = 0; waited < kBuildWithin && !test::Exists(dir.Path("s.html")); waited += 20) {
    ::usleep(20'000);
  }
  ASSERT_TRUE(test::Exists(dir.Path("s.html")));
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n#8\r\n");
  EXPECT_TRUE(test::NextLineWithin(child, kBuildWithin)
                  .ends_with(" s.html nicht gebaut: 1 Fehler, 0 Warnungen"));
  EXPECT_EQ(test::StopChild(child, SIGINT), 0);
}

// A book of `sections` sections, each leading to the next and back to the first, the last an
// ending: a clean book.
std::string Chain(int sections) {
  std::string source;
  for (int section = 1; section < sections; ++section) {
    source += "*" + std::to_string(section) + "\r\nWeiter bei #" + std::to_string(section + 1) +
              " oder zurueck zu #1.\r\n";
  }
  return source + "*" + std::to_string(sections) + "\r\nENDE\r\n";
}

// Waits until the tool, held by the injection library, has made the pause file.
bool WaitForPause(const std::string& pause) {
  for (int waited = 0; waited < 1000 && !test::Exists(pause); ++waited) {
    ::usleep(10'000);
  }
  return test::Exists(pause);
}

// The source is read once: a save while the page is built changes nothing of it. The page is
// the conversion of the book that was checked, not of the one on the disk afterwards.
TEST(PageBuilder, ASourceSavedDuringTheBuildCannotReachThePage) {
  test::ScratchDir dir;
  const std::string book = Chain(3000);
  test::WriteBytes(dir.Path("q.txt"), book);
  test::WriteBytes(dir.Path("rahmen.html"), "<!-- ABENTEUER -->");
  ASSERT_EQ(
      test::RunChild({.arguments = {"q.txt", "fragment.htm"}, .directory = dir.path}).exit_status,
      0);
  const std::string pause = dir.Path("pause");
  test::RunningChild child = test::StartChild(
      {test::PageBuilderPath(), "--rahmen", "rahmen.html", "q.txt", "seite.html"}, dir.path,
      {.environment = test::Injection(
           {"SPRUNGEL_FAIL_OP=close", "SPRUNGEL_PAUSE_CALL=2", "SPRUNGEL_PAUSE_FILE=" + pause}),
       .error_file = dir.Path("stderr")});
  ASSERT_TRUE(WaitForPause(pause));  // the frame and the source are read
  test::WriteBytes(dir.Path("q.txt"), "*1\r\nWeiter bei #nirgendwo.\r\n");
  std::filesystem::remove(pause);
  EXPECT_EQ(test::StopChild(child, 0), 0) << test::ReadBytes(dir.Path("stderr"));
  EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), test::ReadBytes(dir.Path("fragment.htm")));
}

// A new page takes the old one's permissions, lands where a link leads, and a page its user may
// not write is refused; the longest name a folder takes works.
TEST(PageBuilder, ThePageStaysTheFileItWas) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::WriteBytes(dir.Path("privat.html"), "alt");
  ASSERT_EQ(::chmod(dir.Path("privat.html").c_str(), 0600), 0);
  ASSERT_EQ(BuildPage({"q.txt", "privat.html"}, dir.path).exit_status, 0);
  struct stat status;
  ASSERT_EQ(::stat(dir.Path("privat.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  ASSERT_EQ(::mkdir(dir.Path("web").c_str(), 0777), 0);
  test::WriteBytes(dir.Path("web/buch.html"), "alt");
  ASSERT_EQ(::symlink("web/buch.html", dir.Path("link.html").c_str()), 0);
  ASSERT_EQ(BuildPage({"q.txt", "link.html"}, dir.path).exit_status, 0);
  ASSERT_EQ(::lstat(dir.Path("link.html").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_TRUE(test::ReadBytes(dir.Path("web/buch.html")).starts_with("<!DOCTYPE html>"));

  const std::string long_name(254, 'l');
  ASSERT_EQ(BuildPage({"q.txt", long_name}, dir.path).exit_status, 0);
  EXPECT_TRUE(test::Exists(dir.Path(long_name)));
  EXPECT_EQ(test::FilesIn(dir.path),
            (std::vector<std::string>{"link.html", long_name, "privat.html", "q.txt", "web"}));

  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  test::WriteBytes(dir.Path("fest.html"), "bleibt");
  ASSERT_EQ(::chmod(dir.Path("fest.html").c_str(), 0444), 0);
  const ChildResult refused = test::RunChild(
      {.arguments = {"q.txt", "fest.html"},
       .program = test::PageBuilderPath(),
       .directory = dir.path,
       .wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.standard_error,
            "sprungel-seite: Seite \"fest.html\" kann nicht geschrieben werden: keine "
            "Schreibrechte\n");
  EXPECT_EQ(test::ReadBytes(dir.Path("fest.html")), "bleibt");
}

// Ended by a signal while the new page is written, the tool leaves the old page and nothing
// beside it.
TEST(PageBuilder, EndedBySignalLeavesNoNewFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), Chain(2000));
    test::WriteBytes(dir.Path("seite.html"), "alte Seite");
    const std::string pause = dir.Path("pause");
    test::RunningChild child = test::StartChild(
        {test::PageBuilderPath(), "q.txt", "seite.html"}, dir.path,
        {.environment = test::Injection({"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_PAUSE_CALL=2",
                                         "SPRUNGEL_PAUSE_FILE=" + pause})});
    ASSERT_TRUE(WaitForPause(pause));
    EXPECT_EQ(test::FilesIn(dir.path).size(), 4u);  // the new page is being written
    EXPECT_EQ(test::StopChild(child, signal), -1);
    std::filesystem::remove(pause);
    EXPECT_EQ(test::ReadBytes(dir.Path("seite.html")), "alte Seite");
    EXPECT_EQ(test::FilesIn(dir.path), (std::vector<std::string>{"q.txt", "seite.html"}));
  }
}

// Every call of a build made to fail in turn, each kind counted apart, with the built-in frame
// and with one of the author's: the old page stays whole or the new one is complete, nothing is
// left beside it, and a failure ends with one line and status 2, also when only the line that
// reports the page could not be written.
TEST(PageBuilder, EachFailedCallLeavesAWholePage) {
  test::ScratchDir dir;
  const std::string book = Chain(300);
  test::WriteBytes(dir.Path("q.txt"), book);
  test::WriteBytes(dir.Path("rahmen.html"), "<html><!-- TITEL -->\n<!-- ABENTEUER -->\n</html>\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"q.txt", "seite.html"},
        {"--rahmen", "rahmen.html", "q.txt", "seite.html"}}) {
    ASSERT_EQ(BuildPage(arguments, dir.path).exit_status, 0);
    const std::string built = test::ReadBytes(dir.Path("seite.html"));
    const std::vector<std::string> files = test::FilesIn(dir.path);
    const test::ChildRun run = {
        .arguments = arguments, .program = test::PageBuilderPath(), .directory = dir.path};
    for (const auto& [operation, calls] : test::CountCalls(run, dir.Path("calls"))) {
      for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(arguments.front() + ": " + operation + " " + std::to_string(call));
        test::WriteBytes(dir.Path("seite.html"), "alte Seite");
        const ChildResult result = BuildPage(arguments, dir.path, test::FailCall(operation, call));
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(test::FilesIn(dir.path), files);
        EXPECT_EQ(test::ReadBytes(dir.Path("q.txt")), book);
        const std::string page = test::ReadBytes(dir.Path("seite.html"));
        if (result.exit_status == 0) {
          EXPECT_EQ(page, built);
          continue;
        }
        EXPECT_EQ(result.exit_status, 2);
        // Only the line that reports the page can fail after the page is in place.
        const bool report_only =
            result.standard_error.find("Ausgabe fehlgeschlagen") != std::string::npos;
        EXPECT_EQ(page, report_only ? built : "alte Seite") << result.standard_error;
        EXPECT_TRUE(result.standard_error.starts_with("sprungel-seite: ")) << result.standard_error;
        EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
            << result.standard_error;
      }
    }
  }
}

// The watch follows files by what they are: a page of the frame's name in another folder is no
// save of the frame; a source given as a link is rebuilt when the file behind it is saved; a
// folder removed and made again is found again, and the tool says so meanwhile.
TEST(PageBuilder, WatchFollowsTheFilesThemselves) {
  test::ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.Path("vorlage").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Path("text").c_str(), 0777), 0);
  test::WriteBytes(dir.Path("text/buch.txt"), kAdventure);
  ASSERT_EQ(::symlink("text/buch.txt", dir.Path("link.txt").c_str()), 0);
  test::WriteBytes(dir.Path("vorlage/buch.html"), "<!-- ABENTEUER -->");
  test::RunningChild child = test::StartChild({test::PageBuilderPath(), "--beobachten", "--rahmen",
                                               "vorlage/buch.html", "link.txt", "buch.html"},
                                              dir.path, {.error_file = dir.Path("stderr")});
  const auto expect_build = [&child](const std::string& what) {
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    EXPECT_TRUE(line.ends_with(" buch.html " + what)) << line;
  };
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  // Writing the page is no save of the frame of the same name: no second build follows.
  EXPECT_EQ(test::NextLineWithin(child, 1000), "");

  test::WriteBytes(dir.Path("text/buch.txt"), kAdventure + "*3\r\n");
  expect_build("gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung");

  std::filesystem::remove_all(dir.Path("text"));
  for (int waited = 0; waited < 500; ++waited) {
    if (test::ReadBytes(dir.Path("stderr")).find("nicht mehr da") != std::string::npos) {
      break;
    }
    ::usleep(10'000);
  }
  // Found again while it is being written, the file settles as a save does: the build reads
  // it whole, not the first half.
  ASSERT_EQ(::mkdir(dir.Path("text").c_str(), 0777), 0);
  const std::size_t half = kAdventure.size() / 2;
  test::WriteBytes(dir.Path("text/buch.txt"), kAdventure.substr(0, half));
  ::usleep(30'000);
  test::WriteBytes(dir.Path("text/buch.txt"), kAdventure);
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  EXPECT_EQ(test::StopChild(child, SIGTERM), 0);
  const std::string said = test::ReadBytes(dir.Path("stderr"));
  EXPECT_EQ(test::CountOf(said,
                          "sprungel-seite: \"link.txt\" ist nicht mehr da (oder sein "
                          "Ordner); sobald es wieder da ist, wird neu gebaut\n"),
            1u)
      << said;
}

// Every build lets go of every file: under a limit of 20 open files, thirty saves of source
// and frame are thirty builds.
TEST(PageBuilder, WatchKeepsNoFileOpen) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::WriteBytes(dir.Path("r.html"), "<!-- ABENTEUER -->");
  test::RunningChild child = test::StartChild(
      {test::PageBuilderPath(), "--beobachten", "--rahmen", "r.html", "q.txt", "p.html"}, dir.path,
      {.limits = {{RLIMIT_NOFILE, 20}}, .error_file = dir.Path("stderr")});
  EXPECT_TRUE(test::NextLineWithin(child, kBuildWithin)
                  .ends_with(" p.html gebaut: 2 Abschnitte, 0 "
                             "Fehler, 0 Warnungen"));
  for (int save = 0; save < 30; ++save) {
    SCOPED_TRACE(save);
    const std::string name = save % 2 == 0 ? "q.txt" : "r.html";
    test::WriteBytes(dir.Path(name), test::ReadBytes(dir.Path(name)));
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    EXPECT_TRUE(line.ends_with(" p.html gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen")) << line;
  }
  EXPECT_EQ(test::StopChild(child, SIGINT), 0);
}

// Every call of one watch cycle (the first build, a save, its build) made to fail in turn: the
// page is always whole, nothing is left beside it, and the watch ends as asked.
TEST(PageBuilder, EachFailedCallOfAWatchCycle) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::WriteBytes(dir.Path("r.html"), "<!-- ABENTEUER -->");
  const std::vector<std::string> command = {
      test::PageBuilderPath(), "--beobachten", "--rahmen", "r.html", "q.txt", "p.html"};
  // One cycle; the reads of the watch's own events vary with their timing and are left out.
  const auto cycle = [&](const std::vector<std::string>& environment) {
    test::WriteBytes(dir.Path("p.html"), "alte Seite");
    test::RunningChild child = test::StartChild(
        command, dir.path, {.environment = environment, .error_file = dir.Path("stderr")});
    const std::string first = test::NextLineWithin(child, kBuildWithin);
    test::WriteBytes(dir.Path("q.txt"), kAdventure);
    const std::string second = test::NextLineWithin(child, kBuildWithin);
    const int status = test::StopChild(child, SIGINT);
    return std::tuple{status, first, second};
  };
  cycle(test::Injection({"SPRUNGEL_COUNT_FILE=" + dir.Path("calls")}));
  std::istringstream counts(test::ReadBytes(dir.Path("calls")));
  std::filesystem::remove(dir.Path("calls"));
  const std::string built = test::ReadBytes(dir.Path("p.html"));
  long skipped = 0;
  counts >> skipped;  // reads
  for (const std::string operation : {"write", "close", "open", "rename", "unlink", "fsync"}) {
    long calls = 0;
    counts >> calls;
    for (long call = 1; call <= calls; ++call) {
      SCOPED_TRACE(operation + " " + std::to_string(call));
      const auto [status, first, second] = cycle(test::FailCall(operation, call));
      EXPECT_TRUE(status == 0 || status == 2) << status;
      const std::string page = test::ReadBytes(dir.Path("p.html"));
      EXPECT_TRUE(page == built || page == "alte Seite") << page.substr(0, 100);
      EXPECT_EQ(test::FilesIn(dir.path),
                (std::vector<std::string>{"p.html", "q.txt", "r.html", "stderr"}));
    }
  }
}

// Every call of one watch cycle broken off once, as a signal does: the watch makes it again and
// does exactly what it does without. Counted all together: the reads of the watch's events and
// its waits vary with their timing, and whichever call a number then meets is broken off.
TEST(PageBuilder, WatchCycleDoesTheSameWithAnyOneCallBrokenOff) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  test::WriteBytes(dir.Path("r.html"), "<!-- ABENTEUER -->");
  ASSERT_EQ(::symlink("q.txt", dir.Path("verweis.txt").c_str()), 0);  // a link is followed
  const std::vector<std::string> command = {
      test::PageBuilderPath(), "--beobachten", "--rahmen", "r.html", "verweis.txt", "p.html"};
  // The lines without their time of day.
  const auto without_time = [](const std::string& line) {
    return line.substr(line.size() > 8 ? 8 : 0);
  };
  const auto cycle = [&](const std::vector<std::string>& environment) {
    test::WriteBytes(dir.Path("p.html"), "alte Seite");
    test::RunningChild child = test::StartChild(
        command, dir.path, {.environment = environment, .error_file = dir.Path("stderr")});
    const std::string first = without_time(test::NextLineWithin(child, kBuildWithin));
    test::WriteBytes(dir.Path("q.txt"), kAdventure);
    const std::string second = without_time(test::NextLineWithin(child, kBuildWithin));
    const int status = test::StopChild(child, SIGINT);
    return std::tuple{status, first, second, test::ReadBytes(dir.Path("stderr"))};
  };
  const auto clean = cycle(test::Injection({"SPRUNGEL_COUNT_FILE=" + dir.Path("calls")}));
  std::istringstream counts(test::ReadBytes(dir.Path("calls")));
  std::filesystem::remove(dir.Path("calls"));
  ASSERT_EQ(std::get<0>(clean), 0);
  const std::string built = test::ReadBytes(dir.Path("p.html"));
  long calls = 0;
  for (long kind = 0; counts >> kind;) {
    calls += kind;
  }
  ASSERT_GT(calls, 20);
  for (long call = 1; call <= calls; ++call) {
    SCOPED_TRACE("call " + std::to_string(call) + " of " + std::to_string(calls));
    EXPECT_EQ(cycle(test::InterruptCall(call)), clean);
    EXPECT_EQ(test::ReadBytes(dir.Path("p.html")), built);
    EXPECT_EQ(test::FilesIn(dir.path),
              (std::vector<std::string>{"p.html", "q.txt", "r.html", "stderr", "verweis.txt"}));
  }
}

// A stop while the watch waits for a save ends it at once, not when the wait would wake: the
// signal breaks the wait off, at any time after a build.
TEST(PageBuilder, WatchStopsAtOnceWhileItWaits) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), kAdventure);
  for (const int waited : {0, 150, 300}) {
    SCOPED_TRACE(waited);
    test::RunningChild child =
        test::StartChild({test::PageBuilderPath(), "--beobachten", "q.txt", "p.html"}, dir.path,
                         {.error_file = dir.Path("stderr")});
    ASSERT_TRUE(test::NextLineWithin(child, kBuildWithin)
                    .ends_with(" gebaut: 2 Abschnitte, 0 "
                               "Fehler, 0 Warnungen"));
    ::usleep(static_cast<useconds_t>(waited) * 1000);
    const auto stopped_at = std::chrono::steady_clock::now();
    EXPECT_EQ(test::StopChild(child, SIGINT), 0);
    // The wait wakes by itself every half second: a stop seen only then would take longer.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::milliseconds(150));
  }
}

// Kept still, a single build writes nothing on standard output: one that is closed, full or
// read by nobody is no failure. Without -q the line that reports the page fails there.
TEST(PageBuilder, KeptStillNeedsNoStandardOutput) {
  struct OutputCase {
    std::string name;
    std::vector<std::string> arguments;
    test::OutputKind output;
    std::string source;
    int exit_status;
    std::string standard_error;  // "findings": the findings of the same build into a pipe
  };
  const std::string failed =
      "sprungel-seite: Ausgabe fehlgeschlagen: die Standardausgabe ist nicht offen\n";
  const std::vector<OutputCase> cases = {
      {"-q, closed", {"-q", "q.txt", "s.html"}, test::OutputKind::kClosed, kAdventure, 0, ""},
      {"--still, closed",
       {"--still", "q.txt", "s.html"},
       test::OutputKind::kClosed,
       kAdventure,
       0,
       ""},
      {"-q, full", {"-q", "q.txt", "s.html"}, test::OutputKind::kDevFull, kAdventure, 0, ""},
      {"-q, read by nobody",
       {"-q", "q.txt", "s.html"},
       test::OutputKind::kBrokenPipe,
       kAdventure,
       0,
       ""},
      {"-q, closed, a warning",
       {"-q", "q.txt", "s.html"},
       test::OutputKind::kClosed,
       kAdventure + "*3\r\n",
       0,
       "findings"},
      {"-q, closed, an error",
       {"-q", "q.txt", "s.html"},
       test::OutputKind::kClosed,
       "*1\r\n#9\r\n",
       1,
       "findings"},
      {"reported, closed", {"q.txt", "s.html"}, test::OutputKind::kClosed, kAdventure, 2, failed},
  };
  for (const OutputCase& row : cases) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), row.source);
    const ChildResult result = test::RunChild({.arguments = row.arguments,
                                               .program = test::PageBuilderPath(),
                                               .output = row.output,
                                               .directory = dir.path});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, row.exit_status);
    const std::string expected_error = row.standard_error == "findings"
                                           ? BuildPage(row.arguments, dir.path).standard_error
                                           : row.standard_error;
    EXPECT_EQ(result.standard_error, expected_error);
    EXPECT_NE(expected_error, "findings");
    EXPECT_EQ(test::Exists(dir.Path("s.html")), row.exit_status != 1);
  }
}

// A folder that cannot be watched is refused with the reason: not there, the system's limit of
// watched folders or of watches reached (named by the setting that raises it), or no right to
// read the folder (a user's, not root's: root may read any folder).
TEST(PageBuilder, WatchNamesWhyAFolderCannotBeWatched) {
  test::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.Path("text").c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir.Path("text").c_str(), 0711), 0);
  test::WriteBytes(dir.Path("text/buch.txt"), kAdventure);
  ASSERT_EQ(::chmod(dir.Path("text/buch.txt").c_str(), 0644), 0);
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  struct Row {
    const char* what;
    std::string source;
    std::vector<std::string> environment;
    std::vector<std::string> wrapper;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"folder not there", "fehlt/buch.txt", {}, {}, "nicht vorhanden"},
      {"watch limit",
       "text/buch.txt",
       test::Injection({"SPRUNGEL_FAIL_OP=inotify_add_watch", "SPRUNGEL_FAIL_CALL=1",
                        "SPRUNGEL_FAIL_ERRNO=" + std::to_string(ENOSPC)}),
       {},
       "Grenze der beobachteten Ordner erreicht (sysctl fs.inotify.max_user_watches)"},
      {"instance limit",
       "text/buch.txt",
       test::Injection({"SPRUNGEL_FAIL_OP=inotify_init1", "SPRUNGEL_FAIL_CALL=1",
                        "SPRUNGEL_FAIL_ERRNO=" + std::to_string(EMFILE)}),
       {},
       "Grenze der Beobachtungen erreicht (sysctl fs.inotify.max_user_instances)"},
      // "ü" as the tests' C locale shows it.
      {"execute-only folder",
       "text/buch.txt",
       {},
       nobody,
       "keine Leserechte fuer den Ordner \"text\""},
  };
  const bool can_switch_user = ::geteuid() == 0 && ::access(nobody.front().c_str(), X_OK) == 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.wrapper.empty() && !can_switch_user) {  // the last row
      GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
    }
    const ChildResult result = test::RunChild({.arguments = {"--beobachten", row.source, "s.html"},
                                               .program = test::PageBuilderPath(),
                                               .directory = dir.path,
                                               .environment = row.environment,
                                               .wrapper = row.wrapper});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_error,
              "sprungel-seite: kann die Quelle nicht beobachten: " + row.reason + "\n");
    EXPECT_FALSE(test::Exists(dir.Path("s.html")));
  }
}

// The watches the child's inotify descriptor holds, as the system lists them.
std::size_t WatchesOf(int pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  for (const auto& entry : std::filesystem::directory_iterator(process + "/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify") {
      return test::CountOf(test::ReadBytes(process + "/fdinfo/" + entry.path().filename().string()),
                           "inotify wd:");
    }
  }
  return 0;
}

// A link whose target moves from folder to folder: the watch keeps the link's folder and the
// one the link leads to now, however often it moves.
TEST(PageBuilder, WatchLetsGoOfFoldersNoLongerOnTheWay) {
  test::ScratchDir dir;
  constexpr int kFolders = 40;
  for (int folder = 0; folder <= kFolders; ++folder) {
    const std::string name = dir.Path("t" + std::to_string(folder));
    ASSERT_EQ(::mkdir(name.c_str(), 0777), 0);
    test::WriteBytes(name + "/buch.txt", Chain(folder + 2));
  }
  ASSERT_EQ(::symlink("t0/buch.txt", dir.Path("buch.txt").c_str()), 0);
  test::RunningChild child = test::StartChild(
      {test::PageBuilderPath(), "--beobachten", "buch.txt", "buch.html"}, dir.path);
  ASSERT_TRUE(test::NextLineWithin(child, kBuildWithin)
                  .ends_with(" buch.html gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen"));
  EXPECT_EQ(WatchesOf(child.pid), 2u);
  for (int folder = 1; folder <= kFolders; ++folder) {
    SCOPED_TRACE(folder);
    const std::string target = "t" + std::to_string(folder) + "/buch.txt";
    ASSERT_EQ(::symlink(target.c_str(), dir.Path("buch.neu").c_str()), 0);
    ASSERT_EQ(::rename(dir.Path("buch.neu").c_str(), dir.Path("buch.txt").c_str()), 0);
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    ASSERT_TRUE(line.ends_with(" buch.html gebaut: " + std::to_string(folder + 2) +
                               " Abschnitte, 0 Fehler, 0 Warnungen"))
        << line;
  }
  EXPECT_EQ(WatchesOf(child.pid), 2u);
  // The folder the link leads to now is still watched.
  test::WriteBytes(dir.Path("t40/buch.txt"), kAdventure);
  EXPECT_TRUE(test::NextLineWithin(child, kBuildWithin)
                  .ends_with(" buch.html gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen"));
  EXPECT_EQ(test::StopChild(child, SIGINT), 0);
}

// A log beside the book, written every 50 ms, in place or by a new file renamed over it: a save
// of the book is built as soon as it has settled, not once the log falls quiet.
TEST(PageBuilder, WatchBuildsBesideABusyNeighbour) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "log renamed over" : "log appended to");
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), kAdventure);
    test::RunningChild child =
        test::StartChild({test::PageBuilderPath(), "--beobachten", "q.txt", "s.html"}, dir.path);
    ASSERT_TRUE(test::NextLineWithin(child, kBuildWithin)
                    .ends_with(" s.html gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen"));
    std::atomic<bool> done = false;
    std::thread neighbour([&] {
      for (int step = 0; step < 400 && !done; ++step) {
        if (renamed) {
          test::WriteBytes(dir.Path("log.neu"), std::to_string(step));
          ::rename(dir.Path("log.neu").c_str(), dir.Path("log.txt").c_str());
        } else {
          const int log = ::open(dir.Path("log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
          [[maybe_unused]] const ssize_t written = ::write(log, "Zeile\n", 6);
          ::close(log);
        }
        ::usleep(50'000);
      }
    });
    ::usleep(300'000);
    test::WriteBytes(dir.Path("q.txt"), kAdventure + "*3\r\n");
    const auto saved = std::chrono::steady_clock::now();
    // The settling takes 100 ms; the rest is a margin for a slow machine, well short of the
    // log's 20 seconds.
    const std::string line = test::NextLineWithin(child, 2000);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - saved);
    done = true;
    neighbour.join();
    EXPECT_TRUE(line.ends_with(" s.html gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung"))
        << line << " after " << waited.count() << " ms";
    EXPECT_EQ(test::StopChild(child, SIGINT), 0);
  }
}

// Makes `count` files in the folder: each is two events in the watch's queue.
void MakeFiles(const std::string& folder, const std::string& prefix, long count) {
  for (long file = 0; file < count; ++file) {
    ::close(::open((folder + "/" + prefix + std::to_string(file)).c_str(),
                   O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  }
}

// More events than the system's queue takes, while the watch is held: the events of the save
// are lost with the rest, and the watch looks at its files again. A book unchanged is not built
// again; one saved meanwhile, in place or by renaming, is.
TEST(PageBuilder, WatchLooksAgainWhenItsQueueOverflows) {
  long queued = 0;
  std::istringstream(test::ReadBytes("/proc/sys/fs/inotify/max_queued_events")) >> queued;
  if (queued <= 0 || queued > 200'000) {
    GTEST_SKIP() << "the system's queue takes " << queued << " events";
  }
  test::ScratchDir dir;
  // A book whose file was last changed long ago: an unchanged book can be told apart from a
  // save at once.
  ASSERT_EQ(::symlink(SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt", dir.Path("buch.txt").c_str()),
            0);
  test::RunningChild child =
      test::StartChild({test::PageBuilderPath(), "--beobachten", "buch.txt", "buch.html"}, dir.path,
                       {.error_file = dir.Path("stderr")});
  ASSERT_TRUE(test::NextLineWithin(child, kBuildWithin).find(" buch.html gebaut: ") !=
              std::string::npos);
  struct Row {
    const char* what;
    std::string saved;  // empty: nothing saved
    bool renamed;       // saved as a new file renamed over the book, not in place
    std::string built;  // the line's end; empty: no build
  };
  const std::vector<Row> rows = {
      {"nothing saved", "", false, ""},
      {"saved by renaming", kAdventure, true, "gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen"},
      {"saved in place", kAdventure + "*3\r\n", false, "gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung"},
  };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE(rows[row].what);
    ASSERT_EQ(::kill(child.pid, SIGSTOP), 0);
    MakeFiles(dir.path, "f" + std::to_string(row) + "_", queued);
    if (rows[row].renamed) {
      test::WriteBytes(dir.Path("buch.neu"), rows[row].saved);
      ASSERT_EQ(::rename(dir.Path("buch.neu").c_str(), dir.Path("buch.txt").c_str()), 0);
    } else if (!rows[row].saved.empty()) {
      test::WriteBytes(dir.Path("buch.txt"), rows[row].saved);
    }
    ASSERT_EQ(::kill(child.pid, SIGCONT), 0);
    const std::string line =
        test::NextLineWithin(child, rows[row].built.empty() ? 2000 : kBuildWithin);
    if (rows[row].built.empty()) {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_TRUE(line.ends_with(" buch.html " + rows[row].built)) << line;
    }
  }
  EXPECT_EQ(test::StopChild(child, SIGINT), 0);
  // The tool's own lines: only the one that starts the watch, no file lost.
  EXPECT_EQ(test::CountOf(test::ReadBytes(dir.Path("stderr")), "sprungel-seite: "), 1u);
}

// A link led to a folder that cannot be watched (its user may not read it): the tool says
// why, builds what it can read, and follows the file again once the folder can be watched.
TEST(PageBuilder, WatchSaysWhyAFolderOnTheWayCannotBeWatched) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  test::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  for (const char* folder : {"offen", "zu"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  test::WriteBytes(dir.Path("offen/buch.txt"), kAdventure);
  test::WriteBytes(dir.Path("zu/buch.txt"), kAdventure + "*3\r\n");
  ASSERT_EQ(::chmod(dir.Path("zu").c_str(), 0711), 0);
  ASSERT_EQ(::symlink("offen/buch.txt", dir.Path("buch.txt").c_str()), 0);
  test::RunningChild child =
      test::StartChild({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        test::PageBuilderPath(), "--beobachten", "buch.txt", "buch.html"},
                       dir.path, {.error_file = dir.Path("stderr")});
  const auto expect_build = [&child](const std::string& what) {
    const std::string line = test::NextLineWithin(child, kBuildWithin);
    EXPECT_TRUE(line.ends_with(" buch.html " + what)) << line;
  };
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  ASSERT_EQ(::symlink("zu/buch.txt", dir.Path("buch.neu").c_str()), 0);
  ASSERT_EQ(::rename(dir.Path("buch.neu").c_str(), dir.Path("buch.txt").c_str()), 0);
  expect_build("gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung");  // the file itself may be read
  // "ü" as the tests' C locale shows it.
  const std::string said =
      "sprungel-seite: \"buch.txt\" kann nicht beobachtet werden: keine Leserechte fuer den "
      "Ordner \"zu\"; sobald es wieder geht, wird neu gebaut\n";
  for (int waited = 0; waited < 500; ++waited) {
    if (test::ReadBytes(dir.Path("stderr")).find(said) != std::string::npos) {
      break;
    }
    ::usleep(10'000);
  }
  EXPECT_EQ(test::CountOf(test::ReadBytes(dir.Path("stderr")), said), 1u);
  ASSERT_EQ(::chmod(dir.Path("zu").c_str(), 0755), 0);
  expect_build("gebaut: 3 Abschnitte, 0 Fehler, 1 Warnung");  // found again
  test::WriteBytes(dir.Path("zu/buch.txt"), kAdventure);
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");
  EXPECT_EQ(test::StopChild(child, SIGINT), 0);
  EXPECT_EQ(test::CountOf(test::ReadBytes(dir.Path("stderr")), "nicht mehr da"), 0u);
}

}  // namespace
}  // namespace sprungel
