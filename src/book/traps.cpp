// Near-miss markers, blank lines, numeric character references, and near labels.
#include "book/traps.h"

#include <array>
#include <cstdint>

#include "book/encoding.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

char LowerAscii(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

}  // namespace

std::string_view MeantLabel(std::string_view label) {
  std::size_t begin = 0;
  std::size_t end = label.size();
  while (begin < end && IsBlank(label[begin])) {
    ++begin;
  }
  while (end > begin && IsBlank(label[end - 1])) {
    --end;
  }
  std::size_t cut = begin;
  while (cut < end && !IsReferenceTerminator(static_cast<unsigned char>(label[cut]))) {
    ++cut;
  }
  return label.substr(begin, cut - begin);
}

namespace {

struct NamedCharacter {
  std::uint32_t code;
  std::string_view name;
};

// The references authors type for the characters a German page needs most.
constexpr std::array<NamedCharacter, 36> kNamedCharacters = {{
    {34, "&quot;"},    {35, "&num;"},      {38, "&amp;"},     {39, "&apos;"},    {60, "&lt;"},
    {62, "&gt;"},      {160, "&nbsp;"},    {167, "&sect;"},   {169, "&copy;"},   {171, "&laquo;"},
    {173, "&shy;"},    {174, "&reg;"},     {176, "&deg;"},    {183, "&middot;"}, {187, "&raquo;"},
    {196, "&Auml;"},   {214, "&Ouml;"},    {220, "&Uuml;"},   {223, "&szlig;"},  {228, "&auml;"},
    {246, "&ouml;"},   {252, "&uuml;"},    {8211, "&ndash;"}, {8212, "&mdash;"}, {8216, "&lsquo;"},
    {8217, "&rsquo;"}, {8218, "&sbquo;"},  {8220, "&ldquo;"}, {8221, "&rdquo;"}, {8222, "&bdquo;"},
    {8226, "&bull;"},  {8230, "&hellip;"}, {8364, "&euro;"},  {8482, "&trade;"}, {8592, "&larr;"},
    {8594, "&rarr;"},
}};

// The most digits a browser reads in a numeric character reference of a real character:
// U+10FFFF is 1114111 in decimal.
constexpr std::size_t kMostDigits = 7;

// The code a numeric reference's label names, or -1.
std::int64_t CodeOf(std::string_view label) {
  const bool hex = !label.empty() && (label[0] == 'x' || label[0] == 'X');
  const std::string_view digits = hex ? label.substr(1) : label;
  if (digits.empty() || digits.size() > kMostDigits) {
    return -1;
  }
  std::int64_t code = 0;
  for (const char digit : digits) {
    int value = -1;
    if (digit >= '0' && digit <= '9') {
      value = digit - '0';
    } else if (hex && digit >= 'a' && digit <= 'f') {
      value = digit - 'a' + 10;
    } else if (hex && digit >= 'A' && digit <= 'F') {
      value = digit - 'A' + 10;
    }
    if (value < 0) {
      return -1;
    }
    code = code * (hex ? 16 : 10) + value;
  }
  return code;
}

bool IsWordByte(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '_';
}

// The characters that show as nothing, in UTF-8: no-break space, soft hyphen, zero-width
// space, non-joiner and joiner, narrow no-break space, word joiner, zero-width no-break space.
constexpr std::string_view kInvisibleCharacters[] = {
    "\xC2\xA0",     "\xC2\xAD",     "\xE2\x80\x8B", "\xE2\x80\x8C",
    "\xE2\x80\x8D", "\xE2\x80\xAF", "\xE2\x81\xA0", "\xEF\xBB\xBF",
};

}  // namespace

std::size_t InvisibleAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    return 0;
  }
  for (const std::string_view character : kInvisibleCharacters) {
    if (text.substr(at).starts_with(character)) {
      return character.size();
    }
  }
  // A no-break space or soft hyphen of Windows-1252: a byte that belongs to no UTF-8 sequence.
  if (byte == 0xA0 || byte == 0xAD) {
    std::size_t lead = at;
    while (lead > 0 && at - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    std::uint32_t character = 0;
    const std::size_t length = DecodeUtf8(text, lead, character);
    return lead + length > at ? 0 : 1;
  }
  return 0;
}

bool IsBlankLine(std::string_view line) {
  if (line.empty()) {
    return false;
  }
  for (const char byte : line) {
    if (!IsBlank(byte)) {
      return false;
    }
  }
  return true;
}

NearMissMarker FindNearMissMarker(std::string_view line) {
  // In a line that holds LFs, the line ends are what is wrong, and warned about.
  if (line.find('\n') != std::string_view::npos) {
    return {};
  }
  if (IsSectionMarker(line)) {
    const std::string_view label = line.substr(1);
    const std::string_view meant = MeantLabel(label);
    if (meant.size() == label.size()) {
      // A character that shows as nothing, most often a no-break space a word processor put
      // behind the label: the label meant is what stands before it (or, first, after it).
      for (std::size_t at = 0; at < label.size(); ++at) {
        if (const std::size_t length = InvisibleAt(label, at); length > 0) {
          const std::string_view before = MeantLabel(label.substr(0, at));
          const std::string_view around =
              before.empty() ? MeantLabel(label.substr(at + length)) : before;
          return around.empty() ? NearMissMarker{}
                                : NearMissMarker{NearMiss::kInvisible, 1 + at, around};
        }
      }
      return {};
    }
    if (meant.empty()) {
      return {};
    }
    if (IsBlank(label.back())) {
      std::size_t end = label.size();
      while (IsBlank(label[end - 1])) {
        --end;
      }
      return {NearMiss::kTrailingBlank, 1 + end, meant};
    }
    if (IsBlank(label.front())) {
      return {NearMiss::kLeadingBlank, 1, meant};
    }
    // A byte inside the label that ends every jump's label before it.
    std::size_t offset = 0;
    while (offset < label.size() &&
           !IsReferenceTerminator(static_cast<unsigned char>(label[offset]))) {
      ++offset;
    }
    return {NearMiss::kTerminator, 1 + offset, meant};
  }
  std::size_t star = 0;
  while (star < line.size() && IsBlank(line[star])) {
    ++star;
  }
  if (star == 0 || star == line.size() || line[star] != '*') {
    return {};
  }
  const std::string_view meant = MeantLabel(line.substr(star + 1));
  if (meant.empty()) {
    return {};
  }
  return {NearMiss::kIndented, star, meant};
}

bool LooksLikeMarkdownEmphasis(std::string_view line) {
  if (!IsSectionMarker(line) || line.find('\n') != std::string_view::npos) {
    return false;
  }
  std::size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) {
    --end;
  }
  std::size_t begin = 0;
  while (begin < end && line[begin] == '*') {
    ++begin;
  }
  std::size_t close = end;
  while (close > begin && line[close - 1] == '*') {
    --close;
  }
  // Text between the runs of stars, and no blank right inside them.
  return close > begin && close < end && !IsBlank(line[begin]) && !IsBlank(line[close - 1]);
}

bool LooksLikeMarkdownHeading(std::string_view line) {
  constexpr std::size_t kDeepest = 6;  // "######": Markdown knows no deeper heading
  std::size_t signs = 0;
  while (signs < line.size() && line[signs] == '#') {
    ++signs;
  }
  if (signs == 0 || signs > kDeepest || signs == line.size() || !IsBlank(line[signs]) ||
      line.find('\n') != std::string_view::npos) {
    return false;
  }
  return !IsBlankLine(line.substr(signs));
}

bool IsHeadingMark(std::size_t number_sign, std::string_view label) {
  return number_sign == 0 || label.find_first_not_of('#') == std::string_view::npos;
}

bool IsNumericCharacterReference(std::string_view label) {
  return CodeOf(label) >= 0;
}

std::string_view NamedReference(std::string_view label) {
  const std::int64_t code = CodeOf(label);
  for (const NamedCharacter& named : kNamedCharacters) {
    if (std::int64_t{named.code} == code) {
      return named.name;
    }
  }
  return {};
}

std::string_view FoldLabel(std::string_view label, char* folded) {
  for (std::size_t index = 0; index < label.size(); ++index) {
    char byte = LowerAscii(label[index]);
    if (byte == 'l') {
      byte = '1';
    } else if (byte == 'o') {
      byte = '0';
    }
    folded[index] = byte;
  }
  return {folded, label.size()};
}

std::size_t RunOnPrefixes(std::string_view label, std::size_t* lengths, std::size_t capacity) {
  std::size_t found = 0;
  for (std::size_t end = label.size(); end > 1 && found < capacity; --end) {
    const auto byte = static_cast<unsigned char>(label[end - 1]);
    const auto before = static_cast<unsigned char>(label[end - 2]);
    // A prefix ends where a word ends and something else follows.
    if (!IsWordByte(byte) && IsWordByte(before)) {
      lengths[found++] = end - 1;
    }
  }
  return found;
}

}  // namespace sprungel
