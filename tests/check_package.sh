#!/usr/bin/env bash
# Builds the .deb packages from a built tree, unpacks them into a scratch root
# the way dpkg would install them, and checks what a desktop finds there.
# Usage: check_package.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 id=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
app_deb=$(ls "$work"/debs/tavo_"$version"_*.deb) || fail "no tavo package"
server_deb=$(ls "$work"/debs/tavo-server_"$version"_*.deb) || fail "no tavo-server package"

# Dependencies come from the libraries the programs link, plus what they load.
depends=$(dpkg-deb -f "$app_deb" Depends)
for needed in libqt6gui6 libtesseract5 libxcb1 qt6-qpa-plugins tesseract-ocr-eng; do
  [[ $depends == *"$needed"* ]] || fail "tavo does not depend on $needed: $depends"
done
server_depends=$(dpkg-deb -f "$server_deb" Depends)
for needed in libqt6network6 libsodium libqt6sql6-sqlite; do
  [[ $server_depends == *"$needed"* ]] || fail "tavo-server does not depend on $needed: $server_depends"
done

root=$work/root
dpkg -x "$app_deb" "$root"
dpkg -x "$server_deb" "$root"
share=$root/usr/share
for file in usr/bin/tavo usr/libexec/tavo/tavo usr/bin/tavo-server \
  "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$id.svg" \
  usr/share/man/man1/tavo.1 usr/share/man/man1/tavo-server.1 \
  usr/lib/systemd/system/tavo-server.service; do
  [[ -s $root/$file ]] || fail "$file is missing from the packages"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG icon is not SVG"

# The program runs from where the package put it.
[[ $("$root/usr/bin/tavo" --version) == "Tavo $version" ]] || fail "tavo --version"
# A start with no Tavo running reaches the program in libexec, which without
# a display says why it cannot start.
started=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work" \
  "$root/usr/bin/tavo" 2>&1) && fail "tavo started without a display"
[[ $started == *"needs an X server"* ]] || fail "tavo did not start the program: $started"
"$root/usr/bin/tavo-server" --help | grep -q "tavo-server serve" || fail "tavo-server --help"

# What the desktop reads is what its validators accept.
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop entry"
grep -q "^Exec=tavo$" "$share/applications/$id.desktop" || fail "desktop entry Exec"
appstreamcli validate --no-net --pedantic "$share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "AppStream metadata"; }
for page in tavo tavo-server; do
  warnings=$(groff -man -ww -z "$share/man/man1/$page.1" 2>&1)
  [[ -z $warnings ]] || fail "$page.1: $warnings"
done
echo "packages check out: $(basename "$app_deb") $(basename "$server_deb")"
