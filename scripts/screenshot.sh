#!/usr/bin/env bash
# Renders the window as a user sees it and saves screenshots to look at.
#
#   scripts/screenshot.sh [OUTPUT_DIR]      (default: a new directory under /tmp)
#
# In a private HOME it stores a few days of generated captures (JPEGs of text drawn
# with ImageMagick), starts glintmere under its own Xvfb with a window of known text
# beside it, and takes, with `import -window root`:
#   live.png     the seconds list, capture on, new captures arriving at the top
#   search.png   the list filtered by a word typed into the search field
#   days.png     the daily gallery, thumbnails resized with the slider
#   sheet.png    the export progress sheet after pressing Export on a day
# Needs a build (scripts/build.sh) and the test packages (xvfb, imagemagick, xdotool).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=${1:-$(mktemp -d /tmp/glintmere-screens.XXXXXX)}
mkdir -p "$out"
work=$(mktemp -d /tmp/glintmere-screenshot-home.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work" XDG_DATA_HOME="$work/.local/share" XDG_CONFIG_HOME="$work/.config"
export XDG_CACHE_HOME="$work/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME/Glintmere/captures" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME/Documents"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Glintmere/captures"
unset GLINTMERE_ANALYTICS_TOKEN
export OMP_THREAD_LIMIT=1

# A few days of captures, written through the program's own store.
"$build/tests/views/glintmere_seed_store" "$XDG_DATA_HOME/Glintmere" 9

fd_file="$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$fd_file")"

# Known text on the screen, for the captures made while the window is open.
convert -size 700x260 xc:white -font DejaVu-Sans -pointsize 44 -fill black \
    -annotate +30+90 'Quarterly harbour report' -annotate +30+170 'Lighthouse budget 2026' "$work/known.png"
display -geometry +880+700 "$work/known.png" &
pids+=($!)

"$build/src/glintmere" > "$out/console.log" 2>&1 &
app=$!
pids+=($app)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name 'Live View' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "glintmere showed no window; see $out/console.log" >&2; exit 1; }
xdotool windowmove "$window" 0 0 windowsize "$window" 1280 860
sleep 12 # two or three captures arrive
import -window root "$out/live.png"

# Coordinates in the window at 1280 x 860 (no window manager on Xvfb).
DAYS_X=${DAYS_X:-150} SLIDER_X=${SLIDER_X:-1205} SLIDER_Y=${SLIDER_Y:-842}
EXPORT_X=${EXPORT_X:-160} EXPORT_Y=${EXPORT_Y:-327}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-1}"; }
click 1100 22                        # search field
xdotool type --delay 80 'harbour'
sleep 2
import -window root "$out/search.png"
xdotool key --window "$window" ctrl+a BackSpace
sleep 1

click "$DAYS_X" 22 2                  # "Days"
# The size slider's handle, from 250 down to about 200.
xdotool mousemove --window "$window" "$SLIDER_X" "$SLIDER_Y" mousedown 1 sleep 0.3 \
    mousemove --window "$window" $((SLIDER_X - 12)) "$SLIDER_Y" sleep 0.3 mouseup 1
sleep 2
import -window root "$out/days.png"

click "$EXPORT_X" "$EXPORT_Y" 3       # "Export" under the first day's thumbnail
import -window root "$out/sheet.png"

echo "Screenshots in $out:"
ls -1 "$out"/*.png
