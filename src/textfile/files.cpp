// Whole files: raw reading, and new files that replace old ones in one step.
#include "textfile/files.h"

#include <algorithm>
#include <array>

#include "platform.h"
#include "textfile/errors.h"

namespace sprungel {
namespace {

// The folder part of a name, with its last separator, and the name in it.
std::size_t NameStart(const std::string& name) {
#if defined(_WIN32)
  const std::size_t separator = name.find_last_of("/\\:");
#else
  const std::size_t separator = name.rfind('/');
#endif
  return separator == std::string::npos ? 0 : separator + 1;
}

std::string FolderOf(const std::string& name) {
  const std::size_t start = NameStart(name);
  return start == 0 ? "." : name.substr(0, start);
}

}  // namespace

int ReadWholeFile(const char* name, std::string& bytes, FileKind& kind) {
  bytes.clear();
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenToRead(name, handle, kind); error != 0) {
    return error;
  }
  if (kind != FileKind::kRegular) {
    return 0;
  }
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  int error = 0;
  try {
    // Room for the whole file at once: a large book is not held twice while it grows. A file
    // that grows meanwhile is read on to its end all the same.
    std::uint64_t size = 0;
    if (platform::SizeOf(handle, size) == 0 && size < bytes.max_size() - kChunk) {
      bytes.reserve(static_cast<std::size_t>(size) + kChunk);
    }
    for (;;) {
      const std::size_t had = bytes.size();
      bytes.resize(had + kChunk);
      const platform::BlockRead read =
          platform::ReadBlock(handle, reinterpret_cast<unsigned char*>(bytes.data() + had), kChunk);
      error = read.error;
      bytes.resize(had + read.count);
      if (error != 0 || read.count == 0) {
        break;
      }
    }
  } catch (...) {
    platform::CloseHandle(handle);
    throw;
  }
  const int close_error = platform::CloseHandle(handle);
  return error != 0 ? error : close_error;
}

int FileEndsLinesInLineFeeds(const char* name, bool& answer) {
  answer = false;
  NativeHandle handle = kNoHandle;
  FileKind kind = FileKind::kRegular;
  if (const int error = platform::OpenToRead(name, handle, kind); error != 0) {
    return error;
  }
  if (kind != FileKind::kRegular) {
    return 0;
  }
  bool line_feed = false;
  int error = 0;
  std::array<unsigned char, std::size_t{1} << 16> block;
  for (;;) {
    const platform::BlockRead read = platform::ReadBlock(handle, block.data(), block.size());
    if ((error = read.error) != 0 || read.count == 0) {
      break;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), read.count);
    const std::size_t end = std::min(bytes.find(static_cast<char>(kEndMark)), bytes.size());
    if (bytes.substr(0, end).find('\r') != std::string_view::npos) {
      line_feed = false;
      break;
    }
    line_feed = line_feed || bytes.substr(0, end).find('\n') != std::string_view::npos;
    if (end < bytes.size()) {
      break;
    }
  }
  const int close_error = platform::CloseHandle(handle);
  answer = error == 0 && line_feed;
  return error != 0 ? error : close_error;
}

int InspectFile(const char* name, FileFacts& facts) {
  return platform::InspectFile(name, facts);
}

int FollowLinks(const std::string& name, std::string& followed) {
  followed = name;
  // As many as the systems follow themselves before they call it a loop.
  for (int step = 0; step < 40; ++step) {
    bool is_link = false;
    std::string target;
    if (const int error = platform::ReadLink(followed.c_str(), is_link, target); error != 0) {
      return error;
    }
    if (!is_link) {
      return 0;
    }
    const bool absolute = !target.empty() && target.front() == '/';
    followed = absolute ? target : followed.substr(0, NameStart(followed)) + target;
  }
  return platform::kLinkLoop;
}

int CheckWritable(const char* name) {
  return platform::CheckWritable(name);
}

int CreateTemporaryBeside(Writer& file, const std::string& final_name, std::string& temporary_name,
                          std::size_t write_bytes) {
  // A short name of its own in the same folder: the rename stays on one disk, and a final name
  // as long as the system allows leaves room for it.
  const std::string stem = final_name.substr(0, NameStart(final_name)) + ".sprungel-" +
                           std::to_string(platform::ProcessNumber()) + "-";
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_name = stem + std::to_string(attempt);
    platform::GuardTemporary(temporary_name.c_str());
    error = CreateNewForWriting(file, temporary_name.c_str(), write_bytes);
    if (error == 0) {
      return 0;
    }
    platform::ReleaseTemporary(temporary_name.c_str());
    if (IsLayerError(error) || platform::TroubleOf(error) != platform::Trouble::kExists) {
      return error;
    }
  }
  return error;
}

int ReplaceFile(const std::string& new_name, const std::string& final_name) {
  const int error = platform::Rename(new_name.c_str(), final_name.c_str());
  if (error == 0) {
    platform::ReleaseTemporary(new_name.c_str());
    platform::SyncFolderOf(final_name.c_str());
  }
  return error;
}

int RemoveFile(const std::string& name) {
  const int error = platform::Remove(name.c_str());
  platform::ReleaseTemporary(name.c_str());
  return error;
}

void RemoveTemporariesOnEndSignals() {
  platform::CatchEndSignals();
}

bool NameSameFile(const std::string& first, const std::string& second) {
  bool same = false;
  if (platform::NameSameFile(first.c_str(), second.c_str(), same) == 0 && same) {
    return true;
  }
  // Names of files not made yet: the same name in the same folder.
  std::string first_followed;
  std::string second_followed;
  if (FollowLinks(first, first_followed) != 0 || FollowLinks(second, second_followed) != 0) {
    return false;
  }
  std::string first_name = first_followed.substr(NameStart(first_followed));
  std::string second_name = second_followed.substr(NameStart(second_followed));
#if defined(_WIN32)
  // Windows finds a file whatever the case of the letters in its name.
  for (std::string* name : {&first_name, &second_name}) {
    for (char& byte : *name) {
      byte = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
    }
  }
#endif
  return first_name == second_name &&
         platform::NameSameFile(FolderOf(first_followed).c_str(), FolderOf(second_followed).c_str(),
                                same) == 0 &&
         same;
}

bool IsThereButNotRegular(const std::string& name, FileKind& kind) {
  bool exists = false;
  kind = FileKind::kRegular;
  return platform::KindOfNamed(name.c_str(), exists, kind) == 0 && exists &&
         kind != FileKind::kRegular;
}

}  // namespace sprungel
