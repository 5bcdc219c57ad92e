#!/bin/sh
# SPDX-License-Identifier: MIT
# A newcomer's first command without its window: scripts/run --no-start
# builds the window, tavro-openal-run, its library for 64-bit and 32-bit
# games and tavro-listener, and the line it ends with names commands that
# work: the runner it names preloads the library through the loader's $LIB,
# which finds a copy of each word size. Run from the project's root.
set -eu
output="$(scripts/run --no-start)"
echo "$output"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
for file in tavro-volume tavro-openal-run libtavro-openal-gain.so tavro-listener; do
    [ -f "build/$file" ] || fail "scripts/run made no build/$file"
done
next="$(echo "$output" | grep "^Next: ")" || fail "no line says what to do next"
runner="$(echo "$next" | sed -n 's/^Next: start a game under \([^ ]*\) GAME .*/\1/p')"
[ "$runner" = "$PWD/build/player/bin/tavro-openal-run" ] || fail "the runner named: $runner"
echo "$output" | grep -q "or hear it without a game: $PWD/build/tavro-listener plays a tone" ||
    fail "tavro-listener isn't named"
preload="$("$runner" sh -c 'printf %s "$LD_PRELOAD"')"
# shellcheck disable=SC2016
[ "$preload" = "$PWD/build/player/\$LIB/tavro-volume/libtavro-openal-gain.so" ] ||
    fail "the runner preloads: $preload"
# What $LIB becomes in a 64-bit and in a 32-bit process, and the ELF class
# (1 for 32-bit, 2 for 64-bit) of the copy each finds there.
elf_class() {
    od -An -tu1 -j4 -N1 "$1" | tr -d ' '
}
for row in "x86_64-linux-gnu 2" "i386-linux-gnu 1"; do
    set -- $row
    library="build/player/lib/$1/tavro-volume/libtavro-openal-gain.so"
    if [ ! -f "$library" ]; then
        fail "no library in build/player/lib/$1"
    elif [ "$(elf_class "$library")" != "$2" ]; then
        fail "the library in build/player/lib/$1 has ELF class $(elf_class "$library")"
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "ok: scripts/run's build"
