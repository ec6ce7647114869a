// The tool's run: arguments, usage text, and the conversion of one source into one target.
#pragma once

#include <array>
#include <string_view>

namespace sprungel {

inline constexpr std::size_t kUsageLineCount = 15;

// The usage text in the console's DOS code page ("ü" 0x81, "ä" 0x84), without line ends.
extern const std::array<std::string_view, kUsageLineCount> kUsageText;

void WriteUsage();

// Converts the named source into the named target, or reports a source that cannot be opened.
void ConvertFile(const char* source_name, const char* target_name);

// The whole tool: returns the exit status of a normal end; failures end the process themselves.
int RunTool(int argc, char** argv);

}  // namespace sprungel
