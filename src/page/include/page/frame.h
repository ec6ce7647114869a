// The page frame: the page around the fragment, with places for the fragment, title and charset.
#pragma once

#include <string>
#include <string_view>

#include "textfile/writer.h"

namespace sprungel {

inline constexpr std::string_view kFragmentPlace = "<!-- ABENTEUER -->";
inline constexpr std::string_view kTitlePlace = "<!-- TITEL -->";
inline constexpr std::string_view kCharsetPlace = "<!-- ZEICHENSATZ -->";
inline constexpr std::string_view kLanguagePlace = "<!-- SPRACHE -->";
inline constexpr std::string_view kDicePlace = "<!-- WUERFEL -->";

// The frame's text before and after the place of the fragment. A place that stands alone on
// its line takes the whole line with it, whatever ends the line, so that the page has no empty
// line where it stood.
struct FrameParts {
  std::string_view before;
  std::string_view after;
};

// The frame with each of its line ends (CR LF, CR or LF) made CR LF, the fragment's: so the
// page has one kind of line end, whatever editor saved the frame.
std::string WithCrLf(std::string_view frame);

enum class FrameProblem { kNone, kNoFragmentPlace, kSeveralFragmentPlaces };

FrameProblem SplitFrame(std::string_view frame, FrameParts& parts);

// What the places other than the fragment's take; the title is already HTML.
struct FrameValues {
  std::string_view title;
  std::string_view charset;
  std::string_view language;  // "de" or "en"
  std::string_view dice;      // "keine", "w6", "2w6" or "w10"
};

// Writes frame text with the values in their places. Returns 0 or the error number of the
// failed write.
int WriteFrameText(Writer& page, std::string_view text, const FrameValues& values);

// Text from the command line as HTML in any character set: the bytes that mean mark-up, and
// line ends, which would break the page's CR LF, as references, and every other character as a
// numeric reference: UTF-8 where the bytes are UTF-8, and each other byte as the Windows-1252
// character it stands for (a title typed on a console in that code page, or on Windows, where the
// command line arrives so).
std::string TextAsHtml(std::string_view text);

// The frame used when the author gives none (beispiele/rahmen.html, built into the tool).
std::string_view DefaultFrame();

}  // namespace sprungel
