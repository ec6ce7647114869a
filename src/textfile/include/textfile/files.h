// Whole files: reading one as it stands, and replacing one so that it is never seen half-written.
#pragma once

#include <string>

#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel {

// Reads all bytes of the named file, unchanged, into `bytes`; returns 0 or an error number.
// May throw std::bad_alloc.
int ReadWholeFile(const char* name, std::string& bytes);

// Creates a new, empty file beside `final_name` to write the file's next contents into, and
// says its name. May throw std::bad_alloc.
int CreateBeside(Writer& target, const std::string& final_name, std::string& new_name);

// Puts the written file in the place of `final_name` in one step: a reader of `final_name`
// sees the old contents or the new ones, never a part.
int ReplaceFile(const std::string& new_name, const std::string& final_name);

int RemoveFile(const std::string& name);

// Whether `name` leads to the file open for reading in `source`, under any path or link.
bool NamesSource(const std::string& name, const Reader& source);

// Whether two names lead to one existing file, under any path or link.
bool NameSameFile(const std::string& first, const std::string& second);

// A file that is there and is no file on a disk (a device, a pipe, a folder): a new file
// renamed over it would replace the device itself, and as a source it gives its bytes only
// once. Asks the name, so that a pipe is never opened and waited on.
bool IsThereButNotRegular(const std::string& name);

}  // namespace sprungel
