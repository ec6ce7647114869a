// Which byte scans the build runs: one byte a step, sixteen (SSE2) or 32 (AVX2).
#pragma once

namespace sprungel {

// Every scan that looks at many bytes in one step (the reader's line ends and marks, a run of
// empty lines, the end of a reference label) has a plain twin that looks at one byte a step.
// The build chooses (SPRUNGEL_SCAN: plain, sse2, avx2, or auto); auto takes AVX2 where the
// processor has it and SSE2 elsewhere, on every x86 processor that has SSE2. The tests run each
// variant, so that the fast scans are held to the plain ones.
enum class ScanVariant : unsigned char { kPlain, kSse2, kAvx2 };

#if defined(SPRUNGEL_SCAN_PLAIN) || \
    (!defined(__SSE2__) && !defined(SPRUNGEL_SCAN_SSE2) && !defined(SPRUNGEL_SCAN_AVX2))
inline constexpr bool kScanChosenByBuild = true;
inline constexpr ScanVariant kBuildScan = ScanVariant::kPlain;
#elif !defined(__SSE2__)
#error "SPRUNGEL_SCAN=sse2 and avx2 need a compiler target with SSE2"
#elif defined(SPRUNGEL_SCAN_SSE2)
inline constexpr bool kScanChosenByBuild = true;
inline constexpr ScanVariant kBuildScan = ScanVariant::kSse2;
#elif defined(SPRUNGEL_SCAN_AVX2)
inline constexpr bool kScanChosenByBuild = true;
inline constexpr ScanVariant kBuildScan = ScanVariant::kAvx2;
#else
inline constexpr bool kScanChosenByBuild = false;
inline constexpr ScanVariant kBuildScan = ScanVariant::kSse2;
#endif

// Whether the processor runs AVX2 instructions.
bool ProcessorHasAvx2();

// Asked once, before main, where the build leaves the choice to the processor.
inline const ScanVariant kScanAtStart =
    kScanChosenByBuild || !ProcessorHasAvx2() ? kBuildScan : ScanVariant::kAvx2;

// The scans in use: known when the program is built, where the build chose them, so that the
// choice costs nothing at run time.
inline ScanVariant ScanInUse() {
  if constexpr (kScanChosenByBuild) {
    return kBuildScan;
  } else {
    return kScanAtStart;
  }
}

}  // namespace sprungel
