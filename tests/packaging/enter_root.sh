#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs COMMAND in a Debian root made of an overlay: UPPER (written) over
# LOWERS (colon-separated, the first on top, never written), mounted at
# UPPER.root, with each SOURCE folder of this machine bound at TARGET in
# it, the machine's /dev, /sys and network, a /proc of its own, and nothing
# else of the machine's. It is entered with pivot_root, not chroot: a
# chrooted process may make no user namespace, which the tests need. Run
# in a mount and process namespace of its own, as root:
#   unshare --mount --propagation private --pid --fork \
#       sh enter_root.sh UPPER LOWERS [SOURCE:TARGET]... -- COMMAND...
set -eu
upper="$1" lowers="$2"
shift 2
root="$upper.root"
mkdir -p "$upper" "$upper.work" "$root"
mount -t overlay overlay -o "lowerdir=$lowers,upperdir=$upper,workdir=$upper.work" "$root"
while [ "$1" != "--" ]; do
    source="${1%%:*}" target="${1#*:}"
    mkdir -p "$root$target"
    mount --bind "$source" "$root$target"
    shift
done
shift
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount --rbind /sys "$root/sys"
mount -t proc proc "$root/proc"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/.machine"
cd "$root"
pivot_root . .machine
# The machine's tree let go of: only what was mounted above stays.
umount -l /.machine
rmdir /.machine
exec chroot . env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
