#!/usr/bin/env bash
# Resident memory of the whole program while it records a replayed desktop session:
# first with its window open, then with the window closed to the tray, beside the
# tesseract tool reading one frame of the same session (the OCR engine alone).
#
#   bench/bench_memory.sh FRAMES_DIR [MINUTES]   (default 3 minutes a phase)
#
# FRAMES_DIR holds NNN.jpg, one screen per capture tick (the desktop-session fixtures).
# A private Xvfb screen with openbox and a system tray (tint2's) shows the frames
# one after another, full screen, a new one every 5 seconds; glintmere runs in a
# private HOME and records them. Memory is read from /proc every 2 seconds; "steady"
# is the median of a phase's second half. Phases: the window open, closed to the tray,
# opened again and used (the viewer stepping through captures), then closed to the
# tray again. Targets: steady at most 300 MB with the window open, 150 MB with it
# closed to the tray, before and after that use.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
frames_dir=${1:?usage: bench/bench_memory.sh FRAMES_DIR [MINUTES]}
minutes=${2:-3}
mapfile -t frames < <(find "$frames_dir" -maxdepth 1 -name '*.jpg' | sort)
[ ${#frames[@]} -gt 0 ] || { echo "bench_memory: no .jpg frames in $frames_dir" >&2; exit 1; }
for tool in Xvfb openbox xdotool tint2 dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "bench_memory: needs $tool (apt-get install xvfb openbox xdotool tint2 dbus)" >&2; exit 1; }
done
cmake --build "$build" --parallel 2 --target glintmere show_text_window >/dev/null
show="$build/tests/support/show_text_window"

work=$(mktemp -d /tmp/glintmere-bench-memory.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" XDG_DATA_HOME="$work/.local/share" XDG_CONFIG_HOME="$work/.config"
export XDG_CACHE_HOME="$work/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME/Documents"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
tint2 >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The screen: the session's frames in turn, each shown before the last one goes.
(
    shown=""
    while true; do
        for frame in "${frames[@]}"; do
            "$show" --rect 0,0,1920x1080 --image "$frame" --title "frame" >/dev/null &
            next=$!
            sleep 1
            [ -z "$shown" ] || kill "$shown" 2>/dev/null || true
            shown=$next
            sleep 4
        done
    done
) &
pids+=($!)

# A session bus of its own, so that nothing of the user's session answers it.
dbus-run-session -- "$build/src/glintmere" >"$work/glintmere.log" 2>&1 &
pids+=($!)
app=""
for _ in $(seq 100); do
    app=$(pgrep -n -x glintmere -P "$!" || true)
    [ -z "$app" ] || break
    sleep 0.1
done
[ -n "$app" ] || { echo "bench_memory: glintmere did not start" >&2; exit 1; }
pids+=("$app")

# Prints "steady peak" in MB for one phase of $1 seconds.
sample() {
    local seconds=$1 values=() peak=0 rss
    for _ in $(seq $((seconds / 2))); do
        rss=$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$app/status" 2>/dev/null) || {
            echo "bench_memory: glintmere ended; its output:" >&2
            tail -n 20 "$work/glintmere.log" >&2
            exit 1
        }
        values+=("$rss")
        [ "$rss" -le "$peak" ] || peak=$rss
        sleep 2
    done
    local half=("${values[@]:$((${#values[@]} / 2))}")
    local steady
    steady=$(printf '%s\n' "${half[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$steady $peak"
}

# Closes the window to the tray.
close_to_tray() {
    local window
    window=$(xdotool search --onlyvisible --name '^Live View$' | head -n 1)
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    sleep 2
    if xdotool search --onlyvisible --name '^Live View$' >/dev/null 2>&1; then
        echo "bench_memory: the window did not close to the tray" >&2
        exit 1
    fi
}

# Brings the window back from the tray: a second start asks the first to come forward.
open_window() {
    dbus-run-session -- "$build/src/glintmere" >/dev/null 2>&1 || true
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Live View$' >/dev/null 2>&1 && break
        sleep 0.2
    done
    sleep 2
}

# Uses the window as a person looking back does: opens a capture in the viewer and
# steps through the captures, back to the list, the viewer again and the newest.
use_window() {
    local window
    window=$(xdotool search --onlyvisible --name '^Live View$' | head -n 1)
    xdotool windowactivate --sync "$window"
    for _ in 1 2; do
        xdotool key --clearmodifiers Down Return
        sleep 1
        for _ in $(seq 40); do
            xdotool key --clearmodifiers Left
            sleep 0.25
        done
        xdotool key --clearmodifiers End
        sleep 1
        xdotool key --clearmodifiers Escape
        sleep 1
    done
}

phase=$((minutes * 60))
read -r open_steady open_peak < <(sample "$phase")
close_to_tray
read -r tray_steady tray_peak < <(sample "$phase")
open_window
use_window
read -r used_steady used_peak < <(sample 20)
close_to_tray
read -r after_steady after_peak < <(sample "$phase")
captures=$(find "$XDG_DATA_HOME/Glintmere" -name '*.jpg' | wc -l)

# The reference: the tesseract tool on one frame, one thread, its peak resident memory.
reference=$(OMP_THREAD_LIMIT=1 /usr/bin/time -f '%M' tesseract "${frames[0]}" - 2>&1 >/dev/null | tail -n 1)
reference=$((reference / 1024))

echo "glintmere recording ${#frames[@]} frames of $frames_dir, $minutes min a phase, $captures captures"
printf '  %-28s steady %4d MB  peak %4d MB  (target <= 300 MB)\n' "window open" "$open_steady" "$open_peak"
printf '  %-28s steady %4d MB  peak %4d MB  (target <= 150 MB)\n' "window closed to the tray" "$tray_steady" "$tray_peak"
printf '  %-28s steady %4d MB  peak %4d MB\n' "window open, viewer used" "$used_steady" "$used_peak"
printf '  %-28s steady %4d MB  peak %4d MB  (target <= 150 MB)\n' "in the tray after that use" "$after_steady" "$after_peak"
printf '  %-28s peak   %4d MB\n' "tesseract tool, one frame" "$reference"
awk -v o="$open_steady" -v t="$tray_steady" -v a="$after_steady" -v r="$reference" \
    'BEGIN { printf "  ratio to the tool: window open %.2fx, in the tray %.2fx, in the tray after use %.2fx\n", o / r, t / r, a / r }'
