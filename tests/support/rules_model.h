// What the line rules make of a line and of a whole source, by the rules alone: a plain model
// for the tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "syntax/line_scan.h"

namespace sprungel::test {

// The bytes that end a label: the converter's one list, which a test of its own holds to the
// nine bytes.
inline const std::string kTerminatorsByTheRules(kReferenceTerminatorList.begin(),
                                                kReferenceTerminatorList.end());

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

// The places of the writes, as the failure line shows them.
inline constexpr std::uint32_t kPlaceEmptyLine = 0x3001;
inline constexpr std::uint32_t kPlaceSectionMarker = 0x3002;
inline constexpr std::uint32_t kPlaceReferencePiece = 0x3003;
inline constexpr std::uint32_t kPlaceLastRemainder = 0x3004;
inline constexpr std::uint32_t kPlacePlainLine = 0x3005;

// One write of a line's target text: its text, whether the line end follows it (a line's last
// write), and its place.
struct StatementByTheRules {
  std::string text;
  bool with_line_end = false;
  std::uint32_t place = 0;
  std::string Bytes() const { return with_line_end ? text + "\r\n" : text; }
};

// The writes that one line makes, in order.
inline std::vector<StatementByTheRules> StatementsByTheRules(const std::string& line) {
  if (line.empty()) {
    return {{"<br><br>", true, kPlaceEmptyLine}};
  }
  if (line[0] == '*') {
    return {{AnchorByTheRules(line.substr(1)), true, kPlaceSectionMarker}};
  }
  // The working line is the line from `from` on.
  std::vector<StatementByTheRules> statements;
  std::size_t from = 0;
  for (std::size_t number_sign = line.find('#', from); number_sign != std::string::npos;
       number_sign = line.find('#', from)) {
    std::size_t stop = number_sign + 1;
    while (stop < line.size() && kTerminatorsByTheRules.find(line[stop]) == std::string::npos) {
      ++stop;
    }
    statements.push_back({line.substr(from, number_sign - from) +
                              LinkByTheRules(line.substr(number_sign + 1, stop - number_sign - 1)),
                          false, kPlaceReferencePiece});
    from = stop;
  }
  statements.push_back(
      {line.substr(from), true, statements.empty() ? kPlacePlainLine : kPlaceLastRemainder});
  return statements;
}

// One line's target text, without the line end.
inline std::string LineByTheRules(const std::string& line) {
  std::string text;
  for (const StatementByTheRules& statement : StatementsByTheRules(line)) {
    text += statement.text;
  }
  return text;
}

// A whole source's lines: ended by CR LF or a lone CR, up to the end mark or the end of the
// data.
inline std::vector<std::string> LinesByTheRules(const std::string& source) {
  const std::string text = source.substr(0, source.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\r', start);
    if (stop == std::string::npos) {
      stop = text.size();
    }
    lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
    if (start < text.size() && text[start] == '\n') {
      ++start;
    }
  }
  return lines;
}

// A whole source's target: each line by the rules, with CR LF.
inline std::string SourceByTheRules(const std::string& source) {
  std::string output;
  for (const std::string& line : LinesByTheRules(source)) {
    output += LineByTheRules(line) + "\r\n";
  }
  return output;
}

}  // namespace sprungel::test
