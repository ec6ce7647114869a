// Whole files: raw reading, and new files that replace old ones in one step.
#include "textfile/files.h"

#include "platform.h"
#include "textfile/errors.h"

namespace sprungel {

int ReadWholeFile(const char* name, std::string& bytes) {
  bytes.clear();
  NativeHandle handle = kNoHandle;
  if (const int error = platform::OpenForReading(name, handle); error != 0) {
    return error;
  }
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  int error = 0;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    std::size_t count = 0;
    error = platform::ReadBlock(handle, reinterpret_cast<unsigned char*>(bytes.data() + had),
                                kChunk, count);
    bytes.resize(had + count);
    if (error != 0 || count == 0) {
      break;
    }
  }
  const int close_error = platform::CloseHandle(handle);
  return error != 0 ? error : close_error;
}

int CreateBeside(Writer& target, const std::string& final_name, std::string& new_name) {
  const std::string stem = final_name + ".neu-" + std::to_string(platform::ProcessNumber()) + "-";
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    new_name = stem + std::to_string(attempt);
    error = CreateNewForWriting(target, new_name.c_str());
    if (error == 0 || IsLayerError(error) ||
        platform::TroubleOf(error) != platform::Trouble::kExists) {
      return error;
    }
  }
  return error;
}

int ReplaceFile(const std::string& new_name, const std::string& final_name) {
  return platform::Rename(new_name.c_str(), final_name.c_str());
}

int RemoveFile(const std::string& name) {
  return platform::Remove(name.c_str());
}

bool NamesSource(const std::string& name, const Reader& source) {
  bool same = false;
  platform::NamesOpenFile(name.c_str(), source.handle_, same);
  return same;
}

bool NameSameFile(const std::string& first, const std::string& second) {
  bool same = false;
  platform::NameSameFile(first.c_str(), second.c_str(), same);
  return same;
}

bool IsThereButNotRegular(const std::string& name) {
  bool exists = false;
  platform::StreamKind kind = platform::StreamKind::kOther;
  return platform::KindOfNamed(name.c_str(), exists, kind) == 0 && exists &&
         kind != platform::StreamKind::kRegularFile;
}

}  // namespace sprungel
