// Splitting a frame at the fragment's place and writing its text with the other places filled.
#include "page/frame.h"

#include <array>
#include <utility>

#include "characters/characters.h"

namespace sprungel {
namespace {

// Line ends are left out on purpose: SplitFrame's scans over blanks must stop at them to stay on
// one line.
bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

}  // namespace

// "a\nb\rc\r\nd" becomes four lines, each of the first three ended by CR LF. Text that already has
// only CR LF comes out unchanged.
std::string WithCrLf(std::string_view frame) {
  std::string text;
  // Room for one added byte in every 32; with shorter lines the string simply grows.
  text.reserve(frame.size() + frame.size() / 32);
  for (std::size_t at = 0; at < frame.size(); ++at) {
    const char byte = frame[at];
    if (byte == '\r' || byte == '\n') {
      text += "\r\n";
      // The LF of a pair is skipped, or it would count as a second line end and double the line.
      if (byte == '\r' && at + 1 < frame.size() && frame[at + 1] == '\n') {
        ++at;
      }
      continue;
    }
    text += byte;
  }
  return text;
}

// The parts are views into `frame`, so its text must outlive them. When a problem is returned,
// `parts` is left as it was.
FrameProblem SplitFrame(std::string_view frame, FrameParts& parts) {
  const std::size_t place = frame.find(kFragmentPlace);
  if (place == std::string_view::npos) {
    return FrameProblem::kNoFragmentPlace;
  }
  if (frame.find(kFragmentPlace, place + kFragmentPlace.size()) != std::string_view::npos) {
    return FrameProblem::kSeveralFragmentPlaces;
  }
  std::size_t cut_from = place;
  std::size_t cut_to = place + kFragmentPlace.size();
  // Alone on its line (blanks aside): the line goes, with its line end: CR LF, CR or LF.
  std::size_t line_start = place;
  while (line_start > 0 && IsBlank(frame[line_start - 1])) {
    --line_start;
  }
  std::size_t line_end = cut_to;
  while (line_end < frame.size() && IsBlank(frame[line_end])) {
    ++line_end;
  }
  const bool starts_line =
      line_start == 0 || frame[line_start - 1] == '\n' || frame[line_start - 1] == '\r';
  const bool ends_line =
      line_end == frame.size() || frame[line_end] == '\n' || frame[line_end] == '\r';
  // Both sides must be free. In "a\r\n  <!-- ABENTEUER -->\r\nb" the parts become "a\r\n" and "b";
  // with other text on the line only the place itself is cut, and the blanks around it stay.
  if (starts_line && ends_line) {
    cut_from = line_start;
    cut_to = line_end;
    // Two separate steps take CR, LF or the pair, but never more than one line end, so an empty
    // line that follows is kept.
    if (cut_to < frame.size() && frame[cut_to] == '\r') {
      ++cut_to;
    }
    if (cut_to < frame.size() && frame[cut_to] == '\n') {
      ++cut_to;
    }
  }
  parts.before = frame.substr(0, cut_from);
  parts.after = frame.substr(cut_to);
  return FrameProblem::kNone;
}

// Works from the front, and a value once written is not searched again: a place's text inside a
// value would stay as it is. A place may occur several times or not at all.
int WriteFrameText(Writer& page, std::string_view text, const FrameValues& values) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> places = {{
      {kTitlePlace, values.title},
      {kCharsetPlace, values.charset},
      {kLanguagePlace, values.language},
      {kDicePlace, values.dice},
  }};
  while (!text.empty()) {
    std::size_t next = std::string_view::npos;
    const std::pair<std::string_view, std::string_view>* found = nullptr;
    for (const auto& place : places) {
      // The earliest place wins. A missing one gives npos, which is never less than `next`, so
      // `found` stays null when none is left.
      if (const std::size_t at = text.find(place.first); at < next) {
        next = at;
        found = &place;
      }
    }
    if (found == nullptr) {
      return WriteText(page, text);
    }
    if (const int error = WriteText(page, text.substr(0, next), found->second); error != 0) {
      return error;
    }
    text.remove_prefix(next + found->first.size());
  }
  return 0;
}

// The result is pure ASCII, so it reads the same in whatever character set the page has.
std::string TextAsHtml(std::string_view text) {
  std::string html;
  for (std::size_t at = 0; at < text.size();) {
    const char byte = text[at];
    std::uint32_t code = 0;
    // Sequences are tried first: the bytes C3 A4 become "&#228;" as one character. The single byte
    // E4 ends up as the same reference through Windows-1252 below.
    if (const std::size_t length = DecodeUtf8(text, at, code); length > 0) {
      html += "&#" + std::to_string(code) + ";";
      at += length;
      continue;
    }
    switch (byte) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      case '\n':
        html += "&#10;";
        break;
      case '\r':
        html += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(byte) < 0x80) {
          html += byte;
        } else {
          // A byte of no UTF-8 sequence comes from a command line in a single-byte code page,
          // on the authors' machines Windows-1252.
          html +=
              "&#" + std::to_string(Windows1252Character(static_cast<unsigned char>(byte))) + ";";
        }
        break;
    }
    ++at;
  }
  return html;
}

}  // namespace sprungel
