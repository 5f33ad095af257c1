#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments name the targets to
# build (for example: glintmere); without any, everything is built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# A new build folder uses Ninja: with Makefiles, Qt 6.4 regenerates the QML module's
# type information, and so recompiles every QML file, at every build (two minutes for
# nothing); Ninja sees that the generated files did not change. A folder configured
# before keeps its generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
