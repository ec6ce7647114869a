// The reads and writes a conversion makes, by the rules of the block buffers alone: a plain model
// that takes one byte at a time, for the tests and the fuzz targets (no test framework needed).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules_model.h"

namespace sprungel::test {

// A system call of a conversion: a read of the source or a write to the target, with the bytes
// it brought or took; -1 for a call that failed.
struct Call {
  char what = 'r';  // 'r' or 'w'
  long bytes = 0;
  bool operator==(const Call&) const = default;
};

// How the source answers its reads: each read asks for a block and brings the smaller of that,
// the next of `chunks` (taken in turn; none: a whole block each, as a file does) and what is
// left.
struct Feed {
  std::string data;
  std::vector<std::size_t> chunks;
};

// How the target takes its bytes: in full blocks (a disk file, a pipe) or each write as it
// completes (a character device).
enum class TargetKind { kBlocks, kDevice };

// The places of the failure line beside the line rules' own.
inline constexpr std::uint32_t kPlaceEndTest = 0x2002;
inline constexpr std::uint32_t kPlaceReadLine = 0x2003;
inline constexpr std::uint32_t kPlaceCloseTarget = 0x2004;

struct ConversionByTheRules {
  std::vector<Call> calls;
  std::string target;  // every byte handed to the target, in order
  bool failed = false;
  std::uint32_t place = 0;  // of the failed step
};

namespace calls_model {

inline constexpr std::size_t kBlock = 128;

struct Run {
  const Feed& feed;
  TargetKind kind;
  long failing_read;   // the read that fails, counted from 1; 0: none
  long failing_write;  // likewise for writes
  ConversionByTheRules result;
  // The source's block buffer.
  std::string block;
  std::size_t position = 0;
  std::size_t offset = 0;  // in the feed's data
  long reads = 0;
  bool read_failed = false;
  // The target's block buffer.
  std::string waiting;
  long writes = 0;
  // What a read asks for, and how many bytes leave in one write.
  std::size_t read_block;
  std::size_t write_block;
};

// Reads a block; false when the read fails (nothing is stored).
inline bool ReadBlock(Run& run) {
  ++run.reads;
  if (run.reads == run.failing_read) {
    run.result.calls.push_back({'r', -1});
    run.read_failed = true;
    return false;
  }
  std::size_t count = std::min(run.read_block, run.feed.data.size() - run.offset);
  if (!run.feed.chunks.empty()) {
    count = std::min(
        count, run.feed.chunks[static_cast<std::size_t>(run.reads - 1) % run.feed.chunks.size()]);
  }
  run.result.calls.push_back({'r', static_cast<long>(count)});
  run.block = run.feed.data.substr(run.offset, count);
  run.offset += count;
  run.position = 0;
  if (count == 0) {
    run.block = "\x1a";  // no data is left: the end mark, met by every later take
  }
  return true;
}

// The next byte, not consumed; a failed read gives the end mark.
inline char Look(Run& run) {
  if (run.position == run.block.size() && !ReadBlock(run)) {
    return '\x1a';
  }
  return run.block[run.position];
}

inline bool AtEnd(Run& run) {
  return Look(run) == '\x1a';
}

inline std::string ReadLine(Run& run) {
  std::string line;
  for (char byte = Look(run); byte != '\r' && byte != '\x1a'; byte = Look(run)) {
    line += byte;
    ++run.position;
  }
  if (!run.read_failed && Look(run) == '\r') {
    ++run.position;
    if (Look(run) == '\n') {
      ++run.position;
    }
  }
  return line;
}

// Hands `count` waiting bytes to the target; false when the write fails, and the bytes are
// dropped.
inline bool WriteWaiting(Run& run, std::size_t count) {
  ++run.writes;
  const std::string bytes = run.waiting.substr(0, count);
  run.waiting.erase(0, count);
  if (run.writes == run.failing_write) {
    run.result.calls.push_back({'w', -1});
    return false;
  }
  run.result.calls.push_back({'w', static_cast<long>(count)});
  run.result.target += bytes;
  return true;
}

// Appends bytes to the block buffer, each full block out at once; when a block's write fails,
// the bytes of this step not yet appended are dropped.
inline bool Append(Run& run, const std::string& bytes) {
  for (const char byte : bytes) {
    run.waiting += byte;
    if (run.waiting.size() == run.write_block && !WriteWaiting(run, run.write_block)) {
      return false;
    }
  }
  return true;
}

// One statement in its steps: its text, its line end, then for a character device what waits.
// A step that fails does not stop the later ones; the statement fails if any did.
inline bool Write(Run& run, const StatementByTheRules& statement) {
  bool written = Append(run, statement.text);
  if (statement.with_line_end) {
    written = Append(run, "\r\n") && written;
  }
  if (run.kind == TargetKind::kDevice && !run.waiting.empty()) {
    written = WriteWaiting(run, run.waiting.size()) && written;
  }
  return written;
}

}  // namespace calls_model

// The conversion of `feed` into a target of `kind`, with the given read or write failing: its
// calls, the bytes the target received and where it stopped. The target is closed at the end
// (the source's close is no call of either kind). `block`: what each read asks for and each
// write to a file or pipe hands over (the converter's block; the companion tools' large block);
// a character device gets a block at a time all the same.
inline ConversionByTheRules ConvertByTheRules(const Feed& feed, TargetKind kind,
                                              long failing_read = 0, long failing_write = 0,
                                              std::size_t block = calls_model::kBlock) {
  const std::size_t write_block = kind == TargetKind::kDevice ? calls_model::kBlock : block;
  calls_model::Run run{feed, kind, failing_read, failing_write, {}, {}, 0, 0, 0, false,
                       {},   0,    block,        write_block};
  const auto fail = [&run](std::uint32_t place) {
    run.result.failed = true;
    run.result.place = place;
    return run.result;
  };
  for (;;) {
    const bool at_end = calls_model::AtEnd(run);
    if (run.read_failed) {
      return fail(kPlaceEndTest);
    }
    if (at_end) {
      break;
    }
    const std::string line = calls_model::ReadLine(run);
    if (run.read_failed) {
      return fail(kPlaceReadLine);
    }
    for (const StatementByTheRules& statement : StatementsByTheRules(line)) {
      if (!calls_model::Write(run, statement)) {
        return fail(statement.place);
      }
    }
  }
  if (!run.waiting.empty() && !calls_model::WriteWaiting(run, run.waiting.size())) {
    return fail(kPlaceCloseTarget);
  }
  return run.result;
}

}  // namespace sprungel::test
