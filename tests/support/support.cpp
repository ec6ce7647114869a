// Test helpers on every platform: scratch directories, whole-file bytes and console texts.
#include "support.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace sprungel::test {
namespace {

#ifdef O_BINARY
constexpr int kBinary = O_BINARY;  // no CR LF translation where the C library would make one
#else
constexpr int kBinary = 0;
#endif

// The text comes from errno, so this must be called right after the system call that failed.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Where a marked line starts among its marks: not at a word's edge.
constexpr std::size_t kFirstMarkBit = 37;

}  // namespace

PaddedLine::PaddedLine(std::string_view line)
    : bytes(std::string(line) + std::string(kLineSlack, '~')), size(line.size()) {
  // One past the line's last bit: a line of 30 bytes takes bits 37 to 66, so this is 67 and the
  // marks get 67 / 64 + 2 = 3 words.
  const std::size_t bits = kFirstMarkBit + size;
  marks.assign(bits / 64 + 2, 0);
  for (std::size_t bit = 0; bit < marks.size() * 64; ++bit) {
    const bool in_line = bit >= kFirstMarkBit && bit < bits;
    // Bits outside the line are set too, so code that looks past either end of the line finds
    // marks that are not the line's.
    if (!in_line || line[bit - kFirstMarkBit] == '#') {
      marks[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
}

// The piece points into `bytes` and `marks`, so it must not outlive this object.
LinePiece PaddedLine::MarkedPiece() const {
  return {std::string_view(bytes).substr(0, size), {marks.data(), kFirstMarkBit, '#'}};
}

ScratchDir::ScratchDir() {
  std::random_device random;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        temporary / ("sprungel-test-" + std::to_string(random()));
    std::error_code error;
    // False for a name that is already taken as well as for an error, so the directory removed
    // later is one made here.
    if (std::filesystem::create_directory(candidate, error)) {
      path = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no scratch directory under " + temporary.string());
}

ScratchDir::~ScratchDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ReadBytes(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | kBinary);
  if (descriptor < 0) {
    Fail("open " + path);
  }
  std::string bytes;
  char chunk[4096];
  for (;;) {
    // A read may bring less than a whole chunk, so the loop goes on after a short one.
    const auto count = ::read(descriptor, chunk, sizeof chunk);
    if (count > 0) {
      bytes.append(chunk, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(descriptor);
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kBinary, 0666);
  if (descriptor < 0) {
    Fail("create " + path);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto count =
        ::write(descriptor, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (count < 0) {
      Fail("write " + path);
    }
    // A write may take only part of the bytes; the next one starts behind them.
    done += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
}

bool Exists(const std::string& path) {
  std::error_code error;
  // The link itself is looked at, not its target: a dangling symbolic link exists.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

const std::string& UsageText() {
  // Read once, at the first call.
  static const std::string usage = ReadBytes(SPRUNGEL_SOURCE_DIR "/tests/fixtures/usage.txt");
  return usage;
}

std::string SourceOpenMessage(const std::string& name) {
  // The literal is split behind \x94 because the two f that follow would be read as further hex
  // digits.
  return "Quelldatei \"" + name +
         "\" konnte nicht ge\x94"
         "ffnet werden.\r\n";
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  // Going on one byte behind each find counts overlaps: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

}  // namespace sprungel::test
