#!/usr/bin/env bash
# Replays recorded desktop sessions through bench_session (whole-screen against
# incremental reading) and prints each session's figures in turn: the shared fixtures'
# sessions, then one per scenario of bench/sessions, recorded first where it is not
# yet (a few minutes each).
#
#   bench/bench_sessions.sh [SESSION_DIR...]
#
# Folders given are replayed instead of the fixtures. FRAMES_ROOT holds one folder of
# frames per scenario, RECORDER records one (record.sh SCENARIO OUTDIR), FIXTURES
# holds recorded sessions; all three default to their places beside the main checkout.
# DETAIL=1 adds a line per frame.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
beside=$(dirname "$(dirname "$(git -C "$top" rev-parse --path-format=absolute --git-common-dir)")")
root=${FRAMES_ROOT:-$beside/bench-data/sessions}
recorder=${RECORDER:-$beside/shared/tools/desktop-session/record.sh}
fixtures=${FIXTURES:-$beside/shared/fixtures/desktop-session}
cmake --build "$build" --parallel 2 --target bench_session >/dev/null

folders=("$@")
if [ $# -eq 0 ]; then
  for frames in "$fixtures"/*/; do
    compgen -G "$frames*.jpg" >/dev/null && folders+=("${frames%/}")
  done
fi
for scenario in "$top"/bench/sessions/*.sh; do
  name=$(basename "$scenario" .sh)
  frames=$root/$name
  if ! compgen -G "$frames/*.jpg" >/dev/null; then
    if [ ! -x "$recorder" ]; then
      echo "bench_sessions: $name is not recorded in $root, and no recorder at $recorder" >&2
      continue
    fi
    echo "recording $name into $frames" >&2
    # The recorder may fail to tidy its scratch folder after recording every frame.
    "$recorder" "$scenario" "$frames" >&2 || compgen -G "$frames/*.jpg" >/dev/null || continue
  fi
  folders+=("$frames")
done

for frames in "${folders[@]}"; do
  echo "== $(basename "$frames")"
  "$build/bench/bench_session" "$frames" ${DETAIL:+--detail}
  echo
done
