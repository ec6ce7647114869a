// What the line rules make of a line and of a whole source, by the rules alone: a plain model
// that copies the working line at every step, for the tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <string>

namespace sprungel::test {

// (Appended piece by piece: g++ 12 warns of an overflow that is none when a chain of + meets a
// label it knows to be empty.)
inline std::string LinkByTheRules(const std::string& label) {
  std::string link = "<a href=\"#";
  link += label;
  link += "\"><b>";
  link += label;
  link += "</b></a>";
  return link;
}

inline std::string AnchorByTheRules(const std::string& label) {
  return "<a name=\"" + label + "\"><big>" + label + "</big></a><br>";
}

// One line's target text, without the line end.
inline std::string LineByTheRules(const std::string& line) {
  if (line.empty()) {
    return "<br><br>";
  }
  if (line[0] == '*') {
    return AnchorByTheRules(line.substr(1));
  }
  const std::string terminators("\r !),.:;?");
  std::string output;
  std::string working = line;
  for (std::size_t number_sign = working.find('#'); number_sign != std::string::npos;
       number_sign = working.find('#')) {
    std::size_t stop = number_sign + 1;
    while (stop < working.size() && terminators.find(working[stop]) == std::string::npos) {
      ++stop;
    }
    output += working.substr(0, number_sign) +
              LinkByTheRules(working.substr(number_sign + 1, stop - number_sign - 1));
    working = working.substr(stop);
  }
  return output + working;
}

// A whole source's target: its lines, ended by CR LF or a lone CR, up to the end mark or the
// end of the data, each by the rules and with CR LF.
inline std::string SourceByTheRules(const std::string& source) {
  const std::string text = source.substr(0, source.find('\x1a'));
  std::string output;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\r', start);
    if (stop == std::string::npos) {
      stop = text.size();
    }
    output += LineByTheRules(text.substr(start, stop - start)) + "\r\n";
    start = stop + 1;
    if (start < text.size() && text[start] == '\n') {
      ++start;
    }
  }
  return output;
}

}  // namespace sprungel::test
