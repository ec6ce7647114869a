// sprungel-seite: checks a solo adventure, converts it and sets it into a finished page.
#include "page/command_line.h"

int main(int argc, char** argv) {
  return sprungel::RunPageBuilder(argc, argv);
}
