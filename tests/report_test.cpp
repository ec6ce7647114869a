// The report of each kind of finding read from the record its kind carries: every kind, made
// with that record, is one whole line; made with another, it writes nothing and goes on.
#include "report/report.h"

#include "book/lines.h"
#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <variant>

namespace sprungel {
namespace {

constexpr std::string_view kSource = "*1\r\n#2\r\n*2\r\n#1\r\n";

// What the records point to, valid for as long as the findings are written: two sections, *1
// and *2, each jumping to the other.
struct Pointed {
  Book book;
  HidingComment comment{{1, 1}, 1, 0, {3, 1}, 0, 1, 2};
  OpenElement element{{2, 1}, 2, 0, "i", 0, 1, {4, 1}};
  MarkdownLines markdown{3, {1, 2, 3}, {}, 3, false};
  CutOffPart part{1, 2, {}};
  ClosedLoop loop{0, 2, {}};
  NearMissNote note{0, 0, 3, NearMiss::kTrailingBlank, ' '};
  DigitSlips slips{1, {DigitSlips::Jump{0, {2, 1}}}, 1, 1};
};

void ReadPointedBook(Pointed& pointed) {
  Reader reader;
  OpenHeldSource(reader, kSource, false);
  ASSERT_EQ(ReadBook(reader, pointed.book, kSource), 0);
  ASSERT_EQ(pointed.book.sections.size(), 2u);
}

// One record of each shape, in the order Detail holds them, with what a finding would point to.
std::array<Detail, std::variant_size_v<Detail>> Records(const Pointed& pointed) {
  SimilarSections similar;
  similar.sections[0] = 1;
  similar.count = 1;
  BrokenJumpDetail jump;
  jump.label = 0;
  jump.cause = JumpCause::kSimilar;
  jump.similar = similar;
  return {
      NoDetail{},
      ByteDetail{0x81},
      TextDetail{"<x"},
      NearMissDetail{"1 ", 0, NearMiss::kTrailingBlank, ' '},
      IndentedDetail{0},
      CommentDetail{&pointed.comment},
      ElementDetail{&pointed.element},
      TargetDetail{"2", 1, true},
      MarkdownDetail{&pointed.markdown, 2},
      SectionDetail{1},
      UnreachableDetail{1, &pointed.part, &pointed.slips},
      LoopDetail{0, &pointed.loop},
      jump,
      LabelDetail{0},
      BareLabelDetail{1, 1},
      BareNumberDetail{1, 1, "weiter bei"},
      BareLabelWordDetail{1, 1, 3},
      UnnumberableDetail{"1 ", ' '},
  };
}

// What the report writes of one finding.
std::string Reported(const Book& book, const Finding& finding) {
  test::ScratchDir scratch;
  const std::string path = scratch.Path("report.txt");
  OutputStream out;
  EXPECT_EQ(CreateOutputFile(out, path.c_str(), nullptr), 0);
  PutFinding(out, "q.txt", book, finding);
  EXPECT_EQ(Close(out), 0);
  return test::ReadBytes(path);
}

FindingKind KindNumber(std::size_t number) {
  return static_cast<FindingKind>(number);
}

TEST(Report, EveryKindWithItsRecordIsOneWholeLine) {
  Pointed pointed;
  ReadPointedBook(pointed);
  const auto records = Records(pointed);
  for (std::size_t at = 0; at < records.size(); ++at) {
    ASSERT_EQ(records[at].index(), at);
  }
  const std::string prefix = "q.txt:2:1: warnung: ";
  for (std::size_t number = 0; number < kFindingKinds; ++number) {
    SCOPED_TRACE("kind " + std::to_string(number));
    const FindingKind kind = KindNumber(number);
    const Finding finding{kind, Severity::kWarning, {2, 1}, records[DetailOf(kind).index()]};
    const std::string line = Reported(pointed.book, finding);
    ASSERT_GT(line.size(), prefix.size() + 1);
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    // A case that read another record than DetailOf names would stop behind the prefix.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
}

TEST(Report, AKindWithAnotherRecordWritesNothing) {
  Pointed pointed;
  ReadPointedBook(pointed);
  const auto records = Records(pointed);
  for (std::size_t number = 0; number < kFindingKinds; ++number) {
    SCOPED_TRACE("kind " + std::to_string(number));
    const FindingKind kind = KindNumber(number);
    const std::size_t other = (DetailOf(kind).index() + 1) % records.size();
    const Finding finding{kind, Severity::kError, {1, 1}, records[other]};
    EXPECT_EQ(Reported(pointed.book, finding), "");
  }
}

// The records that differ only in what their kinds say: a finding of either reads as its own.
TEST(Report, KindsThatShareARecordSayDifferentThings) {
  Pointed pointed;
  ReadPointedBook(pointed);
  const auto records = Records(pointed);
  for (std::size_t number = 0; number < kFindingKinds; ++number) {
    const FindingKind kind = KindNumber(number);
    for (std::size_t later = number + 1; later < kFindingKinds; ++later) {
      const FindingKind other = KindNumber(later);
      if (DetailOf(kind).index() != DetailOf(other).index()) {
        continue;
      }
      SCOPED_TRACE("kinds " + std::to_string(number) + " and " + std::to_string(later));
      const Detail& record = records[DetailOf(kind).index()];
      EXPECT_NE(Reported(pointed.book, {kind, Severity::kWarning, {2, 1}, record}),
                Reported(pointed.book, {other, Severity::kWarning, {2, 1}, record}));
    }
  }
}

}  // namespace
}  // namespace sprungel
