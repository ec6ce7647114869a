// The checker end to end: the exact report for each small adventure, its exit statuses, and
// the map of one adventure read back as a graph.
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace sprungel {
namespace {

using test::ChildResult;

ChildResult Check(const std::vector<std::string>& arguments, const std::string& directory = "") {
  return test::RunTool(
      {.arguments = arguments, .program = test::CheckerPath(), .directory = directory});
}

struct AdventureCase {
  std::string name;
  std::string source;
  std::string report;  // everything before the summary line
  std::string summary;
  int exit_status;
};

TEST(Checker, ReportsForEachAdventure) {
  const std::vector<AdventureCase> cases = {
      {"clean", "*1\r\nGeh zu #2 oder #3.\r\n\r\n*2\r\nENDE\r\n*3\r\nZurueck zu (#1)!\r\n", "",
       "Abschnitte: 3, Spruenge: 3, Enden: 1, Fehler: 0, Warnungen: 0", 0},
      {"broken jump", "*1\r\nWeiter bei #2, oder #7.\r\n*2\r\nENDE\r\n",
       "q.txt:2: fehler: Sprung #7 fuehrt ins Leere: kein Abschnitt *7\n",
       "Abschnitte: 2, Spruenge: 2, Enden: 1, Fehler: 1, Warnungen: 0", 1},
      {"duplicate", "*1\r\n#2\r\n*2\r\nENDE\r\n*2\r\nauch ENDE\r\n*2\r\n",
       "q.txt:5: fehler: Abschnitt *2 doppelt, zuerst in Zeile 3\n"
       "q.txt:7: fehler: Abschnitt *2 doppelt, zuerst in Zeile 3\n",
       "Abschnitte: 4, Spruenge: 1, Enden: 3, Fehler: 2, Warnungen: 0", 1},
      {"unreachable", "*1\r\n#2\r\n*2\r\nENDE\r\n*3\r\n#2\r\n",
       "q.txt:5: warnung: Abschnitt *3 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 1, Fehler: 0, Warnungen: 1", 0},
      {"cycle that is still reachable", "*1\r\n#2\r\n*2\r\n#3 #1\r\n*3\r\n#2\r\n", "",
       "Abschnitte: 3, Spruenge: 4, Enden: 0, Fehler: 0, Warnungen: 0", 0},
      {"references before the first section are checked but reach nothing",
       "Beginne bei #2 (nicht bei #9).\r\n*1\r\nENDE\r\n*2\r\nENDE\r\n",
       "q.txt:1: fehler: Sprung #9 fuehrt ins Leere: kein Abschnitt *9\n"
       "q.txt:4: warnung: Abschnitt *2 ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 2, Spruenge: 2, Enden: 2, Fehler: 1, Warnungen: 1", 1},
      {"empty labels", "*1\r\nNummer #, oder #2.\r\n*\r\n*2\r\n",
       "q.txt:2: warnung: leere Sprungmarke: # ohne Marke\n"
       "q.txt:3: warnung: leere Abschnittsmarke: * ohne Marke\n"
       "q.txt:3: warnung: Abschnitt * ist von Abschnitt *1 aus nicht erreichbar\n",
       "Abschnitte: 3, Spruenge: 2, Enden: 2, Fehler: 0, Warnungen: 3", 0},
      // The same reading as the converter: one label "2#3", no references in "*" lines, a
      // tab inside a label, the text ending at 0x1A, and LF alone ending no line.
      {"labels and lines as the converter reads them",
       "*1\r\n#2#3 #4\tx #5#9\r\n*2#3\r\n*4\tx\r\n*5#9\r\n\x1A*6\r\n#6\r\n", "",
       "Abschnitte: 4, Spruenge: 3, Enden: 3, Fehler: 0, Warnungen: 0", 0},
      {"lines ended by LF alone are one line", "*1\n#2\n*2\n", "",
       "Abschnitte: 1, Spruenge: 0, Enden: 1, Fehler: 0, Warnungen: 0", 0},
      {"a label with a line feed is spelt out", "*1\r\n#2\nx\r\n",
       "q.txt:2: fehler: Sprung #2\\x0Ax fuehrt ins Leere: kein Abschnitt *2\\x0Ax\n",
       "Abschnitte: 1, Spruenge: 1, Enden: 0, Fehler: 1, Warnungen: 0", 1},
      {"empty source", "", "", "Abschnitte: 0, Spruenge: 0, Enden: 0, Fehler: 0, Warnungen: 0", 0},
  };
  for (const AdventureCase& adventure : cases) {
    SCOPED_TRACE(adventure.name);
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("q.txt"), adventure.source);
    const ChildResult result = Check({"q.txt"}, dir.path);
    EXPECT_EQ(result.standard_output, adventure.report + "q.txt: " + adventure.summary + "\n");
    EXPECT_EQ(result.exit_status, adventure.exit_status);
    EXPECT_EQ(result.standard_error, "");
  }
}

TEST(Checker, CannotCheck) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"), "*1\r\n");
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {"fehlt.txt"}, {"q.txt", "q.txt"}, {"--falsch", "q.txt"}, {"--karte"}, {"."},
  };
  for (const auto& arguments : argument_lists) {
    const ChildResult result = Check(arguments, dir.path);
    EXPECT_EQ(result.exit_status, 2) << arguments.size();
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find("sprungel-pruefen: "), std::string::npos);
  }
  const ChildResult help = Check({"--hilfe"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.standard_output, "Aufruf: sprungel-pruefen [--karte] QUELLE\n");
  // After "--" a name that looks like an option is a file name.
  test::WriteBytes(dir.Path("--karte"), "*1\r\n");
  EXPECT_EQ(Check({"--", "--karte"}, dir.path).exit_status, 0);
}

// The shipped sample checks clean, and the checker counts exactly the anchors and links that
// the converter writes for it.
TEST(Checker, SampleIsCleanAndCountedAsTheConverterSeesIt) {
  test::ScratchDir dir;
  const std::string sample = SPRUNGEL_SOURCE_DIR "/beispiele/moorturm.txt";
  const ChildResult result = Check({sample});
  EXPECT_EQ(result.exit_status, 0);
  const ChildResult converted = test::RunTool({.arguments = {sample, dir.Path("m.htm")}});
  ASSERT_EQ(converted.exit_status, 0);
  const std::string html = test::ReadBytes(dir.Path("m.htm"));
  const auto count = [&html](const std::string& what) { return test::CountOf(html, what); };
  EXPECT_EQ(result.standard_output,
            sample + ": Abschnitte: " + std::to_string(count("<a name=\"")) + ", Spruenge: " +
                std::to_string(count("<a href=\"")) + ", Enden: 4, Fehler: 0, Warnungen: 0\n");
}

// Reads the map back: node attributes by label, and the edges as pairs of labels.
struct Graph {
  std::map<std::string, std::string> node_attributes;  // label -> attribute text
  std::multimap<std::string, std::string> edges;
};

Graph ParseMap(const std::string& dot) {
  Graph graph;
  std::map<std::string, std::string> label_of;
  std::size_t start = 0;
  while (start < dot.size()) {
    const std::size_t end = dot.find('\n', start);
    const std::string line = dot.substr(start, end - start);
    start = end + 1;
    const std::size_t arrow = line.find(" -> ");
    const std::size_t bracket = line.find(" [label=\"");
    if (arrow != std::string::npos) {
      const std::string from = line.substr(2, arrow - 2);
      const std::string to = line.substr(arrow + 4, line.size() - arrow - 5);
      graph.edges.emplace(label_of.count(from) ? label_of[from] : from, label_of.at(to));
    } else if (bracket != std::string::npos && line.find("node [") == std::string::npos) {
      const std::string id = line.substr(2, bracket - 2);
      const std::size_t label_end = line.find('"', bracket + 9);
      label_of[id] = line.substr(bracket + 9, label_end - bracket - 9);
      graph.node_attributes[label_of[id]] = line.substr(label_end + 1);
    }
  }
  return graph;
}

TEST(Checker, MapOfAnAdventure) {
  test::ScratchDir dir;
  test::WriteBytes(dir.Path("q.txt"),
                   "Beginne bei #1.\r\n*1\r\n#2 oder #7\r\n*2\r\nENDE\r\n*3\r\n#2\r\n");
  const ChildResult result = Check({"--karte", "q.txt"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);  // the broken jump to 7
  ASSERT_TRUE(result.standard_output.starts_with("digraph abenteuer {\n"));
  ASSERT_TRUE(result.standard_output.ends_with("}\n"));
  const Graph graph = ParseMap(result.standard_output);
  ASSERT_EQ(graph.node_attributes.size(), 5u);
  EXPECT_NE(graph.node_attributes.at("1").find("bold"), std::string::npos);
  EXPECT_NE(graph.node_attributes.at("2").find("doubleoctagon"), std::string::npos);
  EXPECT_NE(graph.node_attributes.at("3").find("dashed"), std::string::npos);
  EXPECT_NE(graph.node_attributes.at("7 (fehlt)").find("color=red"), std::string::npos);
  EXPECT_EQ(graph.node_attributes.count("Vorspann"), 1u);
  const std::multimap<std::string, std::string> expected_edges = {
      {"Vorspann", "1"}, {"1", "2"}, {"1", "7 (fehlt)"}, {"3", "2"}};
  EXPECT_EQ(graph.edges, expected_edges);

  if (::access("/usr/bin/dot", X_OK) == 0) {
    test::WriteBytes(dir.Path("karte.dot"), result.standard_output);
    EXPECT_EQ(
        std::system(("/usr/bin/dot -Tsvg -o " + dir.Path("karte.svg") + " " + dir.Path("karte.dot"))
                        .c_str()),
        0);
  }
}

}  // namespace
}  // namespace sprungel
