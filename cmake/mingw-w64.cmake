# SPDX-License-Identifier: MIT
# Builds the core (everything that needs no Qt) and its unit tests for
# 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix), and
# runs those tests under Wine (wine64). Used by scripts/test-windows:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# cmake/mingw-w64-i686.cmake names the 32-bit machine and includes this.
if(NOT TAVRO_MINGW_MACHINE)
    set(TAVRO_MINGW_MACHINE x86_64)
    # Debian's wine64 package puts its loader here, off the PATH.
    set(TAVRO_WINE /usr/lib/wine/wine64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAVRO_MINGW_MACHINE})
set(CMAKE_C_COMPILER ${TAVRO_MINGW_MACHINE}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRO_MINGW_MACHINE}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRO_MINGW_MACHINE}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_MINGW_MACHINE}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Self-contained programs: the C++ runtime and the thread library linked in,
# so Wine needs no DLLs from the compiler.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRO_WINE})

set(TAVRO_CORE_ONLY ON CACHE BOOL "Build only the parts that need no Qt" FORCE)
# Debian's googletest package holds GoogleTest's sources, built for the target.
set(TAVRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
