#!/bin/sh
# SPDX-License-Identifier: MIT
# The packages installed as a player installs them, with apt, on a fresh
# Debian of RELEASE (bookworm or trixie): a throwaway layer over a fresh
# root of the check's own (tests/packaging/fresh_root.sh: debootstrap,
# i386 added), in a mount
# namespace of its own, so that neither this machine's packages nor another
# check's root are ever touched. In it: the README's install line (its
# dependencies come from Debian's mirror, as a player's do); a 64-bit and a
# 32-bit game under tavro-openal-run start at the stored level and follow a
# datagram; tavro-listener plays into a WAV file (the root has no sound
# card) and follows one; tavro-openal-wine status reads a game folder; the
# package's own autopkgtest runs; and the README's purge line removes them
# with nothing of theirs left. What meets the listener's port runs in a
# network namespace of its own. Runs as root (through sudo otherwise).
#   player_install.sh RELEASE DIST GAME64 GAME32 TEST_TREE README
# DIST holds the .debs; GAME64 and GAME32 are tests/packaging/openal_game.cpp
# built for each word size; TEST_TREE is the source tree autopkgtest reads.
set -eu

if [ "${1:-}" != "--inside" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "tests/packaging/player_install.sh: root is needed for the fresh Debian root, asking sudo" >&2
        exec sudo sh "$0" "$@"
    fi
    here="$(cd "$(dirname "$0")" && pwd)"
    release="$1"
    shift
    base="$(sh "$here/fresh_root.sh" "$release")"
    # Its layer on the disk: a player's install is a few hundred MB.
    scratch="$(mktemp -d /var/tmp/tavro-check.XXXXXX)"
    trap 'rm -rf "$scratch"' EXIT
    mkdir "$scratch/upper" "$scratch/work" "$scratch/root" "$scratch/qemu"
    # Where the kernel runs no 32-bit program, the 32-bit game runs under
    # this machine's qemu-i386, which stands in for the kernel: it and the
    # libraries it needs, for the root's game to run it from.
    if command -v qemu-i386 >/dev/null; then
        qemu="$(command -v qemu-i386)"
        cp "$qemu" "$scratch/qemu/"
        ldd "$qemu" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p' |
            while read -r library; do cp "$library" "$scratch/qemu/"; done
    fi
    # Held shared while the layer lies over the root, so that it stays.
    exec 8>"$base.lock"
    flock -s 8
    unshare --mount --propagation private sh -c '
        set -eu
        base="$1" scratch="$2"
        shift 2
        root="$scratch/root"
        if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" \
            "$root"; then
            echo "FAILED: the throwaway layer needs overlayfs, which this kernel refused" >&2
            exit 1
        fi
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        mount -t proc proc "$root/proc"
        mount -t tmpfs tmpfs "$root/tmp"
        mount -t tmpfs tmpfs "$root/run"
        cp /etc/resolv.conf "$root/etc/resolv.conf"
        check="$root/tmp/check"
        mkdir "$check" "$check/dist" "$check/games" "$check/tree"
        cp "$1"/*.deb "$check/dist/"
        cp "$2" "$check/games/game64"
        cp "$3" "$check/games/game32"
        cp -r "$4/." "$check/tree/"
        cp "$5" "$check/README.md"
        cp "$6" "$check/player_install.sh"
        cp -r "$scratch/qemu" "$check/qemu"
        chroot "$root" sh /tmp/check/player_install.sh --inside install
        unshare --net sh -c "ip link set lo up && exec chroot \"\$0\" sh /tmp/check/player_install.sh --inside play" "$root"
        chroot "$root" sh /tmp/check/player_install.sh --inside remove
    ' sh "$base" "$scratch" "$1" "$2" "$3" "$4" "$5" "$0"
    exit 0
fi

# In the throwaway root: one phase of the check.
phase="$2"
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
    # From a socket kept open a moment, as the window's is: a game takes no
    # datagram whose socket is gone by the time it looks.
    bash -c 'exec 3>/dev/udp/127.0.0.1/10787 && printf 0.2500 >&3 && sleep 0.5'
}
ours() {  # what of ours dpkg knows as installed, one per line
    dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' 'tavro-*' 2>/dev/null |
        awk '$1 == "installed" { print $2 }' | sort
}
printf 'APT::Get::Assume-Yes "true";\n' >apt-yes.conf
export APT_CONFIG=/tmp/check/apt-yes.conf DEBIAN_FRONTEND=noninteractive

case "$phase" in
install)
    # The README's commands, as a player types them (root needs no sudo;
    # apt's question, if it asks one, answered yes): the install within its
    # first screen, run from the folder that holds dist/, beside a game
    # started under tavro-openal-run.
    first_screen="$(head -n 80 README.md)"
    install="$(echo "$first_screen" | sed -n 's/^ *sudo \(apt install .*\)$/\1/p')"
    [ -n "$install" ] || fail "no apt install line in the README's first 80 lines"
    echo "$first_screen" | grep -q "^ *tavro-openal-run " ||
        fail "no game started under tavro-openal-run in the README's first 80 lines"
    apt-get update -qq >apt-update.log 2>&1 || { cat apt-update.log; fail "apt-get update"; }
    sh -c "$install" >apt-install.log 2>&1 || { cat apt-install.log; fail "$install"; }
    expected="tavro-openal-gain:amd64
tavro-openal-gain:i386
tavro-volume"
    [ "$(ours)" = "$expected" ] || fail "installed: $(ours)"
    grep -m 1 '^Need to get' apt-install.log || true
    # What the games themselves need, as a game's package or folder brings
    # it: OpenAL Soft of its word size.
    apt-get install -qq libopenal1 libopenal1:i386 >apt-games.log 2>&1 ||
        { cat apt-games.log; fail "the games' OpenAL"; }
    [ "$failures" -ne 0 ] || echo "ok: the README's install line on a fresh $(. /etc/os-release && echo "$PRETTY_NAME") (amd64 and the i386 library)"
    ;;
play)
    # Each game under tavro-openal-run, as a player starts one: at the
    # stored 40 % from its first context, then at a datagram's 0.2500.
    export HOME=/tmp/check/home
    mkdir -p "$HOME/Library/Application Support/Tavro Volume"
    printf '[Volume]\nvalue = 40.0\n' >"$HOME/Library/Application Support/Tavro Volume/tavro_openal_volume.ini"
    printf '[general]\ndrivers = null\n' >/tmp/check/alsoft.conf
    export ALSOFT_CONF=/tmp/check/alsoft.conf
    for game in game64 game32; do
        command="/tmp/check/games/$game"
        # Where the kernel runs no 32-bit program, this machine's qemu-i386
        # stands in for it.
        status=0
        "$command" >/dev/null 2>&1 || status=$?
        [ "$status" -eq 2 ] ||
            command="/tmp/check/qemu/ld-linux-x86-64.so.2 --library-path /tmp/check/qemu /tmp/check/qemu/qemu-i386 $command"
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
        grep -q "controlled, at level 0.4000" "$log" ||
            fail "$game: not at the stored level from its first context"
        if [ "$failures" -ne 0 ]; then
            cat "$log"
        else
            echo "ok: $game under tavro-openal-run (the stored 40 %, then 0.2500)"
        fi
    done

    # tavro-listener, to hear the slider without a game, into a WAV file
    # (OpenAL Soft's wave writer): it plays and follows a datagram, and a
    # SIGTERM ends it with status 0.
    printf '[general]\ndrivers = wave\n[wave]\nfile = /tmp/check/tone.wav\n' >/tmp/check/wave.conf
    ALSOFT_CONF=/tmp/check/wave.conf tavro-listener --verbose 2>listener.log &
    pid=$!
    if wait_for "tavro-listener plays" grep -q "playing on" listener.log; then
        send_quarter
        wait_for "tavro-listener follows a datagram" grep -q "gain 0.2500" listener.log || true
    fi
    kill -TERM "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "tavro-listener ended with status $status"
    if grep -q "gain 0.2500" listener.log && [ -s /tmp/check/tone.wav ]; then
        echo "ok: tavro-listener follows the slider into $(wc -c </tmp/check/tone.wav) bytes of WAV"
    else
        cat listener.log
        fail "tavro-listener wrote no WAV"
    fi

    # tavro-openal-wine reads a game folder with no OpenAL32.dll of ours.
    mkdir -p /tmp/check/windows-game
    said="$(tavro-openal-wine status /tmp/check/windows-game 2>&1)" ||
        fail "tavro-openal-wine status: $said"
    echo "ok: tavro-openal-wine status says: $said"
    ;;
remove)
    # The package's own test: the installed window under X, driven by clicks.
    apt-get install -qq autopkgtest >apt-autopkgtest.log 2>&1 ||
        { cat apt-autopkgtest.log; fail "installing autopkgtest"; }
    status=0
    autopkgtest ./dist/*.deb /tmp/check/tree -- null >autopkgtest.log 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 autopkgtest.log
        fail "autopkgtest (status $status)"
    fi
    grep -m 1 -E "^window +PASS" autopkgtest.log || true

    # Removed as a player removes them, nothing of theirs left behind.
    purge="$(sed -n 's/.*`sudo \(apt purge [^`]*\)`.*/\1/p' README.md)"
    [ -n "$purge" ] || fail "no apt purge line in the README"
    sh -c "$purge" >apt-purge.log 2>&1 || { cat apt-purge.log; fail "$purge"; }
    [ -z "$(ours)" ] || fail "still installed after apt purge: $(ours)"
    left="$(find /usr /etc /var/lib/dpkg/info -name '*tavro*' 2>/dev/null || true)"
    [ -z "$left" ] || fail "left after apt purge: $left"
    [ "$failures" -ne 0 ] || echo "ok: removed with the README's purge line, nothing left"
    ;;
esac
[ "$failures" -eq 0 ] || exit 1
