// The line rules' statements put together in place in the writer's room, in fixed-size moves.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
#include <immintrin.h>
#endif

#include "convert/convert_line.h"
#include "syntax/line_scan.h"
#include "textfile/writer.h"

// A statement asks nothing of its pieces but their sizes: every piece goes in moves of sixteen
// or 32 bytes that may reach past its end, into bytes that the next piece overwrites or that
// are never handed over. The reader's window and the writer's room both have kLineSlack bytes
// behind them for this. A statement too long for the room takes the writer's own way.
namespace sprungel::in_place {

// A fixed text of up to sixteen bytes, padded, so that it is put in one move.
struct FixedText {
  std::array<char, 16> padded{};
  std::size_t size = 0;
};

constexpr FixedText Fixed(std::string_view text) {
  FixedText fixed;
  for (std::size_t at = 0; at < text.size(); ++at) {
    fixed.padded[at] = text[at];
  }
  fixed.size = text.size();
  return fixed;
}

inline constexpr FixedText kLinkOpen = Fixed("<a href=\"#");
inline constexpr FixedText kLinkMiddle = Fixed("\"><b>");
inline constexpr FixedText kLinkClose = Fixed("</b></a>");
inline constexpr FixedText kAnchorOpen = Fixed("<a name=\"");
inline constexpr FixedText kAnchorMiddle = Fixed("\"><big>");
inline constexpr FixedText kAnchorClose = Fixed("</big></a><br>\r\n");
inline constexpr FixedText kEmptyLine = Fixed("<br><br>\r\n");

// What a reference adds to its label twice, and a section marker to its label twice.
inline constexpr std::size_t kLinkBytes = kLinkOpen.size + kLinkMiddle.size + kLinkClose.size;
inline constexpr std::size_t kAnchorBytes =
    kAnchorOpen.size + kAnchorMiddle.size + kAnchorClose.size;

// The most a reference whose text before and label are shorter than sixteen bytes takes.
inline constexpr std::size_t kShortLinkRoom = 15 + 2 * 15 + kLinkBytes;

inline unsigned char* Put(unsigned char* to, const FixedText& text) {
  std::memcpy(to, text.padded.data(), text.padded.size());
  return to + text.size;
}

// Copies `count` bytes in steps of 32, the first step taken even for none. Nearly every byte of
// a source passes here. The moves are spelled out so that both sides are addressed from one
// offset, and each step costs the moves and one count; the plain way is the same steps by
// memcpy.
inline unsigned char* CopyRun(unsigned char* to, const unsigned char* from, std::size_t count) {
  std::size_t at = 0;
  do {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 16), high);
#else
    std::memcpy(to + at, from + at, 32);
#endif
    at += 32;
  } while (at < count);
  return to + count;
}

// A label or the text between two references: nearly always a single move of sixteen.
inline unsigned char* CopyShort(unsigned char* to, const unsigned char* from, std::size_t count) {
  if (count <= 16) {
    std::memcpy(to, from, 16);
    return to + count;
  }
  return CopyRun(to, from, count);
}

inline const unsigned char* BytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Hands over the full blocks after a statement; `location` is the statement's write place.
[[gnu::always_inline]] inline bool BlocksLeft(Writer& target, WriteRoom& room,
                                              std::size_t line_end_bytes, std::uint32_t location,
                                              LineResult& result) {
  if (room.end - room.begin < static_cast<std::ptrdiff_t>(kBlockSize)) {
    return true;
  }
  if (const int error = HandOverBlocks(target, room, line_end_bytes); error != 0) {
    result = {error, location};
    return false;
  }
  return true;
}

// A line's references whose full blocks leave together (FullBlocks::kTogether): every full
// block of the room is handed over, and the room then has room for a short reference.
[[gnu::always_inline]] inline bool HandOverTogether(Writer& target, WriteRoom& room,
                                                    LineResult& result) {
  if (room.end - room.begin >= static_cast<std::ptrdiff_t>(kBlockSize)) {
    if (const int error = HandOverBlocks(target, room, 0); error != 0) {
      result = {error, kLocationReferencePiece};
      return false;
    }
  }
  MakeRoom(target, room, kShortLinkRoom);
  return true;
}

// A statement too long for the room takes the writer's own way, with the room closed around it.
// (The room is handed over by value, so that the caller's stays in registers; the caller opens
// it again.)
template <bool kWithLineEnd, typename... Pieces>
[[gnu::noinline, gnu::cold]] LineResult PutAside(std::uint32_t location, Writer& target,
                                                 WriteRoom room, const Pieces&... pieces) {
  CloseRoom(target, room);
  return {kWithLineEnd ? WriteLine(target, pieces...) : WriteText(target, pieces...), location};
}

// The empty line's breaks over and over, for a run of empty lines.
inline constexpr LineRun kEmptyLineRun = MakeLineRun("<br><br>");

// `count` lines of a run in the room (PutLines), each a statement of its own at `location`.
[[gnu::always_inline]] inline bool PutLineRun(const LineRun& run, std::size_t count,
                                              std::uint32_t location, Writer& target,
                                              WriteRoom& room, LineResult& result) {
  if (const int error = PutLines(target, room, run, count); error != 0) [[unlikely]] {
    result = {error, location};
    return false;
  }
  return true;
}

// The pieces of a link behind `to`, for a label shorter than sixteen bytes whose sixteen bytes
// are at hand: each piece is one move, and the pieces of up to eight bytes take a move of eight.
inline unsigned char* PutLinkAround(unsigned char* to, const unsigned char (&label)[16],
                                    std::size_t label_size) {
  static_assert(kLinkMiddle.size <= 8 && kLinkClose.size <= 8);
  std::memcpy(to, kLinkOpen.padded.data(), 16);
  std::memcpy(to + kLinkOpen.size, label, 16);
  to += kLinkOpen.size + label_size;
  std::memcpy(to, kLinkMiddle.padded.data(), 8);
  std::memcpy(to + kLinkMiddle.size, label, 16);
  to += kLinkMiddle.size + label_size;
  std::memcpy(to, kLinkClose.padded.data(), 8);
  return to + kLinkClose.size;
}

// A reference whose text before and label are shorter than sixteen bytes.
inline unsigned char* PutShortLink(unsigned char* to, const unsigned char* before,
                                   std::size_t before_size, const unsigned char* label,
                                   std::size_t label_size) {
  unsigned char label_bytes[16];
  std::memcpy(label_bytes, label, 16);
  std::memcpy(to, before, 16);
  return PutLinkAround(to + before_size, label_bytes, label_size);
}

// A line's text and its line end.
[[gnu::always_inline]] inline bool PutLine(std::string_view text, std::uint32_t location,
                                           Writer& target, WriteRoom& room, LineResult& result) {
  if (text.size() + kLineEnd.size() > kLongestRoomStatement) [[unlikely]] {
    result = PutAside<true>(location, target, room, text);
    OpenRoom(target, room);
    return result.error_number == 0;
  }
  MakeRoom(target, room, text.size() + kLineEnd.size());
  unsigned char* const to = CopyRun(room.end, BytesOf(text), text.size());
  std::memcpy(to, kLineEnd.data(), kLineEnd.size());
  room.end = to + kLineEnd.size();
  return BlocksLeft(target, room, kLineEnd.size(), location, result);
}

// A section marker's anchor.
[[gnu::always_inline]] inline bool PutSectionMarker(LinePiece line, Writer& target, WriteRoom& room,
                                                    LineResult& result) {
  const std::string_view label = SectionLabel(line).text;
  if (2 * label.size() + kAnchorBytes > kLongestRoomStatement) [[unlikely]] {
    result = PutAside<true>(kLocationSectionMarker, target, room, "<a name=\"", label, "\"><big>",
                            label, "</big></a><br>");
    OpenRoom(target, room);
    return result.error_number == 0;
  }
  MakeRoom(target, room, 2 * label.size() + kAnchorBytes);
  unsigned char* to = Put(room.end, kAnchorOpen);
  to = CopyShort(to, BytesOf(label), label.size());
  to = Put(to, kAnchorMiddle);
  to = CopyShort(to, BytesOf(label), label.size());
  room.end = Put(to, kAnchorClose);
  return BlocksLeft(target, room, kLineEnd.size(), kLocationSectionMarker, result);
}

// Each way of finding a reference's label end and, from there, the next number sign (the
// line's size when none follows). The next number sign is asked for only once the reference
// is written, so that little has to be kept across its statement.

// From the reader's marks of the number signs.
struct FindByMarks {
  LinePiece line;
  std::size_t LabelEnd(std::size_t number_sign) const {
    return detail::LabelEnd(line.text, number_sign + 1);
  }
  std::size_t NextNumberSign(std::size_t label_end) const {
    const std::size_t next = FirstMarked(PartOf(line, label_end));
    return next == std::string_view::npos ? line.text.size() : label_end + next;
  }
};

// In the bytes: the next number sign often stands among the sixteen bytes that showed the
// label's end.
struct FindByScan {
  std::string_view text;
  std::size_t seen = std::string_view::npos;  // a number sign the label's scan saw
  std::size_t LabelEnd(std::size_t number_sign) {
    const detail::LabelScan scan = detail::ScanLabel(text, number_sign + 1);
    seen = scan.next_number_sign;
    return scan.end;
  }
  std::size_t NextNumberSign(std::size_t label_end) const {
    if (seen != std::string_view::npos) {
      return seen;
    }
    const std::size_t next = detail::NextNumberSign(text.substr(label_end));
    return next == std::string_view::npos ? text.size() : label_end + next;
  }
};

// In a line's bitmaps of number signs and terminators (ClassifyLine).
struct FindByClasses {
  detail::LineClasses classes;
  std::size_t size = 0;
  const unsigned char* bytes = nullptr;  // of the line, with kLineSlack readable behind it
  std::size_t LabelEnd(std::size_t number_sign) const {
    return detail::NextSetBit(classes.terminators, number_sign + 1, size);
  }
  // In a line of many references the next number sign often stands right behind the
  // terminator that ended the label, which is no number sign itself.
  std::size_t NextNumberSign(std::size_t label_end) const {
    if (label_end + 1 < size &&
        bytes[label_end + 1] == static_cast<unsigned char>(kReferenceOpener)) {
      return label_end + 1;
    }
    return detail::NextSetBit(classes.number_signs, label_end, size);
  }
};

// When the full blocks of a line's references leave. At once: at the end of the statement that
// filled them, as everywhere (the walk, where a read may come between two lines). Together: once
// the buffer has no room for another short reference behind them, so that a short reference
// asks one question and blocks leave many at a time. That is for a line read whole, where no
// read comes between its statements, and every block the loop fills is filled by a reference,
// so that a refused block names a reference whenever it leaves; before the loop's other
// statements and the line's rest, every full block has left.
enum class FullBlocks { kAtOnce, kTogether };

// The references of a line from its first number sign, at `number_sign`, on, each with the
// text before it, and then the rest of the line and its line end. `find` says where each label
// ends and where the next number sign stands.
template <FullBlocks kBlocks = FullBlocks::kAtOnce, typename Find>
[[gnu::always_inline]] inline bool PutReferencesWith(std::string_view text, std::size_t number_sign,
                                                     Find find, Writer& target, WriteRoom& room,
                                                     LineResult& result) {
  constexpr bool kTogether = kBlocks == FullBlocks::kTogether;
  const unsigned char* const bytes = BytesOf(text);
  const std::size_t size = text.size();
  std::size_t from = 0;
  if constexpr (kTogether) {
    MakeRoom(target, room, kShortLinkRoom);
  }
  for (;;) {
    const std::size_t label_end = find.LabelEnd(number_sign);
    const std::size_t label_size = label_end - number_sign - 1;
    const std::size_t before = number_sign - from;
    const std::size_t statement = before + 2 * label_size + kLinkBytes;
    if ((before | label_size) < 16) [[likely]] {
      // The usual reference: each piece one move of sixteen bytes, with no question of its size.
      if constexpr (kTogether) {
        room.end =
            PutShortLink(room.end, bytes + from, before, bytes + number_sign + 1, label_size);
        if (!HasRoom(target, room, kShortLinkRoom) && !HandOverTogether(target, room, result)) {
          return false;
        }
      } else {
        MakeRoom(target, room, kShortLinkRoom);
        room.end =
            PutShortLink(room.end, bytes + from, before, bytes + number_sign + 1, label_size);
        if (!BlocksLeft(target, room, 0, kLocationReferencePiece, result)) {
          return false;
        }
      }
    } else if (statement <= kLongestRoomStatement) {
      if constexpr (kTogether) {
        if (!HandOverTogether(target, room, result)) {
          return false;
        }
      }
      MakeRoom(target, room, statement);
      unsigned char* to = CopyShort(room.end, bytes + from, before);
      to = Put(to, kLinkOpen);
      to = CopyShort(to, bytes + number_sign + 1, label_size);
      to = Put(to, kLinkMiddle);
      to = CopyShort(to, bytes + number_sign + 1, label_size);
      room.end = Put(to, kLinkClose);
      if (!BlocksLeft(target, room, 0, kLocationReferencePiece, result)) {
        return false;
      }
      if constexpr (kTogether) {
        MakeRoom(target, room, kShortLinkRoom);
      }
    } else {
      if constexpr (kTogether) {
        if (!HandOverTogether(target, room, result)) {
          return false;
        }
      }
      const std::string_view label = text.substr(number_sign + 1, label_size);
      result = PutAside<false>(kLocationReferencePiece, target, room, text.substr(from, before),
                               "<a href=\"#", label, "\"><b>", label, "</b></a>");
      OpenRoom(target, room);
      if (result.error_number != 0) {
        return false;
      }
      if constexpr (kTogether) {
        MakeRoom(target, room, kShortLinkRoom);
      }
    }
    from = label_end;
    number_sign = find.NextNumberSign(label_end);
    if (number_sign == size) {
      break;
    }
  }
  if constexpr (kTogether) {
    if (!HandOverTogether(target, room, result)) {
      return false;
    }
  }
  return PutLine(text.substr(from), kLocationLastRemainder, target, room, result);
}

[[gnu::always_inline]] inline bool PutReferences(LinePiece line, std::size_t number_sign,
                                                 Writer& target, WriteRoom& room,
                                                 LineResult& result) {
  if (line.marks.words != nullptr &&
      line.marks.byte == static_cast<unsigned char>(kReferenceOpener)) {
    return PutReferencesWith(line.text, number_sign, FindByMarks{line}, target, room, result);
  }
  return PutReferencesWith(line.text, number_sign, FindByScan{line.text}, target, room, result);
}

// One line: its empty line breaks, its anchor, or its text with its references.
[[gnu::always_inline]] inline bool PutConvertedLine(LinePiece line, Writer& target, WriteRoom& room,
                                                    LineResult& result) {
  if (line.text.empty()) {
    MakeRoom(target, room, kEmptyLine.size);
    room.end = Put(room.end, kEmptyLine);
    return BlocksLeft(target, room, kLineEnd.size(), kLocationEmptyLine, result);
  }
  if (IsSectionMarker(line.text)) {
    return PutSectionMarker(line, target, room, result);
  }
  const std::size_t number_sign = detail::NextNumberSign(line);
  if (number_sign == std::string_view::npos) {
    return PutLine(line.text, kLocationPlainLine, target, room, result);
  }
  return PutReferences(line, number_sign, target, room, result);
}

}  // namespace sprungel::in_place
