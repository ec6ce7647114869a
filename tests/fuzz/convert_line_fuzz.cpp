// Fuzzes the converter against a model of the rules and of the block buffers: the input, grown
// into a source whose lines and labels reach far past 64 KiB, is converted with the source
// coming as a file or as a pipe in odd pieces, into a target in blocks or on a character device,
// now and then with a write or a read failing; every call and every byte of the target must be
// as the model has them. The input as one line goes through ConvertLine with and without marks.
#undef _FORTIFY_SOURCE  // the boundary defines read and write (call_boundary.h)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_boundary.h"
#include "calls_model.h"
#include "convert/convert_line.h"
#include "memory_file.h"
#include "rules_model.h"
#include "textfile/writer.h"

namespace {

using sprungel::test::ConversionByTheRules;
using sprungel::test::Feed;
using sprungel::test::Target;

// How the source arrives; the first byte of the input chooses.
const std::vector<std::vector<std::size_t>> kChunkings = {
    {}, {1}, {7}, {127}, {64, 1, 63}, {100, 3, 128, 17, 45}, {2, 126}, {129},
};

// The source the input stands for: its bytes, but for 0xFF k b, which stands for (k + 1) * 97
// times the byte b, so that a short input makes lines and labels of many kilobytes.
std::string Grown(const std::uint8_t* data, std::size_t size) {
  std::string source;
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] == 0xFF && at + 2 < size) {
      source.append((std::size_t{data[at + 1]} + 1) * 97, static_cast<char>(data[at + 2]));
      at += 2;
    } else {
      source += static_cast<char>(data[at]);
    }
  }
  return source;
}

void CheckAgainstTheModel(const Feed& feed, Target where, long failing_read, long failing_write) {
  const ConversionByTheRules expected = sprungel::test::ConvertByTheRules(
      feed, sprungel::test::KindOf(where), failing_read, failing_write);
  bool ready = false;
  const ConversionByTheRules got =
      sprungel::test::ConvertAtTheBoundary(feed, where, failing_read, failing_write, 0, &ready);
  sprungel::fuzz::Check(ready);
  sprungel::fuzz::Check(got.target == expected.target);
  sprungel::fuzz::Check(got.calls == expected.calls);
  sprungel::fuzz::Check(got.failed == expected.failed && got.place == expected.place);
}

int TargetMemory() {
  static const int memory = sprungel::fuzz::MemoryFile("zeile");
  return memory;
}

// The target's bytes after converting one line.
std::string Converted(sprungel::LinePiece line) {
  if (ftruncate(TargetMemory(), 0) != 0) {
    std::abort();
  }
  sprungel::Writer target;
  if (sprungel::CreateForWriting(target, sprungel::fuzz::Path(TargetMemory()).c_str(), nullptr) !=
          0 ||
      sprungel::ConvertLine(line, target).error_number != 0 || sprungel::Close(target) != 0) {
    std::abort();
  }
  return sprungel::fuzz::Contents(TargetMemory());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const Feed feed{Grown(data + 1, size - 1), kChunkings[data[0] % kChunkings.size()]};
  const Target where = data[0] / 8 % 3 == 0   ? Target::kFile
                       : data[0] / 8 % 3 == 1 ? Target::kPipe
                                              : Target::kNullDevice;
  CheckAgainstTheModel(feed, where, 0, 0);
  // A read or a write failing: which one, from the last byte.
  if (data[0] >= 0x80) {
    const bool read = (data[0] & 0x40) != 0;
    const ConversionByTheRules clean =
        sprungel::test::ConvertByTheRules(feed, sprungel::test::KindOf(where));
    long calls = 0;
    for (const sprungel::test::Call& call : clean.calls) {
      calls += call.what == (read ? 'r' : 'w') ? 1 : 0;
    }
    const long failing = 1 + static_cast<long>(data[size - 1]) * 7 % (calls > 0 ? calls : 1);
    CheckAgainstTheModel(feed, where, read ? failing : 0, read ? 0 : failing);
  }

  // As the reader delivers a line: with readable bytes behind it, and once more with its
  // number signs marked, from a bit that depends on the input.
  const std::string& text = feed.data;
  const std::string padded = text + std::string(sprungel::kLineSlack, '~');
  const std::string_view line = std::string_view(padded).substr(0, text.size());
  const std::size_t first_bit = text.size() % 64;
  std::vector<std::uint64_t> marks((first_bit + text.size()) / 64 + 2, 0);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (line[at] == '#') {
      marks[(first_bit + at) / 64] |= std::uint64_t{1} << ((first_bit + at) % 64);
    }
  }
  const std::string expected = sprungel::test::LineByTheRules(text) + "\r\n";
  sprungel::fuzz::Check(Converted(sprungel::LinePiece{line, {}}) == expected);
  sprungel::fuzz::Check(Converted(sprungel::LinePiece{line, {marks.data(), first_bit, '#'}}) ==
                        expected);
  return 0;
}
