// The tool's run: arguments, usage text, and the conversion of one source into one target.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sprungel {

inline constexpr std::size_t kUsageLineCount = 15;

// The usage text in the console's DOS code page ("ü" 0x81, "ä" 0x84), without line ends.
extern const std::array<std::string_view, kUsageLineCount> kUsageText;

void WriteUsage();

// Converts the named source into the named target, or reports a source that cannot be opened.
void ConvertFile(const char* source_name, const char* target_name);

// Splits a command line into its words, the program's name first: runs of bytes 0x01 to 0x20
// separate words; a double quote opens a stretch up to the next one (or the end) in which
// every byte belongs to the word, and the quotes are dropped, so that a"b c"d is one word;
// there is no escape character; a pair of quotes where a word would begin, and a single quote
// at the very end, are no word. No word is ever empty, and none is cut short. May throw
// std::bad_alloc.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The whole tool: returns the exit status of a normal end; failures end the process themselves.
// Where the system hands the command line over whole, it is split by the tool; `argv` is taken
// otherwise, with empty arguments dropped.
int RunTool(int argc, char** argv);

}  // namespace sprungel
