#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package build/glintmere_*.deb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh" --no-test
"$top/scripts/build.sh"
(cd "$build" && cpack -G DEB -B "$build" >/dev/null)
ls "$build"/glintmere_*.deb
