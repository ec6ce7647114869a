// Whole files: reading one as it stands, and the steps of replacing one so that it is never seen
// half-written and stays the file it was.
#pragma once

#include <cstdint>
#include <string>

#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel {

// Reads all bytes of a file on a disk, unchanged, into `bytes`; returns 0 or an error number.
// A name that leads to anything else is not read, only named in `kind` (with 0): a device's
// bytes may never end, a pipe's are gone after one reading. May throw std::bad_alloc.
int ReadWholeFile(const char* name, std::string& bytes, FileKind& kind);

// Whether the text of a file on a disk (up to the end mark) ends its lines in LF alone: no CR
// at all, and at least one LF. Reads only until the first CR.
int FileEndsLinesInLineFeeds(const char* name, bool& answer);

// What a replacement keeps of the file it replaces.
struct FileFacts {
  bool exists = false;
  FileKind kind = FileKind::kRegular;
  std::uint32_t permissions = 0;  // the permission bits, where the system has them
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // Linux: the file's ACL, as the system keeps it beside the file; empty where there is none
  // beyond the permission bits. With one, the group's permission bits stand for its mask.
  std::string access_list;
};

// Asks about the file a name leads to, through symbolic links; a name that leads nowhere gives
// 0 with `exists` false.
int InspectFile(const char* name, FileFacts& facts);

// The name of the file that `name` leads to through symbolic links, so that a replacement
// lands where a write through the link would have; the name itself where it is no link. A
// link to nothing leads to the name it holds. May throw std::bad_alloc.
int FollowLinks(const std::string& name, std::string& followed);

// Whether the existing file may be written: opens it for writing without changing a byte.
int CheckWritable(const char* name);

// Creates a new, empty file beside `final_name` to write its next contents into, under a short
// name of its own that fits wherever `final_name` does, and says that name. Until it is
// replaced or removed, the file is removed if the process is ended by a signal (once
// RemoveTemporariesOnEndSignals has been called). `write_bytes` as for CreateNewForWriting.
// May throw std::bad_alloc.
int CreateTemporaryBeside(Writer& file, const std::string& final_name, std::string& temporary_name,
                          std::size_t write_bytes = kBlockSize);

// Writes what waits, gives the file the permissions, ACL and owner of `like` (where it exists;
// a new file keeps what the process's defaults and its folder gave it), hands everything to
// the disk and closes the file. The file is closed whatever fails. Where the file could not
// take the ACL of `like`, or not lose the one its folder gave it, `rights_error` says why
// (else 0) and the file is sealed all the same: without the ACL its group has no more than
// the ACL's own entry for the group gave it.
int SealFile(Writer& file, const FileFacts& like, int& rights_error);

// Puts the written file in the place of `final_name` in one step: a reader of `final_name`
// sees the old contents or the new ones, never a part.
int ReplaceFile(const std::string& new_name, const std::string& final_name);

int RemoveFile(const std::string& name);

// From now on a temporary file that is still there when SIGINT, SIGTERM or SIGHUP ends the
// process (Ctrl+C or a closed console on Windows) is removed first.
void RemoveTemporariesOnEndSignals();

// Whether two names lead to one file, under any path or link: an existing one, or one that
// would be made in the same folder under the same name.
bool NameSameFile(const std::string& first, const std::string& second);

// A file that is there and is no file on a disk (a device, a pipe, a folder): a new file
// renamed over it would replace the device itself. Asks the name, so that a pipe is never
// opened and waited on; says what it is in `kind`.
bool IsThereButNotRegular(const std::string& name, FileKind& kind);

}  // namespace sprungel
