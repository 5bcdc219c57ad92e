#!/bin/sh
# SPDX-License-Identifier: MIT
# Configuring where OpenAL's headers aren't (as CMake sees it when told not
# to look for them): one clear message naming the package and the way to
# build the window alone, no errors about targets never made; and the
# window alone configures. Usage: without_openal.sh SOURCE_DIR
set -eu
source="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# What NAME's cmake said, its lines joined (CMake wraps a message).
said() {
    tr -s ' \n' '  ' <"$scratch/$1.log"
}

# configure NAME EXPECTED_STATUS CMAKE_ARGUMENTS...: its output in NAME.log
configure() {
    name="$1"
    expected="$2"
    shift 2
    status=0
    cmake -S "$source" -B "$scratch/$name" -DCMAKE_DISABLE_FIND_PACKAGE_OpenAL=ON "$@" \
        >"$scratch/$name.log" 2>&1 || status=$?
    if [ "$status" -ne "$expected" ]; then
        cat "$scratch/$name.log"
        fail "$name: cmake ended with $status"
    fi
}

configure missing 1
said missing | grep -q "OpenAL Soft's headers were not found" || fail "missing: no message"
said missing | grep -q "apt install libopenal-dev" || fail "missing: the package isn't named"
said missing | grep -q -- "-DTAVRO_OPENAL_TOOLS=OFF -DTAVRO_BUILD_TESTS=OFF to build the window alone" ||
    fail "missing: no way to build the window alone"
[ "$(grep -c "CMake Error" "$scratch/missing.log")" -eq 1 ] || fail "missing: more than the one error"

configure tests-without-tools 1 -DTAVRO_OPENAL_TOOLS=OFF
said tests-without-tools | grep -q -- "-DTAVRO_BUILD_TESTS=OFF" || fail "tests: no way out named"

configure window-alone 0 -DTAVRO_OPENAL_TOOLS=OFF -DTAVRO_BUILD_TESTS=OFF
grep -q "^tavro-volume:" "$scratch/window-alone/Makefile" || fail "window alone: no tavro-volume target"
! grep -q "^tavro-openal-run:" "$scratch/window-alone/Makefile" || fail "window alone: tavro-openal-run made"

[ "$failures" -eq 0 ] || exit 1
echo "configure checks passed"
