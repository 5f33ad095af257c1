#!/usr/bin/env bash
# Installs the build into a private DESTDIR under /usr, as a package would, and checks
# the desktop integration with the validators desktops and software centres use.
# Usage: check_installed_tree.sh BUILD_DIR      (exit 77: a validator is missing)
set -euo pipefail
build=$1
app_id=io.glintmere.Glintmere
for tool in desktop-file-validate appstreamcli; do
    if ! command -v $tool >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/packages/test.txt lists it)"
        exit 77
    fi
done

# scripts/run.sh builds the program alone; installing after it must find every file,
# so the program's target brings the generated ones (icons, manual page, changelog).
# Outputs are read whole before grep looks at them: grep -q stops at the first match,
# and under pipefail the writer's SIGPIPE would fail the check now and then.
if [ -f "$build/build.ninja" ] && ! grep -qx 'data/glintmere_data' <<<"$(ninja -C "$build" -t inputs glintmere)"; then
    echo "building glintmere alone does not make the icons, manual page and changelog it installs"
    exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

status=0
expect() {
    if [ -e "$root/usr/$1" ]; then echo "ok: /usr/$1"; else echo "MISSING: /usr/$1"; status=1; fi
}
expect bin/glintmere
expect share/applications/$app_id.desktop
expect share/metainfo/$app_id.metainfo.xml
expect share/icons/hicolor/scalable/apps/$app_id.svg
for size in 16 22 24 32 48 64 128 256 512; do
    png=share/icons/hicolor/${size}x${size}/apps/$app_id.png
    expect "$png"
    if [ -e "$root/usr/$png" ] && ! grep -q "PNG image data, $size x $size" <<<"$(file "$root/usr/$png")"; then
        echo "WRONG SIZE: /usr/$png: $(file -b "$root/usr/$png")"
        status=1
    fi
done
expect share/man/man1/glintmere.1.gz
expect share/doc/glintmere/copyright
# SQLite is built in: Debian's library (3.40) would be a second copy in the process.
if grep -q libsqlite3 <<<"$(ldd "$root/usr/bin/glintmere")"; then
    echo "glintmere links Debian's libsqlite3"
    status=1
fi

desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || status=1
for key in "Exec=glintmere" "Icon=$app_id"; do
    grep -qx "$key" "$desktop" || { echo "desktop entry lacks $key"; status=1; }
done
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || status=1
appstreamcli validate-tree --no-net "$root" || status=1
exit $status
