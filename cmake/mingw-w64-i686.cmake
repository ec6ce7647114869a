# Toolchain for the 32-bit Windows build, cross-built on Linux with Debian's MinGW-w64.
set(SPRUNGEL_MINGW_ARCHITECTURE i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_w64_toolchain.cmake)
