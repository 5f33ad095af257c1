#!/usr/bin/env bash
# Timelapse export benchmark: a generated day of 1920x1080 captures through both
# export passes, beside the ffmpeg tool's encode of the same JPEGs.
# Usage: bench/bench_export.sh [FRAMES...]   (default: 300 3000, about 8 minutes on 2 cores;
#        --first-pass N for the first pass alone, e.g. a full day of 17280)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake --build "$build" --parallel 2 --target bench_export >/dev/null
if [ "${1:-}" = "--first-pass" ]; then
    exec env OMP_THREAD_LIMIT=1 "$build/bench/bench_export" "$@"
fi
[ $# -gt 0 ] || set -- 300 3000
for frames in "$@"; do
    OMP_THREAD_LIMIT=1 "$build/bench/bench_export" "$frames"
done
