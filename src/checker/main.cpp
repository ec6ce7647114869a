// sprungel-pruefen: checks a solo adventure for broken jumps, duplicate and unreachable sections.
#include <unistd.h>

#include <new>

#include "checker/checker.h"
#include "textfile/textfile.h"

int main(int argc, char** argv) {
  try {
    return sprungel::RunChecker(argc, argv);
  } catch (const std::bad_alloc&) {
    sprungel::WriteToDescriptor(STDERR_FILENO, "sprungel-pruefen: zu wenig Speicher\n");
    return 2;
  }
}
