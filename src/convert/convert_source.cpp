// The whole source: the lines are converted where they stand among the bytes read.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "convert/convert_line.h"
#include "in_place.h"
#include "syntax/line_scan.h"
#include "write_place.h"

namespace sprungel {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// The step a failed read belongs to.
SourceResult::Step ReadStep(bool failed_in_end_test) {
  return failed_in_end_test ? SourceResult::Step::kEndTest : SourceResult::Step::kReadLine;
}

#if !defined(SPRUNGEL_PLAIN)

// Most lines are converted straight from the reader's window into the writer's room. A
// source's target text is the source itself but for four things: a reference becomes a link, a
// section marker an anchor, an empty line gets its breaks, and a lone CR an LF behind it. The
// walk goes from one such place to the next along the reader's bitmaps of stops (CR and the end
// mark) and number signs, and the bytes between two places go to the room in one copy: a line
// with nothing in it to convert costs a look at the byte behind its CR and at its first byte.
// When the bytes read are used up, the walk reads the next block itself, as reading line by
// line would: the line not read whole yet has been converted as far as its bytes go, but only
// the full blocks before it leave, so the writes and reads come in the order of line by line.
// A line whose target text the room cannot hold before its reads, and a line the reader must
// gather, are left to reading line by line (ConvertGatheredLine for a gathered one), and every
// line of a source or target that cannot be walked so takes ConvertLine; the plain build takes
// ConvertLine for every line.

using namespace in_place;

constexpr unsigned char kNumberSign = static_cast<unsigned char>(kReferenceOpener);
constexpr unsigned char kSectionOpener = '*';

// The bytes that end a label in the window: the nine terminators, and the end mark, which ends
// the text and so the line.
constexpr std::array<bool, 256> MakeWindowLabelEnds() {
  std::array<bool, 256> ends = detail::kReferenceTerminators;
  ends[kEndMark] = true;
  return ends;
}

inline constexpr std::array<bool, 256> kWindowLabelEnds = MakeWindowLabelEnds();

// Where the label from `from` ends; the line's own stop ends the search. Most labels are a few
// digits, so the first byte among sixteen that is no digit is found at once, and it nearly
// always ends the label; from any other, the search goes on a byte at a time.
inline std::size_t LabelEndInWindow(const unsigned char* bytes, std::size_t from) {
#if defined(__SSE2__) && !defined(SPRUNGEL_PLAIN)
  // Moved so that '0' becomes the least signed byte, the digits are the ten least: one
  // addition and one compare.
  const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
  const __m128i moved = _mm_add_epi8(sixteen, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
  const __m128i digits = _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
  // The high half of the bits is set, so there is a lowest: at most sixteen bytes on.
  const auto others = static_cast<unsigned>(~_mm_movemask_epi8(digits));
  from += static_cast<unsigned>(__builtin_ctz(others));
#endif
  while (!kWindowLabelEnds[bytes[from]]) {
    ++from;
  }
  return from;
}

// The first stop from `from` on among the bytes read, which end at `fill` (the first place that
// is no number sign), or `fill` when none has been read.
inline std::size_t StopFrom(const std::uint64_t* places, const unsigned char* bytes,
                            std::size_t from, std::size_t fill) {
  std::size_t word = from / 64;
  std::uint64_t bits = places[word] & (~std::uint64_t{0} << (from % 64));
  for (;;) {
    while (bits == 0) {
      if (++word * 64 >= fill) {
        return fill;
      }
      bits = places[word];
    }
    const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    if (bytes[at] != kNumberSign) {
      return at;
    }
    bits &= bits - 1;
  }
}

// The places the walk stops at (a stop or a number sign: the reader marks both in one bitmap)
// from `from` on, in the bitmap's word that holds it.
inline std::uint64_t PlacesFrom(const std::uint64_t* places, std::size_t from) {
  return places[from / 64] & (~std::uint64_t{0} << (from % 64));
}

// The room the walk's loop may take for `count` bytes of the source without asking: at most
// twelve bytes for each (a reference with no label and the terminator behind it make 24 of
// two; the loop puts nothing longer for its bytes), and what a copy or a move of sixteen may
// write beyond the end. The loop asks for it once for all the bytes read (at most a block and
// a short label's bytes before it), when it begins and before each read; a section marker,
// whose label may be longer, asks for its own.
inline constexpr std::size_t LoopRoom(std::size_t count) {
  return 12 * count + 64;
}

// What the loop may put of the next block and of a short label's bytes before it.
inline constexpr std::size_t kRoomToRead = LoopRoom(kBlockSize + 16);
static_assert(kRoomToRead < kWriterBufferBytes / 2);

inline std::string_view ViewOf(const unsigned char* bytes, std::size_t count) {
  return {reinterpret_cast<const char*>(bytes), count};
}

// What a step of the walk aside from its loop came to. (The room goes there and back by value,
// so that the walk's stays in registers.)
struct RoomAfter {
  WriteRoom room;
  int error_number = 0;                      // of a block refused
  bool fits = true;                          // false when a statement had to wait and found no room
  const unsigned char* kept_from = nullptr;  // as it follows its byte
};

// A statement the loop does not put itself: the `before` bytes at `from`, then `pieces`. When it
// does not fit behind the bytes in the room, the full blocks leave first and what waits goes to
// the front; a statement too long for the room then goes in piece by piece. The walk's
// statements have no read between them, so blocks may leave in the middle of one. But when
// `kept_from` is given, the bytes from there on (and the statement) belong to a line not read
// whole yet, whose statements must wait for its reads: only the blocks before it leave, and a
// statement that does not fit then is not put (`fits` false).
[[gnu::noinline]] RoomAfter PutAside(Writer& target, WriteRoom room, const unsigned char* from,
                                     std::size_t before,
                                     std::initializer_list<std::string_view> pieces,
                                     const unsigned char* kept_from = nullptr) {
  RoomAfter after;
  after.kept_from = kept_from;
  std::size_t total = before;
  for (const std::string_view piece : pieces) {
    total += piece.size();
  }
  if (!HasRoom(target, room, total)) {
    after.error_number = kept_from == nullptr ? ClearRoom(target, room)
                                              : ClearRoomBefore(target, room, after.kept_from);
  }
  if (after.error_number == 0 && HasRoom(target, room, total)) {
    std::memcpy(room.end, from, before);
    room.end += before;
    for (const std::string_view piece : pieces) {
      if (!piece.empty()) {  // an empty view may hold no address
        std::memcpy(room.end, piece.data(), piece.size());
        room.end += piece.size();
      }
    }
  } else if (after.error_number == 0 && kept_from != nullptr) {
    after.fits = false;
  } else if (after.error_number == 0) {
    after.error_number = PutInRoom(target, room, from, before);
    for (const std::string_view piece : pieces) {
      if (after.error_number != 0) {
        break;
      }
      after.error_number = PutInRoom(target, room, BytesOf(piece), piece.size());
    }
  }
  after.room = room;
  return after;
}

// The full blocks of the room, before the walk reads, puts a run of empty lines or ends; the
// bytes from `kept_from` on belong to the line not read whole yet, and stay. What waits then
// goes to the buffer's front once it has come past the buffer's middle, so that a statement
// nearly never finds the room too short.
inline int BlocksLeave(Writer& target, WriteRoom& room, const unsigned char*& kept_from) {
  int error = 0;
  if (kept_from - room.begin >= static_cast<std::ptrdiff_t>(kBlockSize)) {
    error = HandOverBlocksBefore(target, room, kept_from);
  }
  if (error == 0 && !HasRoom(target, room, kWriterBufferBytes / 2)) [[unlikely]] {
    error = ClearRoomBefore(target, room, kept_from);
  }
  return error;
}

// The same, when every byte in the room belongs to lines read whole.
inline int BlocksLeave(Writer& target, WriteRoom& room) {
  const unsigned char* kept_from = room.end;
  return BlocksLeave(target, room, kept_from);
}

// A run of `count` empty lines: each line its own statement, as line by line, but the whole run
// in one step.
[[gnu::noinline]] RoomAfter PutEmptyRun(Writer& target, WriteRoom room, std::size_t count) {
  RoomAfter after;
  after.error_number = BlocksLeave(target, room);
  if (after.error_number == 0) {
    after.error_number = PutLines(target, room, kEmptyLineRun, count);
  }
  after.room = room;
  return after;
}

// Where the next byte put in the room will stand in the target.
inline std::uint64_t TargetAtRoomEnd(const Writer& target, const WriteRoom& room) {
  return HandedOver(target) + static_cast<std::uint64_t>(room.end - room.begin);
}

// Where the target text of the line not read whole begins in the room, as an address: the loop
// reckons it at each line end, while the bytes before it still wait to be copied, so that it
// may lie behind the room's end until then. Kept as a number for that reason.
using RoomPlace = std::uintptr_t;

inline RoomPlace PlaceOf(const unsigned char* in_room) {
  return reinterpret_cast<RoomPlace>(in_room);
}

inline const unsigned char* InRoom(RoomPlace place) {
  return reinterpret_cast<const unsigned char*>(place);
}

// What the walk's turn at the end of the bytes read came to.
enum class BlockRead : unsigned char {
  kRead,
  kNoRoom,  // nothing was read: the room cannot take a block more of the line in progress
  kEnds,    // the walk ends
};

// The walk's turn at the end of the bytes read, every byte before them in the room: the full
// blocks before `line_room` (the target text of the line from `line_start`, which has not been
// read whole) leave, and the next block is read, as line by line the line's read would come
// after them. The walk ends when the reader reads no further for it, or a write or read failed
// (said in `result`, which is reached through its pointer only then, so that the loop keeps it
// nowhere); the room then holds no byte of the line. Where the line stands now, the reader says
// (Next).
[[gnu::always_inline]] inline BlockRead ReadNextBlock(Reader& source, Writer& target,
                                                      SourceResult* const& result, WriteRoom& room,
                                                      RoomPlace& line_room,
                                                      std::size_t line_start) {
  const unsigned char* kept_from = InRoom(line_room);
  if (const int error = BlocksLeave(target, room, kept_from); error != 0) {
    result->error_number = error;
    result->step = SourceResult::Step::kWrite;
    return BlockRead::kEnds;
  }
  line_room = PlaceOf(kept_from);
  if (!HasRoom(target, room, kRoomToRead)) [[unlikely]] {
    return BlockRead::kNoRoom;
  }
  WindowWalk::DeliverUpTo(source, line_start);
  const WalkRead read = WindowWalk::ReadOn(source);
  if (!read.Read() || read.error_number != 0) [[unlikely]] {
    if (read.Read()) {
      result->error_number = read.error_number;
      result->step = ReadStep(read.failed_in_end_test != 0);
    }
    // The line is left to reading line by line, or to the failure.
    room.end = const_cast<unsigned char*>(kept_from);
    return BlockRead::kEnds;
  }
  return BlockRead::kRead;
}

// Where the walk's loop stopped, for its caller.
enum class WalkStop : unsigned char {
  kReference,  // at the number sign at `at`, whose link the loop does not put
  kLineEnd,    // at the CR at `at` of an empty line, or at a lone CR
  kAnchor,     // at the section marker at `at`, whose anchor does not fit
  kEndMark,    // at the end mark at `at`
  kRoom,       // at `at`, the room is shorter than the loop may need (`room_needed`)
  kEnded,      // the reader reads no further for the walk, or a write or read failed
};

// The walk where its loop stopped, for its caller to go on from.
struct WalkState {
  // What the walk works on, reached through the state, so that the loop keeps no register for
  // them.
  Reader* source = nullptr;
  Writer* target = nullptr;
  SourceResult* result = nullptr;
  std::size_t line_start = 0;    // of the line the walk is in
  std::size_t copied = 0;        // the bytes before it are in the room, or converted there
  std::size_t from = 0;          // where the places not passed yet begin
  std::size_t fill = 0;          // behind the bytes read, where the reader's end mark stands
  std::size_t at = 0;            // the place the loop stopped at
  WriteRoom room;                // the target's, held by the walk
  RoomPlace line_room = 0;       // where the target text of the line from line_start begins
  std::size_t room_needed = 0;   // at a stop for room: what the loop asks for
  bool line_start_seen = false;  // whether the first byte of the line was looked at
  // Where the target text of the lines converted since the last read begins (they begin at the
  // reader's Next): a refused block is traced back from there to the statement that filled it.
  std::uint64_t target_from = 0;
};

// What putting a run of empty lines came to.
struct EmptyRun {
  std::size_t run_end = 0;  // behind the run; kWalkEnds when the walk ends
  WriteRoom room;
};

inline constexpr std::size_t kWalkEnds = ~std::size_t{0};

// The run of empty lines ended by CR LF at `at` (two at least), behind the bytes in the room:
// each line its own statement, as line by line, but the whole run in one step. A run that
// reaches the end of the bytes read goes on in the next blocks, each read as line by line it
// would be, without the walk's turn. The walk ends at a refused block or a failed read (said in
// the result), or where the reader reads no further for it.
[[gnu::noinline, gnu::flatten]] EmptyRun PutEmptyRunAt(WalkState& state, WriteRoom room,
                                                       std::size_t at) {
  Reader& source = *state.source;
  Writer& target = *state.target;
  SourceResult& result = *state.result;
  EmptyRun run{at, room};
  // The run's lines go behind the waiting bytes, fewer than a block.
  int error = BlocksLeave(target, run.room);
  for (;;) {
    const std::size_t fill = WindowWalk::Fill(source);
    const std::size_t run_end = WindowWalk::EmptyLinesEnd(source, run.run_end, fill);
    if (error == 0) {
      error = PutLines(target, run.room, kEmptyLineRun, (run_end - run.run_end) / 2);
    }
    if (error != 0) {
      result.error_number = error;
      result.step = SourceResult::Step::kWrite;
      run.run_end = kWalkEnds;
      return run;
    }
    run.run_end = run_end;
    if (run_end != fill) {
      return run;  // the run ended among the bytes read
    }
    // Every full block has left with the run's lines, and the next block is read.
    RoomPlace line_room = PlaceOf(run.room.end);
    if (ReadNextBlock(source, target, state.result, run.room, line_room, run_end) !=
        BlockRead::kRead) {
      run.run_end = kWalkEnds;  // (a run never lacks room: its room holds whole lines only)
      return run;
    }
    state.target_from = TargetAtRoomEnd(target, run.room);
    run.run_end = WindowWalk::Next(source);
  }
}

// The walk's loop: from place to place (a CR, an end mark, a number sign) along the reader's
// bitmaps, it converts the usual ones in place. At the end of the bytes read (where their last
// word of the bitmap ends, or at a place whose meaning waits for bytes not read yet) it reads
// on, with the line not read whole converted as far as its bytes go: its target text waits in
// the room until the line's reads have been made. At any other place it stops, for its caller
// to convert that one aside. It makes no call but for the read and for a run of empty lines, so
// that its values stay in registers.
[[gnu::noinline, gnu::flatten]] WalkStop WalkLines(WalkState& state) {
  // The window and its marks (a bit for each number sign and each stop, none behind the bytes
  // read in the word where they end), both reached from the reader each time, so that one
  // register serves both.
  const Reader* const reader = state.source;
  const auto bytes = [reader] { return WindowWalk::Bytes(*reader); };
  const auto number_signs = [reader] { return WindowWalk::Marks(*reader); };
  // Taken anew from the state after each read, so that nothing of the loop is kept across its
  // reads and writes.
  std::size_t line_start = state.line_start;
  std::size_t copied = state.copied;
  std::size_t fill = state.fill;
  std::size_t at = state.from;
  std::size_t bytes_end = 0;  // where the bytes that can be taken before the next read end
  // The room's end alone; where it begins stays in the state.
  unsigned char* room_end = state.room.end;
  // Where the bitmap's word of the places not passed begins; positions within the window fit in
  // 32 bits, which spares the widening of each bit's number.
  std::uint32_t word_start = static_cast<std::uint32_t>(at - at % 64);
  std::uint64_t places = PlacesFrom(number_signs(), at);
  WalkStop stop = WalkStop::kEnded;
  // The loop's puts but for a section marker's need not ask for room: it was asked for all of
  // them (LoopRoom) when the loop began and before each read.
  const auto room_for = [&room_end, &state](std::size_t count) {
    return static_cast<std::size_t>(RoomLimit(*state.target) - room_end) >= count;
  };
  // The anchor of the section marker at `marker`, where a line begins: put when it fits (1),
  // not when it does not (0), or not yet when its label's end has not been read (2). The
  // number signs in its label are passed over.
  const auto put_anchor = [&](std::size_t marker) {
    const std::size_t label_end = StopFrom(number_signs(), bytes(), marker + 1, fill);
    const std::size_t label_size = label_end - marker - 1;
    const std::size_t before = marker - copied;
    if (label_end == fill) {
      return 2;
    }
    // Its own room, and what the loop may take of the bytes read behind it.
    if (!room_for(before + 2 * label_size + kAnchorBytes + LoopRoom(fill - label_end))) {
      return 0;
    }
    unsigned char* to = Put(CopyRun(room_end, bytes() + copied, before), kAnchorOpen);
    to = Put(CopyShort(to, bytes() + marker + 1, label_size), kAnchorMiddle);
    to = Put(CopyShort(to, bytes() + marker + 1, label_size), kAnchorClose);
    room_end = to - kLineEnd.size();  // the line end is the source's
    copied = label_end;
    return 1;
  };
  if (!room_for(LoopRoom(fill - copied))) [[unlikely]] {
    state.room_needed = LoopRoom(fill - copied);
    stop = WalkStop::kRoom;
    goto stopped;
  }
  if (!state.line_start_seen) {
    goto line_begins;
  }
  for (;;) {
    if (places == 0) {
      do {
        word_start += 64;
        if (word_start >= fill) {
          bytes_end = fill;
          goto read_on;
        }
        places = number_signs()[word_start / 64];
      } while (places == 0);
    }
    at = word_start + static_cast<std::uint32_t>(__builtin_ctzll(places));
    places &= places - 1;
    if (const unsigned char byte = bytes()[at]; byte == kNumberSign) {
      if (at < copied) {
        continue;  // in a label
      }
      // The end mark behind the bytes read ends a label there too.
      const std::size_t label_end = LabelEndInWindow(bytes(), at + 1);
      const std::size_t label_size = label_end - at - 1;
      const std::size_t before = at - copied;
      if (label_size >= 16 || label_end == fill) [[unlikely]] {
        if (label_end == fill) {
          bytes_end = at;  // the label may go on in the bytes not read yet
          goto read_on;
        }
        stop = WalkStop::kReference;
        goto stopped;
      }
      // The label's bytes are taken before the text before it is copied, so that little is
      // kept across the copy.
      unsigned char label[16];
      std::memcpy(label, bytes() + at + 1, sizeof label);
      room_end = PutLinkAround(CopyRun(room_end, bytes() + copied, before), label, label_size);
      copied = label_end;
      continue;
    } else if (byte != kCarriageReturn) [[unlikely]] {
      stop = WalkStop::kEndMark;
      goto stopped;
    }
    if (at == line_start || bytes()[at + 1] != kLineFeed) [[unlikely]] {
      if (at + 1 == fill) {
        bytes_end = at;  // whether an LF follows is not read yet
        goto read_on;
      }
      // An empty line ended by CR LF is put here, and so is a run of them. The end mark behind
      // the bytes read is no CR and no LF.
      if (at != line_start || bytes()[at + 1] != kLineFeed) {
        stop = WalkStop::kLineEnd;
        goto stopped;
      }
      room_end = CopyRun(room_end, bytes() + copied, at - copied);
      if (bytes()[at + 2] == kCarriageReturn && bytes()[at + 3] == kLineFeed) {
        state.room.end = room_end;
        const EmptyRun run = PutEmptyRunAt(state, state.room, at);
        state.room = run.room;
        room_end = run.room.end;
        fill = WindowWalk::Fill(*state.source);  // the run may have read on
        if (run.run_end == kWalkEnds) {
          copied = at;
          stop = WalkStop::kEnded;
          goto stopped;
        }
        // As after a read, which the run may have made.
        copied = run.run_end;
        line_start = run.run_end;
        state.line_room = PlaceOf(room_end);
        word_start = static_cast<std::uint32_t>(line_start - line_start % 64);
        places = PlacesFrom(number_signs(), line_start);
        goto line_begins;
      }
      room_end = Put(room_end, kEmptyLine) - kLineEnd.size();  // the line end is the source's
      copied = at;
    }
    line_start = at + 2;
    // Kept in the state alone: the loop itself does not need it, only its read and its caller.
    state.line_room = PlaceOf(room_end) + (line_start - copied);
    // As at line_begins below; spelled here again, since a jump there lays the loop out worse
    // (some 15 instructions more a block). The end mark behind the bytes read is no section
    // opener.
    if (bytes()[line_start] == kSectionOpener) [[unlikely]] {
      if (const int anchor = put_anchor(line_start); anchor != 1) {
        at = line_start;
        if (anchor == 2) {
          bytes_end = at;
          goto read_on;
        }
        stop = WalkStop::kAnchor;
        goto stopped;
      }
    }
    continue;
  read_on:
    // The bytes up to the end of what can be taken go in the room, then the next block is read.
    room_end = CopyRun(room_end, bytes() + copied, bytes_end - copied);
    copied = bytes_end;
    state.room.end = room_end;
    if (const BlockRead read = ReadNextBlock(*state.source, *state.target, state.result, state.room,
                                             state.line_room, line_start);
        read != BlockRead::kRead) [[unlikely]] {
      room_end = state.room.end;
      if (read == BlockRead::kNoRoom) {
        at = bytes_end;
        state.room_needed = kRoomToRead;
        stop = WalkStop::kRoom;
        goto stopped;
      }
      copied = line_start;
      at = bytes_end;
      fill = WindowWalk::Fill(*state.source);
      stop = WalkStop::kEnded;
      goto stopped;
    }
    room_end = state.room.end;
    {
      // The kept bytes may have moved to the window's front.
      const std::size_t next = WindowWalk::Next(*state.source);
      const std::size_t moved = line_start - next;
      line_start = next;
      copied = bytes_end - moved;
      at = copied;
    }
    fill = WindowWalk::Fill(*state.source);
    word_start = static_cast<std::uint32_t>(at - at % 64);
    places = PlacesFrom(number_signs(), at);
    state.target_from = HandedOver(*state.target) + (state.line_room - PlaceOf(state.room.begin));
    if (at != line_start) {
      continue;
    }
  line_begins:
    // A line's first byte: it may be a section marker.
    if (bytes()[line_start] == kSectionOpener) [[unlikely]] {
      if (const int anchor = put_anchor(line_start); anchor != 1) {
        at = line_start;
        if (anchor == 2) {
          bytes_end = at;
          goto read_on;
        }
        stop = WalkStop::kAnchor;
        goto stopped;
      }
    }
  }
stopped:
  state.line_start = line_start;
  state.copied = copied;
  state.fill = fill;
  state.at = at;
  state.room.end = room_end;
  return stop;
}

// Converts the lines of the source as they come among the bytes read, reading the next block
// whenever the bytes read are used up; stops, with every line before it consumed, at a line the
// reader must gather or one whose target text the room cannot hold before its reads, at the
// end of the text, or at a failure (said in `result`). False when the source or target cannot
// be walked so. The walk's loop does the usual places; every other one is done here, and the
// loop goes on behind it.
[[gnu::noinline]] bool ConvertLinesRead(Reader& source, Writer& target, SourceResult& result) {
  WriteRoom room;
  if (!WindowWalk::Possible(source) || WindowWalk::Marked(source) != kNumberSign ||
      !OpenRoom(target, room)) {
    return false;
  }
  const unsigned char* const bytes = WindowWalk::Bytes(source);
  WindowWalk::Begin(source);
  WalkState walk;
  walk.source = &source;
  walk.target = &target;
  walk.result = &result;
  walk.line_start = WindowWalk::Next(source);
  walk.copied = walk.line_start;
  walk.from = walk.line_start;
  walk.fill = WindowWalk::Fill(source);
  walk.room = room;
  walk.line_room = PlaceOf(room.end);
  walk.target_from = TargetAtRoomEnd(target, room);
  // Puts a statement aside (PutAside) from the bytes not yet in the room; false when a block is
  // refused. Its line has been read whole unless said otherwise.
  RoomAfter aside;
  const auto put_aside = [&](std::size_t to, std::initializer_list<std::string_view> pieces,
                             bool line_whole = true) {
    aside = PutAside(target, walk.room, bytes + walk.copied, to - walk.copied, pieces,
                     line_whole ? nullptr : InRoom(walk.line_room));
    walk.room = aside.room;
    if (!line_whole) {
      walk.line_room = PlaceOf(aside.kept_from);
    }
    return aside.error_number == 0;
  };
  // Whether the line the walk is in has been read whole: the first stop from `from` on, which
  // ends it, lies among the bytes read, and so does the byte behind it when it is a CR.
  const auto line_read_whole = [&](std::size_t from) {
    const std::size_t line_end = StopFrom(WindowWalk::Marks(source), bytes, from, walk.fill);
    return line_end != walk.fill &&
           (bytes[line_end] != kCarriageReturn || line_end + 1 != walk.fill);
  };
  // Before a statement of the line not read whole: the bytes of the lines before it go in the
  // room, so that only its own target text waits there. False when a block is refused.
  const auto settle_lines_before = [&]() {
    if (walk.copied < walk.line_start) {
      if (!put_aside(walk.line_start, {})) {
        return false;
      }
      walk.copied = walk.line_start;
      walk.line_room = PlaceOf(walk.room.end);
    }
    return true;
  };
  // A statement of the line not read whole, when the room cannot hold it before the line's
  // reads: its target text so far is dropped, and the line is left to reading line by line.
  bool leave_line = false;
  for (;;) {
    const WalkStop stop = WalkLines(walk);
    const std::size_t at = walk.at;
    walk.line_start_seen = true;
    walk.from = at + 1;
    if (stop == WalkStop::kEnded) {
      if (result.error_number == 0 || result.step != SourceResult::Step::kWrite) {
        CloseRoom(target, walk.room);
        WindowWalk::End(source);
        return true;
      }
      aside.error_number = result.error_number;
      break;
    }
    if (stop == WalkStop::kReference || stop == WalkStop::kAnchor) {
      const bool reference = stop == WalkStop::kReference;
      const std::size_t label_end =
          reference ? LabelEndInWindow(bytes, at + 1)
                    : StopFrom(WindowWalk::Marks(source), bytes, at + 1, walk.fill);
      const std::string_view label = ViewOf(bytes + at + 1, label_end - at - 1);
      const bool line_whole = line_read_whole(label_end);
      if (!line_whole && !settle_lines_before()) {
        break;
      }
      if (!(reference
                ? put_aside(at, {"<a href=\"#", label, "\"><b>", label, "</b></a>"}, line_whole)
                : put_aside(at, {"<a name=\"", label, "\"><big>", label, "</big></a><br>"},
                            line_whole))) {
        break;
      }
      if (!aside.fits) {
        leave_line = true;
        break;
      }
      walk.copied = label_end;
    } else if (stop == WalkStop::kRoom) {
      // The lines before the one in progress go in the room, the full blocks before that line
      // leave, and what waits goes to the front; when that is still too little, the line is
      // left to reading line by line.
      if (!settle_lines_before()) {
        break;
      }
      const unsigned char* kept_from = InRoom(walk.line_room);
      aside.error_number = ClearRoomBefore(target, walk.room, kept_from);
      if (aside.error_number != 0) {
        break;
      }
      walk.line_room = PlaceOf(kept_from);
      if (!HasRoom(target, walk.room, walk.room_needed)) {
        leave_line = true;
        break;
      }
      walk.from = at;
      walk.line_start_seen = at != walk.line_start;
    } else if (stop == WalkStop::kEndMark) {
      // The end mark ends the text: the line it ends, if it holds a byte, gets its line end.
      if (!put_aside(at, {at != walk.line_start ? kLineEnd : std::string_view()})) {
        break;
      }
      aside.error_number = BlocksLeave(target, walk.room);
      if (aside.error_number != 0) {
        break;
      }
      CloseRoom(target, walk.room);
      WindowWalk::DeliverUpTo(source, at);
      WindowWalk::End(source);
      return true;
    } else {
      // A CR: of an empty line, which may begin a run of them, or a lone one. The byte behind
      // it has been read.
      std::size_t next = at + 1;
      if (at == walk.line_start && bytes[next] == kLineFeed && bytes[next + 1] == kCarriageReturn &&
          bytes[next + 2] == kLineFeed) {
        next = WindowWalk::EmptyLinesEnd(source, at, walk.fill);
        if (!put_aside(at, {})) {
          break;
        }
        aside = PutEmptyRun(target, walk.room, (next - at) / 2);
        walk.room = aside.room;
        if (aside.error_number != 0) {
          break;
        }
        walk.copied = next;
      } else {
        if (at == walk.line_start) {
          if (!put_aside(at, {kEmptyLineRun.text})) {
            break;
          }
          walk.copied = at;
        }
        if (bytes[next] == kLineFeed) {
          ++next;
        } else {
          // A lone CR: the line end gets its LF.
          if (!put_aside(next, {"\n"})) {
            break;
          }
          walk.copied = next;
        }
      }
      walk.line_start = next;
      walk.line_room = PlaceOf(walk.room.end) + (next - walk.copied);
      walk.from = next;
      walk.line_start_seen = false;
    }
  }
  if (leave_line) {
    // Everything before the line is in the room, and the line's own target text goes.
    walk.room.end = const_cast<unsigned char*>(InRoom(walk.line_room));
    aside.error_number = BlocksLeave(target, walk.room);
    if (aside.error_number == 0) {
      CloseRoom(target, walk.room);
      WindowWalk::DeliverUpTo(source, walk.line_start);
      WindowWalk::End(source);
      return true;
    }
  }
  result.error_number = aside.error_number;
  result.step = SourceResult::Step::kWrite;
  // The refused block's last byte names the statement that filled it.
  const std::size_t lines_from = WindowWalk::Next(source);
  result.location = WritePlaceOf(ViewOf(bytes + lines_from, walk.fill - lines_from),
                                 HandedOver(target) + kBlockSize - 1 - walk.target_from);
  CloseRoom(target, walk.room);
  WindowWalk::End(source);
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
  PutReferencesWith<FullBlocks::kTogether>(text, number_sign,
                                           FindByClasses{line_classes, text.size(), BytesOf(text)},
                                           target, room, result);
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
