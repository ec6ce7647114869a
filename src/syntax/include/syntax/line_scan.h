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

// The scan runs once per byte of every line, so it lives here, where both programs can have it
// inlined into their line loops. It reads lines as the reader delivers them (LinePiece): where
// the processor allows, it looks at sixteen bytes in one step and may read up to kLineSlack
// bytes past a line's end, which it never takes.
namespace sprungel {

// The byte that opens a reference. A reader asked to mark it (MarkReferenceOpeners) lets the
// search for references skip the bytes between them.
inline constexpr char kReferenceOpener = '#';

// Asks the reader to mark the number signs of the lines it delivers.
inline void MarkReferenceOpeners(Reader& source) {
  MarkInLines(source, static_cast<unsigned char>(kReferenceOpener));
}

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

// A label's end (ScanLabel), and the first number sign behind it where the scan saw it.
struct LabelScan {
  std::size_t end = 0;
  std::size_t next_number_sign = std::string_view::npos;  // npos: not seen
};

#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)

// The terminators among sixteen bytes, as bits from the lowest. Six of the nine pair up on one
// bit: ' ' '!', ':' ';' and ',' '.'.
inline unsigned TerminatorBitsOf(__m128i chunk) {
  const auto equals = [chunk](char byte) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte)); };
  const auto pair = [chunk](char bit, char byte) {
    return _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(bit)), _mm_set1_epi8(byte));
  };
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(equals('\r'), equals(')')),
                                                 _mm_or_si128(equals('?'), pair(1, '!'))),
                                    _mm_or_si128(pair(1, ';'), pair(2, '.')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

inline unsigned TerminatorBits(const char* bytes) {
  return TerminatorBitsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// The bytes among 32 that are not terminators, as bits from the lowest: each byte's low and
// high half pick class bits from a table each, and a terminator is a byte whose two picks
// share a bit. The nine fall into three classes by their high half: CR; space ! ) , .; : ; ?.
// The low half's lookup takes the byte as it is: one from 0x80 on picks no class, as no
// terminator lies there.
[[gnu::target("avx2")]] inline std::uint32_t WideOthersOf(__m256i chunk) {
  const __m256i low_classes = _mm256_setr_epi8(2, 2, 0, 0, 0, 0, 0, 0, 0, 2, 4, 4, 2, 1, 2, 4,  //
                                               2, 2, 0, 0, 0, 0, 0, 0, 0, 2, 4, 4, 2, 1, 2, 4);
  const __m256i high_classes = _mm256_setr_epi8(1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i half = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_shuffle_epi8(low_classes, chunk);
  const __m256i high =
      _mm256_shuffle_epi8(high_classes, _mm256_and_si256(_mm256_srli_epi16(chunk, 4), half));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256())));
}

// A long label (a line may be one label of many megabytes) is looked at 32 bytes a step where
// the processor has AVX2.
[[gnu::target("avx2")]] inline std::size_t WideLabelEnd(std::string_view text, std::size_t from) {
  for (; from < text.size(); from += 32) {
    const std::uint32_t others =
        WideOthersOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + from)));
    if (others != 0xFFFFFFFF) {
      const std::size_t end = from + static_cast<std::size_t>(std::countr_one(others));
      return end < text.size() ? end : text.size();
    }
  }
  return text.size();
}

// The number signs and terminators of 64 bytes a step for ClassifyLine.
[[gnu::target("avx2")]] inline void WideClassifyLine(std::string_view text,
                                                     std::uint64_t* number_signs,
                                                     std::uint64_t* terminators) {
  const __m256i opener = _mm256_set1_epi8(kReferenceOpener);
  for (std::size_t at = 0; at < text.size(); at += 64) {
    std::uint64_t signs = 0;
    std::uint64_t ends = 0;
    for (std::size_t part = 0; part < 2; ++part) {
      const __m256i chunk =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at + 32 * part));
      const auto opening =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, opener)));
      ends |= std::uint64_t{~WideOthersOf(chunk)} << (32 * part);
      signs |= std::uint64_t{opening} << (32 * part);
    }
    number_signs[at / 64] = signs;
    terminators[at / 64] = ends;
  }
}

inline bool HasWideLabelScan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Asked once, before main.
inline const bool kWideLabelScan = HasWideLabelScan();

// Position of the byte that ends the label starting at `from`, or the line's length. Most
// labels end within the first sixteen bytes.
inline std::size_t LabelEnd(std::string_view text, std::size_t from) {
  if (from < text.size()) {
    if (const unsigned found = TerminatorBits(text.data() + from); found != 0) {
      const std::size_t end = from + static_cast<std::size_t>(__builtin_ctz(found));
      return end < text.size() ? end : text.size();
    }
    from += 16;
  }
  if (kWideLabelScan) {
    return WideLabelEnd(text, from);
  }
  for (; from < text.size(); from += 16) {
    if (const unsigned found = TerminatorBits(text.data() + from); found != 0) {
      const std::size_t end = from + static_cast<std::size_t>(__builtin_ctz(found));
      return end < text.size() ? end : text.size();
    }
  }
  return text.size();
}

// In a line of many short references the sixteen bytes that show a label's end often show
// the next number sign too.
inline LabelScan ScanLabel(std::string_view text, std::size_t from) {
  if (from < text.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    if (const unsigned found = TerminatorBitsOf(chunk); found != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(found));
      const std::size_t end = from + at;
      if (end >= text.size()) {
        return {text.size(), std::string_view::npos};
      }
      // The number signs behind the terminator, among the bytes of the line.
      const unsigned signs = static_cast<unsigned>(_mm_movemask_epi8(
                                 _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kReferenceOpener)))) &
                             (~1U << at);
      if (signs != 0) {
        const std::size_t next = from + static_cast<std::size_t>(__builtin_ctz(signs));
        return {end, next < text.size() ? next : text.size()};
      }
      return {end, std::string_view::npos};
    }
  }
  return {LabelEnd(text, from), std::string_view::npos};
}

#else

inline std::size_t LabelEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && !kReferenceTerminators[static_cast<unsigned char>(text[from])]) {
    ++from;
  }
  return from;
}

inline LabelScan ScanLabel(std::string_view text, std::size_t from) {
  return {LabelEnd(text, from), std::string_view::npos};
}

#endif

// A line's number signs and terminators as bitmaps, bit i for byte i of the line: a long line
// that the reader gathered has no marks, and one of many references then finds each label's end
// and the next number sign with a few bit operations instead of a look at its bytes.
struct LineClasses {
  std::uint64_t* number_signs = nullptr;
  std::uint64_t* terminators = nullptr;
};

// How many words each bitmap of a line needs: enough for a bit at the line's own size too, so
// that a search may start at the line's end.
inline std::size_t ClassWords(std::size_t size) {
  return size / 64 + 1;
}

// Fills both bitmaps (ClassWords(text.size()) words each); every bit behind the line is clear.
// The line has kLineSlack readable bytes behind it.
inline void ClassifyLine(std::string_view text, LineClasses classes) {
  const std::size_t words = ClassWords(text.size());
  classes.number_signs[words - 1] = 0;
  classes.terminators[words - 1] = 0;
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  if (kWideLabelScan) {
    WideClassifyLine(text, classes.number_signs, classes.terminators);
    const std::size_t used = text.size() % 64;
    const std::uint64_t kept = (std::uint64_t{1} << used) - 1;  // the last word's bytes of the line
    classes.number_signs[words - 1] &= kept;
    classes.terminators[words - 1] &= kept;
    return;
  }
#endif
  for (std::size_t word = 0; word + 1 < words; ++word) {
    classes.number_signs[word] = 0;
    classes.terminators[word] = 0;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    classes.number_signs[at / 64] |= std::uint64_t{byte == kReferenceOpener} << (at % 64);
    classes.terminators[at / 64] |= std::uint64_t{kReferenceTerminators[byte]} << (at % 64);
  }
}

// NextSetBit's search from the word `word` on; apart, so that the usual search keeps nothing
// for it.
[[gnu::noinline]] inline std::size_t NextSetBitFrom(const std::uint64_t* words, std::size_t word,
                                                    std::size_t size) {
  for (; word * 64 <= size; ++word) {
    if (const std::uint64_t bits = words[word]; bits != 0) {
      return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }
  }
  return size;
}

// The first set bit from `from` (at most `size`) on, or `size` when none is set before it; the
// bits from `size` on must be clear.
inline std::size_t NextSetBit(const std::uint64_t* words, std::size_t from, std::size_t size) {
  // Most searches end in the word they begin in.
  if (const std::uint64_t bits = words[from / 64] >> (from % 64); bits != 0) [[likely]] {
    return from + static_cast<std::size_t>(std::countr_zero(bits));
  }
  return NextSetBitFrom(words, from / 64 + 1, size);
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
#if !defined(SPRUNGEL_PLAIN)
  if (piece.marks.words != nullptr && piece.marks.byte == kReferenceOpener) {
    return FirstMarked(piece);
  }
#endif
  return NextNumberSign(piece.text);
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
inline LinePiece SectionLabel(LinePiece marker) {
  return PartOf(marker, 1);
}

// One reference: "#" and its label, with the text around it.
struct Reference {
  LinePiece before;  // from where the search began up to the number sign
  LinePiece label;   // between the number sign and its terminator (or the end)
  LinePiece rest;    // from the terminator on, where the next search begins
};

// Finds the first reference in `text`; false when it holds no number sign. A number sign inside
// a label belongs to the label, so searching on in `rest` finds each reference once.
inline bool NextReference(LinePiece piece, Reference& reference) {
  const std::size_t number_sign = detail::NextNumberSign(piece);
  if (number_sign == std::string_view::npos) {
    return false;
  }
  const std::size_t label_end = detail::LabelEnd(piece.text, number_sign + 1);
  // Only the rest is searched again, so only it keeps the marks.
  const char* const bytes = piece.text.data();
  reference.before = {{bytes, number_sign}, {}};
  reference.label = {{bytes + number_sign + 1, label_end - number_sign - 1}, {}};
  reference.rest = {{bytes + label_end, piece.text.size() - label_end},
                    {piece.marks.words, piece.marks.first_bit + label_end, piece.marks.byte}};
  return true;
}

}  // namespace sprungel
