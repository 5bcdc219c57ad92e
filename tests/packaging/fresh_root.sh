#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the folder of a fresh Debian root of RELEASE (bookworm, Debian 12,
# or trixie, Debian 13), as a player's new machine has it: debootstrap
# --variant=minbase, from the Debian mirror and the apt proxy settings this
# machine uses, with RELEASE's own sources (main, its updates and its
# security archive, whatever release this machine runs), the i386
# architecture added (as Steam's instructions add it) and apt's lists read.
# It is made once per package list (what debootstrap would install today,
# and from where) and kept under CACHE, read-only to those who use it: each
# user lays a throwaway layer of its own over it, holding ROOT.lock shared
# while it does. A root whose making or update failed is never kept. Runs
# as root.
#   fresh_root.sh RELEASE [CACHE]   (default /var/cache/tavro-volume/fresh-root)
set -eu
release="$1"
cache="${2:-/var/cache/tavro-volume/fresh-root}"
case "$release" in
bookworm) name="Debian 12" ;;
trixie) name="Debian 13" ;;
*)
    echo "fresh_root.sh: bookworm or trixie, not $release" >&2
    exit 2
    ;;
esac
mkdir -p "$cache"

# This machine's Debian mirror and security archive: the first address of
# its sources that is Debian's, of each kind.
addresses="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n -e 's/^URIs: *//p' -e 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\([^ ]*\).*/\2/p' |
    tr ' ' '\n' | grep 'debian' || true)"
mirror="$(echo "$addresses" | grep -v security | head -n 1)"
security="$(echo "$addresses" | grep security | head -n 1)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
[ -n "$security" ] || security=http://deb.debian.org/debian-security
proxies="$(apt-config dump | grep -i '::proxy ' || true)"

# One maker at a time; a user that comes meanwhile waits and finds it.
exec 9>"$cache/lock"
flock 9
probe="$(mktemp -d "$cache/probe.XXXXXX")"
trap 'rm -rf "$probe" "$probe.log"' EXIT
debs="$(debootstrap --print-debs --variant=minbase "$release" "$probe" "$mirror" 2>"$probe.log")" || {
    cat "$probe.log" >&2
    echo "FAILED: debootstrap can't reach $mirror" >&2
    exit 1
}
key="$(printf '%s\n%s\n%s\n%s\n' "$mirror" "$security" "$proxies" "$debs" | sha256sum | cut -c 1-16)"
root="$cache/$release-$key"
if [ ! -d "$root" ]; then
    echo "making a fresh $name root (debootstrap, about a minute): $root" >&2
    echo "(kept for later checks; sudo rm -rf $cache takes it away)" >&2
    new="$cache/new-$release-$key"
    rm -rf "$new"
    log="$cache/debootstrap-$release.log"
    if ! debootstrap --variant=minbase "$release" "$new" "$mirror" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        rm -rf "$new"
        echo "FAILED: debootstrap (nothing kept)" >&2
        exit 1
    fi
    printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n' \
        "$mirror" "$release" "$mirror" "$release" "$security" "$release" \
        >"$new/etc/apt/sources.list"
    rm -f "$new"/etc/apt/sources.list.d/*
    [ -z "$proxies" ] || echo "$proxies" >"$new/etc/apt/apt.conf.d/00proxy"
    chroot "$new" dpkg --add-architecture i386
    cp /etc/resolv.conf "$new/etc/resolv.conf"
    # Kept only when sound: an update that failed, or fetched with
    # warnings (an index left out), or left i386 unread, throws the root
    # away, so that the next check makes it again.
    if ! chroot "$new" apt-get update -qq >"$log" 2>&1 ||
        grep -q '^[WE]:' "$log" ||
        ! chroot "$new" apt-cache show libc6:i386 >/dev/null 2>&1; then
        cat "$log" >&2
        rm -rf "$new"
        echo "FAILED: apt-get update in the fresh root (nothing kept)" >&2
        exit 1
    fi
    # Roots of this release made from older package lists go, and what
    # was built over them, but for one a check still lays its layer over
    # (it holds the root's lock shared meanwhile).
    for old in "$cache/$release"-*; do
        [ -d "$old" ] || continue
        flock -n -x "$old.lock" rm -rf "$old" || true
    done
    mv "$new" "$root"
fi
echo "$root"
