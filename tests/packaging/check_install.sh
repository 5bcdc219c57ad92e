#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the program by `cmake --install` and checks what lands where with
# the desktop's own validators. The Debian package is checked by
# scripts/check-package. Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -eu
build="$1"
source="$2"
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
    share/doc/tavro-volume/LICENSE share/man/man1/tavro-volume.1 \
    bin/tavro-listener share/man/man1/tavro-listener.1; do
    check test -f "$root/$file"
done
check desktop-file-validate "$root/share/applications/org.tavro.TavroVolume.desktop"
check grep -qx "Exec=/opt/tavro/bin/tavro-volume" "$root/share/dbus-1/services/org.tavro.TavroVolume.service"
# With no homepage given, AppStream 1.0 warns that none is named: the data
# stays valid otherwise, which is what is checked (0.16 has no such warning).
case "$(appstreamcli --version)" in
*" 0."*) no_homepage="" ;;
*) no_homepage="--override=url-homepage-missing=info" ;;
esac
check appstreamcli validate --no-net --pedantic $no_homepage \
    "$root/share/metainfo/org.tavro.TavroVolume.metainfo.xml"

# The AppStream data names a homepage and a screenshot only when real
# addresses are given at configure time, and is valid either way.
cmake -S "$source" -B "$scratch/with-links" -DTAVRO_BUILD_TESTS=OFF \
    -DTAVRO_HOMEPAGE=https://example.org/tavro-volume \
    -DTAVRO_SCREENSHOT_URL=https://example.org/tavro-volume/window.png >/dev/null
linked="$scratch/with-links/org.tavro.TavroVolume.metainfo.xml"
check grep -q '<url type="homepage">https://example.org/tavro-volume</url>' "$linked"
check grep -q '<image>https://example.org/tavro-volume/window.png</image>' "$linked"
check appstreamcli validate --no-net --pedantic "$linked"
check sh -c "! grep -q -e '<url' -e '<screenshot' '$root/share/metainfo/org.tavro.TavroVolume.metainfo.xml'"
check grep -q '<project_license>MIT</project_license>' "$root/share/metainfo/org.tavro.TavroVolume.metainfo.xml"

# The installed program starts and keeps running (for less than the two
# seconds before its first probe, so it touches no port).
mkdir -p "$scratch/home"
status=0
HOME="$scratch/home" QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
    timeout 1 "$root/bin/tavro-volume" || status=$?
check test "$status" -eq 124

if [ "$failures" -ne 0 ]; then
    echo "$failures packaging checks failed"
    exit 1
fi
echo "all packaging checks passed"
