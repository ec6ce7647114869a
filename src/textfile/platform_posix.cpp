// The text-file layer on POSIX: descriptors, and the system calls behind every operation.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "textfile/uninterrupted.h"

namespace sprungel::platform {
namespace {

int Descriptor(NativeHandle handle) {
  return static_cast<int>(handle);
}

// A close is never made again: Linux has released the descriptor even when a signal broke the
// close off, and a second close could end a file opened meanwhile under the same number. So
// EINTR counts as closed.
int CloseDescriptor(int descriptor) {
  return ::close(descriptor) == 0 || errno == EINTR ? 0 : errno;
}

FileKind FileKindOf(const struct stat& status) {
  if (S_ISREG(status.st_mode)) {
    return FileKind::kRegular;
  }
  if (S_ISDIR(status.st_mode)) {
    return FileKind::kFolder;
  }
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    return FileKind::kDevice;
  }
  return FileKind::kPipe;  // a FIFO or a socket
}

StreamKind KindOf(const struct stat& status) {
  if (S_ISCHR(status.st_mode)) {
    return StreamKind::kCharacterDevice;
  }
  return S_ISREG(status.st_mode) ? StreamKind::kRegularFile : StreamKind::kOther;
}

void OccupyIfClosed(int descriptor) {
  if (Uninterrupted(::fcntl, descriptor, F_GETFD) != -1 || errno != EBADF) {
    return;
  }
  // open() returns the lowest free number, which is this one since the lower ones are taken.
  if (Uninterrupted(::open, "/dev/null", O_RDONLY) < 0) {
    Uninterrupted(::open, "/", O_RDONLY | O_DIRECTORY);
  }
}

#if defined(__linux__)
// Where Linux keeps a file's ACL, in the form of the kernel: a header of 4 bytes, then entries
// of 8, each a tag and permissions of 16 bits and an id of 32, in little-endian order.
constexpr const char* kAccessListName = "system.posix_acl_access";
constexpr unsigned kGroupEntry = 0x04;  // the entry of the file's own group
#endif

// The file's ACL; empty where it has none or its file system keeps none.
int ReadAccessList(const char* name, std::string& list) {
  list.clear();
#if defined(__linux__)
  // The list may grow between asking its size and reading it: then it is asked again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = Uninterrupted(::getxattr, name, kAccessListName, nullptr, 0);
    if (size <= 0) {
      return size == 0 || errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    }
    list.resize(static_cast<std::size_t>(size));
    const ssize_t read = Uninterrupted(::getxattr, name, kAccessListName, list.data(), list.size());
    if (read >= 0) {
      list.resize(static_cast<std::size_t>(read));
      return 0;
    }
    list.clear();
    if (errno != ERANGE) {
      return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    }
  }
  return ERANGE;
#else
  static_cast<void>(name);
  return 0;
#endif
}

// The permission bits of a file that has lost its ACL: the group keeps no more than the ACL's
// own entry for it and the mask together granted; without its entry, nothing.
std::uint32_t BitsWithoutList(const FileFacts& like) {
  std::uint32_t group = 0;
#if defined(__linux__)
  const std::string& list = like.access_list;
  const auto byte = [&list](std::size_t at) { return static_cast<unsigned char>(list[at]); };
  for (std::size_t at = 4; at + 8 <= list.size(); at += 8) {
    if ((byte(at) | byte(at + 1) << 8) == kGroupEntry) {
      group = byte(at + 2) & 07u;
    }
  }
#endif
  const std::uint32_t mask = (like.permissions >> 3) & 07u;
  return (like.permissions & ~std::uint32_t{070}) | (group & mask) << 3;
}

// Gives the new file the ACL of the old one, or takes away the one its folder gave it where the
// old file had none. Returns 0 or why that failed.
int ApplyAccessList(int descriptor, const FileFacts& like) {
#if defined(__linux__)
  if (like.access_list.empty()) {
    if (Uninterrupted(::fremovexattr, descriptor, kAccessListName) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
      return errno;
    }
    return 0;
  }
  return Uninterrupted(::fsetxattr, descriptor, kAccessListName, like.access_list.data(),
                       like.access_list.size(), 0) == 0
             ? 0
             : errno;
#else
  static_cast<void>(descriptor);
  static_cast<void>(like);
  return 0;
#endif
}

}  // namespace

int OpenForReading(const char* name, NativeHandle& handle) {
  const int descriptor = Uninterrupted(::open, name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return errno;
  }
  // A folder opens on POSIX, but holds no text: it is refused here, as Windows refuses it.
  struct stat status;
  int error = 0;
  if (Uninterrupted(::fstat, descriptor, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    CloseDescriptor(descriptor);
    return error;
  }
  handle = descriptor;
  return 0;
}

int OpenToRead(const char* name, NativeHandle& handle, FileKind& kind) {
  // Without waiting: opening a pipe for reading would wait for a writer.
  const int descriptor = Uninterrupted(::open, name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct stat status;
  if (descriptor < 0) {
    const int error = errno;
    // A socket cannot be opened at all: it is named for what it is all the same.
    if (Uninterrupted(::stat, name, &status) == 0 && !S_ISREG(status.st_mode)) {
      kind = FileKindOf(status);
      return 0;
    }
    return error;
  }
  int error = 0;
  if (Uninterrupted(::fstat, descriptor, &status) != 0) {
    error = errno;
  } else {
    kind = FileKindOf(status);
    const int flags = Uninterrupted(::fcntl, descriptor, F_GETFL);
    if (kind == FileKind::kRegular &&
        (flags < 0 || Uninterrupted(::fcntl, descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
      error = errno;
    }
  }
  if (error != 0 || kind != FileKind::kRegular) {
    CloseDescriptor(descriptor);
    return error;
  }
  handle = descriptor;
  return 0;
}

int CreateForWriting(const char* name, NativeHandle source, NativeHandle& handle,
                     StreamKind& kind) {
  // Opened without truncation: the file may turn out to be the source, which must not lose a
  // byte. POSIX has no share modes, so the two are compared by device and inode, which finds
  // the source under any path, hard link or symbolic link; only then is the file emptied.
  const int descriptor =
      Uninterrupted(::open, name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return errno;
  }
  struct stat status;
  struct stat source_status;
  int error = 0;
  if (Uninterrupted(::fstat, descriptor, &status) != 0) {
    error = errno;
  } else if (source != kNoHandle &&
             Uninterrupted(::fstat, Descriptor(source), &source_status) == 0 &&
             source_status.st_dev == status.st_dev && source_status.st_ino == status.st_ino) {
    error = ETXTBSY;
  } else if (S_ISREG(status.st_mode) && Uninterrupted(::ftruncate, descriptor, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    CloseDescriptor(descriptor);
    return error;
  }
  handle = descriptor;
  kind = KindOf(status);
  return 0;
}

int OpenStandardOutput(NativeHandle& handle, StreamKind& kind) {
  // Descriptor 1 is occupied read-only from start-up when the process got none: that counts
  // as no standard output at all.
  const int flags = Uninterrupted(::fcntl, STDOUT_FILENO, F_GETFL);
  if (flags < 0) {
    return errno;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    return EBADF;
  }
  struct stat status;
  if (Uninterrupted(::fstat, STDOUT_FILENO, &status) != 0) {
    return errno;
  }
  handle = STDOUT_FILENO;
  kind = KindOf(status);
  return 0;
}

int CreateNew(const char* name, NativeHandle& handle, StreamKind& kind) {
  const int descriptor =
      Uninterrupted(::open, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return errno;
  }
  struct stat status;
  if (Uninterrupted(::fstat, descriptor, &status) != 0) {
    // The file is there, made by this call: it goes again, since nobody knows of it.
    const int error = errno;
    CloseDescriptor(descriptor);
    Uninterrupted(::unlink, name);
    return error;
  }
  handle = descriptor;
  kind = KindOf(status);
  return 0;
}

int Rename(const char* from, const char* to) {
  return Uninterrupted(::rename, from, to) == 0 ? 0 : errno;
}

int Remove(const char* name) {
  return Uninterrupted(::unlink, name) == 0 ? 0 : errno;
}

int NamesOpenFile(const char* name, NativeHandle open, bool& same) {
  same = false;
  struct stat named;
  struct stat opened;
  if (Uninterrupted(::stat, name, &named) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  if (Uninterrupted(::fstat, Descriptor(open), &opened) != 0) {
    return errno;
  }
  same = named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  return 0;
}

int NameSameFile(const char* first, const char* second, bool& same) {
  same = false;
  struct stat first_status;
  struct stat second_status;
  if (Uninterrupted(::stat, first, &first_status) != 0 ||
      Uninterrupted(::stat, second, &second_status) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  same = first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
  return 0;
}

int KindOfNamed(const char* name, bool& exists, FileKind& kind) {
  exists = false;
  struct stat status;
  if (Uninterrupted(::stat, name, &status) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  exists = true;
  kind = FileKindOf(status);
  return 0;
}

const int kLinkLoop = ELOOP;

int InspectFile(const char* name, FileFacts& facts) {
  facts = FileFacts{};
  struct stat status;
  if (Uninterrupted(::stat, name, &status) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  facts.exists = true;
  facts.kind = FileKindOf(status);
  facts.permissions = status.st_mode & 07777;
  facts.owner = status.st_uid;
  facts.group = status.st_gid;
  return ReadAccessList(name, facts.access_list);
}

int ReadLink(const char* name, bool& is_link, std::string& target) {
  is_link = false;
  struct stat status;
  if (Uninterrupted(::lstat, name, &status) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  if (!S_ISLNK(status.st_mode)) {
    return 0;
  }
  // The size a link reports may be 0 (some file systems): grow until the text fits.
  std::string text(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 256, '\0');
  for (;;) {
    const ssize_t length = Uninterrupted(::readlink, name, text.data(), text.size());
    if (length < 0) {
      return errno;
    }
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      break;
    }
    text.resize(2 * text.size());
  }
  is_link = true;
  target = std::move(text);
  return 0;
}

int CheckWritable(const char* name) {
  const int descriptor = Uninterrupted(::open, name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    return errno;
  }
  CloseDescriptor(descriptor);
  return 0;
}

int SizeOf(NativeHandle handle, std::uint64_t& size) {
  struct stat status;
  if (Uninterrupted(::fstat, Descriptor(handle), &status) != 0) {
    return errno;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int SyncFile(NativeHandle handle) {
  const int result = Uninterrupted(::fsync, Descriptor(handle));
  // A file system that cannot sync has nothing to sync.
  return result == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

int ApplyFacts(NativeHandle handle, const FileFacts& like, int& rights_error) {
  rights_error = 0;
  if (!like.exists) {
    return 0;  // a new file: the permissions the process's umask or the folder's ACL gives
  }
  // The owner first, since changing it may clear bits that the mode then sets again. Only the
  // owner's own group or a privileged user may give the file away: otherwise it stays ours.
  const int descriptor = Descriptor(handle);
  struct stat status;
  if (Uninterrupted(::fstat, descriptor, &status) == 0 &&
      (status.st_uid != like.owner || status.st_gid != like.group) &&
      Uninterrupted(::fchown, descriptor, like.owner, like.group) != 0) {
    // Refused to an unprivileged user: the new file stays the user's own.
  }
  // A file system without permission bits takes none: nothing is lost there. With an ACL the
  // group's bits are the mask, which may grant more than the group's own entry: they are set
  // as if there were none, so that a file that cannot take the ACL gives the group no more
  // than before. The ACL then sets the bits as they were.
  if (like.access_list.empty()) {
    rights_error = ApplyAccessList(descriptor, like);
    static_cast<void>(Uninterrupted(::fchmod, descriptor, like.permissions));
  } else {
    static_cast<void>(Uninterrupted(::fchmod, descriptor, BitsWithoutList(like)));
    rights_error = ApplyAccessList(descriptor, like);
  }
  return 0;
}

void SyncFolderOf(const char* name) {
  const char* const slash = std::strrchr(name, '/');
  std::string folder = slash == nullptr ? std::string(".") : std::string(name, slash);
  if (folder.empty()) {
    folder = "/";
  }
  const int descriptor = Uninterrupted(::open, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) {
    static_cast<void>(Uninterrupted(::fsync, descriptor));
    CloseDescriptor(descriptor);
  }
}

namespace {

// The temporary files a signal must not leave behind, in memory that the handler may read.
constexpr int kGuardedFiles = 4;
constexpr std::size_t kGuardedNameBytes = 4096;
char guarded_names[kGuardedFiles][kGuardedNameBytes];
volatile std::sig_atomic_t guarded_in_use[kGuardedFiles];

void RemoveGuardedAndEnd(int signal) {
  for (int slot = 0; slot < kGuardedFiles; ++slot) {
    if (guarded_in_use[slot] != 0) {
      ::unlink(guarded_names[slot]);
    }
  }
  // Ended by the signal itself, as a script expects of a program stopped with Ctrl+C.
  std::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void GuardTemporary(const char* name) {
  const std::size_t length = std::strlen(name);
  for (int slot = 0; slot < kGuardedFiles && length < kGuardedNameBytes; ++slot) {
    if (guarded_in_use[slot] == 0) {
      std::memcpy(guarded_names[slot], name, length + 1);
      guarded_in_use[slot] = 1;
      return;
    }
  }
}

void ReleaseTemporary(const char* name) {
  for (int slot = 0; slot < kGuardedFiles; ++slot) {
    if (guarded_in_use[slot] != 0 && std::strcmp(guarded_names[slot], name) == 0) {
      guarded_in_use[slot] = 0;
      return;
    }
  }
}

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveGuardedAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&action.sa_mask, signal);
  }
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
}

unsigned long ProcessNumber() {
  return static_cast<unsigned long>(::getpid());
}

Trouble TroubleOf(int error) {
  switch (error) {
    case ENOENT:
      return Trouble::kMissing;
    case ENOTDIR:
      return Trouble::kPathNotFolder;
    case EACCES:
    case EPERM:
      return Trouble::kNoPermission;
    case EISDIR:
      return Trouble::kFolder;
    case ENXIO:
    case ENODEV:
    case EOPNOTSUPP:
      return Trouble::kDevice;
    case EIO:
      return Trouble::kInputOutput;
    case ENOSPC:
    case EDQUOT:
      return Trouble::kNoSpace;
    case EFBIG:
      return Trouble::kTooLarge;
    case ENOMEM:
      return Trouble::kNoMemory;
    case ENAMETOOLONG:
      return Trouble::kNameTooLong;
    case EPIPE:
      return Trouble::kReaderGone;
    case EBADF:
      return Trouble::kNotOpen;
    case EROFS:
      return Trouble::kReadOnlyDisk;
    case ETXTBSY:
      return Trouble::kInUse;
    case EEXIST:
      return Trouble::kExists;
    default:
      return Trouble::kOther;
  }
}

// In German, as every message is: the C library's texts would be English in the process's
// "C" locale. An error not named here is given by its number.
const char* SystemText(int error) {
  switch (error) {
    case EPERM:
      return "nicht erlaubt";
    case ENOENT:
      return "nicht vorhanden";
    case EINTR:
      return "durch ein Signal unterbrochen";
    case EIO:
      return "Ein-/Ausgabefehler";
    case ENXIO:
    case ENODEV:
      return "kein solches Gerät";
    case EBADF:
      return "nicht offen";
    case EAGAIN:
      return "gerade nicht verfügbar, später noch einmal versuchen";
    case ENOMEM:
      return "zu wenig Speicher";
    case EACCES:
      return "keine Zugriffsrechte";
    case EFAULT:
      return "ungültige Adresse";
    case EBUSY:
      return "wird gerade benutzt";
    case EEXIST:
      return "ist schon vorhanden";
    case EXDEV:
      return "liegt auf einem anderen Datenträger";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Ordner";
    case EISDIR:
      return "ist ein Ordner";
    case EINVAL:
      return "ungültiges Argument";
    case ENFILE:
      return "zu viele offene Dateien im System";
    case EMFILE:
      return "zu viele offene Dateien";
    case ENOTTY:
      return "ist kein Terminal";
    case ETXTBSY:
      return "ist anderswo geöffnet";
    case EFBIG:
      return "Datei zu groß";
    case ENOSPC:
      return "kein Platz mehr auf dem Datenträger";
    case ESPIPE:
      return "lässt keine Sprünge in der Datei zu";
    case EROFS:
      return "der Datenträger ist schreibgeschützt";
    case EMLINK:
      return "zu viele Links";
    case EPIPE:
      return "der Empfänger liest nicht mehr";
    case EDEADLK:
      return "eine Sperre würde sich verklemmen";
    case ENAMETOOLONG:
      return "Name zu lang";
    case ENOLCK:
      return "keine Sperre mehr frei";
    case ENOSYS:
      return "vom System nicht unterstützt";
    case ENOTEMPTY:
      return "der Ordner ist nicht leer";
    case ELOOP:
      return "zu viele symbolische Links hintereinander";
    case ENODATA:
      return "keine Daten vorhanden";
    case EOVERFLOW:
      return "Wert zu groß";
    case EBADMSG:
      return "ungültige Daten";
    case ENOBUFS:
      return "kein Pufferspeicher mehr frei";
    case EOPNOTSUPP:
      return "wird hier nicht unterstützt";
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return "das Netz ist nicht erreichbar";
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
      return "die Verbindung ist abgebrochen";
    case ECONNREFUSED:
      return "die Verbindung wurde abgelehnt";
    case ETIMEDOUT:
      return "Zeitüberschreitung";
    case ESTALE:
      return "die Datei im Netz ist nicht mehr gültig";
    case EUCLEAN:
      return "das Dateisystem ist beschädigt";
    case EREMOTEIO:
      return "Ein-/Ausgabefehler auf dem entfernten Rechner";
    case EDQUOT:
      return "das Kontingent auf dem Datenträger ist erschöpft";
    case ENOMEDIUM:
      return "kein Datenträger eingelegt";
    case EMEDIUMTYPE:
      return "falsche Art von Datenträger";
    case ECANCELED:
      return "abgebrochen";
    case ENOKEY:
      return "der Schlüssel fehlt";
    case EKEYEXPIRED:
    case EKEYREVOKED:
    case EKEYREJECTED:
      return "der Schlüssel gilt nicht";
    default:
      break;
  }
  // One text at a time, as on Windows: a message takes it before it asks for another.
  static char text[32];
  std::snprintf(text, sizeof text, "Systemfehler %d", error);
  return text;
}

NativeHandle StandardErrorHandle() {
  return STDERR_FILENO;
}

namespace {

// The code page of the user's locale; the process's own locale stays "C", so that nothing else
// changes with it.
int LocaleCodePage() {
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    return 0;
  }
  std::string codeset = ::nl_langinfo_l(CODESET, user);
  ::freelocale(user);
  for (char& byte : codeset) {
    byte = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
  }
  if (codeset == "UTF-8" || codeset == "UTF8") {
    return 65001;
  }
  if (codeset.starts_with("ISO-8859-1") || codeset == "CP1252") {
    return 1252;  // Latin-1 and -15 hold the German letters where Windows-1252 does
  }
  return 0;
}

}  // namespace

int StreamCodePage(NativeHandle handle, bool& terminal) {
  terminal = ::isatty(Descriptor(handle)) == 1;
  // The locale says how text is written, whether it goes to a terminal or a file.
  return LocaleCodePage();
}

bool WantsCrLf(NativeHandle) {
  return false;
}

int CommandLineCodePage() {
  return LocaleCodePage();
}

BlockRead ReadBlock(NativeHandle handle, unsigned char* buffer, std::size_t capacity) {
  const ssize_t result = Uninterrupted(::read, Descriptor(handle), buffer, capacity);
  if (result < 0) {
    return {0, errno};
  }
  return {static_cast<std::size_t>(result), 0};
}

namespace {

// How a write that the system did not take whole at once ended.
struct ContinuedWrite {
  int error = 0;
  std::size_t taken = 0;  // bytes the system took before any failure
};

// What follows a write the system did not take whole: kept out of the way of the write that
// every block makes, so that the common case stays a call and a comparison. It answers by
// value, as WriteAll does.
[[gnu::noinline, gnu::cold]] ContinuedWrite ContinueWrite(NativeHandle handle,
                                                          const unsigned char* bytes,
                                                          std::size_t count, ssize_t first) {
  ContinuedWrite result;
  if (first > 0) {
    bytes += first;
    result.taken = static_cast<std::size_t>(first);
    count -= static_cast<std::size_t>(first);
  } else if (first == 0 && count > 0) {
    result.error = EIO;
    return result;
  } else if (first < 0 && errno != EINTR) {
    result.error = errno;
    return result;
  }
  while (count > 0) {
    const ssize_t written = ::write(Descriptor(handle), bytes, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.error = errno;
      return result;
    }
    if (written == 0) {
      result.error = EIO;  // a device that takes nothing would otherwise hold us here forever
      return result;
    }
    bytes += written;
    result.taken += static_cast<std::size_t>(written);
    count -= static_cast<std::size_t>(written);
  }
  return result;
}

}  // namespace

BlockWrite WriteAll(NativeHandle handle, const unsigned char* bytes, std::size_t count) {
  // Almost every write is taken whole at once.
  const ssize_t first = ::write(Descriptor(handle), bytes, count);
  if (first == static_cast<ssize_t>(count)) [[likely]] {
    return {0, count};
  }
  const ContinuedWrite continued = ContinueWrite(handle, bytes, count, first);
  return {continued.error, continued.taken};
}

int CutBack(NativeHandle handle, std::uint64_t length) {
  return Uninterrupted(::ftruncate, Descriptor(handle), static_cast<off_t>(length)) == 0 ? 0
                                                                                         : errno;
}

int CloseHandle(NativeHandle handle) {
  return CloseDescriptor(Descriptor(handle));
}

void PrepareProcess() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    OccupyIfClosed(descriptor);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

const char* WholeCommandLine() {
  return nullptr;
}

void* GrowMapping(void* bytes, std::size_t capacity, std::size_t new_capacity) {
  void* const grown = bytes != nullptr ? ::mremap(bytes, capacity, new_capacity, MREMAP_MAYMOVE)
                                       : ::mmap(nullptr, new_capacity, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (grown == MAP_FAILED) {
    return nullptr;
  }
  // Huge pages are only advice: without them the mapping works all the same.
  ::madvise(grown, new_capacity, MADV_HUGEPAGE);
  return grown;
}

void ReleaseMapping(void* bytes, std::size_t capacity) {
  ::munmap(bytes, capacity);
}

}  // namespace sprungel::platform
