// Test helpers on every platform: scratch folders, file bytes, padded lines, console texts.
#pragma once

#include "textfile/line_buffer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sprungel::test {

// A line as the reader delivers it, with kLineSlack readable bytes behind it: what the scanner,
// the line rules and the checker's model take.
struct PaddedLine {
  explicit PaddedLine(std::string_view line);
  LinePiece Piece() const { return {std::string_view(bytes).substr(0, size), {}}; }
  // The same line as a reader asked to mark number signs delivers it: from a bit that is not
  // at a word's edge, and with the bits around the line set, as other lines may leave them.
  LinePiece MarkedPiece() const;
  std::string bytes;
  std::size_t size;
  std::vector<std::uint64_t> marks;
};

// A fresh directory under the system's temporary directory, removed with all it holds.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// The names of the files in a folder, sorted: a failed run can be seen to leave nothing behind.
std::vector<std::string> FilesIn(const std::string& directory);

// The usage text as the tool must write it, bytes and line ends (a fixture).
const std::string& UsageText();

// The source-open message for `name`, with its line end; "ö" is the DOS code page's 0x94.
std::string SourceOpenMessage(const std::string& name);

// How often `what` occurs in `text`, overlapping occurrences included.
std::size_t CountOf(const std::string& text, const std::string& what);

}  // namespace sprungel::test
