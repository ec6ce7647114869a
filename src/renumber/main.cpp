// sprungel-nummern: gives the sections of a solo adventure numbers, in order or shuffled.
#include "renumber/command_line.h"

int main(int argc, char** argv) {
  return sprungel::RunRenumber(argc, argv);
}
