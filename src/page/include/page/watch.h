// Following an author's saves of the source and the frame, on every platform, by the files the
// names lead to: an editor may write a file in place, or write a new one and rename it over
// the old, or save through a symbolic link; a folder may go away and come back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sprungel {

// One file followed: the name as given, and on Linux each name on its way through symbolic
// links, each by the watch of its folder and its name there.
struct WatchedName {
  std::string path;
  std::string folder;
  std::string name;
  int folder_watch = -1;  // -1: the folder is not there (now)
};

struct WatchedFile {
  std::string given;
  std::vector<WatchedName> names;  // Linux
  // Which file the name leads to, its size and times of writing, as last built; 0: not there,
  // or (Linux) changed too shortly before to be told from a change after it.
  std::uint64_t stamp = 0;
  bool lost = false;  // said so on standard error; it is looked for again
};

struct Watch {
  int handle = -1;  // Linux: the inotify descriptor
  std::vector<WatchedFile> files;
  // With kLost: why the file cannot be followed, in German, when it and its folders are there
  // (Linux: a folder that cannot be watched); empty when it or a folder is gone.
  std::string lost_reason;
};

// Starts watching the named files; returns why they cannot be watched, in German, or empty.
std::string StartWatch(Watch& watch, const std::vector<std::string>& files);

enum class WatchEvent {
  kSaved,    // one of the files was saved (and the saves right behind it are taken along)
  kLost,     // a file, or its folder, is gone: `which` names it; it is looked for again
  kFound,    // a file that was lost is there again: `which` names it; a build follows
  kStopped,  // Ctrl+C or a request to end
  kFailed,
};

// Waits for a save of one of the files, a file lost or found, or the signal to stop.
WatchEvent WaitForSave(Watch& watch, std::string& which);

void StopWatch(Watch& watch);

// Makes Ctrl+C, a request to end and a closed terminal stop the wait instead of ending the
// process at once, so that a build under way is finished or given up cleanly.
void CatchStopSignals();

// The local time of day as "HH:MM:SS", for the line of each build.
std::string TimeOfDay();

}  // namespace sprungel
