// The line rules on Linux: each write place reports its own location when a write fails.
// A real device or a pipe refuses the write.
#include "convert/convert_line.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace sprungel {
namespace {

// Each place that writes reports its own location when its write fails, and stops there. A
// full device refuses every statement at once; a pipe without a reader refuses the first full
// block, so that a line's later writes can be reached.
TEST(ConvertLine, EachWritePlaceReportsItsOwnLocation) {
  PrepareProcessIo();  // a write into a pipe without reader fails instead of raising a signal
  std::string references;
  for (int label = 1; label <= 40; ++label) {
    references += "#" + std::to_string(label) + " ";
  }
  struct PlaceCase {
    std::string line;
    bool full_device;  // otherwise a pipe whose reader has gone
    std::uint32_t location;
  };
  const std::vector<PlaceCase> cases = {
      {"", true, kLocationEmptyLine},
      {"*12", true, kLocationSectionMarker},
      {"Weiter bei #12.", true, kLocationReferencePiece},
      {"Du bist tot.", true, kLocationPlainLine},
      {"*" + std::string(200, 's'), false, kLocationSectionMarker},
      {references, false, kLocationReferencePiece},
      {"#1" + std::string(200, 'r'), false, kLocationReferencePiece},
      {"#1 " + std::string(200, 'r'), false, kLocationLastRemainder},
      {std::string(200, 'p'), false, kLocationPlainLine},
  };
  for (const PlaceCase& row : cases) {
    SCOPED_TRACE(row.line.substr(0, 20));
    int ends[2] = {-1, -1};
    std::string path = "/dev/full";
    if (!row.full_device) {
      ASSERT_EQ(::pipe(ends), 0);
      path = "/proc/self/fd/" + std::to_string(ends[1]);
    }
    Writer target;
    ASSERT_EQ(CreateForWriting(target, path.c_str(), nullptr), 0);
    if (!row.full_device) {
      ::close(ends[0]);
      ::close(ends[1]);
    }
    const LineResult result = ConvertLine(test::PaddedLine(row.line).Piece(), target);
    EXPECT_NE(result.error_number, 0);
    EXPECT_EQ(result.location, row.location);
    static_cast<void>(Close(target));
  }
}

}  // namespace
}  // namespace sprungel
