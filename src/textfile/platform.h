// The text-file layer's view of the operating system. Every system call of the layer is made
// behind these functions, in one file per platform; the rest of the layer is the same
// everywhere. Private to the layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

#include "textfile/files.h"
#include "textfile/reader.h"

namespace sprungel::platform {

enum class StreamKind {
  kCharacterDevice,  // a terminal, the null device: written statement by statement
  kRegularFile,      // a file on a disk
  kOther,            // a pipe, a socket
};

// Each returns 0 or the system's error number.
int OpenForReading(const char* name, NativeHandle& handle);
// Opens a name to read it only if it leads to a file on a disk; anything else is closed again
// at once and only named in `kind`. A pipe is not waited on.
int OpenToRead(const char* name, NativeHandle& handle, FileKind& kind);
// Creates or empties the file, unless it is the file open through `source`
// (kNoHandle: none), which it leaves untouched.
int CreateForWriting(const char* name, NativeHandle source, NativeHandle& handle, StreamKind& kind);
// Standard output, when the process has one that can be written.
int OpenStandardOutput(NativeHandle& handle, StreamKind& kind);
NativeHandle StandardErrorHandle();
// The code page that the reader of a standard stream expects, as a Windows code page number
// (65001 UTF-8, 1252, 850; 0 for ASCII alone), and whether it is a terminal.
int StreamCodePage(NativeHandle handle, bool& terminal);
// Whether text on a standard stream needs CR LF for its lines: a Windows console, whose
// programs end their lines so. A terminal here makes its own line ends.
bool WantsCrLf(NativeHandle handle);
// The code page of the command line and of SystemText, numbered the same way.
int CommandLineCodePage();
// What a read came to: the bytes read (0: no data is left), or the system's number for its
// failure. Returned by value.
struct BlockRead {
  std::size_t count = 0;
  int error = 0;
};
// Reads up to `capacity` bytes.
BlockRead ReadBlock(NativeHandle handle, unsigned char* buffer, std::size_t capacity);
// What handing bytes over came to: 0 or the system's number for the failure, and how many
// bytes the system took before it. By value, like BlockRead.
struct BlockWrite {
  int error = 0;
  std::size_t taken = 0;
};
// Hands over all bytes, continuing writes that the system takes only in part.
BlockWrite WriteAll(NativeHandle handle, const unsigned char* bytes, std::size_t count);
// Creates a file that must not exist yet, for writing.
int CreateNew(const char* name, NativeHandle& handle, StreamKind& kind);
// Puts the file `from` in the place of `to`, replacing it in one step.
int Rename(const char* from, const char* to);
int Remove(const char* name);
// Whether `name` leads to the file open through `open`; false when it names nothing.
int NamesOpenFile(const char* name, NativeHandle open, bool& same);
// Whether two names lead to one file; false when either names nothing.
int NameSameFile(const char* first, const char* second, bool& same);
// Whether `name` names a file, and of what kind; opens nothing that could block or change.
int KindOfNamed(const char* name, bool& exists, FileKind& kind);
// The file a name leads to, through links; `exists` false where it leads nowhere.
int InspectFile(const char* name, FileFacts& facts);
// The system's number for a chain of links that never ends.
extern const int kLinkLoop;
// Whether `name` is a symbolic link, and what it holds.
int ReadLink(const char* name, bool& is_link, std::string& target);
// Opens an existing file for writing without changing it, and closes it again.
int CheckWritable(const char* name);
// The size of an open file on a disk, as it stands now.
int SizeOf(NativeHandle handle, std::uint64_t& size);
// Hands what was written to the disk.
int SyncFile(NativeHandle handle);
// Gives an open file the permissions, ACL and owner of another (an owner only where allowed);
// `rights_error` says why the ACL could not be given or taken away (else 0).
int ApplyFacts(NativeHandle handle, const FileFacts& like, int& rights_error);
// Makes a rename in the folder of `name` last; where the system cannot, nothing.
void SyncFolderOf(const char* name);
// Temporary files removed if a signal ends the process: a few at a time.
void GuardTemporary(const char* name);
void ReleaseTemporary(const char* name);
void CatchEndSignals();
// A number of the running process, to tell its files from another's.
unsigned long ProcessNumber();
// Cuts a file open for writing back to `length` bytes.
int CutBack(NativeHandle handle, std::uint64_t length);
int CloseHandle(NativeHandle handle);
void PrepareProcess();
// The command line as the system keeps it whole, or nullptr where it hands over arguments.
const char* WholeCommandLine();

// What kind of trouble a system error number stands for, so that a message can name it in a
// user's words; the system's own text for the rest.
enum class Trouble {
  kMissing,
  kPathNotFolder,
  kNoPermission,
  kFolder,
  kDevice,
  kInputOutput,
  kNoSpace,
  kTooLarge,
  kNoMemory,
  kNameTooLong,
  kReaderGone,
  kNotOpen,
  kReadOnlyDisk,
  kInUse,   // another opening of the file forbids this one
  kExists,  // a file that must be new is there already
  kOther,
};
Trouble TroubleOf(int error);
// The words for any other error number: German on POSIX ("Systemfehler 123" for one it does not
// know), the system's own text in the user's language on Windows.
const char* SystemText(int error);

// Memory for long lines that the system can enlarge without copying. Returns nullptr where the
// platform cannot: the caller then keeps the line on the heap.
void* GrowMapping(void* bytes, std::size_t capacity, std::size_t new_capacity);
void ReleaseMapping(void* bytes, std::size_t capacity);

}  // namespace sprungel::platform
