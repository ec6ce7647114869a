// Words of a line and the phrases before jumps.
#include "book/words.h"

#include <array>

#include "syntax/line_scan.h"

namespace sprungel {
namespace {

constexpr std::size_t kPhraseWords = 3;
constexpr std::uint32_t kTimesBeforeJumps = 2;
constexpr std::size_t kShortestOneWordPhrase = 4;

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

bool IsUpperAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z';
}

std::size_t EndOfBlanks(std::string_view line, std::size_t end) {
  while (end > 0 && IsBlank(line[end - 1])) {
    --end;
  }
  return end;
}

// The starts of up to three words that end right before `end`, blanks between them; the
// nearest first. A word after anything but a blank ("(siehe") is the phrase's first. Returns
// how many.
std::size_t WordsBefore(std::string_view line, std::size_t end,
                        std::array<std::size_t, kPhraseWords>& starts) {
  std::size_t found = 0;
  std::size_t at = end;
  while (found < kPhraseWords) {
    std::size_t word_start = at;
    while (word_start > 0 && IsWordByte(static_cast<unsigned char>(line[word_start - 1]))) {
      --word_start;
    }
    if (word_start == at) {
      break;
    }
    starts[found++] = word_start;
    if (word_start == 0 || !IsBlank(line[word_start - 1])) {
      break;
    }
    at = EndOfBlanks(line, word_start);
  }
  return found;
}

// The phrase from `start` to `end` as it is counted: words in ASCII lower case, one blank
// between them.
std::string PhraseKey(std::string_view line, std::size_t start, std::size_t end) {
  std::string key;
  bool blank = false;
  for (std::size_t at = start; at < end; ++at) {
    auto byte = static_cast<unsigned char>(line[at]);
    if (IsBlank(static_cast<char>(byte))) {
      blank = true;
      continue;
    }
    if (blank && !key.empty()) {
      key += ' ';
    }
    blank = false;
    key += static_cast<char>(IsUpperAscii(byte) ? byte - 'A' + 'a' : byte);
  }
  return key;
}

}  // namespace

bool IsPlainWord(std::string_view label) {
  if (label.empty()) {
    return false;
  }
  for (std::size_t at = 0; at < label.size(); ++at) {
    const auto byte = static_cast<unsigned char>(label[at]);
    const bool letter = byte >= 0x80 || (byte >= 'a' && byte <= 'z') || IsUpperAscii(byte);
    if (!letter || (at > 0 && IsUpperAscii(byte))) {
      return false;
    }
  }
  return true;
}

bool IsNumber(std::string_view word) {
  if (word.empty()) {
    return false;
  }
  for (const char byte : word) {
    if (byte < '0' || byte > '9') {
      return false;
    }
  }
  return true;
}

bool NextWord(WordScan& scan, std::size_t& start, std::size_t& length) {
  const std::string_view text = scan.text;
  std::size_t at = scan.from;
  while (at < text.size()) {
    if (scan.in_comment) {
      const std::size_t close = text.find("-->", at);
      if (close == std::string_view::npos) {
        at = text.size();
        break;
      }
      scan.in_comment = false;
      at = close + 3;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '#') {
      // The converter's label: up to the first byte that ends one.
      ++at;
      while (at < text.size() && !IsReferenceTerminator(static_cast<unsigned char>(text[at]))) {
        ++at;
      }
      continue;
    }
    if (byte == '<') {
      if (text.substr(at, 4) == "<!--") {
        scan.in_comment = true;
        at += 4;
        continue;
      }
      const std::size_t close = text.find('>', at);
      at = close == std::string_view::npos ? at + 1 : close + 1;
      continue;
    }
    if (!IsWordByte(byte)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]))) {
      ++end;
    }
    const bool entity = at > 0 && text[at - 1] == '&';
    if (entity) {
      at = end;
      continue;
    }
    start = at;
    length = end - at;
    scan.from = end;
    return true;
  }
  scan.from = text.size();
  return false;
}

void LearnPhrases(JumpPhrases& phrases, std::string_view line, std::size_t number_sign) {
  std::array<std::size_t, kPhraseWords> starts{};
  const std::size_t end = EndOfBlanks(line, number_sign);
  if (end == number_sign && number_sign > 0) {
    return;  // "zu#12": no blank before the "#", no phrase
  }
  const std::size_t words = WordsBefore(line, end, starts);
  for (std::size_t word = 0; word < words; ++word) {
    std::string key = PhraseKey(line, starts[word], end);
    if (const auto known = phrases.counts.find(key); known != phrases.counts.end()) {
      ++known->second;
    } else if (phrases.counts.size() < JumpPhrases::kMostPhrases) {
      phrases.counts.emplace(std::move(key), 1);
    }
  }
}

std::string_view PhraseBefore(const JumpPhrases& phrases, std::string_view line,
                              std::size_t start) {
  if (phrases.counts.empty() || start == 0 || !IsBlank(line[start - 1])) {
    return {};
  }
  std::array<std::size_t, kPhraseWords> starts{};
  const std::size_t end = EndOfBlanks(line, start);
  const std::size_t words = WordsBefore(line, end, starts);
  for (std::size_t word = words; word > 0; --word) {
    const std::size_t from = starts[word - 1];
    if (word == 1 && end - from < kShortestOneWordPhrase) {
      continue;
    }
    const auto known = phrases.counts.find(PhraseKey(line, from, end));
    if (known != phrases.counts.end() && known->second >= kTimesBeforeJumps) {
      return line.substr(from, end - from);
    }
  }
  return {};
}

}  // namespace sprungel
