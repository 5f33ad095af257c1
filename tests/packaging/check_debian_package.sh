#!/usr/bin/env bash
# Builds the Debian package with CPack from a built tree, then checks its control
# data, its contents, and lintian's verdict (errors fail; warnings are shown).
# Usage: check_debian_package.sh BUILD_DIR      (exit 77: a tool is missing)
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v $tool >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/packages/test.txt lists it)"
        exit 77
    fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/glintmere_*.deb)
dpkg-deb --info "$deb"

status=0
depends=$(dpkg-deb --field "$deb" Depends)
# Loaded at run time, so dpkg-shlibdeps cannot see them.
for runtime in qml6-module-qtquick-controls qml6-module-qtquick-layouts qt6-qpa-plugins libqt6svg6 \
               tesseract-ocr-eng hicolor-icon-theme libqt6core6 libc6; do
    grep -Eq "(^|, )$runtime( |,|$)" <<<"$depends" || { echo "Depends lacks $runtime"; status=1; }
done
# SQLite is linked into the program.
grep -Eq "(^|, )libsqlite3" <<<"$depends" && { echo "Depends names libsqlite3: $depends"; status=1; }
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/glintmere ./usr/share/applications/io.glintmere.Glintmere.desktop \
            ./usr/share/metainfo/io.glintmere.Glintmere.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/io.glintmere.Glintmere.svg; do
    grep -q " $path\$" <<<"$contents" || { echo "package lacks $path"; status=1; }
done
lintian_status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || lintian_status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ $lintian_status -eq 0 ] || { echo "lintian found errors"; status=1; }
exit $status
