// The text-file layer: what a line is on reading, and when bytes reach the file on writing.
#include "textfile/reader.h"
#include "textfile/writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "textfile_test.h"

namespace sprungel {
namespace {

using namespace std::string_literals;
using test::Lines;
using test::ReadLines;

// Each case with each read size.
template <typename Case>
std::vector<std::pair<Case, std::size_t>> CasesWithReadSizes(const std::vector<Case>& cases) {
  std::vector<std::pair<Case, std::size_t>> rows;
  for (const std::size_t read_bytes : test::kReadSizes) {
    for (const Case& row : cases) {
      rows.emplace_back(row, read_bytes);
    }
  }
  return rows;
}

// The lines of a file, read a block a call; read in large reads, they must be the same.
Lines ReadLinesOf(const std::string& bytes) {
  test::ScratchDir dir;
  const std::string path = dir.Path("quelle.txt");
  test::WriteBytes(path, bytes);
  const Lines lines = ReadLines(path.c_str());
  EXPECT_EQ(ReadLines(path.c_str(), nullptr, kLargeBlockSize), lines)
      << "read in reads of " << kLargeBlockSize << " bytes";
  return lines;
}

TEST(ReadLine, TableOfSources) {
  const std::string a127(127, 'a');
  const std::string large(kLargeBlockSize - 1, 'g');  // one byte short of a large read
  // Every byte but CR and the end mark, so that none of the others is taken for a line's end.
  std::string other_bytes;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\r' && byte != 0x1A) {
      other_bytes += static_cast<char>(byte);
    }
  }
  struct ReadCase {
    std::string source;
    Lines lines;
  };
  const std::vector<ReadCase> cases = {
      {"", {}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"A\rB", {"A", "B"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"A\nB\n", {"A\nB\n"}},
      {"\n", {"\n"}},
      {"\n\r\n\r", {"\n", ""}},
      {"\x1A"
       "A\r\n",
       {}},
      {"A\x1A"
       "B\r\nC",
       {"A"}},
      {"A\r\x1A\n", {"A"}},
      {"A\r\n\x1A\r\nB", {"A"}},
      {"\0\x80\xFF\r\n"s, {"\0\x80\xFF"s}},
      {other_bytes + "\r\n" + other_bytes, {other_bytes, other_bytes}},
      {"#\r\n##A#\r#\x1A#", {"#", "##A#", "#"}},
      // Block edges: a line end or end mark on either side of byte 128.
      {a127 + "\r\nB", {a127, "B"}},
      {a127 + "\rB", {a127, "B"}},
      {a127 + "\r", {a127}},
      {a127 + "\r\x1A"
              "B",
       {a127}},
      {a127 + "A\x1A"
              "B",
       {a127 + "A"}},
      {std::string(128, 'b') + "\r\n", {std::string(128, 'b')}},
      {a127 + "#\r\n#", {a127 + "#", "#"}},
      {"#" + a127 + "#" + a127 + "\r", {"#" + a127 + "#" + a127}},
      // The edge of a large read: the CR as its last byte, the LF in the next.
      {large + "\r\nB", {large, "B"}},
      {large + "\rB", {large, "B"}},
      {large + "\r", {large}},
      {large + "A\x1A"
               "B",
       {large + "A"}},
      {"B\r\n" + large + "#\r\n#", {"B", large + "#", "#"}},
  };
  for (const ReadCase& read_case : cases) {
    EXPECT_EQ(ReadLinesOf(read_case.source), read_case.lines) << "source: " << read_case.source;
  }
}

// Lines, their ends and where they begin, as a reader of bytes in memory delivers them: by the
// rules of a file, and with LFs ending lines where the reader is told so.
TEST(ReadLine, BytesInMemoryAndLinesEndedByLineFeeds) {
  struct Line {
    std::string text;
    LineEnd end;
    std::uint64_t offset;
    bool operator==(const Line&) const = default;
  };
  const auto read = [](const std::string& bytes, bool line_feeds) {
    Reader source;
    OpenBytesForReading(source, bytes);
    if (line_feeds) {
      EndLinesAtLineFeeds(source);
    }
    LineBuffer storage;
    std::vector<Line> lines;
    for (NextLine next; (next = ReadNextLine(source, storage)).has_line;) {
      lines.push_back({std::string(next.text), next.end, next.offset});
    }
    ReleaseLine(storage);
    return lines;
  };
  const std::string long_line(5000, 'l');
  struct MemoryCase {
    std::string bytes;
    bool line_feeds;
    std::vector<Line> lines;
  };
  const std::vector<MemoryCase> cases = {
      {"A\r\nB\rC",
       false,
       {{"A", LineEnd::kCrLf, 0}, {"B", LineEnd::kCr, 3}, {"C", LineEnd::kNone, 5}}},
      {"A\nB\n", false, {{"A\nB\n", LineEnd::kNone, 0}}},
      {"A\nB\n", true, {{"A", LineEnd::kLf, 0}, {"B", LineEnd::kLf, 2}}},
      {"A\n\nB", true, {{"A", LineEnd::kLf, 0}, {"", LineEnd::kLf, 2}, {"B", LineEnd::kNone, 3}}},
      {"A\n\x1A"
       "B\n",
       true,
       {{"A", LineEnd::kLf, 0}}},
      {std::string(127, 'a') + "\nB",
       true,
       {{std::string(127, 'a'), LineEnd::kLf, 0}, {"B", LineEnd::kNone, 128}}},
      // Offsets stay right while the window moves on and long lines are gathered.
      {long_line + "\r\n" + long_line + "\r\nC",
       false,
       {{long_line, LineEnd::kCrLf, 0},
        {long_line, LineEnd::kCrLf, 5002},
        {"C", LineEnd::kNone, 10004}}},
      {"", true, {}},
  };
  for (const MemoryCase& row : cases) {
    SCOPED_TRACE(row.bytes.substr(0, 20));
    EXPECT_EQ(read(row.bytes, row.line_feeds), row.lines);
  }
  EXPECT_TRUE(EndsLinesInLineFeeds("a\nb"));
  EXPECT_TRUE(EndsLinesInLineFeeds("a\nb\x1A\r"));  // what follows the end mark is no text
  EXPECT_FALSE(EndsLinesInLineFeeds("a\nb\r\n"));
  EXPECT_FALSE(EndsLinesInLineFeeds("ab"));
  EXPECT_FALSE(EndsLinesInLineFeeds("\x1A\n"));
}

// A line whose CR is the window's last byte: the LF behind it is read after the window moved,
// and the line's marks, which lie further back, must stay as they were.
TEST(ReadLine, MarksOfALineSurviveTheReadAfterItsEnd) {
  const std::string long_line(4000, 'a');
  std::string source;
  Lines lines;
  while (source.size() + long_line.size() + 2 + 300 < kWindowBytes) {
    source += long_line + "\r\n";
    lines.push_back(long_line);
  }
  const std::string marked = "#" + std::string(kWindowBytes - 1 - source.size() - 2, 'b') + "#";
  source += marked + "\r\nx";
  lines.push_back(marked);
  lines.push_back("x");
  ASSERT_EQ(source.find(marked) + marked.size(), kWindowBytes - 1);  // the CR's place
  test::ScratchDir dir;
  const std::string path = dir.Path("quelle.txt");
  test::WriteBytes(path, source);
  std::size_t marked_lines = 0;
  EXPECT_EQ(ReadLines(path.c_str(), &marked_lines), lines);
  EXPECT_EQ(marked_lines, lines.size());
}

TEST(ReadLine, LinesOfEveryLengthAroundTheBlock) {
  // The longest lines leave the heap for a mapping of their own and grow there.
  for (const std::size_t length :
       {1, 126, 127, 128, 129, 255, 256, 257, 300, 65535, 65536, 65537, 1'000'000, 3'000'000}) {
    std::string line;
    for (std::size_t index = 0; index < length; ++index) {
      line += static_cast<char>('a' + index % 26);
    }
    EXPECT_EQ(ReadLinesOf(line + "\r\n" + line + "\r\nz"), (Lines{line, line, "z"}))
        << "length " << length;
  }
}

// A long line is read straight into the storage block by block: its end may stand anywhere in
// the last block, the bytes behind it go on as the next lines, and the end mark or the end of
// the data may end it as well.
TEST(ReadLine, LongLineEndsAnywhereInItsLastBlock) {
  for (const std::size_t length :
       {4096, 4097, 5000, 5119, 5120, 5121, 5247, 20000, 65535, 65536, 65537, 70000}) {
    std::string line;
    for (std::size_t index = 0; index < length; ++index) {
      line += index % 97 == 0 ? test::kMarked : static_cast<char>('a' + index % 26);
    }
    SCOPED_TRACE(length);
    // What follows the long line, and the lines read behind it.
    const std::vector<std::pair<std::string, Lines>> behind = {
        {"\r\nB\r\n", {"B"}},
        {"\r", {}},
        {"\rB", {"B"}},
        {"", {}},
        {"\x1A\r\nB", {}},
        {"\r\x1A", {}},
        {"\r\n\r\n" + line + "\r\n", {"", line}},
    };
    for (std::size_t row = 0; row < behind.size(); ++row) {
      Lines expected = {line};
      expected.insert(expected.end(), behind[row].second.begin(), behind[row].second.end());
      EXPECT_EQ(ReadLinesOf(line + behind[row].first), expected) << "row " << row;
    }

    // The blocks behind the long line are read at a word's edge of the bitmaps again, the
    // way every block of a file is marked a word at a time.
    {
      test::ScratchDir dir;
      const std::string path = dir.Path("quelle.txt");
      test::WriteBytes(path, line + "\r\n" + std::string(300, 'x') + "\r\n");
      Reader file;
      ASSERT_EQ(OpenForReading(file, path.c_str()), 0);
      MarkInLines(file, static_cast<unsigned char>(test::kMarked));
      LineBuffer storage;
      EXPECT_EQ(ReadNextLine(file, storage).text, line);
      EXPECT_EQ(file.fill % 64, 0u);
      EXPECT_EQ(Close(file), 0);
      ReleaseLine(storage);
    }

    // From memory, with LFs ending lines: the offsets count on behind the long line.
    const std::string bytes = line + "\nB\n";
    Reader source;
    OpenBytesForReading(source, bytes);
    EndLinesAtLineFeeds(source);
    LineBuffer storage;
    NextLine next = ReadNextLine(source, storage);
    EXPECT_EQ(next.text, line);
    EXPECT_EQ(next.end, LineEnd::kLf);
    next = ReadNextLine(source, storage);
    EXPECT_EQ(next.text, "B");
    EXPECT_EQ(next.offset, length + 1);
    EXPECT_FALSE(ReadNextLine(source, storage).has_line);
    ReleaseLine(storage);
  }
}

// Many lines of every length that matters to the reader's window: around a block, around the
// length from which a line is gathered apart, around the window itself; ended by CR, CR LF,
// CR CR LF, with LF bytes and number signs inside. Far more bytes than the window holds, so
// that lines are moved to its front at every offset, with their marks.
TEST(ReadLine, LongSourceThroughTheWindow) {
  const std::vector<std::size_t> lengths = {0,    1,    2,    63,   64,    65,   126,  127,
                                            128,  129,  255,  256,  300,   4095, 4096, 4097,
                                            4222, 8191, 8192, 8193, 12000, 65537};
  const std::vector<std::string> ends = {"\r\n", "\r", "\r\r\n", "\r\n\r\n"};
  std::string source;
  Lines expected;
  std::uint32_t state = 12345;
  const auto next_random = [&state] {
    state = state * 1103515245 + 12345;
    return state >> 8;
  };
  while (source.size() < 400'000) {
    const std::size_t length = lengths[next_random() % lengths.size()];
    std::string line;
    for (std::size_t index = 0; index < length; ++index) {
      const std::uint32_t pick = next_random() % 40;
      line += pick == 0 ? '\n' : pick == 1 ? test::kMarked : static_cast<char>('a' + pick % 26);
    }
    const std::string& end = ends[next_random() % ends.size()];
    source += line + end;
    expected.push_back(line);
    if (end == "\r\r\n" || end == "\r\n\r\n") {
      expected.push_back("");
    }
  }
  test::ScratchDir dir;
  const std::string path = dir.Path("quelle.txt");
  test::WriteBytes(path, source);
  for (const std::size_t read_bytes : test::kReadSizes) {
    SCOPED_TRACE(read_bytes);
    std::size_t marked_lines = 0;
    EXPECT_EQ(ReadLines(path.c_str(), &marked_lines, read_bytes), expected);
    EXPECT_GT(marked_lines, expected.size() / 2);  // the lines read where they stand
  }
}

// A tool that rewrites a source keeps what lies behind the end of its text: the end mark and
// every byte after it, however far, and nothing where the data simply ended.
TEST(ReadRest, BytesFromTheEndOfTheText) {
  const std::string far_behind(5000, 'z');
  const std::string beyond_large_read(kLargeBlockSize + 300, 'y');
  struct RestCase {
    std::string source;
    std::string rest;
  };
  const std::vector<RestCase> cases = {
      {"", ""},
      {"a\r\nb", ""},
      {"a\r\n", ""},
      {"a\x1A", "\x1A"},
      {"a\r\n\x1A\r\nb\x1A", "\x1A\r\nb\x1A"},
      {std::string(127, 'a') + "\x1A" + far_behind, "\x1A" + far_behind},
      {std::string(9000, 'a') + "\x1A" + far_behind, "\x1A" + far_behind},
      {"a\x1A" + beyond_large_read, "\x1A" + beyond_large_read},
      {beyond_large_read + "\x1A" + far_behind, "\x1A" + far_behind},
  };
  for (const auto& [rest_case, read_bytes] : CasesWithReadSizes(cases)) {
    SCOPED_TRACE(read_bytes);
    test::ScratchDir dir;
    const std::string path = dir.Path("quelle.txt");
    test::WriteBytes(path, rest_case.source);
    Reader file;
    ASSERT_EQ(OpenForReading(file, path.c_str(), read_bytes), 0);
    LineBuffer line;
    std::string rest = "stale";
    EXPECT_EQ(ReadRest(file, rest), rest_case.source.empty() ? 0 : kErrorNotAtEnd);
    while (ReadNextLine(file, line).has_line) {
    }
    EXPECT_EQ(ReadRest(file, rest), 0);
    EXPECT_EQ(rest, rest_case.rest) << rest_case.source.substr(0, 20);
    // The text stays ended for the line loop.
    EXPECT_FALSE(ReadNextLine(file, line).has_line);
    EXPECT_EQ(Close(file), 0);
    ReleaseLine(line);
  }
}

TEST(TextFile, ErrorNumbers) {
  test::ScratchDir dir;
  Reader source;
  Writer target;
  bool at_end = false;
  LineBuffer line;
  EXPECT_EQ(AtEnd(source, at_end), kErrorNotOpenForReading);
  EXPECT_TRUE(at_end);
  std::string_view text;
  EXPECT_EQ(ReadLine(source, line, text), kErrorNotOpenForReading);
  // Appending fails with the one number, and the statement end after it with the other: the
  // last one counts.
  EXPECT_EQ(WriteText(target, "x"), kErrorNotOpen);
  EXPECT_EQ(Close(target), kErrorNotOpen);
  EXPECT_EQ(Close(source), kErrorNotOpen);
  // The system's numbers are passed on unchanged.
  const test::SystemNumbers& system = test::kSystemNumbers;
  EXPECT_EQ(OpenForReading(source, dir.Path("fehlt.txt").c_str()), system.missing_file);
  EXPECT_EQ(OpenForReading(source, dir.Path("fehlt/a.txt").c_str()), system.missing_folder);
  EXPECT_EQ(OpenForReading(source, dir.path.c_str()), system.folder_as_source);
  EXPECT_EQ(CreateForWriting(target, dir.Path("fehlt/a.htm").c_str(), nullptr),
            system.missing_folder);
  EXPECT_EQ(CreateForWriting(target, dir.path.c_str(), nullptr), system.folder_as_target);
  EXPECT_EQ(Close(source), kErrorNotOpen);  // failed openings leave both closed
  EXPECT_EQ(Close(target), kErrorNotOpen);
  // The layer's own numbers are no system numbers.
  for (const int own : {kErrorNotOpen, kErrorNotOpenForReading, kErrorNotOpenForWriting}) {
    EXPECT_TRUE(IsLayerError(own));
  }
  EXPECT_FALSE(IsLayerError(system.missing_file));
}

TEST(WriteText, DiskFileGetsWholeBlocksUntilClose) {
  test::ScratchDir dir;
  const std::string path = dir.Path("ziel.htm");
  Writer file;
  ASSERT_EQ(CreateForWriting(file, path.c_str(), nullptr), 0);
  const std::string a100(100, 'a');
  const std::string b26(26, 'b');
  ASSERT_EQ(WriteText(file, a100), 0);
  EXPECT_EQ(test::ReadBytes(path), "");
  // 100 + 26 + CR LF fill the block exactly: it goes out at once.
  ASSERT_EQ(WriteLine(file, b26), 0);
  EXPECT_EQ(test::ReadBytes(path), a100 + b26 + "\r\n");
  // Pieces of one statement are appended in order; 300 more bytes give two more blocks.
  const std::string c300(300, 'c');
  ASSERT_EQ(WriteText(file, "x", c300, "y"), 0);
  EXPECT_EQ(test::ReadBytes(path).size(), 384u);
  ASSERT_EQ(WriteLine(file), 0);
  EXPECT_EQ(test::ReadBytes(path).size(), 384u);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(test::ReadBytes(path), a100 + b26 + "\r\n" + "x" + c300 + "y" + "\r\n");
  EXPECT_EQ(Close(file), kErrorNotOpen);
}

// A file written in large blocks gets nothing until a large block is full, then exactly that,
// whatever the statements were (lines, a statement longer than a block, a run of lines); the
// rest at its close.
TEST(WriteText, LargeBlocksLeaveWhenFullAndAtClose) {
  test::ScratchDir dir;
  const std::string path = dir.Path("ziel.htm");
  Writer file;
  ASSERT_EQ(CreateForWriting(file, path.c_str(), nullptr, kLargeBlockSize), 0);
  std::string expected;
  const auto handed_over = [&] {
    return static_cast<std::size_t>(std::filesystem::file_size(path));
  };
  const std::string line(100, 'l');
  while (expected.size() < 3 * kLargeBlockSize) {
    ASSERT_EQ(WriteLine(file, line), 0);
    expected += line + "\r\n";
    ASSERT_EQ(handed_over(), expected.size() / kLargeBlockSize * kLargeBlockSize);
  }
  const std::string label(kLargeBlockSize + 1000, 'L');
  ASSERT_EQ(WriteText(file, "<", label, ">"), 0);
  expected += "<" + label + ">";
  EXPECT_EQ(handed_over(), expected.size() / kLargeBlockSize * kLargeBlockSize);
  static constexpr LineRun kRun = MakeLineRun("<br>");
  // As many lines as make a few large blocks: as many bytes as the file holds by now.
  const std::size_t lines = handed_over() / kRun.line_size;
  ASSERT_GE(lines * kRun.line_size, 3 * kLargeBlockSize);
  ASSERT_EQ(WriteLines(file, kRun, lines), 0);
  for (std::size_t count = 0; count < lines; ++count) {
    expected += "<br>\r\n";
  }
  EXPECT_EQ(handed_over(), expected.size() / kLargeBlockSize * kLargeBlockSize);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(test::ReadBytes(path), expected);
}

// A new file is empty until the first block, and an existing one is emptied at once.
TEST(WriteText, ExistingFileIsEmptiedAtOnce) {
  test::ScratchDir dir;
  const std::string path = dir.Path("ziel.htm");
  test::WriteBytes(path, std::string(1000, 'z'));
  Writer file;
  ASSERT_EQ(CreateForWriting(file, path.c_str(), nullptr), 0);
  EXPECT_EQ(test::ReadBytes(path), "");
  ASSERT_EQ(WriteLine(file, "neu"), 0);
  EXPECT_EQ(test::ReadBytes(path), "");
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(test::ReadBytes(path), "neu\r\n");
}

// The source, reached under any name, is never a target: refused before a byte changes.
TEST(CreateForWriting, RefusesTheOpenSourceUnderAnyName) {
  test::ScratchDir dir;
  const std::string source_path = dir.Path("quelle.txt");
  const std::string content = "*1\r\nWeiter bei #2.\r\n";
  test::WriteBytes(source_path, content);
  std::filesystem::create_directory(dir.Path("sub"));
  std::filesystem::create_hard_link(source_path, dir.Path("hart.txt"));
  std::vector<std::string> names = {source_path, dir.Path("sub/../quelle.txt"),
                                    dir.Path("hart.txt")};
#ifndef _WIN32  // symbolic links need a privilege there
  std::filesystem::create_symlink(source_path, dir.Path("weich.txt"));
  names.push_back(dir.Path("weich.txt"));
#endif

  Reader source;
  ASSERT_EQ(OpenForReading(source, source_path.c_str()), 0);
  for (const std::string& name : names) {
    Writer target;
    EXPECT_NE(CreateForWriting(target, name.c_str(), &source), 0) << name;
    EXPECT_EQ(Close(target), kErrorNotOpen);
    EXPECT_EQ(test::ReadBytes(source_path), content) << name;
  }
  // Another file is written while the source is open.
  Writer other;
  EXPECT_EQ(CreateForWriting(other, dir.Path("ziel.htm").c_str(), &source), 0);
  EXPECT_EQ(Close(other), 0);
  // Reading goes on undisturbed.
  LineBuffer line;
  std::string_view text;
  EXPECT_EQ(ReadLine(source, line, text), 0);
  EXPECT_EQ(text, "*1");
  ReleaseLine(line);
  ASSERT_EQ(Close(source), 0);

  // Once the source is closed, the same file may be written again.
  Writer target;
  EXPECT_EQ(CreateForWriting(target, source_path.c_str(), &source), 0);
  EXPECT_EQ(Close(target), 0);
  EXPECT_EQ(test::ReadBytes(source_path), "");
}

}  // namespace
}  // namespace sprungel
