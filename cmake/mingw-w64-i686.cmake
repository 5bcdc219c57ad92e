# SPDX-License-Identifier: MIT
# Builds the core for 32-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-i686-posix): for the 32-bit proxy OpenAL32.dll, which
# 32-bit games load. Used by scripts/test-windows:
#   cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Self-contained programs: the C++ runtime and the thread library linked in,
# so Wine needs no DLLs from the compiler.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Where the kernel runs 32-bit programs, Debian's wine32 package does.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)

set(TAVRO_CORE_ONLY ON CACHE BOOL "Build only the parts that need no Qt" FORCE)
# Debian's googletest package holds GoogleTest's sources, built for the target.
set(TAVRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
