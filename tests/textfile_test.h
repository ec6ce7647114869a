// Helpers shared by the text-file tests of every platform (line loop, the system's error numbers).
#pragma once

#include "marks.h"
#include "textfile/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sprungel::test {

using Lines = std::vector<std::string>;

// What a reader's reads ask the system for: a block each, as the converter reads, and the large
// reads of the companion tools; every line must come out the same.
inline constexpr std::size_t kReadSizes[] = {kBlockSize, kLargeBlockSize};

// Reads every line the way the conversion run does, through the one line loop; where a line
// carries marks, they must stand exactly on its number signs. `marked_lines`, when given,
// counts the lines whose marks were checked. `read_bytes`: what each read asks the system for.
inline Lines ReadLines(const char* path, std::size_t* marked_lines = nullptr,
                       std::size_t read_bytes = kBlockSize) {
  Reader file;
  EXPECT_EQ(OpenForReading(file, path, read_bytes), 0);
  MarkInLines(file, static_cast<unsigned char>(kMarked));
  Lines lines;
  LineBuffer line;
  NextLine next;
  while ((next = ReadNextLine(file, line)).has_line) {
    lines.emplace_back(next.text);
    if (next.marks.words != nullptr) {
      EXPECT_EQ(MarkedByMarks({next.text, next.marks}), MarkedByBytes(next.text))
          << "line " << lines.size();
      if (marked_lines != nullptr) {
        ++*marked_lines;
      }
    }
  }
  EXPECT_EQ(next.error_number, 0);
  // At the end the reader stays there, and a further ReadLine delivers an empty line.
  bool at_end = false;
  EXPECT_EQ(AtEnd(file, at_end), 0);
  EXPECT_TRUE(at_end);
  std::string_view text = "stale";
  EXPECT_EQ(ReadLine(file, line, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(Close(file), 0);
  ReleaseLine(line);
  return lines;
}

// The numbers the system gives for failed openings; each platform's test file defines them.
struct SystemNumbers {
  int missing_file;
  int missing_folder;    // a name in a folder that does not exist
  int folder_as_source;  // a folder opened for reading
  int folder_as_target;  // a folder created for writing
};
extern const SystemNumbers kSystemNumbers;

}  // namespace sprungel::test
