// sprungel-seite end to end: the fragment as sprungel writes it, the frame's places, the
// check before the build, a page that is never seen half-written, and the watch.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"

namespace sprungel {
namespace {

using test::ChildResult;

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

// The places stand wherever they stand; one alone on its line takes the line with it,
// whatever ends the line; the title is made HTML, the character set is the source's.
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
       "<meta charset=\"utf-8\">q|q\n<div>" + fragment + "</div>\n"},
      {"a lone CR ends the place's line",
       "a\r<!-- ABENTEUER -->\rb",
       {},
       "*1\r\nEnde\r\n",
       "a\r" + fragment + "b"},
      {"Windows-1252 source and a UTF-8 title",
       "<!-- ZEICHENSATZ --> <!-- TITEL -->\n<!-- ABENTEUER -->",
       {"--titel",
        "Gr\xC3\xB6\xC3\x9F"
        "e"},
       "*1\r\nK\xE4se\r\n",
       "windows-1252 Gr&#246;&#223;e\n<a name=\"1\"><big>1</big></a><br>\r\nK\xE4se\r\n"},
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
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  const std::string page = test::ReadBytes(dir.Path("seite.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>mein abenteuer</title>"), std::string::npos);
  EXPECT_NE(page.find("<a name=\"2\"><big>2</big></a><br>\r\nENDE\r\n"), std::string::npos);
  EXPECT_EQ(page.find("<!-- ABENTEUER -->"), std::string::npos);
  EXPECT_EQ(page.find("<!-- TITEL -->"), std::string::npos);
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
  EXPECT_EQ(test::FilesIn(dir.path),
            (std::vector<std::string>{"fehler.txt", "seite.html", "warnung.txt"}));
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
      // A pipe gives its bytes once: the check would take them and the page would be empty.
      {"a pipe as the source",
       {"pipe", "seite.html"},
       {},
       "sprungel-seite: Quelldatei \"pipe\" ist keine gewoehnliche Datei (eine Pipe oder ein "
       "Geraet); sprungel-seite liest sie zweimal\n"},
      {"a pipe as the page",
       {"q.txt", "pipe"},
       {},
       "sprungel-seite: Seite \"pipe\" ist keine gewoehnliche Datei (ein Ordner, ein Geraet oder "
       "eine Pipe); sprungel-seite ersetzt nur Dateien\n"},
      {"the disk refuses a block of the page",
       {"q.txt", "seite.html"},
       test::Injection(
           {"SPRUNGEL_FAIL_OP=write", "SPRUNGEL_FAIL_CALL=3", "SPRUNGEL_FAIL_ERRNO=28"}),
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
      "Aufruf: sprungel-seite [--rahmen RAHMEN] [--titel TITEL] [--beobachten] QUELLE SEITE\n";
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
    const std::string line = test::NextLineWithin(child, 5000);
    EXPECT_TRUE(line.ends_with(" s.html " + what)) << line;
  };
  expect_build("gebaut: 2 Abschnitte, 0 Fehler, 0 Warnungen");

  test::WriteBytes(dir.Path("q.txt"), kAdventure + "*3\r\n");  // saved in place
  expect_build("gebaut: 3 Abschnitte, 0 Fehler, 1 Warnungen");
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

}  // namespace
}  // namespace sprungel
