// Following an author's saves of the source and the frame, on every platform.
// An editor may write the file in place or write a new file and rename it over the old one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sprungel {

struct Watch {
  // Linux: the folders of the files are watched, and the names looked for in their events.
  int handle = -1;
  std::vector<int> folders;  // one watch per folder
  std::vector<std::string> folder_names;
  std::vector<std::string> files;  // Linux: without their folders; Windows: as given
  // Windows: each file's time of last writing and size, looked at a few times a second.
  std::vector<std::uint64_t> stamps;
};

// Starts watching the named files; returns 0 or the system's error number.
int StartWatch(Watch& watch, const std::vector<std::string>& files);

enum class WatchEvent {
  kSaved,    // one of the files was saved (and the saves right behind it are taken along)
  kStopped,  // Ctrl+C or a request to end
  kFailed,
};

// Waits for a save of one of the files or for the signal to stop.
WatchEvent WaitForSave(Watch& watch);

void StopWatch(Watch& watch);

// Makes Ctrl+C and a request to end stop the wait instead of ending the process at once.
void CatchStopSignals();

// The local time of day as "HH:MM:SS", for the line of each build.
std::string TimeOfDay();

}  // namespace sprungel
