// Section markers and references in a line, as both the converter and the checker see them.
#pragma once

#include <array>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The scan runs once per byte of every line, so it lives here, where both programs can have it
// inlined into their line loops.
namespace sprungel {

namespace detail {

inline constexpr std::array<char, 9> kReferenceTerminatorBytes = {'\r', ' ', '!', ')', ',',
                                                                  '.',  ':', ';', '?'};

constexpr std::array<bool, 256> MakeReferenceTerminators() {
  std::array<bool, 256> table{};
  for (const char byte : kReferenceTerminatorBytes) {
    table[static_cast<unsigned char>(byte)] = true;
  }
  return table;
}

inline constexpr std::array<bool, 256> kReferenceTerminators = MakeReferenceTerminators();

// Position of the byte that ends the label starting at `from`, or the line's length. Long
// labels are searched sixteen bytes at a time where the processor allows.
inline std::size_t LabelEnd(std::string_view text, std::size_t from) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  while (text.size() - from >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    // Six of the nine terminators pair up on one bit: ' ' '!', ':' ';' and ',' '.'.
    const auto equals = [chunk](char byte) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte)); };
    const auto pair = [chunk](char bit, char byte) {
      return _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(bit)), _mm_set1_epi8(byte));
    };
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(equals('\r'), equals(')')),
                                                   _mm_or_si128(equals('?'), pair(1, '!'))),
                                      _mm_or_si128(pair(1, ';'), pair(2, '.')));
    if (const int found = _mm_movemask_epi8(hits); found != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
    from += 16;
  }
#endif
  while (from < text.size() && !kReferenceTerminators[static_cast<unsigned char>(text[from])]) {
    ++from;
  }
  return from;
}

// Position of the next number sign from the start of `text`, or npos. It usually stands right
// behind the terminator of the reference before, so a few bytes are looked at before the
// library's search is called.
inline std::size_t NextNumberSign(std::string_view text) {
  const std::size_t near = text.size() < 4 ? text.size() : 4;
  for (std::size_t index = 0; index < near; ++index) {
    if (text[index] == '#') {
      return index;
    }
  }
  if (text.size() == near) {
    return std::string_view::npos;  // also keeps a view without bytes away from the library
  }
  const void* const found = std::memchr(text.data() + near, '#', text.size() - near);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace detail

// True for the bytes that end a reference label: CR, space and ! ) , . : ; ?
inline bool IsReferenceTerminator(unsigned char byte) {
  return detail::kReferenceTerminators[byte];
}

// A line that begins with "*" opens a section; it is never searched for references.
inline bool IsSectionMarker(std::string_view line) {
  return !line.empty() && line.front() == '*';
}

// Everything after the asterisk, untrimmed; it may be empty.
inline std::string_view SectionLabel(std::string_view marker) {
  return marker.substr(1);
}

// One reference: "#" and its label, with the text around it.
struct Reference {
  std::string_view before;  // from where the search began up to the number sign
  std::string_view label;   // between the number sign and its terminator (or the end)
  std::string_view rest;    // from the terminator on, where the next search begins
};

// Finds the first reference in `text`; false when it holds no number sign. A number sign inside
// a label belongs to the label, so searching on in `rest` finds each reference once.
inline bool NextReference(std::string_view text, Reference& reference) {
  const std::size_t number_sign = detail::NextNumberSign(text);
  if (number_sign == std::string_view::npos) {
    return false;
  }
  const std::size_t label_end = detail::LabelEnd(text, number_sign + 1);
  reference.before = std::string_view(text.data(), number_sign);
  reference.label = std::string_view(text.data() + number_sign + 1, label_end - number_sign - 1);
  reference.rest = std::string_view(text.data() + label_end, text.size() - label_end);
  return true;
}

}  // namespace sprungel
