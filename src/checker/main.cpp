// sprungel-pruefen: checks a solo adventure for broken jumps, duplicate and unreachable sections.
#include "checker/command_line.h"

int main(int argc, char** argv) {
  return sprungel::RunChecker(argc, argv);
}
