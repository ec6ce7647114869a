// Micro-benchmarks of the line rules and the reader, in bytes per second, through a real
// target and source held in memory files.
#include <sys/mman.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>

#include "convert/convert_line.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

namespace {

// Opening this path opens the memory file anew, with a file offset of its own that starts at 0. It
// resolves only while the descriptor `memory` stays open, so callers close that one last.
std::string MemoryFilePath(int memory) {
  return "/proc/self/fd/" + std::to_string(memory);
}

std::string TypicalLine() {
  // The literal is split behind \xBC because a hex escape takes in every hex digit that follows:
  // the "c" of "ck" would become part of it.
  return "Du stehst vor der T\xC3\xBCr des Turms. Willst du eintreten (#12), oder gehst du "
         "zur\xC3\xBC"
         "ck zum Moor? Dann lies weiter bei #47.";
}

// Whole references only, so the result may run past `bytes`: for 7 it grows to 3, then 6, then 9
// bytes, "#1 #2 #3 ", and stops there.
std::string DenseReferences(std::size_t bytes) {
  std::string line;
  for (int label = 1; line.size() < bytes; ++label) {
    line += "#" + std::to_string(label) + " ";
  }
  return line;
}

void ConvertLines(benchmark::State& state, const std::string& text) {
  // As the reader delivers it: with readable bytes behind the line.
  const std::string padded = text + std::string(sprungel::kLineSlack, ' ');
  // A view into `padded`, not a copy: the spaces behind it stay readable but do not belong to the
  // line, and `padded` has to outlive the loop.
  const std::string_view line = std::string_view(padded).substr(0, text.size());
  const int memory = memfd_create("ziel", 0);
  const std::string path = MemoryFilePath(memory);
  sprungel::Writer target;
  sprungel::CreateForWriting(target, path.c_str(), nullptr);
  std::size_t lines = 0;
  for (auto _ : state) {
    // Counted before the conversion, so the target is closed and created again ahead of the 4096th
    // line, the 8192nd and so on. That work falls into the measured time, spread over 4096 lines.
    if (++lines % 4096 == 0) {
      sprungel::Close(target);
      sprungel::CreateForWriting(target, path.c_str(), nullptr);  // keeps the memory file small
    }
    sprungel::ConvertLine(sprungel::LinePiece{line, {}}, target);
  }
  sprungel::Close(target);
  close(memory);
  // Only the line counts, not its padding. For the empty line this comes to 0 bytes, so there the
  // items per second are the figure to read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ConvertTypicalLine(benchmark::State& state) {
  ConvertLines(state, TypicalLine());
}
void BM_ConvertEmptyLine(benchmark::State& state) {
  ConvertLines(state, "");
}
void BM_ConvertDenseReferences(benchmark::State& state) {
  ConvertLines(state, DenseReferences(64 * 1024));
}
void BM_ConvertLongLabel(benchmark::State& state) {
  ConvertLines(state, "#" + std::string(64 * 1024, '7'));
}
void BM_ConvertSectionMarker(benchmark::State& state) {
  ConvertLines(state, "*" + std::string(64 * 1024, 's'));
}

// Repeats the line with CR LF until the text holds at least 1 MiB: an empty line gives 524,288
// lines of two bytes each, a line of 1 MiB just a single one.
void ReadLines(benchmark::State& state, const std::string& line) {
  const int memory = memfd_create("quelle", 0);
  std::string text;
  while (text.size() < (1 << 20)) {
    text += line + "\r\n";
  }
  if (write(memory, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("write");
    return;
  }
  const std::string path = MemoryFilePath(memory);
  // Shared by all passes over the text and released once, after the last of them, whereas the
  // reader is opened and closed in each pass.
  sprungel::LineBuffer gathered;
  for (auto _ : state) {
    sprungel::Reader source;
    sprungel::OpenForReading(source, path.c_str());
    sprungel::NextLine next;
    while ((next = sprungel::ReadNextLine(source, gathered)).has_line) {
      // Keeps the compiler from dropping the result of a read that nothing else here uses.
      benchmark::DoNotOptimize(next.text.data());
    }
    sprungel::Close(source);
  }
  sprungel::ReleaseLine(gathered);
  close(memory);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadTypicalLines(benchmark::State& state) {
  ReadLines(state, TypicalLine());
}
void BM_ReadEmptyLines(benchmark::State& state) {
  ReadLines(state, "");
}
void BM_ReadLongLine(benchmark::State& state) {
  ReadLines(state, std::string(1 << 20, 'x'));
}

BENCHMARK(BM_ConvertTypicalLine);
BENCHMARK(BM_ConvertEmptyLine);
BENCHMARK(BM_ConvertDenseReferences);
BENCHMARK(BM_ConvertLongLabel);
BENCHMARK(BM_ConvertSectionMarker);
BENCHMARK(BM_ReadTypicalLines);
BENCHMARK(BM_ReadEmptyLines);
BENCHMARK(BM_ReadLongLine);

}  // namespace

BENCHMARK_MAIN();
