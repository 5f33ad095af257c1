#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments name the targets to
# build (for example: glintmere); without any, everything is built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# Ninja for a new build folder: it sees that the QML module's generated type files
# did not change, so a small rebuild recompiles only what changed, where Makefiles
# regenerate the module's types and QML cache at every build. A folder configured
# before keeps its generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
