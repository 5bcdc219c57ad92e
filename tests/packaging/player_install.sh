#!/bin/sh
# SPDX-License-Identifier: MIT
# The packages installed as a player installs them, with apt, in a
# throwaway root: an overlay of this machine's own, in a mount and network
# namespace of its own, so the machine's packages are never touched (one
# the developer installed is neither replaced nor removed) and nothing here
# meets a listener of the machine's. In it: apt installs them, a 64-bit and
# a 32-bit game under tavro-openal-run start at the stored level and follow
# a datagram, the package's own autopkgtest runs, and apt removes them with
# nothing of theirs left. The install and removal are the README's own
# commands, read from it. Runs as root (through sudo otherwise).
#   player_install.sh DIST GAME64 GAME32 TEST_TREE README
# DIST holds the .debs; GAME64 and GAME32 are tests/packaging/openal_game.cpp
# built for each word size; TEST_TREE is the source tree autopkgtest reads.
set -eu

if [ "${1:-}" != "--inside" ]; then
    [ "$(id -u)" -eq 0 ] || exec sudo sh "$0" "$@"
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    # The overlay's own layers live on a tmpfs: never inside what they cover.
    unshare --mount --net --propagation private sh -c '
        set -eu
        scratch="$1"; shift
        mount -t tmpfs tmpfs "$scratch"
        mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
        if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
            "$scratch/root"; then
            echo "FAILED: the throwaway root needs overlayfs, which this kernel refused" >&2
            exit 1
        fi
        root="$scratch/root"
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        mount -t proc proc "$root/proc"
        mount -t tmpfs tmpfs "$root/tmp"
        mount -t tmpfs tmpfs "$root/run"
        mkdir "$root/tmp/check" "$root/tmp/check/dist" "$root/tmp/check/games" "$root/tmp/check/tree"
        cp "$1"/*.deb "$root/tmp/check/dist/"
        cp "$2" "$root/tmp/check/games/game64"
        cp "$3" "$root/tmp/check/games/game32"
        mount --bind "$4" "$root/tmp/check/tree"
        cp "$5" "$root/tmp/check/README.md"
        cp "$6" "$root/tmp/check/player_install.sh"
        ip link set lo up
        exec chroot "$root" sh /tmp/check/player_install.sh --inside
    ' sh "$scratch" "$1" "$2" "$3" "$4" "$5" "$0"
    exit 0
fi

# In the throwaway root.
cd /tmp/check
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
wait_for() {  # wait_for DESCRIPTION COMMAND...: polls for up to 60 s
    what="$1"
    shift
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -ge 300 ]; then
            fail "$what"
            return 1
        fi
        sleep 0.2
    done
}
send_quarter() {  # the window's datagram for 25 %, to the listener's port
    python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"0.2500", ("127.0.0.1", 10787))'
}
ours() {  # what of ours dpkg knows as installed, one per line
    dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' 'tavro-*' 2>/dev/null |
        awk '$1 == "installed" { print $2 }' | sort
}
# A copy the developer installed on the machine goes from the throwaway
# root only, so that the install below starts where a player's does.
if [ -n "$(ours)" ]; then
    # shellcheck disable=SC2046
    apt-get purge -y $(ours) >/dev/null 2>&1 || fail "purging the machine's copy in the root"
fi

# The README's commands, as a player types them (root needs no sudo; apt's
# question, if it asks one, answered yes): the install within its first
# screen, run from the folder that holds dist/, beside a game started
# under tavro-openal-run.
first_screen="$(head -n 80 README.md)"
install="$(echo "$first_screen" | sed -n 's/^ *sudo \(apt install .*\)$/\1/p')"
purge="$(sed -n 's/.*`sudo \(apt purge [^`]*\)`.*/\1/p' README.md)"
[ -n "$install" ] || fail "no apt install line in the README's first 80 lines"
[ -n "$purge" ] || fail "no apt purge line in the README"
echo "$first_screen" | grep -q "^ *tavro-openal-run " ||
    fail "no game started under tavro-openal-run in the README's first 80 lines"
printf 'APT::Get::Assume-Yes "true";\n' >apt-yes.conf
export APT_CONFIG=/tmp/check/apt-yes.conf
sh -c "$install" >apt-install.log 2>&1 || { cat apt-install.log; fail "$install"; }
expected="tavro-openal-gain:amd64
tavro-openal-gain:i386
tavro-volume"
[ "$(ours)" = "$expected" ] || fail "installed: $(ours)"

# Each game under tavro-openal-run, as a player starts one: at the stored
# 40 % from its first context, then at a datagram's 0.2500.
export HOME=/tmp/check/home
mkdir -p "$HOME/Library/Application Support/Tavro Volume"
printf '[Volume]\nvalue = 40.0\n' >"$HOME/Library/Application Support/Tavro Volume/tavro_openal_volume.ini"
printf '[general]\ndrivers = null\n' >/tmp/check/alsoft.conf
export ALSOFT_CONF=/tmp/check/alsoft.conf
for game in game64 game32; do
    command="/tmp/check/games/$game"
    # Where the kernel runs no 32-bit program, qemu-i386 stands in for it.
    status=0
    "$command" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || command="qemu-i386 $command"
    log="/tmp/check/$game.log"
    rm -f /tmp/check/go
    TAVRO_GAIN_DEBUG=1 tavro-openal-run $command /tmp/check/go 2>"$log" &
    pid=$!
    if wait_for "$game: the library holds the port" grep -q "holding 127.0.0.1:10787" "$log"; then
        send_quarter
        wait_for "$game: the datagram's level applied" grep -q "level 0.2500 applied" "$log" || true
    fi
    touch /tmp/check/go
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$game ended with status $status"
    grep -q "controlled, at level 0.4000" "$log" || fail "$game: not at the stored level from its first context"
    if [ "$failures" -ne 0 ]; then
        cat "$log"
    else
        echo "ok: $game under tavro-openal-run (the stored 40 %, then 0.2500)"
    fi
done

# tavro-listener, to hear the slider without a game: it plays and follows
# a datagram, and a SIGTERM ends it with status 0.
tavro-listener --verbose 2>listener.log &
pid=$!
if wait_for "tavro-listener plays" grep -q "playing on" listener.log; then
    send_quarter
    wait_for "tavro-listener follows a datagram" grep -q "gain 0.2500" listener.log || true
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "tavro-listener ended with status $status"
grep -q "gain 0.2500" listener.log && echo "ok: tavro-listener follows the slider" || cat listener.log

# The package's own test: the installed window under X, driven by clicks.
status=0
autopkgtest ./dist/*.deb /tmp/check/tree -- null >autopkgtest.log 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 autopkgtest.log
    fail "autopkgtest (status $status)"
fi
grep -m 1 -E "^window +PASS" autopkgtest.log || true

# Removed as a player removes them, nothing of theirs left behind.
sh -c "$purge" >apt-purge.log 2>&1 || { cat apt-purge.log; fail "$purge"; }
[ -z "$(ours)" ] || fail "still installed after apt purge: $(ours)"
left="$(find /usr /etc /var/lib/dpkg/info -name '*tavro*' 2>/dev/null || true)"
[ -z "$left" ] || fail "left after apt purge: $left"

[ "$failures" -eq 0 ] || exit 1
echo "ok: installed with apt in a throwaway root (amd64 and the i386 library), games obeyed, removed cleanly"
