// Splitting a frame at the fragment's place and writing its text with title and charset.
#include "page/frame.h"

namespace sprungel {
namespace {

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

// The code of the UTF-8 sequence of two to four bytes at `at` and its length, or length 0.
std::size_t DecodeSequence(std::string_view text, std::size_t at, unsigned long& code) {
  const auto byte = [&text](std::size_t index) {
    return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
  };
  const auto continues = [](unsigned byte) { return (byte & 0xC0u) == 0x80u; };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (!continues(byte(at + index))) {
      return 0;
    }
    code = code << 6 | (byte(at + index) & 0x3Fu);
  }
  // Overlong forms, surrogates and codes past U+10FFFF are no characters.
  const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  return length;
}

}  // namespace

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
  if (starts_line && ends_line) {
    cut_from = line_start;
    cut_to = line_end;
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

int WriteFrameText(Writer& page, std::string_view text, std::string_view title,
                   std::string_view charset) {
  while (!text.empty()) {
    const std::size_t title_at = text.find(kTitlePlace);
    const std::size_t charset_at = text.find(kCharsetPlace);
    const std::size_t next = title_at < charset_at ? title_at : charset_at;
    if (next == std::string_view::npos) {
      return WriteText(page, text);
    }
    const bool is_title = next == title_at;
    if (const int error = WriteText(page, text.substr(0, next), is_title ? title : charset);
        error != 0) {
      return error;
    }
    text.remove_prefix(next + (is_title ? kTitlePlace.size() : kCharsetPlace.size()));
  }
  return 0;
}

std::string TextAsHtml(std::string_view text) {
  std::string html;
  for (std::size_t at = 0; at < text.size();) {
    const char byte = text[at];
    unsigned long code = 0;
    if (const std::size_t length = DecodeSequence(text, at, code); length > 0) {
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
      default:
        html += byte;  // other bytes as given, also a byte of a single-byte code page
        break;
    }
    ++at;
  }
  return html;
}

}  // namespace sprungel
