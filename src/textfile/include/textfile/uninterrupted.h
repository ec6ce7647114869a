// Making a POSIX call again when a signal broke it off: the tools' handlers return, and no call
// may fail for that. One helper for the text files' own layer and the layers above that make
// such calls themselves (the page's watch).
#pragma once

#include <cerrno>

namespace sprungel {

// What the call came to, errno with it. Not for close: Linux has released the descriptor even
// when a signal broke the close off, and a second close could end a file opened meanwhile.
template <typename Call, typename... Arguments>
auto Uninterrupted(Call call, Arguments... arguments) {
  auto result = call(arguments...);
  while (result == -1 && errno == EINTR) {
    result = call(arguments...);
  }
  return result;
}

}  // namespace sprungel
