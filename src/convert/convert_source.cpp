// The whole source: the lines that lie whole among the bytes read are converted where they stand.
#include <bit>
#include <cstdint>

#include "convert/convert_line.h"
#include "in_place.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// The step a failed read belongs to.
SourceResult::Step ReadStep(bool failed_in_end_test) {
  return failed_in_end_test ? SourceResult::Step::kEndTest : SourceResult::Step::kReadLine;
}

#if !defined(SPRUNGEL_PLAIN)

// Most lines are converted straight from the reader's window into the writer's room: the walk
// goes along the reader's bitmaps with one cursor for the line ends and one for the number
// signs, so a line costs a few bit operations besides the moves of its bytes, and the walk
// reads the next block itself when the next line is not whole yet. A line the reader must
// gather takes ConvertGatheredLine, and every line of a source or target that cannot be walked
// so takes ConvertLine; the plain build takes ConvertLine for every line.

using namespace in_place;

// The position of the first number sign from `from` on among the bytes read, or the end of
// the bytes read.
inline std::size_t NextNumberSignRead(const Reader& source, std::size_t from) {
  const std::size_t fill = WindowWalk::Fill(source);
  const std::size_t found =
      FirstMarked({{reinterpret_cast<const char*>(WindowWalk::Bytes(source)) + from, fill - from},
                   {WindowWalk::Marks(source), from, WindowWalk::Marked(source)}});
  return found == std::string_view::npos ? fill : from + found;
}

// The stops of the bitmap's word that holds `from`, from `from` on: the walk's line-end cursor
// placed at a line's beginning.
inline std::uint64_t StopsFrom(const Reader& source, std::size_t from) {
  return WindowWalk::Stops(source)[from / 64] & (~std::uint64_t{0} << (from % 64));
}

// Where a run of empty lines that reached the end of the bytes read ended.
struct EmptyRunOn {
  WriteRoom room;
  std::size_t after = 0;    // the first byte behind the run
  bool walk_ended = false;  // the text ended, or a read or write failed
  SourceResult result;      // of a read that failed
  LineResult written;       // of a write that failed
};

// A run of `lines` empty lines that reaches the end of the bytes read, at `after`, may go on in
// the next block: it goes on block by block without the turn of the walk, and what it has
// counted is written before the next block is read, as line by line it would be. (The room is
// handed over by value, so that the walk's stays in registers.)
[[gnu::noinline, gnu::flatten]] EmptyRunOn PutEmptyRunOn(Reader& source, Writer& target,
                                                         WriteRoom room, std::size_t lines,
                                                         std::size_t after) {
  EmptyRunOn run;
  for (;;) {
    if (!PutLineRun(kEmptyLineRun, lines, kLocationEmptyLine, target, room, run.written)) {
      run.walk_ended = true;
      break;
    }
    if (after + 1 < WindowWalk::Fill(source)) {
      break;  // the run ended among the bytes read
    }
    WindowWalk::DeliverUpTo(source, after);
    const WalkRead read = WindowWalk::ReadOn(source);
    if (!read.read || read.error_number != 0) {
      run.walk_ended = true;
      run.result.error_number = read.error_number;
      run.result.step = ReadStep(read.failed_in_end_test);
      break;
    }
    lines = SkipEmptyLines(source);
    after = WindowWalk::Next(source);
  }
  run.room = room;
  run.after = after;
  return run;
}

// Converts the lines of the source as they come whole among the bytes read, reading the next
// block whenever the next line is not whole yet; stops, with every line before it consumed,
// at a line the reader must gather, at the end of the text, or at a failure (said in `result`).
// False when the source or target cannot be walked so.
[[gnu::noinline, gnu::flatten]] bool ConvertLinesRead(Reader& source, Writer& target,
                                                      SourceResult& result) {
  WriteRoom room;
  if (!WindowWalk::Possible(source) ||
      WindowWalk::Marked(source) != static_cast<unsigned char>(kReferenceOpener) ||
      !OpenRoom(target, room)) {
    return false;
  }
  std::size_t start = WindowWalk::Next(source);  // where the next line begins
  // The line-end cursor: the word of the bitmap it stands in, and that word's stops not passed.
  std::size_t word = start / 64;
  std::uint64_t stops = StopsFrom(source, start);
  std::size_t number_sign = NextNumberSignRead(source, start);  // from `start` on
  LineResult written;
  for (;;) {
    const std::size_t fill = WindowWalk::Fill(source);
    while (stops == 0 && ++word * 64 < fill) {
      stops = WindowWalk::Stops(source)[word];
    }
    const std::size_t stop =
        stops == 0 ? fill : word * 64 + static_cast<std::size_t>(std::countr_zero(stops));
    if (stop + 1 >= fill) [[unlikely]] {
      // The line's end, or after its CR the byte that tells whether an LF follows, is still
      // to come: one more block, unless the reader must gather the line or the text has ended.
      WindowWalk::DeliverUpTo(source, start);
      const WalkRead read = WindowWalk::ReadOn(source);
      if (!read.read) {
        break;
      }
      if (read.error_number != 0) {
        result.error_number = read.error_number;
        result.step = ReadStep(read.failed_in_end_test);
        break;
      }
      const std::size_t moved = read.moved;
      start -= moved;
      const std::size_t searched = stop - moved;  // no stop lies before it
      word = searched / 64;
      stops = StopsFrom(source, searched);
      if (number_sign < fill) {
        number_sign -= moved;
      } else if (const std::size_t read_from = fill - moved;
                 read_from % 64 == 0 && read_from + kBlockSize == WindowWalk::Fill(source) &&
                 (WindowWalk::Marks(source)[read_from / 64] |
                  WindowWalk::Marks(source)[read_from / 64 + 1]) == 0) {
        number_sign = read_from + kBlockSize;  // the usual block: no number sign in it
      } else {
        number_sign = NextNumberSignRead(source, read_from);
      }
      continue;
    }
    const unsigned char* const bytes = WindowWalk::Bytes(source);
    if (bytes[stop] != kCarriageReturn) {
      WindowWalk::DeliverUpTo(source, start);
      break;  // the end mark: the reader ends the text
    }
    stops &= stops - 1;
    std::size_t after = stop + (bytes[stop + 1] == kLineFeed ? 2 : 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes + start), stop - start);
    bool done = true;
    if (text.empty()) {
      // The empty line and the run of empty lines behind it among the bytes read.
      std::size_t lines = 1;
      if (bytes[after] == kCarriageReturn) {
        WindowWalk::DeliverUpTo(source, after);
        lines += SkipEmptyLines(source);
        after = WindowWalk::Next(source);
      }
      if (after + 1 >= fill) [[unlikely]] {
        const EmptyRunOn run = PutEmptyRunOn(source, target, room, lines, after);
        room = run.room;
        if (run.written.error_number != 0) {
          written = run.written;
          done = false;
        } else if (run.walk_ended) {
          result = run.result;
          break;
        }
        after = run.after;
        number_sign = NextNumberSignRead(source, after);
      } else if (lines == 1) {
        MakeRoom(target, room, kEmptyLine.size);
        room.end = Put(room.end, kEmptyLine);
        done = BlocksLeft(target, room, kLineEnd.size(), kLocationEmptyLine, written);
      } else {
        done = PutLineRun(kEmptyLineRun, lines, kLocationEmptyLine, target, room, written);
      }
      word = after / 64;
      stops = StopsFrom(source, after);
    } else if (IsSectionMarker(text)) {
      done = PutSectionMarker({text, {}}, target, room, written);
      if (number_sign < stop) {
        number_sign = NextNumberSignRead(source, after);
      }
    } else if (number_sign < stop) {
      const LinePiece line{text, {WindowWalk::Marks(source), start, kReferenceOpener}};
      done = PutReferencesWith(text, number_sign - start, FindByMarks{line}, target, room, written);
      number_sign = NextNumberSignRead(source, after);
    } else {
      done = PutLine(text, kLocationPlainLine, target, room, written);
    }
    if (!done) {
      result.error_number = written.error_number;
      result.location = written.location;
      break;
    }
    start = after;
  }
  CloseRoom(target, room);
  return true;
}

// A line the reader gathered (4 KiB and more) has no marks. When it holds references, its
// number signs and terminators are classified once into bitmaps (`classes` holds them), so that
// a line of thousands of references takes a few bit operations for each; without the memory
// for them, or for any other line, ConvertLine takes it.
[[gnu::noinline]] LineResult ConvertGatheredLine(std::string_view text, LineBuffer& classes,
                                                 Writer& target) {
  std::size_t number_sign = std::string_view::npos;
  if (!text.empty() && !IsSectionMarker(text)) {
    number_sign = detail::NextNumberSign(text);
  }
  const std::size_t words = detail::ClassWords(text.size());
  WriteRoom room;
  classes.size = 0;
  if (number_sign == std::string_view::npos ||
      ReserveInLine(classes, 2 * words * sizeof(std::uint64_t)) != 0 || !OpenRoom(target, room)) {
    return ConvertLine({text, {}}, target);
  }
  // The buffer comes from the system's allocation, aligned for any word.
  auto* const number_signs = reinterpret_cast<std::uint64_t*>(classes.bytes);
  const detail::LineClasses line_classes{number_signs, number_signs + words};
  detail::ClassifyLine(text, line_classes);
  LineResult result;
  PutReferencesWith<FullBlocks::kTogether>(
      text, number_sign, FindByClasses{line_classes, text.size()}, target, room, result);
  CloseRoom(target, room);
  return result;
}

#else

bool ConvertLinesRead(Reader&, Writer&, SourceResult&) {
  return false;
}

LineResult ConvertGatheredLine(std::string_view text, LineBuffer&, Writer& target) {
  return ConvertLine({text, {}}, target);
}

#endif

}  // namespace

SourceResult ConvertSource(Reader& source, Writer& target) {
  // One line buffer for the whole run: it grows to the longest line and no further.
  LineBuffer storage;
  LineBuffer classes;  // a gathered line's bitmaps
  SourceResult result;
  MarkReferenceOpeners(source);
  for (;;) {
    NextLine next;
    if (ConvertLinesRead(source, target, result)) {
      if (result.error_number != 0) {
        break;
      }
      next = ReadNextLineWithReads(source, storage);
    } else {
      next = ReadNextLine(source, storage);
    }
    if (next.error_number != 0) {
      result.error_number = next.error_number;
      result.step = ReadStep(next.failed_in_end_test);
      break;
    }
    if (!next.has_line) {
      break;
    }
    LineResult written = next.marks.words == nullptr
                             ? ConvertGatheredLine(next.text, classes, target)
                             : ConvertLine({next.text, next.marks}, target);
    // A run of empty lines that the read bytes hold goes through in one step.
    if (written.error_number == 0) {
      written = ConvertEmptyLines(SkipEmptyLines(source), target);
    }
    if (written.error_number != 0) {
      result.error_number = written.error_number;
      result.location = written.location;
      break;
    }
  }
  ReleaseLine(storage);
  ReleaseLine(classes);
  return result;
}

}  // namespace sprungel
