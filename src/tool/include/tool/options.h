// Reading a companion tool's command line: its options, with or without values, and its names.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sprungel {

enum class OptionValue {
  kNone,      // --beobachten
  kRequired,  // --titel TITEL or --titel=TITEL
  kAttached,  // --mischen or --mischen=SAAT: a value only behind "="
};

struct KnownOption {
  std::string_view name;  // with its dashes: "--titel"
  OptionValue value = OptionValue::kNone;
  std::string_view short_name = {};  // "-q" beside "--still", or none
};

struct GivenOption {
  std::size_t known = 0;  // its place among the known options
  std::string_view value;
  bool has_value = false;
};

struct Arguments {
  std::vector<GivenOption> options;     // in the order given
  std::vector<std::string_view> names;  // every other argument, in order
};

enum class ArgumentsSay {
  kGo,
  kHelp,     // -h, --hilfe or --help
  kVersion,  // --version
  kWrong,    // `problem` says what, in German
};

struct ArgumentsResult {
  ArgumentsSay say = ArgumentsSay::kGo;
  std::string problem;
};

// Reads the arguments after the program's name. An empty argument is no argument, as for
// sprungel itself (an option's value may be empty). "--" ends the options; a lone "-" is a
// name. The first help or version request, unknown option or missing value decides. May throw
// std::bad_alloc.
ArgumentsResult ReadArguments(int argc, char** argv, std::span<const KnownOption> known_options,
                              Arguments& arguments);

}  // namespace sprungel
