// Following saves on Windows: what each file's name leads to (through links), its time of last
// writing and size, looked at a few times a second; and Ctrl+C from the console.
#include <windows.h>

#include <ctime>

#include "page/watch.h"
#include "textfile/reasons.h"

namespace sprungel {
namespace {

volatile LONG stop_requested = 0;

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI RequestStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  ::InterlockedExchange(&stop_requested, 1);
  if (event == CTRL_CLOSE_EVENT) {
    // A closed console window ends the process as soon as this returns: the wait gets the
    // time to finish a build under way and to end by itself, well within the system's limit.
    ::Sleep(3000);
  }
  return TRUE;
}

// How often the files are looked at while nothing changes; two looks a few milliseconds apart
// cost next to nothing.
constexpr DWORD kLookMilliseconds = 200;
// Editors save in several steps (write a new file, rename it, set its times): the steps that
// follow within this time are taken as the same save.
constexpr DWORD kSettleMilliseconds = 100;

// The file the name leads to (a link is followed by opening it): which file it is, its time of
// last writing and its size, in one number that changes with any of them; 0 when it is not
// there (in the middle of a save by renaming, or with its folder gone).
std::uint64_t StampOf(const std::string& file) {
  const HANDLE handle =
      ::CreateFileA(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  ::CloseHandle(handle);
  if (!known) {
    return 0;
  }
  const std::uint64_t written = (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                information.ftLastWriteTime.dwLowDateTime;
  const std::uint64_t size =
      (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  const std::uint64_t index =
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return (written ^ (size * 0x9E3779B97F4A7C15u) ^ (index * 0xC2B2AE3D27D4EB4Fu)) | 1;
}

bool StopRequested() {
  return ::InterlockedCompareExchange(&stop_requested, 0, 0) != 0;
}

}  // namespace

std::string StartWatch(Watch& watch, const std::vector<std::string>& files) {
  for (const std::string& given : files) {
    WatchedFile file;
    file.given = given;
    file.stamp = StampOf(given);
    if (file.stamp == 0) {
      return std::string(ReadReason(static_cast<int>(::GetLastError())));
    }
    watch.files.push_back(std::move(file));
  }
  return {};
}

WatchEvent WaitForSave(Watch& watch, std::string& which) {
  bool saved = false;
  for (;;) {
    if (StopRequested()) {
      return WatchEvent::kStopped;
    }
    ::Sleep(saved ? kSettleMilliseconds : kLookMilliseconds);
    bool changed = false;
    for (WatchedFile& file : watch.files) {
      const std::uint64_t stamp = StampOf(file.given);
      if (stamp == 0 && !file.lost && !saved) {
        // Gone for longer than a save takes: said once, and looked for again.
        ::Sleep(kSettleMilliseconds);
        if (StampOf(file.given) == 0) {
          file.lost = true;
          file.stamp = 0;
          which = file.given;
          return WatchEvent::kLost;
        }
      }
      if (stamp != 0 && file.lost) {
        // Back, perhaps still being written: it settles as a save does before it is built.
        std::uint64_t settled = stamp;
        do {
          file.stamp = settled;
          ::Sleep(kSettleMilliseconds);
          settled = StampOf(file.given);
        } while (settled != 0 && settled != file.stamp && !StopRequested());
        if (settled == 0) {
          continue;  // gone again: still lost
        }
        file.lost = false;
        which = file.given;
        return WatchEvent::kFound;
      }
      changed = changed || (!file.lost && stamp != file.stamp);
      if (!file.lost) {
        file.stamp = stamp;
      }
    }
    if (changed) {
      saved = true;
    } else if (saved) {
      return WatchEvent::kSaved;  // settled: the save is complete
    }
  }
}

void StopWatch(Watch& watch) {
  watch = Watch{};
}

void CatchStopSignals() {
  ::SetConsoleCtrlHandler(RequestStop, TRUE);
}

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_s(&local, &now);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace sprungel
