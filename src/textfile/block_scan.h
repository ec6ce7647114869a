// The reader's scans over the bytes it reads, each in its three variants. Private to the layer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "textfile/scan_variant.h"

// Every byte of a source passes through one of these once, so each looks at many bytes a step
// where the processor can. Each takes its bytes with readable bytes behind them (the reader's
// window and a long line's storage have kLineSlack behind their ends): a step may look past the
// bytes it was given, and what it finds there is never counted. The plain variant of each is the
// rule itself, one byte a step; the tests hold the others to it.
namespace sprungel::block_scan {

inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kEndMarkByte = 0x1A;

// 64 bytes as bits, bit i for byte i: those that can end a line (CR and the end mark, and LF
// where lines end at LFs too) and those of the one value the reader was asked to mark.
struct WordBits {
  std::uint64_t stops = 0;
  std::uint64_t marks = 0;
};

template <bool kLineFeeds>
constexpr bool IsStop(unsigned char byte) {
  return byte == kCarriageReturn || byte == kEndMarkByte || (kLineFeeds && byte == kLineFeed);
}

template <bool kLineFeeds>
inline WordBits WordBitsPlain(const unsigned char* bytes, unsigned char marked) {
  WordBits bits;
  for (std::size_t at = 0; at < 64; ++at) {
    bits.stops |= std::uint64_t{IsStop<kLineFeeds>(bytes[at])} << at;
    bits.marks |= std::uint64_t{bytes[at] == marked} << at;
  }
  return bits;
}

#if defined(__SSE2__)

template <bool kLineFeeds>
inline WordBits WordBitsSse2(const unsigned char* bytes, unsigned char marked) {
  const __m128i carriage_return = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i end_mark = _mm_set1_epi8(static_cast<char>(kEndMarkByte));
  const __m128i line_feed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(marked));
  WordBits bits;
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    __m128i stops =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, carriage_return), _mm_cmpeq_epi8(chunk, end_mark));
    if constexpr (kLineFeeds) {
      stops = _mm_or_si128(stops, _mm_cmpeq_epi8(chunk, line_feed));
    }
    bits.stops |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stops))}
                  << (16 * part);
    bits.marks |=
        std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, mark)))}
        << (16 * part);
  }
  return bits;
}

template <bool kLineFeeds>
[[gnu::target("avx2")]] inline WordBits WordBitsAvx2(const unsigned char* bytes,
                                                     unsigned char marked) {
  const __m256i carriage_return = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i end_mark = _mm256_set1_epi8(static_cast<char>(kEndMarkByte));
  const __m256i line_feed = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(marked));
  std::uint32_t stop_halves[2];
  std::uint32_t mark_halves[2];
  for (std::size_t part = 0; part < 2; ++part) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(chunk, carriage_return),
                                    _mm256_cmpeq_epi8(chunk, end_mark));
    if constexpr (kLineFeeds) {
      stops = _mm256_or_si256(stops, _mm256_cmpeq_epi8(chunk, line_feed));
    }
    stop_halves[part] = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
    mark_halves[part] =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, mark)));
  }
  return {stop_halves[0] | std::uint64_t{stop_halves[1]} << 32,
          mark_halves[0] | std::uint64_t{mark_halves[1]} << 32};
}

#endif

// The bits of the 64 bytes at `bytes`, by the variant in use.
template <bool kLineFeeds>
inline WordBits WordBitsOf(const unsigned char* bytes, unsigned char marked) {
#if defined(__SSE2__)
  if (ScanInUse() == ScanVariant::kAvx2) {
    return WordBitsAvx2<kLineFeeds>(bytes, marked);
  }
  if (ScanInUse() == ScanVariant::kSse2) {
    return WordBitsSse2<kLineFeeds>(bytes, marked);
  }
#endif
  return WordBitsPlain<kLineFeeds>(bytes, marked);
}

// The bits of `words` words of 64 bytes from `bytes` into `stops` and `marks`, one word each:
// bytes that do not come as a whole block (a pipe's, a long line's last, the bytes read when
// the reader is asked to mark), and every block of a reader whose lines end at LFs.
template <bool kLineFeeds>
inline void WordsBits(const unsigned char* bytes, std::size_t words, unsigned char marked,
                      std::uint64_t* stops, std::uint64_t* marks) {
  for (std::size_t word = 0; word < words; ++word) {
    const WordBits bits = WordBitsOf<kLineFeeds>(bytes + 64 * word, marked);
    stops[word] = bits.stops;
    marks[word] = bits.marks;
  }
}

#if defined(__SSE2__)

// For a block's stops in one lookup a step: a byte below 0x80 is a stop when it equals the entry
// its low half picks, which holds the one stop with that low half (or 0x80, which no byte
// below 0x80 equals); the processor's lookup gives a byte from 0x80 on a 0, which no such byte
// equals either. Made when the program is built from the two stops, and checked over all 256
// bytes.
struct StopLookup {
  std::array<unsigned char, 16> by_low_half{};
  bool fits = true;  // the stops lie below 0x80 and differ in their low halves
};

constexpr StopLookup MakeStopLookup() {
  StopLookup lookup;
  lookup.by_low_half.fill(0x80);
  for (const unsigned char stop : {kCarriageReturn, kEndMarkByte}) {
    unsigned char& entry = lookup.by_low_half[stop & 0x0F];
    lookup.fits = lookup.fits && stop < 0x80 && entry == 0x80;
    entry = stop;
  }
  return lookup;
}

inline constexpr StopLookup kStopLookup = MakeStopLookup();

constexpr bool StopLookupIsExact() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned looked_up = byte >= 0x80 ? 0 : kStopLookup.by_low_half[byte & 0x0F];
    if ((looked_up == byte) != IsStop<false>(static_cast<unsigned char>(byte))) {
      return false;
    }
  }
  return kStopLookup.fits;
}
static_assert(StopLookupIsExact(), "the stops cannot be looked up by their low halves");

// The four 32-byte parts' bits go straight to the halves of the two words (the processor stores
// a word's low half first).
[[gnu::target("avx2")]] inline void BlockBitsAvx2(const unsigned char* bytes, unsigned char marked,
                                                  std::uint64_t* stops, std::uint64_t* marks) {
  static_assert(std::endian::native == std::endian::little);
  const __m256i stop_by_low_half = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kStopLookup.by_low_half.data())));
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(marked));
  auto* const stop_halves = reinterpret_cast<unsigned char*>(stops);
  auto* const mark_halves = reinterpret_cast<unsigned char*>(marks);
  for (std::size_t part = 0; part < 4; ++part) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    const auto stop_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(stop_by_low_half, chunk), chunk)));
    const auto mark_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, mark)));
    std::memcpy(stop_halves + 4 * part, &stop_bits, 4);
    std::memcpy(mark_halves + 4 * part, &mark_bits, 4);
  }
}

#endif

// The bits of a whole block of 128 bytes at a word's edge, for a reader whose lines end at CRs:
// nearly every read of a file. Two words of each bitmap.
inline void BlockBits(const unsigned char* bytes, unsigned char marked, std::uint64_t* stops,
                      std::uint64_t* marks) {
#if defined(__SSE2__)
  if (ScanInUse() == ScanVariant::kAvx2) {
    return BlockBitsAvx2(bytes, marked, stops, marks);
  }
#endif
  WordsBits<false>(bytes, 2, marked, stops, marks);
}

// The first byte among `count` (at most 128) that can end a line, or `count`: the search through
// the blocks of a long line, which need no marks. Nearly every block of a long line holds no
// stop: the plain and SSE2 variants look at 64 bytes with one test, the AVX2 variant at the
// whole block.
template <bool kLineFeeds>
inline std::size_t FirstStopInWords(const unsigned char* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 64) {
    const WordBits bits = WordBitsOf<kLineFeeds>(bytes + at, 0);
    if (bits.stops != 0) {
      const std::size_t found = at + static_cast<std::size_t>(std::countr_zero(bits.stops));
      return found < count ? found : count;
    }
  }
  return count;
}

#if defined(__SSE2__)

template <bool kLineFeeds>
[[gnu::target("avx2")]] std::size_t FirstStopAvx2(const unsigned char* bytes, std::size_t count) {
  const __m256i carriage_return = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i end_mark = _mm256_set1_epi8(static_cast<char>(kEndMarkByte));
  const __m256i line_feed = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  __m256i any = _mm256_setzero_si256();
  for (std::size_t part = 0; part < 4; ++part) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi8(chunk, carriage_return),
                                               _mm256_cmpeq_epi8(chunk, end_mark)));
    if constexpr (kLineFeeds) {
      any = _mm256_or_si256(any, _mm256_cmpeq_epi8(chunk, line_feed));
    }
  }
  if (_mm256_testz_si256(any, any) != 0) {
    return count;  // what the loads saw behind `count` is not the block's
  }
  return FirstStopInWords<kLineFeeds>(bytes, count);
}

#endif

template <bool kLineFeeds>
inline std::size_t FirstStop(const unsigned char* bytes, std::size_t count) {
#if defined(__SSE2__)
  if (ScanInUse() == ScanVariant::kAvx2) {
    return FirstStopAvx2<kLineFeeds>(bytes, count);
  }
#endif
  return FirstStopInWords<kLineFeeds>(bytes, count);
}

// The end of the run of CR LF pairs that begins at `at`, no pair reaching past `end`: a run of
// empty lines is counted in one pass.
inline std::size_t CrLfRunEndPlain(const unsigned char* bytes, std::size_t at, std::size_t end) {
  while (end - at >= 2 && bytes[at] == kCarriageReturn && bytes[at + 1] == kLineFeed) {
    at += 2;
  }
  return at;
}

#if defined(__SSE2__)

// 64 bytes a step: the pairs that match from `at` on, counted in one word of bits, end the run
// where they stop matching or where the bytes read end. True, with `at` the run's end, when it
// ends among these 64 bytes; otherwise `at` moves on by them.
[[gnu::always_inline]] inline bool RunEndsAmong(std::uint64_t equal, std::size_t& at,
                                                std::size_t end) {
  const auto matching = static_cast<std::size_t>(std::countr_one(equal));
  const std::size_t left = end - at;
  if (matching < 64 || left <= 64) {
    at += (matching < left ? matching : left) & ~std::size_t{1};
    return true;
  }
  at += 64;
  return false;
}

inline std::size_t CrLfRunEndSse2(const unsigned char* bytes, std::size_t at, std::size_t end) {
  const __m128i pairs = _mm_set1_epi16(static_cast<short>(kCarriageReturn | kLineFeed << 8));
  while (at < end) {
    std::uint64_t equal = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16 * part));
      equal |=
          std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, pairs)))}
          << (16 * part);
    }
    if (RunEndsAmong(equal, at, end)) {
      return at;
    }
  }
  return at;
}

[[gnu::target("avx2")]] inline std::size_t CrLfRunEndAvx2(const unsigned char* bytes,
                                                          std::size_t at, std::size_t end) {
  const __m256i pairs = _mm256_set1_epi16(static_cast<short>(kCarriageReturn | kLineFeed << 8));
  while (at < end) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32));
    const std::uint64_t equal =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, pairs))) |
        std::uint64_t{
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, pairs)))}
            << 32;
    if (RunEndsAmong(equal, at, end)) {
      return at;
    }
  }
  return at;
}

#endif

inline std::size_t CrLfRunEnd(const unsigned char* bytes, std::size_t at, std::size_t end) {
#if defined(__SSE2__)
  if (ScanInUse() == ScanVariant::kAvx2) {
    return CrLfRunEndAvx2(bytes, at, end);
  }
  if (ScanInUse() == ScanVariant::kSse2) {
    return CrLfRunEndSse2(bytes, at, end);
  }
#endif
  return CrLfRunEndPlain(bytes, at, end);
}

}  // namespace sprungel::block_scan
