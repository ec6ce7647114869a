// The text-file layer on Windows: handles, share modes, and GetLastError for every failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "textfile/errors.h"

namespace sprungel::platform {
namespace {

HANDLE Handle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

NativeHandle Native(HANDLE handle) {
  return reinterpret_cast<NativeHandle>(handle);
}

int LastError() {
  return static_cast<int>(::GetLastError());
}

// What GetFileType says, or FILE_TYPE_UNKNOWN; a pipe and a disk file are told apart from a
// character device (a console, the null device, a port).
bool KindOf(HANDLE handle, StreamKind& kind) {
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN) {
    return false;
  }
  kind = type == FILE_TYPE_CHAR   ? StreamKind::kCharacterDevice
         : type == FILE_TYPE_DISK ? StreamKind::kRegularFile
                                  : StreamKind::kOther;
  return true;
}

int OpenForWriting(const char* name, DWORD creation, DWORD sharing, NativeHandle& handle,
                   StreamKind& kind) {
  const HANDLE opened = ::CreateFileA(name, GENERIC_WRITE, sharing, nullptr, creation,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  if (!KindOf(opened, kind)) {
    ::CloseHandle(opened);
    return kErrorNotOpenForWriting;  // the layer's own, for an unknown kind of stream
  }
  handle = Native(opened);
  return 0;
}

}  // namespace

int OpenForReading(const char* name, NativeHandle& handle) {
  const HANDLE opened = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  handle = Native(opened);
  return 0;
}

namespace {

// What an open handle leads to.
FileKind FileKindOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileKind::kFolder;
  }
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return FileKind::kRegular;
    case FILE_TYPE_CHAR:
      return FileKind::kDevice;
    default:
      return FileKind::kPipe;
  }
}

}  // namespace

int OpenToRead(const char* name, NativeHandle& handle, FileKind& kind) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it can be named as one; a named
  // pipe opens without waiting.
  const HANDLE opened = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  kind = FileKindOf(opened);
  if (kind != FileKind::kRegular) {
    ::CloseHandle(opened);
    return 0;
  }
  handle = Native(opened);
  return 0;
}

int CreateForWriting(const char* name, NativeHandle source, NativeHandle& handle,
                     StreamKind& kind) {
  static_cast<void>(source);  // the share mode of the source's own opening guards it
  // FILE_SHARE_READ: others may read the file while it is written, and nobody may write it;
  // a target that names the open source fails here, before the file is emptied, with 32.
  return OpenForWriting(name, CREATE_ALWAYS, FILE_SHARE_READ, handle, kind);
}

int CreateNew(const char* name, NativeHandle& handle, StreamKind& kind) {
  // A new file is a temporary one: it may be deleted while open, by the handler of Ctrl+C.
  const int error =
      OpenForWriting(name, CREATE_NEW, FILE_SHARE_READ | FILE_SHARE_DELETE, handle, kind);
  if (error == kErrorNotOpenForWriting) {
    ::DeleteFileA(name);  // made by this call, though it could not be told what it is
  }
  return error;
}

int OpenStandardOutput(NativeHandle& handle, StreamKind& kind) {
  const HANDLE standard = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (standard == INVALID_HANDLE_VALUE || standard == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  if (!KindOf(standard, kind)) {
    ::CloseHandle(standard);
    // Every later write tries the opening again: it must not meet the closed handle, nor a
    // file that has since been given the same number.
    ::SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
    return ERROR_INVALID_HANDLE;
  }
  handle = Native(standard);
  return 0;
}

NativeHandle StandardErrorHandle() {
  return Native(::GetStdHandle(STD_ERROR_HANDLE));
}

int StreamCodePage(NativeHandle handle, bool& terminal) {
  DWORD mode = 0;
  terminal = ::GetConsoleMode(Handle(handle), &mode) != 0;
  // A console shows its own code page; text for a file or pipe is written as the system's
  // programs write it, in the console's code page where there is one, else in the ANSI one.
  const UINT console = ::GetConsoleOutputCP();
  const UINT page = terminal || console != 0 ? console : ::GetACP();
  switch (page) {
    case 65001:
      return 65001;
    case 1252:
    case 28591:
      return 1252;
    case 850:
    case 437:  // the same German letters at the same places
    case 858:
      return 850;
    default:
      return 0;
  }
}

bool WantsCrLf(NativeHandle handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(Handle(handle), &mode) != 0;
}

int CommandLineCodePage() {
  // The arguments come as the ANSI code page has them; the system's texts are made UTF-8.
  switch (::GetACP()) {
    case 65001:
      return 65001;
    case 1252:
    case 28591:
      return 1252;
    default:
      return 0;
  }
}

BlockRead ReadBlock(NativeHandle handle, unsigned char* buffer, std::size_t capacity) {
  DWORD read = 0;
  if (!::ReadFile(Handle(handle), buffer, static_cast<DWORD>(capacity), &read, nullptr)) {
    const int error = LastError();
    // A pipe whose writer has gone ends the data: nothing has failed.
    return {0, error == ERROR_BROKEN_PIPE ? 0 : error};
  }
  return {read, 0};
}

BlockWrite WriteAll(NativeHandle handle, const unsigned char* bytes, std::size_t count) {
  std::size_t taken = 0;
  while (count > 0) {
    DWORD written = 0;
    if (!::WriteFile(Handle(handle), bytes, static_cast<DWORD>(count), &written, nullptr)) {
      return {LastError(), taken};
    }
    if (written == 0) {
      return {ERROR_WRITE_FAULT, taken};  // a device that takes nothing would hold us here forever
    }
    bytes += written;
    taken += written;
    count -= written;
  }
  return {0, taken};
}

int Rename(const char* from, const char* to) {
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                     : LastError();
}

int Remove(const char* name) {
  return ::DeleteFileA(name) ? 0 : LastError();
}

int NamesOpenFile(const char* name, NativeHandle open, bool& same) {
  same = false;
  const HANDLE named =
      ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
  }
  BY_HANDLE_FILE_INFORMATION named_file;
  BY_HANDLE_FILE_INFORMATION open_file;
  int error = 0;
  if (!::GetFileInformationByHandle(named, &named_file) ||
      !::GetFileInformationByHandle(Handle(open), &open_file)) {
    error = LastError();
  } else {
    same = named_file.dwVolumeSerialNumber == open_file.dwVolumeSerialNumber &&
           named_file.nFileIndexHigh == open_file.nFileIndexHigh &&
           named_file.nFileIndexLow == open_file.nFileIndexLow;
  }
  ::CloseHandle(named);
  return error;
}

namespace {

// Opens a file only to ask about it: no access to its bytes, nothing shared away.
HANDLE OpenToInspect(const char* name) {
  return ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsMissing(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

int NameSameFile(const char* first, const char* second, bool& same) {
  same = false;
  const HANDLE first_handle = OpenToInspect(first);
  if (first_handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return IsMissing(error) ? 0 : error;
  }
  const int error = NamesOpenFile(second, reinterpret_cast<NativeHandle>(first_handle), same);
  ::CloseHandle(first_handle);
  return error;
}

int KindOfNamed(const char* name, bool& exists, FileKind& kind) {
  exists = false;
  const HANDLE handle = OpenToInspect(name);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return IsMissing(error) ? 0 : error;
  }
  exists = true;
  kind = FileKindOf(handle);
  ::CloseHandle(handle);
  return 0;
}

const int kLinkLoop = ERROR_CANT_RESOLVE_FILENAME;

int InspectFile(const char* name, FileFacts& facts) {
  facts = FileFacts{};
  const HANDLE handle = OpenToInspect(name);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return IsMissing(error) ? 0 : error;
  }
  facts.exists = true;
  facts.kind = FileKindOf(handle);
  ::CloseHandle(handle);
  return 0;
}

// Links on Windows are followed by the system itself when a file is opened or replaced.
int ReadLink(const char* name, bool& is_link, std::string& target) {
  static_cast<void>(name);
  static_cast<void>(target);
  is_link = false;
  return 0;
}

int CheckWritable(const char* name) {
  // A read-only file refuses this, as it refuses sprungel's own target.
  const HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  ::CloseHandle(handle);
  return 0;
}

int SizeOf(NativeHandle handle, std::uint64_t& size) {
  LARGE_INTEGER length;
  if (!::GetFileSizeEx(Handle(handle), &length)) {
    return LastError();
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return 0;
}

int SyncFile(NativeHandle handle) {
  return ::FlushFileBuffers(Handle(handle)) ? 0 : LastError();
}

// Windows keeps access rights with the folder's inheritance; the read-only attribute refuses
// the replacement before it begins.
int ApplyFacts(NativeHandle handle, const FileFacts& like, int& rights_error) {
  static_cast<void>(handle);
  static_cast<void>(like);
  rights_error = 0;
  return 0;
}

void SyncFolderOf(const char* name) {
  static_cast<void>(name);  // MoveFileEx with MOVEFILE_WRITE_THROUGH has made the rename last
}

namespace {

// The temporary files Ctrl+C or a closed console must not leave behind.
constexpr int kGuardedFiles = 4;
char guarded_names[kGuardedFiles][MAX_PATH + 1];
volatile LONG guarded_in_use[kGuardedFiles];

BOOL WINAPI RemoveGuarded(DWORD event) {
  static_cast<void>(event);
  for (int slot = 0; slot < kGuardedFiles; ++slot) {
    if (::InterlockedCompareExchange(&guarded_in_use[slot], 0, 0) != 0) {
      ::DeleteFileA(guarded_names[slot]);
    }
  }
  return FALSE;  // the system's own handling ends the process as before
}

}  // namespace

void GuardTemporary(const char* name) {
  const std::size_t length = std::strlen(name);
  for (int slot = 0; slot < kGuardedFiles && length <= MAX_PATH; ++slot) {
    if (::InterlockedCompareExchange(&guarded_in_use[slot], 0, 0) == 0) {
      std::memcpy(guarded_names[slot], name, length + 1);
      ::InterlockedExchange(&guarded_in_use[slot], 1);
      return;
    }
  }
}

void ReleaseTemporary(const char* name) {
  for (int slot = 0; slot < kGuardedFiles; ++slot) {
    if (::InterlockedCompareExchange(&guarded_in_use[slot], 0, 0) != 0 &&
        std::strcmp(guarded_names[slot], name) == 0) {
      ::InterlockedExchange(&guarded_in_use[slot], 0);
      return;
    }
  }
}

void CatchEndSignals() {
  ::SetConsoleCtrlHandler(RemoveGuarded, TRUE);
}

unsigned long ProcessNumber() {
  return ::GetCurrentProcessId();
}

int CutBack(NativeHandle handle, std::uint64_t length) {
  LARGE_INTEGER place;
  place.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFilePointerEx(Handle(handle), place, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(Handle(handle))) {
    return LastError();
  }
  return 0;
}

int CloseHandle(NativeHandle handle) {
  return ::CloseHandle(Handle(handle)) ? 0 : LastError();
}

void PrepareProcess() {
  // No window, dialog or message box on any path: the system's own boxes for a missing disk
  // or a crash are turned off.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

const char* WholeCommandLine() {
  return ::GetCommandLineA();
}

Trouble TroubleOf(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return Trouble::kMissing;
    case ERROR_DIRECTORY:
      return Trouble::kPathNotFolder;
    case ERROR_ACCESS_DENIED:
      return Trouble::kNoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Trouble::kInUse;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
      return Trouble::kInputOutput;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return Trouble::kNoSpace;
    case ERROR_FILE_TOO_LARGE:
      return Trouble::kTooLarge;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Trouble::kNoMemory;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return Trouble::kNameTooLong;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return Trouble::kReaderGone;
    case ERROR_INVALID_HANDLE:
      return Trouble::kNotOpen;
    case ERROR_WRITE_PROTECT:
      return Trouble::kReadOnlyDisk;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Trouble::kExists;
    default:
      return Trouble::kOther;
  }
}

const char* SystemText(int error) {
  // In UTF-8, like every other word of a message; written in the console's code page later.
  static char text[512];
  wchar_t wide[256];
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof wide[0], nullptr);
  // The system's text ends with CR LF; the message is one line.
  while (length > 0 &&
         (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L'.')) {
    --length;
  }
  const int bytes =
      length == 0 ? 0
                  : ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text,
                                          static_cast<int>(sizeof text - 1), nullptr, nullptr);
  if (bytes <= 0) {
    std::snprintf(text, sizeof text, "Fehler %d", error);
    return text;
  }
  text[bytes] = '\0';
  return text;
}

// Windows has no mapping that grows in place: long lines stay on the heap.
void* GrowMapping(void* bytes, std::size_t capacity, std::size_t new_capacity) {
  static_cast<void>(bytes);
  static_cast<void>(capacity);
  static_cast<void>(new_capacity);
  return nullptr;
}

void ReleaseMapping(void* bytes, std::size_t capacity) {
  static_cast<void>(bytes);
  static_cast<void>(capacity);
}

}  // namespace sprungel::platform
