// What the processor offers the scans, asked once.
#include "textfile/scan_variant.h"

namespace sprungel {

bool ProcessorHasAvx2() {
#if defined(__SSE2__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace sprungel
