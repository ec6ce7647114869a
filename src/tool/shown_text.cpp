// Spelling out the bytes of labels and names that would break a line of the report or the map.
#include "tool/shown_text.h"

#include "tool/words.h"

namespace sprungel {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// A label cut short may end inside a UTF-8 sequence: the piece of it is dropped, so that the
// shown text stays valid wherever the whole label was.
std::string_view WithoutCutSequence(std::string_view bytes) {
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) {
      continue;  // a continuation byte: look further back for the sequence's first byte
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.substr(0, bytes.size() - back) : bytes;
  }
  return bytes;
}

}  // namespace

void PutShown(OutputStream& out, std::string_view bytes, TextStyle style, CodePage from) {
  // The map is a file for dot, in UTF-8 whatever the terminal.
  const auto put_plain = [&out, style, from](std::string_view plain) {
    if (style == TextStyle::kDot) {
      Put(out, plain);
    } else {
      PutBytesShown(out, plain, from);
    }
  };
  // DOT reads a backslash as the start of an escape: "\\x0A" shows as \x0A.
  const std::string_view escape = style == TextStyle::kDot ? "\\\\x" : "\\x";
  std::size_t plain_from = 0;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const bool control = byte < 0x20 || byte == 0x7F;
    const bool dot_special = style == TextStyle::kDot && (byte == '"' || byte == '\\');
    if (!control && !dot_special) {
      continue;
    }
    put_plain(bytes.substr(plain_from, index - plain_from));
    plain_from = index + 1;
    if (control) {
      const char hex[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      Put(out, escape);
      Put(out, {hex, 2});
    } else {
      const char escaped[2] = {'\\', static_cast<char>(byte)};
      Put(out, {escaped, 2});
    }
  }
  put_plain(bytes.substr(plain_from));
}

std::string ShownText(std::string_view bytes) {
  std::string shown(1, kNameStart);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) {
      shown += "\\x";
      shown += kHexDigits[value >> 4];
      shown += kHexDigits[value & 0xF];
    } else {
      shown += byte;
    }
  }
  shown += kNameEnd;
  return shown;
}

std::string Quoted(std::string_view name) {
  return "\"" + ShownText(name) + "\"";
}

void PutLabel(OutputStream& out, std::string_view label, TextStyle style, CodePage from) {
  if (label.size() <= kShownLabelBytes) {
    // Blanks at a label's end, which no jump's label can hold, would vanish at the end of a
    // word in a report: spelt out like the control bytes.
    std::size_t blanks = 0;
    while (style == TextStyle::kReport && blanks < label.size() &&
           label[label.size() - 1 - blanks] == ' ') {
      ++blanks;
    }
    PutShown(out, label.substr(0, label.size() - blanks), style, from);
    for (std::size_t blank = 0; blank < blanks; ++blank) {
      Put(out, "\\x20");
    }
    return;
  }
  PutShown(out, WithoutCutSequence(label.substr(0, kShownLabelBytes)), style, from);
  Put(out, "... (");
  PutNumber(out, label.size());
  Put(out, " Bytes)");
}

}  // namespace sprungel
