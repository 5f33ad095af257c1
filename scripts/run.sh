#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and benchmarks), and
# starts Glintmere. Without an X display it starts a private Xvfb first, so the
# capture engine still records.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --no-test
"$top/scripts/build.sh" glintmere
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb_fd=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$xvfb_fd" >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$xvfb_fd"' EXIT
    for _ in $(seq 50); do [ -s "$xvfb_fd" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$xvfb_fd")"
    echo "No display found: started a private Xvfb on $DISPLAY (1920x1080)."
fi
"${BUILD_DIR:-$top/build}/src/glintmere" "$@"
