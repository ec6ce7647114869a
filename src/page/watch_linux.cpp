// Following saves on Linux: inotify on the files' folders, and the signals that end the watch.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "page/watch.h"

namespace sprungel {
namespace {

volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) {
  stop_requested = 1;
}

// Editors save in several steps (write a new file, rename it, set its times): the steps that
// follow within this time are taken as the same save.
constexpr int kSettleMilliseconds = 100;

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string NameOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Reads the waiting events; true when one of them is a save of a watched file.
bool TakeEvents(const Watch& watch) {
  alignas(inotify_event) std::array<char, 4096> buffer;
  bool saved = false;
  for (;;) {
    const ssize_t count = ::read(watch.handle, buffer.data(), buffer.size());
    if (count <= 0) {
      return saved;
    }
    for (ssize_t at = 0; at < count;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* const name = buffer.data() + at + sizeof event;
      for (std::size_t index = 0; index < watch.files.size() && event.len > 0; ++index) {
        saved = saved || watch.files[index] == name;
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace

int StartWatch(Watch& watch, const std::vector<std::string>& files) {
  watch.handle = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch.handle < 0) {
    return errno;
  }
  for (const std::string& file : files) {
    watch.files.push_back(NameOf(file));
    const std::string folder = FolderOf(file);
    bool known = false;
    for (const std::string& watched : watch.folder_names) {
      known = known || watched == folder;
    }
    if (known) {
      continue;
    }
    const int folder_watch =
        ::inotify_add_watch(watch.handle, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    if (folder_watch < 0) {
      return errno;
    }
    watch.folders.push_back(folder_watch);
    watch.folder_names.push_back(folder);
  }
  return 0;
}

WatchEvent WaitForSave(Watch& watch) {
  bool saved = false;
  for (;;) {
    if (stop_requested != 0) {
      return WatchEvent::kStopped;
    }
    pollfd ready = {watch.handle, POLLIN, 0};
    // Without a save under way, the wait wakes now and then, so that a stop that came just
    // before it is seen soon.
    const int result = ::poll(&ready, 1, saved ? kSettleMilliseconds : 500);
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      return WatchEvent::kFailed;
    }
    if (result == 0) {
      if (saved) {
        return WatchEvent::kSaved;  // settled: the save is complete
      }
      continue;
    }
    saved = TakeEvents(watch) || saved;
  }
}

void StopWatch(Watch& watch) {
  if (watch.handle >= 0) {
    ::close(watch.handle);
  }
  watch = Watch{};
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting poll returns, and the stop is seen
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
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
