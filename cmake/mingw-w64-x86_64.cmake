# Toolchain for the 64-bit Windows build, cross-built on Linux with Debian's MinGW-w64.
set(SPRUNGEL_MINGW_ARCHITECTURE x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_w64_toolchain.cmake)
