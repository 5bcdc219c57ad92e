#!/bin/sh
# SPDX-License-Identifier: MIT
# A newcomer's first command without its window: scripts/run --no-start
# builds the window, tavro-openal-run, its library and tavro-listener in
# build/, and the line it ends with names commands that work: the runner
# there preloads the library beside it. Run from the project's root.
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
[ "$runner" = "$PWD/build/tavro-openal-run" ] || fail "the runner named: $runner"
echo "$output" | grep -q "or hear it without a game: $PWD/build/tavro-listener plays a tone" ||
    fail "tavro-listener isn't named"
preload="$("$runner" sh -c 'printf %s "$LD_PRELOAD"')"
[ "$preload" = "$PWD/build/libtavro-openal-gain.so" ] || fail "the runner preloads: $preload"
[ "$failures" -eq 0 ] || exit 1
echo "ok: scripts/run's build"
