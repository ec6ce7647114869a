// How labels and names appear in reports, messages and the map: one line each, whatever they
// hold.
#pragma once

#include <string>
#include <string_view>

#include "characters/characters.h"
#include "textfile/output_stream.h"

namespace sprungel {

enum class TextStyle {
  kReport,  // plain text; control bytes spelt out as \xHH so that a finding stays one line
  kDot,     // inside a DOT string: also the double quote and the backslash escaped
};

// Bytes of a name or label, control bytes spelt out; in a report that goes to a terminal, the
// other bytes shown in its code page (they are in `from`).
void PutShown(OutputStream& out, std::string_view bytes, TextStyle style,
              CodePage from = CodePage::kUtf8);

// The same for a message: the bytes with control bytes spelt out, marked as a name (see
// AsName). May throw std::bad_alloc.
std::string ShownText(std::string_view bytes);

// A file's name as a message names it: shown so, in double quotes. May throw std::bad_alloc.
std::string Quoted(std::string_view name);

// Labels longer than this are shown by their first bytes and their length.
inline constexpr std::size_t kShownLabelBytes = 64;

// A label, shown; one longer than kShownLabelBytes as its first bytes and "... (N Bytes)". In
// a report, blanks at its end are spelt out as \x20, so that "*85 " is told from "*85".
void PutLabel(OutputStream& out, std::string_view label, TextStyle style,
              CodePage from = CodePage::kUtf8);

}  // namespace sprungel
