// Following saves on Windows: the files' times of last writing, and Ctrl+C from the console.
#include <windows.h>

#include <ctime>

#include "page/watch.h"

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

// The time of last writing and the size of the file, in one number that changes with either;
// 0 when the file is not there (in the middle of a save by renaming).
std::uint64_t StampOf(const std::string& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) {
    return 0;
  }
  const std::uint64_t written = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
  const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return (written ^ (size * 0x9E3779B97F4A7C15u)) | 1;
}

// Takes the files' stamps anew; true when one of them changed.
bool TakeStamps(Watch& watch) {
  bool changed = false;
  for (std::size_t index = 0; index < watch.files.size(); ++index) {
    const std::uint64_t stamp = StampOf(watch.files[index]);
    changed = changed || stamp != watch.stamps[index];
    watch.stamps[index] = stamp;
  }
  return changed;
}

bool StopRequested() {
  return ::InterlockedCompareExchange(&stop_requested, 0, 0) != 0;
}

}  // namespace

int StartWatch(Watch& watch, const std::vector<std::string>& files) {
  watch.files = files;
  watch.stamps.assign(files.size(), 0);
  for (std::size_t index = 0; index < files.size(); ++index) {
    watch.stamps[index] = StampOf(files[index]);
    if (watch.stamps[index] == 0) {
      return static_cast<int>(::GetLastError());
    }
  }
  return 0;
}

WatchEvent WaitForSave(Watch& watch) {
  bool saved = false;
  for (;;) {
    if (StopRequested()) {
      return WatchEvent::kStopped;
    }
    ::Sleep(saved ? kSettleMilliseconds : kLookMilliseconds);
    if (TakeStamps(watch)) {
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
