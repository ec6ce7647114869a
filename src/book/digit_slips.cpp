// Digit slips: the numbers a slip away from each unreached section's, looked up among the
// labels; the ways to them; and one more reading of the source for their places.
#include "book/digit_slips.h"

#include <algorithm>
#include <array>

#include "book/lines.h"
#include "book/words.h"
#include "syntax/line_scan.h"

namespace sprungel {
namespace {

// Longer numbers are no section numbers that anyone types.
constexpr std::size_t kLongestNumber = 20;

// Lookups of neighbouring numbers at most: a book that cuts off millions of sections is still
// checked in time; its later sections then get no slips.
constexpr std::uint64_t kMostLookups = std::uint64_t{1} << 20;

// A jump from such a section, put right, brings the section it was meant for back.
bool ReaderGetsTo(const Section& section) {
  return section.reachable || section.behind_hidden;
}

// A label a slip away from an unreached section's number, which jumps lead to.
struct Suspect {
  std::uint32_t label = 0;
  std::uint32_t slips = 0;  // the unreached section's place in Book::digit_slips
  bool swapped = false;     // two neighbouring digits swapped, not one changed
};

void NoteNeighbour(const Book& book, std::string_view neighbour, std::uint32_t slips, bool swapped,
                   std::vector<Suspect>& suspects) {
  const std::uint32_t label = FindLabel(book.labels, neighbour);
  if (label == kNoLabel) {
    return;
  }
  const Label& record = book.labels.labels[label];
  if (record.referenced && record.section != kNoSection &&
      ReaderGetsTo(book.sections[record.section])) {
    suspects.push_back({label, slips, swapped});
  }
}

// Each number with two neighbouring digits swapped, or one digit changed: distinct numbers,
// so that no jump is counted twice for one section.
void NoteNeighbours(const Book& book, std::string_view number, std::uint32_t slips,
                    std::vector<Suspect>& suspects) {
  std::array<char, kLongestNumber> digits;
  std::copy(number.begin(), number.end(), digits.begin());
  const std::string_view neighbour(digits.data(), number.size());
  for (std::size_t at = 0; at < number.size(); ++at) {
    if (at + 1 < number.size() && digits[at] != digits[at + 1]) {
      std::swap(digits[at], digits[at + 1]);
      NoteNeighbour(book, neighbour, slips, true, suspects);
      std::swap(digits[at], digits[at + 1]);
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
      if (digit != number[at]) {
        digits[at] = digit;
        NoteNeighbour(book, neighbour, slips, false, suspects);
      }
    }
    digits[at] = number[at];
  }
}

// The first few ways of each kind that may be slips for one section, as the ways come.
struct Gathered {
  std::array<std::uint64_t, DigitSlips::kMost> swapped{};
  std::array<std::uint64_t, DigitSlips::kMost> changed{};
  std::size_t swapped_count = 0;
  std::size_t changed_count = 0;
};

void Gather(Book& book, const std::vector<Suspect>& suspects, std::vector<Gathered>& gathered) {
  const auto below = [](const Suspect& suspect, std::uint32_t label) {
    return suspect.label < label;
  };
  for (std::uint64_t way = 0; way < book.ways.size(); ++way) {
    const Way& jump = book.ways[way];
    if (jump.from == kPreface || !ReaderGetsTo(book.sections[jump.from])) {
      continue;
    }
    for (auto at = std::lower_bound(suspects.begin(), suspects.end(), jump.to, below);
         at != suspects.end() && at->label == jump.to; ++at) {
      ++book.digit_slips[at->slips].total;
      Gathered& found = gathered[at->slips];
      std::size_t& count = at->swapped ? found.swapped_count : found.changed_count;
      if (count < DigitSlips::kMost) {
        (at->swapped ? found.swapped : found.changed)[count++] = way;
      }
    }
  }
}

}  // namespace

void FindDigitSlips(Book& book) {
  book.digit_slips.clear();
  std::vector<Suspect> suspects;
  std::uint64_t lookups_left = kMostLookups;
  for (std::uint32_t section = 0; section < book.sections.size(); ++section) {
    // The warning of a cut-off part stands at its entry. A marker that almost opens another
    // section has its own warning, and no number for a label.
    const Section& record = book.sections[section];
    if (!record.part_entry) {
      continue;
    }
    const std::string_view number = LabelOf(book, record);
    if (number.size() < 2 || number.size() > kLongestNumber || !IsNumber(number)) {
      continue;
    }
    const std::uint64_t lookups = 10 * number.size();
    if (lookups_left < lookups) {
      break;
    }
    lookups_left -= lookups;
    const std::size_t before = suspects.size();
    NoteNeighbours(book, number, static_cast<std::uint32_t>(book.digit_slips.size()), suspects);
    if (suspects.size() > before) {
      DigitSlips slips;
      slips.section = section;
      book.digit_slips.push_back(slips);
    }
  }
  if (suspects.empty()) {
    return;
  }
  std::sort(suspects.begin(), suspects.end(), [](const Suspect& left, const Suspect& right) {
    return left.label != right.label ? left.label < right.label : left.slips < right.slips;
  });
  std::vector<Gathered> gathered(book.digit_slips.size());
  Gather(book, suspects, gathered);
  // Swapped digits first; a section whose neighbours only jumps from cut-off sections lead to
  // keeps none.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < book.digit_slips.size(); ++at) {
    DigitSlips slips = book.digit_slips[at];
    if (slips.total == 0) {
      continue;
    }
    const Gathered& found = gathered[at];
    for (std::size_t next = 0; next < found.swapped_count; ++next) {
      slips.jumps[slips.count++].way = found.swapped[next];
    }
    for (std::size_t next = 0; next < found.changed_count && slips.count < DigitSlips::kMost;
         ++next) {
      slips.jumps[slips.count++].way = found.changed[next];
    }
    book.digit_slips[kept++] = slips;
  }
  book.digit_slips.resize(kept);
}

int PlaceDigitSlips(Reader& source, Book& book) {
  std::vector<std::uint64_t> wanted;
  for (const DigitSlips& slips : book.digit_slips) {
    for (std::size_t at = 0; at < slips.count; ++at) {
      wanted.push_back(slips.jumps[at].way);
    }
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<Place> places(wanted.size());
  std::size_t next = 0;
  LineReading reading;
  std::uint64_t way = 0;  // the ways are the jumps a reader can take, outside markers
  bool differs = false;
  const int error = ForEachLine(source, [&](LinePiece line, LineEnd, std::uint64_t) {
    if (next == wanted.size() || differs) {
      return;
    }
    const AnalyzedLine analyzed = AnalyzeLine(reading, line);
    if (analyzed.marker) {
      return;
    }
    line = analyzed.line;
    const std::string_view text = line.text;
    Reference reference;
    std::size_t next_span = 0;
    for (LinePiece rest = line; next < wanted.size() && NextReference(rest, reference);
         rest = reference.rest) {
      const std::string_view label = reference.label.text;
      if (!IsWay(text, label, analyzed.comment_spans, next_span)) {
        continue;
      }
      if (way == wanted[next]) {
        if (way >= book.ways.size() || label != BytesOf(book.labels.labels[book.ways[way].to])) {
          differs = true;
          return;
        }
        const auto number_sign = static_cast<std::size_t>(label.data() - text.data()) - 1;
        places[next++] = PlaceIn(analyzed.places, number_sign);
      }
      ++way;
    }
  });
  if (error != 0 || differs || next < wanted.size()) {
    book.digit_slips.clear();
    return error;
  }
  for (DigitSlips& slips : book.digit_slips) {
    for (std::size_t at = 0; at < slips.count; ++at) {
      DigitSlips::Jump& jump = slips.jumps[at];
      jump.place = places[static_cast<std::size_t>(
          std::lower_bound(wanted.begin(), wanted.end(), jump.way) - wanted.begin())];
    }
  }
  return 0;
}

}  // namespace sprungel
