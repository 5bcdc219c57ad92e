#!/bin/sh
# SPDX-License-Identifier: MIT
# exports_test.sh OBJDUMP PROXY NAMES ORIGINAL: the proxy OpenAL32.dll's
# export table is OpenAL's name list exactly (NAMES), every name
# undecorated (no "_" before it, no "@" and argument size after: 32-bit
# games look them up as the headers spell them), with every name the
# tests' original exports among them; and it needs no DLL but Windows'
# own (no MinGW runtime beside it).
set -eu
objdump="$1"
proxy="$2"
names="$3"
original="$4"
exported() {
    "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
exported "$proxy" >"$work/proxy"
sort "$names" >"$work/names"
failed=0
if ! cmp -s "$work/proxy" "$work/names"; then
    echo "the exports are not OpenAL's name list:"
    diff "$work/names" "$work/proxy" || true
    failed=1
fi
if grep -n '^_\|@' "$work/proxy"; then
    echo "decorated names above"
    failed=1
fi
exported "$original" >"$work/original"
if [ -n "$(comm -23 "$work/original" "$work/proxy")" ]; then
    echo "names of the original the proxy lacks:"
    comm -23 "$work/original" "$work/proxy"
    failed=1
fi
imports="$("$objdump" -p "$proxy" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)"
for dll in $imports; do
    case "$dll" in
    KERNEL32.DLL | MSVCRT.DLL | WS2_32.DLL) ;;
    *) echo "needs $dll beside it"; failed=1 ;;
    esac
done
[ "$failed" -eq 0 ] && echo "$(wc -l <"$work/proxy") names, undecorated; imports: $(echo $imports)"
exit "$failed"
