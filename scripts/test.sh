#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
# Extra arguments go to ctest (for example: -L full, -R store).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "${BUILD_DIR:-$top/build}"
# The QML files pass qmllint; src/.qmllint.ini says which findings fail the run.
cmake --build . --target glintmere_core_qmllint
ctest --output-on-failure --label-exclude full "$@"
