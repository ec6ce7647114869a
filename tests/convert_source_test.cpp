// Whole sources through the reader, the line rules and the writer, held to a model of the
// rules and of the block buffers: the target's bytes, and every read and write in its order,
// for lines and labels of every length, sources that come as a file does and as a pipe does in
// odd pieces, and targets in blocks and on a character device; with reads and writes made to
// fail at the system-call boundary.
#undef _FORTIFY_SOURCE  // the boundary defines read and write (call_boundary.h)
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "call_boundary.h"
#include "calls_model.h"
#include "convert/convert_line.h"
#include "rules_model.h"
#include "support.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel::test {
namespace {

// The first place where two targets differ, for a message that can be read.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  const auto [got_at, expected_at] =
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(got_at - got.begin());
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(at) + ": \"" +
         got.substr(at > 40 ? at - 40 : 0, 80) + "\" instead of \"" +
         expected.substr(at > 40 ? at - 40 : 0, 80) + "\"";
}

void ExpectAsTheRules(const Feed& feed, Target where, long failing_read = 0, long failing_write = 0,
                      std::size_t block = kBlockSize) {
  const ConversionByTheRules expected =
      ConvertByTheRules(feed, KindOf(where), failing_read, failing_write, block);
  bool ready = false;
  const ConversionByTheRules got =
      ConvertAtTheBoundary(feed, where, failing_read, failing_write, 0, &ready, block);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(got.target == expected.target) << FirstDifference(got.target, expected.target);
  EXPECT_EQ(got.failed, expected.failed);
  EXPECT_EQ(got.place, expected.place);
  ASSERT_EQ(got.calls.size(), expected.calls.size());
  for (std::size_t call = 0; call < got.calls.size(); ++call) {
    ASSERT_EQ(got.calls[call], expected.calls[call])
        << "call " << call << ": " << got.calls[call].what << " " << got.calls[call].bytes
        << " instead of " << expected.calls[call].what << " " << expected.calls[call].bytes;
  }
}

// The ways a source may arrive: as a file does, a block at a time, and as a pipe does, in
// pieces of odd sizes that fall anywhere among the blocks.
const std::vector<std::vector<std::size_t>> kChunkings = {
    {}, {1}, {7}, {127}, {64, 1, 63}, {100, 3, 128, 17, 45},
};

std::string Text(std::size_t length, std::size_t salt) {
  // Bytes that are neither line ends nor number signs nor terminators, and some of each kind
  // that is no terminator: umlauts, tabs, LFs, quotes, markup.
  static const std::string kBytes = "abcdefghijklmnopqrstuvwxyz0123456789-\xc3\xa4\t\n\"<>=/(";
  std::string text(length, 'x');
  for (std::size_t at = 0; at < length; ++at) {
    text[at] = kBytes[(at * 7 + salt) % kBytes.size()];
  }
  return text;
}

// Lines of the lengths given, each of every kind that matters: plain text, a section marker's
// label, a reference's label (after text and behind it), a line of many short references, a
// run of empty lines; ended by CR LF, a lone CR or (the last) nothing.
std::string SourceOfLengths(const std::vector<std::size_t>& lengths, std::size_t kinds_from = 0) {
  const std::string terminators = kTerminatorsByTheRules;
  std::string source;
  std::size_t turn = kinds_from;
  for (const std::size_t length : lengths) {
    const std::string end = turn % 5 == 0 ? "\r" : "\r\n";
    switch (turn++ % 6) {
      case 0:
        source += Text(length, turn) + end;
        break;
      case 1:
        source += "*" + Text(length, turn) + end;
        break;
      case 2:
        source += Text(turn % 37, turn) + "#" + Text(length, turn) +
                  terminators[turn % terminators.size()] + Text(turn % 5, turn) + end;
        break;
      case 3: {
        std::string line;
        while (line.size() < length) {
          line += "#" + std::to_string(line.size() % 1000) + (line.size() % 3 == 0 ? "." : " ");
        }
        source += line + end;
        break;
      }
      case 4:
        for (std::size_t run = length % 300; run > 0; --run) {
          source += run % 7 == 0 ? "\r" : "\r\n";
        }
        break;
      default:
        source += "#" + Text(length, turn) + end;
        break;
    }
  }
  return source;
}

// Every length from 0 to 600 (all the edges of sixteen, 32 and 64 bytes and of a block, several
// times over), the lengths around the long line (4 KiB), the window (32 KiB) and 64 KiB, and
// the band in which long labels once cost the target whole blocks twice.
std::vector<std::size_t> LengthsThatMatter() {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 600; ++length) {
    lengths.push_back(length);
  }
  for (const std::size_t edge : {4096, 8192, 32768, 65536}) {
    for (std::size_t length = edge - 40; length <= edge + 40; length += 9) {
      lengths.push_back(length);
    }
  }
  for (std::size_t length = 1600; length <= 4400; length += 29) {
    lengths.push_back(length);
  }
  return lengths;
}

TEST(ConvertSource, LinesOfEveryLengthFromFilesAndPipes) {
  const std::vector<std::size_t> lengths = LengthsThatMatter();
  for (std::size_t kinds_from = 0; kinds_from < 6; kinds_from += 2) {
    const Feed file{SourceOfLengths(lengths, kinds_from), {}};
    for (const std::vector<std::size_t>& chunks : kChunkings) {
      SCOPED_TRACE("kinds from " + std::to_string(kinds_from) + ", chunks of " +
                   (chunks.empty() ? "a block" : std::to_string(chunks[0])));
      ExpectAsTheRules({file.data, chunks}, Target::kFile);
    }
    ExpectAsTheRules(file, Target::kPipe);
    ExpectAsTheRules({file.data, {7}}, Target::kNullDevice);
  }
}

// Labels of 1.6 to 4.4 KB (a section's number, heading and paragraph on one line) cost the
// target whole blocks written twice, depending on where they fell among the blocks; here they
// start at every offset of a block and a word, behind runs of empty lines ended by lone CRs.
TEST(ConvertSource, LongLabelsAtEveryOffsetOfABlock) {
  const std::string label(4000, 'a');
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"*1\r\n*" + label + "\r\nEnde\r\n",
       AnchorByTheRules("1") + "\r\n" + AnchorByTheRules(label) + "\r\nEnde\r\n"},
      {"x#" + label, "x" + LinkByTheRules(label) + "\r\n"},
      {std::string(288, '\r') + "aaaaaaaaaaaa#" + std::string(1818, 'a'),
       [] {
         std::string target;
         for (int line = 0; line < 288; ++line) {
           target += "<br><br>\r\n";
         }
         return target + "aaaaaaaaaaaa" + LinkByTheRules(std::string(1818, 'a')) + "\r\n";
       }()},
  };
  for (const auto& [source, target] : rows) {
    ASSERT_EQ(SourceByTheRules(source), target) << "the model";
    ExpectAsTheRules({source, {}}, Target::kFile);
  }
  for (std::size_t length = 1700; length <= 4200; length += 250) {
    for (std::size_t offset = 0; offset < 130; offset += 3) {
      SCOPED_TRACE("label of " + std::to_string(length) + " at " + std::to_string(offset));
      const std::string source = std::string(offset, '\r') + "*7 " + Text(length, offset) + "\r\n" +
                                 Text(offset, length) + "#" + Text(length, 1) + ".\r\n";
      ExpectAsTheRules({source, {}}, Target::kFile);
    }
  }
}

// A source of many kinds of lines, from a seed: lines of text, with references and without,
// section markers, runs of empty lines, lone CRs, long lines of many references and long
// labels, now and then an end mark or no line end at the end.
std::string MixedSource(unsigned seed) {
  std::mt19937 random(seed);
  const auto below = [&random](std::size_t limit) {
    return static_cast<std::size_t>(random() % limit);
  };
  const std::string terminators = kTerminatorsByTheRules;
  const auto text = [&](std::size_t length) { return Text(length, below(1000)); };
  std::string source;
  while (source.size() < 60'000 + seed * 1000) {
    std::string line;
    const std::size_t kind = below(30);
    if (kind < 3) {
      line = "*" + text(below(12)) + (below(4) == 0 ? "#7" : "");
    } else if (kind < 6) {
      // Now and then a run over many blocks, which may move the reader's window.
      for (std::size_t run = 1 + below(below(8) == 0 ? 3000 : 70); run > 0; --run) {
        source += below(9) == 0 ? "\r" : "\r\n";
      }
      continue;
    } else if (kind < 7) {
      line = text(4090 + below(12)) + (below(2) == 0 ? "#12." : "");
    } else if (kind < 8) {
      // A long line of many references: short and long text between them, short and long
      // labels, number signs inside labels, now and then a label that runs to the line's end.
      const std::size_t length = 4000 + below(6000);
      while (line.size() < length) {
        line += text(below(4) == 0 ? below(60) : below(3));
        line += "#";
        line += text(below(5) == 0 ? below(50) : below(8));
        if (below(7) == 0) {
          line += "#";
        }
        line += terminators[below(terminators.size() - 1) + 1];
      }
      if (below(3) == 0) {
        line += "#";
        line += text(below(30));
      }
    } else if (kind < 10) {
      // A line of many short references.
      for (std::size_t count = 20 + below(below(3) == 0 ? 1000 : 150); count > 0; --count) {
        line += text(below(3)) + "#" + text(1 + below(4)) + " ";
      }
    } else if (kind < 11) {
      // A section marker or a reference with a long label.
      const std::size_t length = below(3) == 0 ? 1500 + below(3000) : 20 + below(300);
      line = below(2) == 0 ? "*" + text(length) : text(below(40)) + "#" + text(length) + ",";
    } else {
      line = text(below(130));
      for (std::size_t count = below(4); count > 0; --count) {
        line.insert(below(line.size() + 1),
                    "#" + text(below(20)) + terminators[below(terminators.size() - 1) + 1]);
      }
      if (below(6) == 0) {
        line += "#";
      }
    }
    source += line + (below(10) == 0 ? "\r" : "\r\n");
  }
  switch (seed % 4) {
    case 1:
      source += "ohne Zeilenende #9";
      break;
    case 2:
      source.insert(source.size() / 2, "\x1a");
      break;
    default:
      break;
  }
  return source;
}

TEST(ConvertSource, MixedSourcesFromFilesAndPipes) {
  for (unsigned seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string source = MixedSource(seed);
    ExpectAsTheRules({source, kChunkings[seed % kChunkings.size()]}, Target::kFile);
    ExpectAsTheRules({source, kChunkings[(seed + 3) % kChunkings.size()]},
                     seed % 2 == 0 ? Target::kPipe : Target::kNullDevice);
  }
}

// Whole sources held in memory are read in the same blocks as files and give the same target.
TEST(ConvertSource, SourceInMemoryGivesTheSameTarget) {
  for (unsigned seed = 0; seed < 4; ++seed) {
    const std::string source = MixedSource(seed) + SourceOfLengths({70'000, 5000, 1});
    ScratchDir dir;
    Reader reader;
    OpenBytesForReading(reader, source);
    Writer target;
    ASSERT_EQ(CreateForWriting(target, dir.Path("ziel.htm").c_str(), nullptr), 0);
    EXPECT_EQ(ConvertSource(reader, target).error_number, 0);
    EXPECT_EQ(Close(target), 0);
    EXPECT_EQ(Close(reader), 0);
    const std::string got = ReadBytes(dir.Path("ziel.htm"));
    const std::string expected = SourceByTheRules(source);
    EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
  }
}

// Each read and each write failing in turn: the conversion stops at that call, with the place
// of the step it belongs to, and the target has exactly the blocks written before.
TEST(ConvertSource, EachCallFailingInTurn) {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < 300; length += 7) {
    lengths.push_back(length);
  }
  lengths.insert(lengths.end(), {2000, 4096, 4100, 9000, 3, 0});
  const std::string source = SourceOfLengths(lengths) + "ende #9\x1a" + std::string(300, 'z');
  for (const Target where : {Target::kFile, Target::kNullDevice}) {
    for (const std::vector<std::size_t>& chunks : std::vector<std::vector<std::size_t>>{{}, {45}}) {
      const Feed feed{source, chunks};
      const ConversionByTheRules clean = ConvertByTheRules(feed, KindOf(where));
      const long reads = std::count_if(clean.calls.begin(), clean.calls.end(),
                                       [](const Call& call) { return call.what == 'r'; });
      const long writes = std::count_if(clean.calls.begin(), clean.calls.end(),
                                        [](const Call& call) { return call.what == 'w'; });
      ASSERT_GT(writes, 100);
      // Every call of the first and the last hundred, and every seventh between.
      for (long call = 1; call <= std::max(reads, writes); ++call) {
        if (call > 100 && call < std::max(reads, writes) - 100 && call % 7 != 0) {
          continue;
        }
        SCOPED_TRACE("call " + std::to_string(call));
        if (call <= reads) {
          ExpectAsTheRules(feed, where, call, 0);
        }
        if (call <= writes) {
          ExpectAsTheRules(feed, where, 0, call);
        }
      }
    }
  }
}

// The page builder runs the converter's line loop from a large read into a page written in large
// blocks: lines of every length, from a file and from pipes in odd pieces, into a file, a pipe
// and a device, with reads and writes failing, by the rules of large reads and writes.
TEST(ConvertSource, LargeReadsAndWritesByTheRules) {
  const std::string source = SourceOfLengths(LengthsThatMatter()) + MixedSource(5) +
                             SourceOfLengths({70'000, 131'072, 65'535, 1}) + MixedSource(2);
  const std::vector<std::vector<std::size_t>> chunkings = {
      {}, {1000}, {127, 4097}, {65'537, 3}, {kLargeBlockSize}};
  for (const std::vector<std::size_t>& chunks : chunkings) {
    SCOPED_TRACE("chunks of " + (chunks.empty() ? "a large read" : std::to_string(chunks[0])));
    for (const Target where : {Target::kFile, Target::kPipe, Target::kNullDevice}) {
      ExpectAsTheRules({source, chunks}, where, 0, 0, kLargeBlockSize);
    }
  }
  // Each call failing in turn, where the reads are large and where they alternate with short
  // ones.
  const std::string failing_source =
      SourceOfLengths({70'000, 131'072, 65'535, 1}) + MixedSource(2) + "ende #9\x1a";
  for (const std::vector<std::size_t>& chunks : {chunkings[0], chunkings[3]}) {
    const Feed feed{failing_source, chunks};
    const ConversionByTheRules clean =
        ConvertByTheRules(feed, TargetKind::kBlocks, 0, 0, kLargeBlockSize);
    const auto count = [&clean](char what) {
      return std::count_if(clean.calls.begin(), clean.calls.end(),
                           [what](const Call& call) { return call.what == what; });
    };
    ASSERT_GT(count('w'), 3);
    for (long call = 1; call <= std::max(count('r'), count('w')); ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      ExpectAsTheRules(feed, Target::kFile, call, 0, kLargeBlockSize);
      ExpectAsTheRules(feed, Target::kFile, 0, call, kLargeBlockSize);
    }
  }
}

// A write that the system takes only in part is continued: every byte arrives, in order, and
// each block is asked for whole and then for what is left of it.
TEST(ConvertSource, WritesTakenInPartLoseNothing) {
  const Feed feed{SourceOfLengths(LengthsThatMatter()) + MixedSource(3), {}};
  const ConversionByTheRules expected = ConvertByTheRules(feed, TargetKind::kBlocks);
  for (const std::size_t taken : {1, 7, 100}) {
    SCOPED_TRACE("at most " + std::to_string(taken) + " bytes a write");
    const ConversionByTheRules got = ConvertAtTheBoundary(feed, Target::kFile, 0, 0, taken);
    EXPECT_FALSE(got.failed);
    ASSERT_TRUE(got.target == expected.target) << FirstDifference(got.target, expected.target);
  }
}

}  // namespace
}  // namespace sprungel::test
