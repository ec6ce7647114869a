// The text-file layer's view of the operating system. Every system call of the layer is made
// behind these functions, in one file per platform; the rest of the layer is the same
// everywhere. Private to the layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/reader.h"

namespace sprungel::platform {

enum class StreamKind {
  kCharacterDevice,  // a terminal, the null device: written statement by statement
  kRegularFile,      // a file on a disk
  kOther,            // a pipe, a socket
};

// Each returns 0 or the system's error number.
int OpenForReading(const char* name, NativeHandle& handle);
// Creates or empties the file, unless it is the file open through `source`
// (kNoHandle: none), which it leaves untouched.
int CreateForWriting(const char* name, NativeHandle source, NativeHandle& handle, StreamKind& kind);
// Standard output, when the process has one that can be written.
int OpenStandardOutput(NativeHandle& handle, StreamKind& kind);
NativeHandle StandardErrorHandle();
// Reads up to `capacity` bytes; `count` 0 means that no data is left.
int ReadBlock(NativeHandle handle, unsigned char* buffer, std::size_t capacity, std::size_t& count);
// Hands over all bytes, continuing writes that the system takes only in part; `taken` says
// how many it took before a failure.
int WriteAll(NativeHandle handle, const unsigned char* bytes, std::size_t count,
             std::size_t& taken);
// Cuts a file open for writing back to `length` bytes.
int CutBack(NativeHandle handle, std::uint64_t length);
int CloseHandle(NativeHandle handle);
void PrepareProcess();

// Memory for long lines that the system can enlarge without copying. Returns nullptr where the
// platform cannot: the caller then keeps the line on the heap.
void* GrowMapping(void* bytes, std::size_t capacity, std::size_t new_capacity);
void ReleaseMapping(void* bytes, std::size_t capacity);

}  // namespace sprungel::platform
