// The driver in-process: the failure line's form and the tool's own command-line split.
// The split is what a system that hands the command line over whole (Windows) gets.
#include "driver/driver.h"
#include "driver/failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sprungel {
namespace {

using Words = std::vector<std::string>;

TEST(FailureLine, Format) {
  EXPECT_EQ(std::string(FailureLine(kLocationCreateTarget).data(), kFailureLineLength),
            "Runtime error 217 at 00002001");
  EXPECT_EQ(std::string(FailureLine(0xDEADBEEF).data(), kFailureLineLength),
            "Runtime error 217 at DEADBEEF");
  EXPECT_EQ(std::string(FailureLine(0xA).data(), kFailureLineLength),
            "Runtime error 217 at 0000000A");
}

TEST(CommandLine, SplitByTheToolsOwnRules) {
  struct LineCase {
    std::string line;
    Words words;
  };
  const std::vector<LineCase> cases = {
      {"sprungel", {"sprungel"}},
      {"sprungel a b", {"sprungel", "a", "b"}},
      {"  sprungel\ta\x01\x1F b  ", {"sprungel", "a", "b"}},
      {"\"C:\\Programme\\sprungel.exe\" a", {"C:\\Programme\\sprungel.exe", "a"}},
      {"s \"mein abenteuer.txt\" \"mein abenteuer.htm\"",
       {"s", "mein abenteuer.txt", "mein abenteuer.htm"}},
      {"s a\"b c\"d", {"s", "ab cd"}},
      // A pair of quotes where a word would begin is no word; inside a word it is nothing.
      {"s a \"\" b", {"s", "a", "b"}},
      {"s a \"\"", {"s", "a"}},
      {"s \"\"\"\" a\"\"b", {"s", "ab"}},
      // A quote opens a stretch up to the next one or the end; there is no escape.
      {"s \"a b", {"s", "a b"}},
      {"s a\\\"b c\"", {"s", "a\\b c"}},
      {"s \" \"", {"s", " "}},
      {"s a \"", {"s", "a"}},
      // Other bytes are bytes of a word, and no word is cut short.
      {"s \x84\xFF~", {"s", "\x84\xFF~"}},
      {"s " + std::string(1000, 'x'), {"s", std::string(1000, 'x')}},
      {"", {}},
  };
  for (const LineCase& row : cases) {
    EXPECT_EQ(SplitCommandLine(row.line), row.words) << row.line;
  }
}

}  // namespace
}  // namespace sprungel
