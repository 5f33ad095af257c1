#!/usr/bin/env bash
# Builds and runs the capture tick benchmark (about 3 minutes on two cores).
# Arguments go to bench_ocr: --ticks N (default 60), --repeats N (best of N timings of
# recognition and of the tesseract tool, default 3), --omp-default (also time the
# tesseract tool with OpenMP's default threading, which is slow). With --truth DIR (more
# than once for several folders) it scores whole-screen readings of screens whose text is
# known, by category, beside the tesseract tool's, instead; bench/record-truth-screens.sh
# records such a folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake --build "$build" --parallel 2 --target bench_ocr >/dev/null
# Started without OMP_THREAD_LIMIT on purpose: the benchmark shows that the program sets
# it for itself before the OpenMP runtime reads it.
env -u OMP_THREAD_LIMIT "$build/bench/bench_ocr" "$@"
