// The option scanner: long options with values given either way, help and version first.
#include "tool/options.h"

namespace sprungel {

// Names and values are views into argv, which must outlive `arguments`. After an early return,
// `arguments` still holds what was read before the deciding argument.
ArgumentsResult ReadArguments(int argc, char** argv, std::span<const KnownOption> known_options,
                              Arguments& arguments) {
  ArgumentsResult result;
  bool options_ended = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.empty()) {
      continue;
    }
    // Once "--" has been read, everything lands here: "--titel" is then a name, and so is a second
    // "--".
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      arguments.names.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "-h" || argument == "--hilfe" || argument == "--help") {
      result.say = ArgumentsSay::kHelp;
      return result;
    }
    if (argument == "--version") {
      result.say = ArgumentsSay::kVersion;
      return result;
    }
    const std::size_t equals = argument.find('=');
    // Only the first "=" divides: "--titel=a=b" gives the name "--titel" and the value "a=b".
    // Without one, `equals` is npos and the name is the whole argument.
    const std::string_view name = argument.substr(0, equals);
    std::size_t known = 0;
    while (known < known_options.size() && known_options[known].name != name &&
           (known_options[known].short_name.empty() || known_options[known].short_name != name)) {
      ++known;
    }
    if (known == known_options.size()) {
      result.say = ArgumentsSay::kWrong;
      result.problem = "unbekannte Option " + std::string(argument);
      return result;
    }
    GivenOption given;
    given.known = known;
    if (equals != std::string_view::npos) {
      if (known_options[known].value == OptionValue::kNone) {
        result.say = ArgumentsSay::kWrong;
        result.problem = std::string(name) + " nimmt keinen Wert";
        return result;
      }
      given.value = argument.substr(equals + 1);
      given.has_value = true;
    } else if (known_options[known].value == OptionValue::kRequired) {
      if (index + 1 >= argc) {
        result.say = ArgumentsSay::kWrong;
        result.problem = std::string(name) + " braucht einen Wert";
        return result;
      }
      // Moving `index` on keeps the loop from reading the value again. It is taken whatever it
      // holds: "--titel --help" makes "--help" the title.
      given.value = argv[++index];
      given.has_value = true;
    }
    arguments.options.push_back(given);
  }
  return result;
}

}  // namespace sprungel
