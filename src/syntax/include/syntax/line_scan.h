// Section markers and references in a line, as both the converter and the checker see them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "textfile/line_buffer.h"
#include "textfile/reader.h"
#include "textfile/scan_variant.h"

// The scan runs over every reference of every line, so it lives here, where both programs can
// have it inlined into their line loops. It reads lines as the reader delivers them (LinePiece):
// where the processor allows, it looks at sixteen or 32 bytes in one step and may read up to
// kLineSlack bytes past a line's end, which it never takes.
namespace sprungel {

// The byte that opens a reference. A reader asked to mark it (MarkReferenceOpeners) lets the
// search for references skip the bytes between them.
inline constexpr char kReferenceOpener = '#';

// Asks the reader to mark the number signs of the lines it delivers.
inline void MarkReferenceOpeners(Reader& source) {
  MarkInLines(source, static_cast<unsigned char>(kReferenceOpener));
}

// The bytes that end a reference label: CR, space and ! ) , . : ; ?. Every scan for a label's
// end is made from this one list when the program is built.
inline constexpr std::array<unsigned char, 9> kReferenceTerminatorList = {0x0D, ' ', '!', ')', ',',
                                                                          '.',  ':', ';', '?'};

namespace label_scan {

constexpr std::array<bool, 256> MakeTerminatorTable() {
  std::array<bool, 256> table{};
  for (const unsigned char byte : kReferenceTerminatorList) {
    table[byte] = true;
  }
  return table;
}

inline constexpr std::array<bool, 256> kTerminatorTable = MakeTerminatorTable();

// For 32 bytes a step: a byte is looked up twice, by its low half and by its high half, and is a
// terminator when the two lookups share a bit. Each high half that a terminator has gets a bit
// of its own; the low half's entry holds the bits of the high halves it pairs with. A byte from
// 0x80 on looks up nothing by its low half (the processor's lookup gives 0 there).
struct HalfClasses {
  std::array<unsigned char, 16> by_low{};
  std::array<unsigned char, 16> by_high{};
  bool fits = true;  // at most eight high halves, and none from 8 on
};

constexpr HalfClasses MakeHalfClasses() {
  HalfClasses classes;
  unsigned next_bit = 0;
  for (const unsigned char byte : kReferenceTerminatorList) {
    const unsigned high = byte >> 4;
    if (high >= 8) {
      classes.fits = false;
      continue;
    }
    if (classes.by_high[high] == 0) {
      if (next_bit == 8) {
        classes.fits = false;
        continue;
      }
      classes.by_high[high] = static_cast<unsigned char>(1U << next_bit++);
    }
    classes.by_low[byte & 0x0F] |= classes.by_high[high];
  }
  return classes;
}

inline constexpr HalfClasses kHalfClasses = MakeHalfClasses();

// Whether the lookups by halves find exactly the terminators, over all 256 bytes.
constexpr bool HalfClassesAreExact() {
  if (!kHalfClasses.fits) {
    return false;
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned low = byte >= 0x80 ? 0 : kHalfClasses.by_low[byte & 0x0F];
    const bool found = (low & kHalfClasses.by_high[byte >> 4]) != 0;
    if (found != kTerminatorTable[byte]) {
      return false;
    }
  }
  return true;
}
static_assert(HalfClassesAreExact(), "the terminators cannot be looked up by halves");

inline std::size_t LabelEndPlain(std::string_view text, std::size_t from) {
  while (from < text.size() && !kTerminatorTable[static_cast<unsigned char>(text[from])]) {
    ++from;
  }
  return from;
}

#if defined(__SSE2__)

// The terminators among sixteen bytes, as bits from the lowest: one comparison for each.
inline unsigned TerminatorBitsSse2(const char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hits = _mm_setzero_si128();
  for (const unsigned char byte : kReferenceTerminatorList) {
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(byte))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// The terminators among 32 bytes, as bits from the lowest, by the lookups of kHalfClasses.
[[gnu::target("avx2")]] inline std::uint32_t TerminatorBitsAvx2(const char* bytes) {
  const __m256i by_low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfClasses.by_low.data())));
  const __m256i by_high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfClasses.by_high.data())));
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i low = _mm256_shuffle_epi8(by_low, chunk);
  const __m256i high = _mm256_shuffle_epi8(
      by_high, _mm256_and_si256(_mm256_srli_epi16(chunk, 4), _mm256_set1_epi8(0x0F)));
  const __m256i others = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(others));
}

inline std::size_t LabelEndSse2(std::string_view text, std::size_t from) {
  for (; from < text.size(); from += 16) {
    if (const unsigned found = TerminatorBitsSse2(text.data() + from); found != 0) {
      const std::size_t end = from + static_cast<std::size_t>(std::countr_zero(found));
      return end < text.size() ? end : text.size();
    }
  }
  return text.size();
}

[[gnu::target("avx2")]] inline std::size_t LabelEndAvx2(std::string_view text, std::size_t from) {
  for (; from < text.size(); from += 32) {
    if (const std::uint32_t found = TerminatorBitsAvx2(text.data() + from); found != 0) {
      const std::size_t end = from + static_cast<std::size_t>(std::countr_zero(found));
      return end < text.size() ? end : text.size();
    }
  }
  return text.size();
}

#endif

// Position of the byte that ends the label starting at `from`, or the line's length.
inline std::size_t LabelEnd(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  if (ScanInUse() == ScanVariant::kAvx2) {
    return LabelEndAvx2(text, from);
  }
  if (ScanInUse() == ScanVariant::kSse2) {
    return LabelEndSse2(text, from);
  }
#endif
  return LabelEndPlain(text, from);
}

// Position of the first number sign in `text`, or npos. It often stands right behind the
// terminator of the reference before, so a few bytes are looked at before the library's
// search is called.
inline std::size_t NextNumberSign(std::string_view text) {
  const std::size_t near = text.size() < 4 ? text.size() : 4;
  for (std::size_t index = 0; index < near; ++index) {
    if (text[index] == kReferenceOpener) {
      return index;
    }
  }
  if (text.size() == near) {
    return std::string_view::npos;
  }
  const void* const found = std::memchr(text.data() + near, kReferenceOpener, text.size() - near);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The same for a piece: where the reader marked the number signs, from its marks.
inline std::size_t NextNumberSign(LinePiece piece) {
  if (piece.marks.words != nullptr && piece.marks.byte == kReferenceOpener) {
    return FirstMarked(piece);
  }
  return NextNumberSign(piece.text);
}

}  // namespace label_scan

// True for the bytes that end a reference label: CR, space and ! ) , . : ; ?
inline bool IsReferenceTerminator(unsigned char byte) {
  return label_scan::kTerminatorTable[byte];
}

// A line that begins with "*" opens a section; it is never searched for references.
inline bool IsSectionMarker(std::string_view line) {
  return !line.empty() && line.front() == '*';
}

// Everything after the asterisk, untrimmed; it may be empty.
inline LinePiece SectionLabel(LinePiece marker) {
  return PartOf(marker, 1);
}

// One reference: "#" and its label, with the text around it.
struct Reference {
  LinePiece before;  // from where the search began up to the number sign
  LinePiece label;   // between the number sign and its terminator (or the end)
  LinePiece rest;    // from the terminator on, where the next search begins
};

// Finds the first reference in `piece`; false when it holds no number sign. A number sign inside
// a label belongs to the label, so searching on in `rest` finds each reference once.
inline bool NextReference(LinePiece piece, Reference& reference) {
  const std::size_t number_sign = label_scan::NextNumberSign(piece);
  if (number_sign == std::string_view::npos) {
    return false;
  }
  const std::size_t label_end = label_scan::LabelEnd(piece.text, number_sign + 1);
  // Only the rest is searched again, so only it keeps the marks.
  const char* const bytes = piece.text.data();
  reference.before = {{bytes, number_sign}, {}};
  reference.label = {{bytes + number_sign + 1, label_end - number_sign - 1}, {}};
  reference.rest = {{bytes + label_end, piece.text.size() - label_end},
                    {piece.marks.words, piece.marks.first_bit + label_end, piece.marks.byte}};
  return true;
}

}  // namespace sprungel
