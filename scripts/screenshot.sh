#!/usr/bin/env bash
# Renders the window as a user sees it and saves screenshots to look at.
#
#   scripts/screenshot.sh [--dark] [--scale N] [OUTPUT_DIR]   (default: a new directory under /tmp)
#
#   --dark     as on a GTK desktop (GNOME, Xfce...) whose user chose a dark theme: the
#              choice is in ~/.config/gtk-3.0/settings.ini, and Qt's GTK platform theme
#              (qt6-gtk-platformtheme) hands its palette to the window
#   --scale N  a HiDPI screen: the window at N times its size (QT_SCALE_FACTOR) on a
#              screen N times as large
#
# In a private HOME it stores a few days of generated captures (JPEGs of text drawn
# with ImageMagick), starts glintmere under its own Xvfb with a window of known text
# beside it, and takes, with `import -window root`:
#   live.png     the seconds list, capture on, new captures arriving at the top
#   search.png   the list filtered by a word typed into the search field
#   apps.png     the app picker beside the search field, open
#   compact.png  the compact list: the grid of small pictures, days headed
#   viewer.png   the newest match opened in the capture viewer, the match marked on it
#   timeline.png the viewer's timeline zoomed to ten minutes, matches marked on it
#   days.png     the daily gallery, thumbnails resized with the slider
#   sheet.png    the export progress sheet after pressing Export on a day
# Needs a build (scripts/build.sh) and the test packages (xvfb, imagemagick, xdotool,
# qt6-gtk-platformtheme).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
dark=0
scale=1
while [ $# -gt 0 ]; do
    case "$1" in
    --dark) dark=1; shift ;;
    --scale) scale=$2; shift 2 ;;
    -*) echo "usage: $0 [--dark] [--scale N] [OUTPUT_DIR]" >&2; exit 2 ;;
    *) break ;;
    esac
done
[[ "$scale" =~ ^[1-4]$ ]] || { echo "--scale takes a whole factor from 1 to 4" >&2; exit 2; }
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

# A few days of captures, written through the program's own store (before any X server).
QT_QPA_PLATFORM=offscreen "$build/tests/views/glintmere_sample_store" "$XDG_DATA_HOME/Glintmere" 9

# The desktop's look: a GTK desktop, light unless the user chose dark.
export XDG_CURRENT_DESKTOP=GNOME
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_QUICK_CONTROLS_STYLE GTK_THEME
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-application-prefer-dark-theme=%s\n' "$([ $dark -eq 1 ] && echo true || echo false)" \
    > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
# Points of the window at scale 1, in pixels of the screen.
px() { echo $(($1 * scale)); }
unset QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING
[ "$scale" -gt 1 ] && export QT_SCALE_FACTOR=$scale || unset QT_SCALE_FACTOR

fd_file="$work/display"
Xvfb -displayfd 3 -screen 0 "$(px 1600)x$(px 1000)x24" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$fd_file")"

# Known text on the screen, for the captures made while the window is open.
convert -size "$(px 700)x$(px 260)" xc:white -font DejaVu-Sans -pointsize "$(px 44)" -fill black \
    -annotate "+$(px 30)+$(px 90)" 'Quarterly harbour report' -annotate "+$(px 30)+$(px 170)" 'Lighthouse budget 2026' \
    "$work/known.png"
display -geometry "+$(px 880)+$(px 700)" "$work/known.png" 2>/dev/null &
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
xdotool windowmove "$window" 0 0 windowsize "$window" "$(px 1280)" "$(px 860)"
sleep 12 # two or three captures arrive
import -window root "$out/live.png"

# Coordinates in the window at 1280 x 860 points (no window manager on Xvfb).
COMPACT_X=${COMPACT_X:-140} DAYS_X=${DAYS_X:-230} SLIDER_X=${SLIDER_X:-1205} SLIDER_Y=${SLIDER_Y:-842}
EXPORT_X=${EXPORT_X:-170} EXPORT_Y=${EXPORT_Y:-291}
ROW_X=${ROW_X:-640} ROW_Y=${ROW_Y:-300}
click() { xdotool mousemove --window "$window" "$(px "$1")" "$(px "$2")" click 1; sleep "${3:-1}"; }
click 1100 22                        # search field
xdotool type --delay 80 'harbour'
sleep 2
import -window root "$out/search.png"
click "$ROW_X" "$ROW_Y" 2              # the newest matching capture, in the viewer
import -window root "$out/viewer.png"
xdotool key --window "$window" Up Up  # the timeline zoomed to the ten minutes around it
sleep 1
import -window root "$out/timeline.png"
xdotool key --window "$window" Escape
sleep 1
click 1100 22                        # search field
xdotool key --window "$window" ctrl+a BackSpace
sleep 1
click "${PICKER_X:-890}" 22 2          # the app picker beside it, open
import -window root "$out/apps.png"
xdotool key --window "$window" Escape
sleep 1

click "$COMPACT_X" 22 2               # "Compact": the grid of small pictures
import -window root "$out/compact.png"

click "$DAYS_X" 22 2                  # "Days"
# The size slider's handle, from 250 down to about 200.
xdotool mousemove --window "$window" "$(px "$SLIDER_X")" "$(px "$SLIDER_Y")" mousedown 1 sleep 0.3 \
    mousemove --window "$window" "$(px $((SLIDER_X - 12)))" "$(px "$SLIDER_Y")" sleep 0.3 mouseup 1
sleep 2
import -window root "$out/days.png"

click "$EXPORT_X" "$EXPORT_Y"         # "Export" under the first day's thumbnail
# The sheet opens once the export has started; on a busy machine that takes a while.
for _ in $(seq 120); do grep -q '^Output Recieved: ' "$out/console.log" && break; sleep 0.5; done
sleep 2
import -window root "$out/sheet.png"
grep -q '^Output Recieved: ' "$out/console.log" || { echo "pressing Export started no export; see $out/console.log" >&2; exit 1; }

echo "Screenshots in $out:"
ls -1 "$out"/*.png
