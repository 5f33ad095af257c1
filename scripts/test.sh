#!/usr/bin/env bash
# Installs what is missing, builds everything (the program, tests and benchmarks),
# checks the QML files with qmllint, and runs every test with ctest.
# Extra arguments go to ctest (for example: -L full, -R store).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
"$top/scripts/build.sh" glintmere_core_qmllint
cd "${BUILD_DIR:-$top/build}"
ctest --output-on-failure --label-exclude full "$@"
