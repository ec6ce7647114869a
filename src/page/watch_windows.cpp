// Following saves on Windows: not built (the Linux build has it); the time of day is.
#include <ctime>

#include "page/watch.h"

namespace sprungel {

bool CanWatch() {
  return false;
}

int StartWatch(Watch& watch, const std::vector<std::string>& files) {
  static_cast<void>(watch);
  static_cast<void>(files);
  return 0;
}

WatchEvent WaitForSave(Watch& watch) {
  static_cast<void>(watch);
  return WatchEvent::kFailed;
}

void StopWatch(Watch& watch) {
  watch = Watch{};
}

void CatchStopSignals() {}

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_s(&local, &now);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace sprungel
