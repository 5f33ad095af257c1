#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++ with AddressSanitizer and UBSan) into
# build-fuzz/ and runs each for a while, one job at a time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    (default: 120 seconds each, every target)
#
#   fuzz_search            search texts through the store's paged searches, each
#                          answer held against a plain substring search
#   fuzz_recognitionimage  the checks and decoding of a capture before text recognition
#   fuzz_capturedecoder    the export's capture decoder and the compositing of its planes
#
# Corpora grow in build-fuzz/corpus/TARGET from generated starting inputs (kept
# between runs). A crash, leak or timeout stops that target and leaves its input as
# build-fuzz/crash-*, leak-* or timeout-*; `build-fuzz/tests/fuzz/TARGET FILE` repeats
# it. FUZZ_JOBS runs that many jobs per target instead of one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${1:-120}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_search fuzz_recognitionimage fuzz_capturedecoder)
jobs=${FUZZ_JOBS:-1}

if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: clang libclang-rt-dev"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

cmake -S "$top" -B "$build" -DGLINTMERE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${BUILD_JOBS:-2}" --target glintmere_fuzzers

# Starting inputs: search texts of the kinds the search fuzz test makes, and small
# JPEGs in every subsampling, grey, CMYK, RGB, progressive, arithmetic-coded and
# with restart markers.
starts=$build/fuzz-inputs
if [ ! -d "$starts/search" ]; then
    "$build/tests/fuzz/fuzz_search_inputs" "$starts/search.tmp" 200
    mv "$starts/search.tmp" "$starts/search"
fi
if [ ! -d "$starts/jpeg" ]; then
    jpeg=$starts/jpeg.tmp
    mkdir -p "$jpeg"
    picture=(-size 19x13 gradient:navy-orange -fill white -draw 'rectangle 3,3 9,7')
    for factors in 2x2 2x1 1x1 1x2 4x1; do
        convert "${picture[@]}" -sampling-factor "$factors" -quality 80 "$jpeg/sampling-$factors.jpg"
    done
    convert "${picture[@]}" -colorspace Gray -quality 80 "$jpeg/grey.jpg"
    convert "${picture[@]}" -colorspace CMYK -quality 80 "$jpeg/cmyk.jpg"
    convert "${picture[@]}" -interlace JPEG -quality 80 "$jpeg/progressive.jpg"
    convert "${picture[@]}" -quality 80 "$jpeg/base.ppm"
    cjpeg -rgb -quality 80 "$jpeg/base.ppm" > "$jpeg/rgb.jpg"
    cjpeg -arithmetic -quality 80 "$jpeg/base.ppm" > "$jpeg/arithmetic.jpg"
    cjpeg -restart 1 -quality 80 "$jpeg/base.ppm" > "$jpeg/restart.jpg"
    rm "$jpeg/base.ppm"
    for size in 1x1 3x3 2x40 40x2; do
        convert -size "$size" xc:teal -quality 90 "$jpeg/tiny-$size.jpg"
    done
    mv "$jpeg" "$starts/jpeg"
fi

failed=0
for target in "${targets[@]}"; do
    case "$target" in
    fuzz_search) inputs=$starts/search dict=$top/tests/fuzz/search.dict max_len=4096 ;;
    fuzz_recognitionimage | fuzz_capturedecoder) inputs=$starts/jpeg dict=$top/tests/fuzz/jpeg.dict max_len=20000 ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
    esac
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    echo "== $target, ${seconds}s"
    log=$build/$target.log
    # A slow input counts as a fault: a capture must never take seconds to read.
    parallel=()
    [ "$jobs" -le 1 ] || parallel=(-jobs="$jobs" -workers="$jobs") # each job logs to build-fuzz/fuzz-N.log
    if (cd "$build" && "$build/tests/fuzz/$target" "$corpus" "$inputs" -dict="$dict" -max_len="$max_len" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 "${parallel[@]}" \
            -print_final_stats=1 >"$log" 2>&1); then
        grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added" "$log" || tail -n 5 "$log"
    else
        failed=1
        echo "$target found a fault; see $log" >&2
        grep -E "^==[0-9]+==ERROR|^SUMMARY|^search \[|Test unit written" "$log" >&2 || tail -n 20 "$log" >&2
    fi
done
exit $failed
