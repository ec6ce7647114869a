#!/usr/bin/env bash
# The test command: installs what the tests need (as root), builds, and runs every test.
# Without root it names in one line what is missing, runs the rest, and says why each skipped
# test was skipped.
#   bash tests/run_all.sh [BUILD_DIR [CMAKE_OPTION...]]     (default: build)
# SPRUNGEL_JOBS: jobs for the build and the tests (default: the number of cores).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
jobs=${SPRUNGEL_JOBS:-$(nproc)}

# Debian's packages for the tests: the tools and GoogleTest; the manual pages (groff-base),
# the Debian package (dpkg-dev, file) and what lintian says of it; the map (graphviz, and
# libxml2-utils to read its SVG as XML); the page in a browser (chromium); the Windows build
# (MinGW-w64), its tests under Wine and the manual pages in its zip (mandoc); the instruction
# counts of the companion tools (valgrind).
# Node.js and npm come with the machine where they can.
packages=(cmake g++ make libgtest-dev util-linux groff-base dpkg-dev file lintian graphviz
          libxml2-utils chromium mandoc g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
          valgrind)
command -v node > /dev/null || packages+=(nodejs)
command -v npm > /dev/null || packages+=(npm)
# wine32 runs the 32-bit Windows programs, and needs a kernel that runs 32-bit x86 programs:
# where the kernel does not, wine32 would stop Wine from starting the 64-bit programs too.
runs_32bit=no
if sh tests/windows/runs_32bit.sh; then
  runs_32bit=yes
  packages+=(wine32:i386)
fi
# The page's print, read back from its PDF (pdftotext).
packages+=(poppler-utils)

installed() {
  dpkg-query -W -f '${Status}' "$1" 2> /dev/null | grep -q ' installed$'
}
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

root=no
[ "$(id -u)" = 0 ] && root=yes
if [ ${#missing[@]} -gt 0 ]; then
  if [ $root = yes ]; then
    echo "== installiert: ${missing[*]}"
    if [ $runs_32bit = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" > /dev/null || exit 1
    missing=()
  else
    echo "Es fehlen (als root installiert dieser Befehl sie): ${missing[*]}; die Tests, die sie brauchen, werden übersprungen."
  fi
fi
# The browser tests drive Debian's Chromium through playwright-core, which downloads no browser.
if command -v npm > /dev/null && ! npm ls --prefix tests/browser > /dev/null 2>&1; then
  npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error > /dev/null || exit 1
fi

cmake -S . -B "$build" -DSPRUNGEL_TESTS=ON "$@" > /dev/null || exit 1
cmake --build "$build" --parallel "$jobs" || exit 1
summary=$build/Testing/summary.txt
# ctest makes this folder only as it starts; tee needs it before.
mkdir -p "$build/Testing"
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" |
  tee "$summary"
status=${PIPESTATUS[0]}

# Each skipped test with its reason, from ctest's log: ctest itself shows the reasons only
# with -V. A reason is a line "SKIP: ..." of the test's own, or GoogleTest's message.
skipped=$(awk '
  FILENAME == ARGV[1] && /^\t *[0-9]+ - .* \(Skipped\)$/ { wanted[$3] = 1; next }
  FILENAME == ARGV[1] { next }
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; reason = ""; after_skipped = 0; next }
  /^<end of output>$/ {
    if (name in wanted) print name ": " (reason != "" ? reason : "ohne Grund")
    name = ""
    next
  }
  name == "" { next }
  after_skipped && reason == "" { reason = $0 }
  /^SKIP: / && reason == "" { reason = substr($0, 7) }
  / Skipped$/ { after_skipped = 1 }
' "$summary" "$build/Testing/Temporary/LastTest.log" | sort)
if [ -n "$skipped" ]; then
  echo "Übersprungen:"
  echo "$skipped" | sed 's/^/  /'
  # As root everything was installed: a skip is a failure, unless this machine's kernel cannot
  # run what the test needs.
  if [ $root = yes ]; then
    unexpected=$(echo "$skipped" | grep -v '^win32\.' || true)
    [ $runs_32bit = yes ] && unexpected=$skipped
    # The AVX2 variant's tests need a processor that has AVX2.
    grep -qw avx2 /proc/cpuinfo 2> /dev/null ||
      unexpected=$(echo "$unexpected" | grep -v '^avx2\.' || true)
    if [ -n "$unexpected" ]; then
      echo "FEHLER: alles ist installiert, und doch wurde übersprungen"
      status=1
    fi
  fi
fi
exit $status
