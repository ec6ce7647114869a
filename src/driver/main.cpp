// sprungel: turns a solo adventure typed as plain text into an HTML fragment.
#include "driver/driver.h"

int main(int argc, char** argv) {
  return sprungel::RunTool(argc, argv);
}
