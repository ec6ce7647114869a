// A companion tool's files: its source, read once and whole, and the files it replaces, which
// are never seen half-written and stay the files they were.
#pragma once

#include <string>
#include <string_view>

#include "textfile/files.h"
#include "textfile/reader.h"
#include "textfile/writer.h"
#include "tool/messages.h"

namespace sprungel {

// Reads the named source whole; returns 0, or 2 after its message. Only a file on a disk is
// read: a folder, a device or a pipe is named for what it is. May throw std::bad_alloc.
int ReadSource(const Tool& tool, const std::string& name, std::string& bytes);

// Opens the named source to read it line by line; returns 0, or 2 after its message.
int OpenSource(const Tool& tool, const std::string& name, Reader& source);

// The message for a source that could not be read, without the program's name.
std::string UnreadableSource(const std::string& name, std::string_view reason);

// The words for a file a tool writes: "Seite", and "der Seite" as in "neben der Seite".
struct FileRole {
  std::string_view noun;
  std::string_view dative;
};

// A file written beside the one it replaces, then put in its place: the old file stays whole
// until the new one is complete and on the disk. The new file takes the old one's permissions
// and ACL (a new one the umask's or its folder's), lands where a symbolic link leads, and is
// removed, not left behind, when anything fails or a signal ends the process.
struct Replacement {
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();  // removes the new file if it was never put in place

  std::string name;       // as given
  std::string followed;   // the file the name leads to, through links
  std::string temporary;  // the new file, while it is written
  FileFacts facts;        // of the file being replaced
  Writer file;            // the new file
  bool pending = false;   // the new file is there and not yet in place
  // Once it is in place: what it could not keep of the old file's rights, as a line for the
  // user without the program's name; empty where it kept them all.
  std::string warning;
};

// Refuses a name that leads to a folder, a device or a pipe, or to a file that may not be
// written; then creates the new file. Returns an empty string or the message. May throw
// std::bad_alloc.
std::string BeginReplacement(Replacement& replacement, const std::string& name, FileRole role);

// Completes the new file, hands it to the disk and puts it in place of the old one. Returns an
// empty string or the message; after a failure the old file stays as it was. A new file that
// could not take the old one's ACL is put in place all the same, with `warning` saying so:
// it then grants nobody more than the old one did. May throw std::bad_alloc.
std::string CommitReplacement(Replacement& replacement, FileRole role);

// Gives the new file up: closed and removed.
void AbandonReplacement(Replacement& replacement);

// The message for a write to the new file that failed.
std::string WriteFailure(const Replacement& replacement, FileRole role, int error_number);

}  // namespace sprungel
