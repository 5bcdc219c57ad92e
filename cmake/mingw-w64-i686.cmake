# SPDX-License-Identifier: MIT
# Builds the core for 32-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-i686-posix): for the 32-bit proxy OpenAL32.dll, which
# 32-bit games load. Used by scripts/test-windows:
#   cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(TAVRO_MINGW_MACHINE i686)
# Where the kernel runs 32-bit programs, Debian's wine32 package does.
set(TAVRO_WINE /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
