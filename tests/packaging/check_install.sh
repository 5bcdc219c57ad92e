#!/bin/sh
# Installs the program the two ways a user gets it, by `cmake --install` and
# as a Debian package, and checks what lands where with the desktop's own
# validators. Usage: check_install.sh BUILD_DIR
set -eu
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {
    if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; failures=$((failures + 1)); fi
}

# cmake --install, with a prefix of our own and DESTDIR honoured
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /opt/tavro >/dev/null
root="$scratch/destdir/opt/tavro"
for file in bin/tavro-volume \
    share/applications/org.tavro.TavroVolume.desktop \
    share/dbus-1/services/org.tavro.TavroVolume.service \
    share/icons/hicolor/scalable/apps/org.tavro.TavroVolume.svg \
    share/metainfo/org.tavro.TavroVolume.metainfo.xml \
    share/doc/tavro-volume/copyright share/doc/tavro-volume/changelog.gz \
    share/man/man1/tavro-volume.1.gz; do
    check test -f "$root/$file"
done
check desktop-file-validate "$root/share/applications/org.tavro.TavroVolume.desktop"
check grep -qx "Exec=/opt/tavro/bin/tavro-volume" "$root/share/dbus-1/services/org.tavro.TavroVolume.service"
check appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.tavro.TavroVolume.metainfo.xml"

# The Debian package
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb="$(ls "$scratch"/package/*.deb)"
check test "$(dpkg-deb -f "$deb" Package)" = tavro-volume
depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
for package in libqt6widgets6 libqt6gui6 libqt6core6 libc6 qt6-qpa-plugins; do
    check sh -c "echo '$depends' | grep -q '$package'"
done
dpkg-deb -x "$deb" "$scratch/unpacked"
check test -x "$scratch/unpacked/usr/bin/tavro-volume"
check test -f "$scratch/unpacked/usr/share/applications/org.tavro.TavroVolume.desktop"
check lintian --fail-on error,warning "$deb"
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB, package $(wc -c <"$deb") bytes"

# The packaged program starts and keeps running (for less than the two
# seconds before its first probe, so it touches no port).
mkdir -p "$scratch/home"
status=0
HOME="$scratch/home" QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" timeout 1 "$scratch/unpacked/usr/bin/tavro-volume" || status=$?
check test "$status" -eq 124

if [ "$failures" -ne 0 ]; then
    echo "$failures packaging checks failed"
    exit 1
fi
echo "all packaging checks passed"
