// For a test built with one variant of the byte scans: that variant is the one in use, and its
// tests are skipped where the processor cannot run it.
#include <gtest/gtest.h>

#include "textfile/scan_variant.h"

namespace sprungel {
namespace {

class ScanVariantEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (kScanChosenByBuild && kBuildScan == ScanVariant::kAvx2 && !ProcessorHasAvx2()) {
      GTEST_SKIP() << "dieser Prozessor hat kein AVX2";
    }
  }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ScanVariantEnvironment);

TEST(ScanVariant, TheBuildsChoiceIsInUse) {
  ASSERT_TRUE(kScanChosenByBuild);
  EXPECT_EQ(ScanInUse(), kBuildScan);
}

}  // namespace
}  // namespace sprungel
