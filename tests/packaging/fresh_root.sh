#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the folder of a fresh Debian 12 root, as a player's new machine
# has it: debootstrap --variant=minbase bookworm, from the Debian mirror and
# the apt proxy settings this machine uses, with the i386 architecture
# added (as Steam's instructions add it) and apt's lists read. It is made
# once per package list (what debootstrap would install today, and from
# where) and kept under CACHE, read-only to those who use it: each check
# lays a throwaway layer of its own over it, holding ROOT.lock shared while
# it does. Runs as root.
#   fresh_root.sh [CACHE]   (default /var/cache/tavro-volume/fresh-root)
set -eu
cache="${1:-/var/cache/tavro-volume/fresh-root}"
mkdir -p "$cache"

# The machine's Debian sources: those whose every address is Debian's.
debian_sources() {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        addresses="$(sed -n -e 's/^URIs: *//p' -e 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\([^ ]*\).*/\2/p' "$file")"
        [ -n "$addresses" ] || continue
        echo "$addresses" | tr ' ' '\n' | grep -qv 'debian' || echo "$file"
    done
}
sources="$(debian_sources)"
mirror="$(sed -n -e 's/^URIs: *\([^ ]*\).*/\1/p' -e 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\([^ ]*\) bookworm .*/\2/p' \
    $sources 2>/dev/null | grep -v security | head -n 1)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
proxies="$(apt-config dump | grep -i '::proxy ' || true)"

# One maker at a time; a check that comes meanwhile waits and finds it.
exec 9>"$cache/lock"
flock 9
probe="$(mktemp -d "$cache/probe.XXXXXX")"
trap 'rm -rf "$probe"' EXIT
debs="$(debootstrap --print-debs --variant=minbase bookworm "$probe" "$mirror" 2>"$probe.log")" || {
    cat "$probe.log" >&2
    rm -f "$probe.log"
    echo "FAILED: debootstrap can't reach $mirror" >&2
    exit 1
}
rm -f "$probe.log"
key="$(printf '%s\n%s\n%s\n' "$mirror" "$proxies" "$debs" | sha256sum | cut -c 1-16)"
root="$cache/bookworm-$key"
if [ ! -d "$root" ]; then
    echo "making a fresh Debian 12 root (debootstrap, about a minute): $root" >&2
    echo "(kept for later checks; sudo rm -rf $cache takes it away)" >&2
    new="$cache/new-$key"
    rm -rf "$new"
    if ! debootstrap --variant=minbase bookworm "$new" "$mirror" >"$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log" >&2
        rm -rf "$new"
        echo "FAILED: debootstrap (nothing kept)" >&2
        exit 1
    fi
    for file in $sources; do
        case "$file" in
        */sources.list) cp "$file" "$new/etc/apt/sources.list" ;;
        *) cp "$file" "$new/etc/apt/sources.list.d/" ;;
        esac
    done
    [ -z "$sources" ] || [ -n "$(echo "$sources" | grep -x /etc/apt/sources.list)" ] ||
        : >"$new/etc/apt/sources.list"
    [ -z "$proxies" ] || echo "$proxies" >"$new/etc/apt/apt.conf.d/00proxy"
    chroot "$new" dpkg --add-architecture i386
    cp /etc/resolv.conf "$new/etc/resolv.conf"
    # Kept only when sound: an update that failed, or fetched with
    # warnings (an index left out), or left i386 unread, throws the root
    # away, so that the next check makes it again.
    if ! chroot "$new" apt-get update -qq >"$cache/debootstrap.log" 2>&1 ||
        grep -q '^[WE]:' "$cache/debootstrap.log" ||
        ! chroot "$new" apt-cache show libc6:i386 >/dev/null 2>&1; then
        cat "$cache/debootstrap.log" >&2
        rm -rf "$new"
        echo "FAILED: apt-get update in the fresh root (nothing kept)" >&2
        exit 1
    fi
    # Roots made from older package lists go, but for one a check still
    # lays its layer over (it holds the root's lock shared meanwhile).
    for old in "$cache"/bookworm-*; do
        [ -d "$old" ] || continue
        flock -n -x "$old.lock" rm -rf "$old" || true
    done
    mv "$new" "$root"
fi
echo "$root"
