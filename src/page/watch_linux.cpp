// Following saves on Linux: inotify on the folders of every name on a file's way through links,
// each event matched by its folder's watch and its name, and the signals that end the watch.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "page/watch.h"
#include "textfile/reasons.h"
#include "textfile/uninterrupted.h"
#include "tool/shown_text.h"

namespace sprungel {
namespace {

volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) {
  stop_requested = 1;
}

// Editors save in several steps (write a new file, rename it, set its times): the steps that
// follow within this time are taken as the same save.
constexpr int kSettleMilliseconds = 100;
// Without a save under way the wait wakes now and then, so that a stop that came just before
// it is seen soon, and a lost folder is looked for again.
constexpr int kLookMilliseconds = 500;

// A file changed this shortly before it is looked at may change again with the same times, on
// a file system that keeps them to a second or two: its stamp tells nothing.
constexpr std::int64_t kTellableAfterNanoseconds = 2'000'000'000;

constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path itself and, while it is a symbolic link, each name it leads to: a save may come
// to any of them (a new link, or a new file behind it).
std::vector<std::string> NamesOnTheWay(const std::string& path) {
  std::vector<std::string> names = {path};
  for (int step = 0; step < 40; ++step) {
    const std::string& current = names.back();
    struct stat status;
    if (Uninterrupted(::lstat, current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    std::array<char, 4096> target;
    const ssize_t length = Uninterrupted(::readlink, current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      break;
    }
    std::string next(target.data(), static_cast<std::size_t>(length));
    if (next.front() != '/') {
      const std::size_t slash = current.rfind('/');
      next = (slash == std::string::npos ? "" : current.substr(0, slash + 1)) + next;
    }
    names.push_back(std::move(next));
  }
  return names;
}

// The first folder on a file's way that has no watch, and the system's error for it.
struct Unwatched {
  int error = 0;  // 0: every folder is watched
  std::string folder;
};

// Why a folder cannot be watched, in the user's words; a limit of the system is named by the
// setting that raises it.
std::string WhyNotWatched(const Unwatched& unwatched) {
  switch (unwatched.error) {
    case EACCES:
      return "keine Leserechte für den Ordner " + Quoted(unwatched.folder);
    case ENOSPC:
      return "Grenze der beobachteten Ordner erreicht (sysctl fs.inotify.max_user_watches)";
    default:
      return std::string(ReadReason(unwatched.error));
  }
}

bool IsHeld(const Watch& watch, int folder_watch) {
  for (const WatchedFile& file : watch.files) {
    for (const WatchedName& name : file.names) {
      if (name.folder_watch == folder_watch) {
        return true;
      }
    }
  }
  return false;
}

// Takes the names of a file anew and watches their folders; a folder that is not there, or
// cannot be watched, has no watch. The system gives one folder one watch however it is named.
// A folder no longer on any file's way (a link leads elsewhere now) loses its watch: the
// watches stay as many as the folders on the ways. Returns why the first folder without a
// watch has none.
Unwatched FollowFile(Watch& watch, WatchedFile& file) {
  std::vector<WatchedName> before = std::move(file.names);
  file.names.clear();
  Unwatched failure;
  for (const std::string& path : NamesOnTheWay(file.given)) {
    WatchedName name{path, FolderOf(path), NameOf(path), -1};
    name.folder_watch =
        Uninterrupted(::inotify_add_watch, watch.handle, name.folder.c_str(), kFolderEvents);
    if (name.folder_watch < 0 && failure.error == 0) {
      failure = {errno, name.folder};
    }
    file.names.push_back(std::move(name));
  }
  for (WatchedName& old : before) {
    const int folder_watch = old.folder_watch;
    if (folder_watch < 0 || IsHeld(watch, folder_watch)) {
      continue;
    }
    ::inotify_rm_watch(watch.handle, folder_watch);
    for (WatchedName& same : before) {
      if (same.folder_watch == folder_watch) {
        same.folder_watch = -1;  // a folder twice on the old way is let go once
      }
    }
  }
  return failure;
}

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

std::int64_t Nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// The file the name leads to: which file it is, its size and its times of writing and change,
// in one number that changes with any of them; 0 when it is not there, or when it changed too
// shortly before for a change made now to show.
std::uint64_t StampOf(const std::string& path) {
  struct stat status;
  timespec now{};
  if (Uninterrupted(::stat, path.c_str(), &status) != 0 ||
      ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return 0;
  }
  const std::int64_t changed = std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim));
  if (changed > Nanoseconds(now) - kTellableAfterNanoseconds) {
    return 0;
  }
  std::uint64_t stamp = 0;
  for (const std::uint64_t part : {std::uint64_t{status.st_dev}, std::uint64_t{status.st_ino},
                                   static_cast<std::uint64_t>(status.st_size),
                                   static_cast<std::uint64_t>(Nanoseconds(status.st_mtim)),
                                   static_cast<std::uint64_t>(Nanoseconds(status.st_ctim))}) {
    stamp = (stamp ^ part) * 0x100000001B3u + 0x9E3779B97F4A7C15u;
  }
  return stamp | 1;
}

// What each file is as it is built: after lost events, a file can be told changed or not.
void TakeStamps(Watch& watch) {
  for (WatchedFile& file : watch.files) {
    file.stamp = StampOf(file.given);
  }
}

bool IsFollowed(const WatchedFile& file) {
  for (const WatchedName& name : file.names) {
    if (name.folder_watch < 0) {
      return false;
    }
  }
  return true;
}

bool IsThere(const WatchedFile& file) {
  struct stat status;
  return Uninterrupted(::stat, file.given.c_str(), &status) == 0;
}

void ForgetFolder(Watch& watch, int folder_watch) {
  for (WatchedFile& file : watch.files) {
    for (WatchedName& name : file.names) {
      if (name.folder_watch == folder_watch) {
        name.folder_watch = -1;
      }
    }
  }
}

// What the waiting events say: a save of a watched name in its own folder, or that the
// system's queue overflowed and events were lost.
struct Taken {
  bool saved = false;
  bool lost_events = false;
};

// Reads the waiting events. A folder that is gone loses its watch.
Taken TakeEvents(Watch& watch) {
  alignas(inotify_event) std::array<char, 4096> buffer;
  Taken taken;
  for (;;) {
    const ssize_t count = Uninterrupted(::read, watch.handle, buffer.data(), buffer.size());
    if (count <= 0) {
      return taken;
    }
    for (ssize_t at = 0; at < count;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* const event_name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        taken.lost_events = true;
        continue;
      }
      if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        if ((event.mask & IN_MOVE_SELF) != 0) {
          ::inotify_rm_watch(watch.handle, event.wd);  // a moved folder keeps its watch
        }
        ForgetFolder(watch, event.wd);
        continue;
      }
      if (event.len == 0) {
        continue;
      }
      for (const WatchedFile& file : watch.files) {
        for (const WatchedName& name : file.names) {
          taken.saved = taken.saved || (name.folder_watch == event.wd && name.name == event_name);
        }
      }
    }
  }
}

// After events were lost: the files are followed anew (a folder may have been replaced
// meanwhile), and each one there is compared with what was built. True when one of them
// changed, or when that cannot be told.
bool ChangedSinceBuilt(Watch& watch) {
  bool changed = false;
  for (WatchedFile& file : watch.files) {
    FollowFile(watch, file);
    // A lost file is built once it is found again.
    if (!file.lost && IsThere(file)) {
      changed = changed || file.stamp == 0 || StampOf(file.given) != file.stamp;
    }
  }
  return changed;
}

// A file whose folder went away is said to be lost once, and found again when its folders are
// there to watch and it is there itself.
bool LookForLostFiles(Watch& watch, WatchEvent& event, std::string& which) {
  for (WatchedFile& file : watch.files) {
    Unwatched unwatched;
    if (!IsFollowed(file)) {
      unwatched = FollowFile(watch, file);
    }
    if (!file.lost && !IsFollowed(file)) {
      file.lost = true;
      event = WatchEvent::kLost;
      which = file.given;
      // A folder that is there but cannot be watched is said with its reason.
      const bool gone = unwatched.error == ENOENT || unwatched.error == ENOTDIR;
      watch.lost_reason = gone ? "" : WhyNotWatched(unwatched);
      return true;
    }
    if (file.lost && IsFollowed(file) && IsThere(file)) {
      file.lost = false;
      event = WatchEvent::kFound;
      which = file.given;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string StartWatch(Watch& watch, const std::vector<std::string>& files) {
  watch.handle = Uninterrupted(::inotify_init1, IN_CLOEXEC | IN_NONBLOCK);
  if (watch.handle < 0) {
    // The user's limit of watches; a process that is just starting holds too few descriptors
    // to reach its own limit.
    return errno == EMFILE
               ? "Grenze der Beobachtungen erreicht (sysctl fs.inotify.max_user_instances)"
               : std::string(ReadReason(errno));
  }
  for (const std::string& given : files) {
    WatchedFile file;
    file.given = given;
    if (const Unwatched unwatched = FollowFile(watch, file); unwatched.error != 0) {
      return WhyNotWatched(unwatched);
    }
    watch.files.push_back(std::move(file));
  }
  TakeStamps(watch);
  return {};
}

WatchEvent WaitForSave(Watch& watch, std::string& which) {
  bool saved = false;
  // With `saved`: when the files count as settled. Only an event of one of them puts it off;
  // another file in the same folder may change all the time.
  std::int64_t settled_at = 0;
  WatchEvent settled = WatchEvent::kSaved;  // what the wait says once the files have settled
  for (;;) {
    if (stop_requested != 0) {
      return WatchEvent::kStopped;
    }
    WatchEvent event = WatchEvent::kSaved;
    if (!saved && LookForLostFiles(watch, event, which)) {
      if (event != WatchEvent::kFound) {
        return event;
      }
      // A file found again may be being written even now: it settles as a save does, so that
      // no build reads it half-written.
      saved = true;
      settled_at = MonotonicMilliseconds() + kSettleMilliseconds;
      settled = WatchEvent::kFound;
      continue;
    }
    const std::int64_t wait =
        saved ? std::max<std::int64_t>(settled_at - MonotonicMilliseconds(), 0) : kLookMilliseconds;
    pollfd ready = {watch.handle, POLLIN, 0};
    // Not made again: the wait returns for the signal, so that a stop is seen at once.
    const int result = ::poll(&ready, 1, static_cast<int>(wait));
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      return WatchEvent::kFailed;
    }
    if (result > 0) {
      const Taken taken = TakeEvents(watch);
      if (taken.saved || (taken.lost_events && ChangedSinceBuilt(watch))) {
        saved = true;
        settled_at = MonotonicMilliseconds() + kSettleMilliseconds;
      }
    }
    if (saved && MonotonicMilliseconds() >= settled_at) {
      // Settled: the save is complete. A link may lead elsewhere now.
      for (WatchedFile& file : watch.files) {
        FollowFile(watch, file);
      }
      TakeStamps(watch);
      return settled;
    }
  }
}

void StopWatch(Watch& watch) {
  if (watch.handle >= 0) {
    ::close(watch.handle);  // never made again: Linux has let go of it even when interrupted
  }
  watch = Watch{};
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  // The calls of a build are restarted; poll never is, whatever the flag says: a waiting poll
  // returns with EINTR, and the stop is seen.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
}

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace sprungel
