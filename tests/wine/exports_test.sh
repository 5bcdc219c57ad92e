#!/bin/sh
# SPDX-License-Identifier: MIT
# exports_test.sh OBJDUMP PROXY NAMES ORIGINAL HEADERS: the proxy
# OpenAL32.dll's export table is every name OpenAL Soft's DLL exports
# (NAMES, data/openal-soft-exports.txt), checked also against references
# made another way: the count and checksum of those 176 names written
# here, each function Debian's OpenAL headers (HEADERS/AL) declare, and
# the export table of the tests' original, which exports them all. Every
# name undecorated (no "_" before it, no "@" and argument size after:
# 32-bit games look them up as the headers spell them); and it needs no
# DLL but Windows' own (no MinGW runtime beside it).
set -eu
objdump="$1"
proxy="$2"
names="$3"
original="$4"
headers="$5"
export LC_ALL=C
# Each row's last word: "[   0] name" (binutils 2.40), "[   0] +base[   1]
# 0000 name" (2.44).
exported() {
    "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\].*[[:space:]]\([^[:space:]]*\)$/\1/p' | sort
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
exported "$proxy" >"$work/proxy"
grep -v '^#' "$names" | sort >"$work/names"
failed=0
if ! cmp -s "$work/proxy" "$work/names"; then
    echo "the exports are not OpenAL Soft's names:"
    diff "$work/names" "$work/proxy" || true
    failed=1
fi
# The 176 names of OpenAL Soft 1.19.1 to 1.24.3, sorted, one a line.
count="$(wc -l <"$work/proxy")"
sum="$(sha256sum <"$work/proxy" | cut -d ' ' -f 1)"
if [ "$count" -ne 176 ] ||
    [ "$sum" != b9d87838e1aa630c7056423a5f620a4046f7f23b0d02797370cb82df929abf73 ]; then
    echo "the exports are $count names with checksum $sum, not OpenAL Soft's 176"
    failed=1
fi
# Each function the headers declare, but those that OpenAL Soft's DLL never
# exported: an Apple extension and a foldback request its headers once
# declared; and what OpenAL Soft 1.24's headers declare of the extensions
# that its DLL hands out through alcGetProcAddress alone: the functions
# that take their context (named "Direct"), the debug messages, the events
# of a device, its reopening, a play at a time, and alcGetProcAddress2.
cat "$headers"/AL/al.h "$headers"/AL/alc.h "$headers"/AL/efx.h "$headers"/AL/alext.h |
    sed -n 's/.*ALC\{0,1\}_APIENTRY *\([a-zA-Z0-9_]*\)(.*/\1/p' | sort -u |
    grep -vx 'alBufferDataStatic\|alRequestFoldbackStart\|alRequestFoldbackStop' |
    grep -v 'Direct' |
    grep -vx 'alDebugMessage\(Callback\|Control\|Insert\)EXT\|alGetDebugMessageLogEXT' |
    grep -vx 'al\(Push\|Pop\)DebugGroupEXT\|al\(Get\)\{0,1\}ObjectLabelEXT\|alGetPointerv\{0,1\}EXT' |
    grep -vx 'alcEvent\(Callback\|Control\|IsSupported\)SOFT\|alcReopenDeviceSOFT' |
    grep -vx 'alSourcePlayAtTimev\{0,1\}SOFT\|alcGetProcAddress2' >"$work/declared"
if [ -n "$(comm -23 "$work/declared" "$work/proxy")" ]; then
    echo "functions the headers declare that the proxy lacks:"
    comm -23 "$work/declared" "$work/proxy"
    failed=1
fi
exported "$original" >"$work/original"
if ! cmp -s "$work/original" "$work/proxy"; then
    echo "the tests' original and the proxy export different names:"
    diff "$work/original" "$work/proxy" || true
    failed=1
fi
if grep -n '^_\|@' "$work/proxy"; then
    echo "decorated names above"
    failed=1
fi
imports="$("$objdump" -p "$proxy" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)"
for dll in $imports; do
    case "$dll" in
    KERNEL32.DLL | MSVCRT.DLL | WS2_32.DLL) ;;
    *) echo "needs $dll beside it"; failed=1 ;;
    esac
done
[ "$failed" -eq 0 ] &&
    echo "$count names, undecorated, $(wc -l <"$work/declared") declared by the headers among them; imports: $(echo $imports)"
exit "$failed"
