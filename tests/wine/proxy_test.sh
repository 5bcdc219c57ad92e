#!/bin/sh
# SPDX-License-Identifier: MIT
# proxy_test.sh PROXY ORIGINAL GAME GAME_NOT_LINKED ROUTER ALL_IMPORTS RULES NAMES: the proxy OpenAL32.dll in a game's
# folder, the tests' original renamed beside it, under Wine, with the
# datagrams sent from Linux. Each way the game reaches OpenAL: the first
# context at the stored level (40 %) times the game's own 0.8, then 0.25
# and 1.0 as they arrive, the game's own gain all it sees, and an
# extension of the original found through alGetProcAddress; a game that
# frees OpenAL and loads it again goes on obeying, its new context at the
# level heard last. In front of a router DLL without thread-local
# contexts, the proxy says so in one line and the game keeps its level. Run in the
# Windows stage's network namespace and prefix (WINEPREFIX, WINEDEBUG).
# With the port held by another listener, the game follows the settings
# file the window saves instead. A game that imports every name OpenAL
# Soft's DLL exports (ALL_IMPORTS) starts through the proxy and calls the
# extensions safe to call; a game that puts each rule of the proxy to the
# test (RULES) finds every one held. A game that loads OpenAL from a folder
# bin\ of its own, each way a game can, obeys as one that loads it from its
# own folder; one with a proxy in both folders reaches each copy's own
# original; a game that looks up every wrapped name (NAMES) finds the
# proxy's own. A home on no Wine drive, and a settings folder made only
# after the game starts, are followed. With TAVRO_STATUS_PROGRAM (the Linux
# tavro-volume), what its --status says of a game that holds the port,
# one that follows the file and one whose OpenAL can't be controlled.
set -eu
proxy="$1"
original="$2"
game="$3"
game_not_linked="$4"
router="$5"
all_imports="$6"
rules="$7"
names="$8"
wine="${TAVRO_WINE:-/usr/lib/wine/wine64}"
work="$(mktemp -d)"
holder=""
sender=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; [ -z "$sender" ] || kill "$sender" 2>/dev/null
    rm -rf "$work"' EXIT
# The window's settings file, in the Linux home the game's Wine sees.
export HOME="$work/home"
mkdir -p "$HOME/Library/Application Support/Tavro Volume"
printf '[Volume]\nvalue = 40.0\n' >"$HOME/Library/Application Support/Tavro Volume/tavro_openal_volume.ini"

# The datagrams from Linux, as the window sends them: from one socket that
# stays open (the proxy takes a datagram only from a socket it can still
# find, of its own user), fed a payload a line.
mkfifo "$work/to-send"
python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for line in iter(sys.stdin.readline, ""):
    s.sendto(line.strip().encode(), ("127.0.0.1", 10787))' <"$work/to-send" &
sender=$!
exec 3>"$work/to-send"
send() {  # send PAYLOAD: one datagram to the listener's port
    echo "$1" >&3
}
# another_user_sends PAYLOAD open|closed: a datagram from a program of
# another user (uid 65534), its socket kept open for 20 s or closed at
# once; $! is the program.
another_user_sends() {
    setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(sys.argv[1].encode(), ("127.0.0.1", 10787))
if sys.argv[2] == "open":
    time.sleep(20)' "$1" "$2" &
}
# lines FILE TEXT: how many lines of FILE hold TEXT.
lines() {
    grep -c "$2" "$1" 2>/dev/null || true
}
# wait_for FILE TEXT [COMMAND...]: polls (20 s at most) until FILE holds
# TEXT, running COMMAND meanwhile where given (a datagram or a save, again
# until it is taken).
wait_for() {
    file="$1"
    text="$2"
    shift 2
    for _ in $(seq 400); do
        grep -q "$text" "$file" 2>/dev/null && return 0
        [ "$#" -eq 0 ] || "$@"
        sleep 0.05
    done
    echo "never \"$text\" in $file:" >&2
    cat "$file" >&2
    return 1
}

store() {  # store PERCENT: the window's save, a new file renamed over the old
    settings="$HOME/Library/Application Support/Tavro Volume"
    printf '[Volume]\nvalue = %s\n' "$1" >"$settings/new"
    mv "$settings/new" "$settings/tavro_openal_volume.ini"
}

# make_game NAME GAME: a game's folder with the proxy in front of the
# tests' original.
make_game() {
    folder="$work/game-$1"
    mkdir -p "$folder"
    cp "$2" "$folder/game.exe"
    cp "$original" "$folder/OpenAL32_original.dll"
    cp "$proxy" "$folder/OpenAL32.dll"
}
# make_bin_game NAME GAME: a game's folder with the proxy in front of the
# tests' original in bin\ below it.
make_bin_game() {
    folder="$work/game-$1"
    mkdir -p "$folder/bin"
    cp "$2" "$folder/game.exe"
    cp "$original" "$folder/bin/OpenAL32_original.dll"
    cp "$proxy" "$folder/bin/OpenAL32.dll"
}
# Another listener on the port, until release_port.
hold_port() {
    python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 10787))
print("held", flush=True)
time.sleep(60)' >"$work/holder.txt" &
    holder=$!
    wait_for "$work/holder.txt" "^held"
}
release_port() {
    kill "$holder"
    holder=""
}

# judge ROW STATUS SAID EXPECTED: the row passed where the game ended with
# 0 and said just that.
judge() {
    if [ "$2" -eq 0 ] && [ "$3" = "$4" ]; then
        echo "$1: passed"
    else
        echo "$1: FAILED ($2); the game said:"
        echo "$3"
        failed=1
    fi
}
# run_game [ARGUMENT]: the game in the last folder made, its own status
# (not a pipe's, to tell a game that failed from one that said nothing) in
# $status and what it said in $said.
run_game() {
    status=0
    said="$(cd "$folder" && "$wine" game.exe "$@" 2>&1)" || status=$?
    said="$(printf '%s' "$said" | tr -d '\r')"
}

# What tavro-volume --status says of the game while it plays: with
# TAVRO_STATUS_PROGRAM (the Linux window's command, where the suite built
# it), it says a line that matches PATTERN within 20 s.
bits=64
lfanew="$(od -An -tu4 -j 60 -N 4 "$proxy" | tr -d ' ')"
[ "$(od -An -tx1 -j "$lfanew" -N 6 "$proxy" | tr -d ' \n')" != 504500004c01 ] || bits=32
status_says() {  # status_says PATTERN
    [ -n "${TAVRO_STATUS_PROGRAM:-}" ] || return 0
    for _ in $(seq 100); do
        "$TAVRO_STATUS_PROGRAM" --status | grep -q "$1" && return 0
        sleep 0.2
    done
    echo "tavro-volume --status never said $1; it said:"
    "$TAVRO_STATUS_PROGRAM" --status
    failed=1
    return 1
}
windows_game="^game.exe (process [0-9]*, $bits-bit, Windows under Wine)"

failed=0
for way in linked loadlibrary procaddress reload port-held \
    bin-relative bin-full dll-directory altered-search; do
    case "$way" in
    linked | port-held) make_game "$way" "$game" ;;
    bin-* | dll-directory | altered-search) make_bin_game "$way" "$game_not_linked" ;;
    *) make_game "$way" "$game_not_linked" ;;
    esac
    out="$work/$way.txt"
    store 40.0
    if [ "$way" = port-held ]; then
        # Another listener holds the port: the game follows the file.
        hold_port
        (cd "$folder" && exec "$wine" game.exe linked) >"$out" 2>&1 &
        pid=$!
        # Each save once, as the window makes it: followed without a second.
        wait_for "$out" "^ready" && status_says "$windows_game: follows it through the settings file$" &&
            store 25.0 && wait_for "$out" "^heard" &&
            store 100.0 && wait_for "$out" "^heard 0.8" || true
    else
        (cd "$folder" && exec "$wine" game.exe "$way") >"$out" 2>&1 &
        pid=$!
        wait_for "$out" "^ready" &&
            { [ "$way" != linked ] || status_says "$windows_game: follows it, holding the port$"; } &&
            wait_for "$out" "^heard" send 0.2500 &&
            wait_for "$out" "^heard 0.8" send 1.0000 || true
    fi
    wait "$pid" || true
    [ "$way" != linked ] || status_says "^No game follows it now.$" || true
    [ "$way" != port-held ] || release_port
    again=""
    [ "$way" != reload ] || again="
again 0.2"
    expected="start 0.32
ready
heard 0.2$again
heard 0.8
own 0.8
extension yes"
    said="$(tr -d '\r' <"$out")"
    if [ "$said" = "$expected" ]; then
        echo "$way: passed"
    else
        echo "$way: FAILED; the game said:"
        echo "$said"
        failed=1
    fi
done
# TAVRO_GAIN_DEBUG=1: the proxy says each step, as the Linux library does
# (the rows above, without it, show it says nothing otherwise).
make_game debug "$game"
store 40.0
out="$work/debug.txt"
(cd "$folder" && TAVRO_GAIN_DEBUG=1 exec "$wine" game.exe linked) >"$out" 2>&1 &
pid=$!
wait_for "$out" "^ready" && wait_for "$out" "^heard" send 0.2500 &&
    wait_for "$out" "^heard 0.8" send 1.0000 || true
wait "$pid" || true
missing=""
for line in "tavro-openal32: context 0x" " controlled, at level 0.4000" \
    "tavro-openal32: holding 127.0.0.1:10787" "tavro-openal32: level 0.2500 applied to 1 context(s)"; do
    grep -qF "$line" "$out" || missing="$missing \"$line\""
done
if [ -z "$missing" ]; then
    echo "the debug switch: passed"
else
    echo "the debug switch: FAILED, no$missing in:"
    tr -d '\r' <"$out"
    failed=1
fi

# Another user's program (uid 65534) sends the game 0.0000, keeping its
# socket open, then closing it at once: neither is taken, the debug lines
# say why, and this user's gains still are.
if setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c pass 2>/dev/null; then
    make_game another-user "$game"
    store 40.0
    out="$work/another-user.txt"
    (cd "$folder" && TAVRO_GAIN_DEBUG=1 exec "$wine" game.exe linked) >"$out" 2>&1 &
    pid=$!
    drops_or_heard() {  # drops_or_heard N: N drop lines said, or the game muted
        for _ in $(seq 400); do
            [ "$(lines "$out" "dropped a datagram")" -ge "$1" ] && return 0
            grep -q "^heard" "$out" && return 0
            sleep 0.05
        done
        return 1
    }
    if wait_for "$out" "^ready" && wait_for "$out" "holding 127.0.0.1:10787"; then
        another_user_sends 0.0000 open
        other=$!
        drops_or_heard 1 || true
        kill "$other" 2>/dev/null || true
        wait "$other" 2>/dev/null || true
        another_user_sends 0.0000 closed
        wait $! || true
        drops_or_heard 2 || true
        wait_for "$out" "^heard" send 0.2500 && wait_for "$out" "^heard 0.8" send 1.0000 || true
    fi
    status=0
    wait "$pid" || status=$?
    said="$(tr -d '\r' <"$out")"
    if [ "$(lines "$out" "^tavro-openal32: dropped a datagram from 127.0.0.1:")" -ge 2 ] &&
        grep -q "another user's program (uid 65534) sent it" "$out"; then
        judge "another user's datagrams" "$status" "$(printf '%s\n' "$said" | grep -v '^tavro-openal32:')" \
            "start 0.32
ready
heard 0.2
heard 0.8
own 0.8
extension yes"
    else
        echo "another user's datagrams: FAILED, not dropped; the game said:"
        echo "$said"
        failed=1
    fi
else
    echo "another user's datagrams: skipped (only root can run a program as uid 65534)"
fi

# follow_saves ROW: with the port held elsewhere, the game in the last
# folder made starts at the stored 40 % (times its own 0.8) and follows
# each single save (never saved again until seen), under a UTF-8 locale.
follow_saves() {
    out="$work/$1.txt"
    store 40.0
    hold_port
    (cd "$folder" && LANG=C.UTF-8 exec "$wine" game.exe linked) >"$out" 2>&1 &
    pid=$!
    wait_for "$out" "^ready" && store 25.0 && wait_for "$out" "^heard" &&
        store 100.0 && wait_for "$out" "^heard 0.8" || true
    wait "$pid" || true
    release_port
    judge "$1" 0 "$(tr -d '\r' <"$out")" "start 0.32
ready
heard 0.2
heard 0.8
own 0.8
extension yes"
}

# A home folder of any name, in Cyrillic, Chinese and with an emoji.
for name in "Дмитрий" "山田太郎" "jürgen-ü☃🎮"; do
    export HOME="$work/$name"
    mkdir -p "$HOME/Library/Application Support/Tavro Volume"
    make_game "home-$name" "$game"
    follow_saves "a home under $name"
done
export HOME="$work/home"

# A game that ends at once while the proxy waits out the port another
# program holds: it ends whole (the patience is the thread's alone).
make_game quick "$game"
store 40.0
hold_port
run_game once
release_port
judge "quick exit while the port is waited for" "$status" "$said" "start 0.32"

# OpenAL32.dll proxied in the game's folder and in bin\ below it, both
# loaded: each copy's calls, forwarded and wrapped, reach its own original.
make_bin_game two-folders "$game_not_linked"
cp "$original" "$folder/OpenAL32_original.dll"
cp "$proxy" "$folder/OpenAL32.dll"
run_game two-folders
judge "two proxied folders in one game" "$status" "$said" "top reached game-two-folders context yes
bin reached bin context yes"

make_game names "$names"
run_game
judge "every wrapped name, each way it is looked up" "$status" "$said" "names 25"

# No drive shows the Linux home (a prefix without z:): Wine names it
# \??\unix\..., and the game and its folder are reached the same way.
drive="$WINEPREFIX/dosdevices/z:"
if [ -L "$drive" ]; then
    mv "$drive" "$WINEPREFIX/dosdevices/z-away"
    # The game itself on the prefix's own drive, as such a prefix has it.
    make_game no-drive "$game"
    mv "$folder" "$WINEPREFIX/drive_c/game-no-drive"
    folder="$WINEPREFIX/drive_c/game-no-drive"
    follow_saves "a home on no Wine drive"
    mv "$WINEPREFIX/dosdevices/z-away" "$drive"
else
    echo "a home on no Wine drive: FAILED, the prefix has no z: to take away"
    failed=1
fi

# The settings folder made only after the game started: the game starts
# at its own level, then follows the first save and the next.
export HOME="$work/home-later"
mkdir -p "$HOME"
make_game settings-later "$game"
out="$work/settings-later.txt"
hold_port
(cd "$folder" && exec "$wine" game.exe linked) >"$out" 2>&1 &
pid=$!
wait_for "$out" "^ready" && sleep 1 &&
    mkdir -p "$HOME/Library/Application Support/Tavro Volume" && store 25.0 &&
    wait_for "$out" "^heard" && store 100.0 && wait_for "$out" "^heard 0.8" || true
wait "$pid" || true
release_port
judge "a settings folder made after the start" 0 "$(tr -d '\r' <"$out")" "start 0.8
ready
heard 0.2
heard 0.8
own 0.8
extension yes"
export HOME="$work/home"

make_game router "$game"
cp "$router" "$folder/OpenAL32_original.dll"
run_game once
judge router "$status" "$(printf '%s\n' "$said" | sort)" "start 0.8
tavro-openal32: this OpenAL has no thread-local contexts; the program keeps its own level"
# While such a game plays, tavro-volume --status says why it keeps its level.
if [ -n "${TAVRO_STATUS_PROGRAM:-}" ]; then
    (cd "$folder" && exec "$wine" game.exe linked) >"$work/router.txt" 2>&1 &
    pid=$!
    status_says "$windows_game: can't be controlled: this OpenAL has no thread-local contexts$" &&
        echo "the router's game in tavro-volume --status: passed"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
fi

make_game rules "$rules"
store 25.0
run_game
judge "the proxy's rules" "$status" "$said" "contexts kept yes
own 0 kept yes
own 0.5 yes
listenerfv yes
freed yes
last of two yes
direct yes
slots muted yes"

make_game all-imports "$all_imports"
run_game
judge "every export imported by name" "$status" "$(printf '%s' "$said" | grep -v '^tavro-openal32:' || true)" \
    "imports 176
called alDeferUpdatesSOFT
called alProcessUpdatesSOFT
thread context yes"
exec 3>&-
wait "$sender" || true
sender=""
exit "$failed"
