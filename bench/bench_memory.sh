#!/usr/bin/env bash
# Memory of the whole program while it records a replayed desktop session over a
# record of several weeks (yesterday a full day of 7,200 captures, ten older days
# archived into segments), phase by phase, beside a bare Qt Quick window and the
# tesseract tool reading one frame of the same session, measured in the same run.
#
#   bench/bench_memory.sh FRAMES_DIR [MINUTES] [SHOTS_DIR]   (default 1 minute a phase)
#
# FRAMES_DIR holds NNN.jpg, one screen per capture tick (the desktop-session fixtures);
# the same frames make the record's pictures. A private Xvfb screen with openbox and a
# system tray (tint2's) shows them one after another, full screen, a new one every
# 5 seconds; glintmere runs in a private HOME and records them. Resident (RSS) and
# proportional (PSS) memory are read from /proc every second; "steady" is the median of
# a phase's second half. Phases: the window open; closed to the tray; then, each from
# the tray and back to it, the viewer stepping through captures, the gallery going
# through the days, and archived captures stepped through in the viewer (their
# segments' frames decoded); the export of yesterday from the gallery (its peak, the
# window process's), and `glintmere export` of the same day as a command of its own.
# Every open from the tray is timed (the second start asking the first to come forward,
# to the window shown). SHOTS_DIR, when given, receives a screenshot of the window
# before each close to the tray and during the uses; SMAPS_DIR, a copy of the
# program's /proc smaps at the end of each phase (where its memory is). Set EXPORT=0
# to leave the two exports out.
# Targets: the window open <= 300 MB; in the tray <= 150 MB after any use; an export
# of 7,200 captures <= 300 MB at its peak.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
frames_dir=${1:?usage: bench/bench_memory.sh FRAMES_DIR [MINUTES] [SHOTS_DIR]}
minutes=${2:-1}
shots=${3:-}
with_export=${EXPORT:-1}
mapfile -t frames < <(find "$frames_dir" -maxdepth 1 -name '*.jpg' | sort)
[ ${#frames[@]} -gt 0 ] || { echo "bench_memory: no .jpg frames in $frames_dir" >&2; exit 1; }
for tool in Xvfb openbox xdotool tint2 dbus-run-session import; do
    command -v "$tool" >/dev/null || {
        echo "bench_memory: needs $tool (apt-get install xvfb openbox xdotool tint2 dbus imagemagick)" >&2
        exit 1
    }
done
# SKIP_BUILD=1 runs what the build folder holds (a copy of it, while it is rebuilt).
[ "${SKIP_BUILD:-0}" = 1 ] ||
    cmake --build "$build" --parallel 2 --target glintmere show_text_window bench_memory_history bench_bare_window >/dev/null
show="$build/tests/support/show_text_window"
[ -z "$shots" ] || mkdir -p "$shots"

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
mkdir -p "$XDG_RUNTIME_DIR" "$HOME/Documents" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
data="$XDG_DATA_HOME/Glintmere"

# The record: written in bulk, then the days older than a week archived as the
# program's own setting would (the window's background pass then finds them done).
"$build/bench/bench_memory_history" "$frames_dir" "$data" 7200 >"$work/history.log" 2>&1 ||
    { tail -n 5 "$work/history.log" >&2; exit 1; }
(cd "$data/captures" && OMP_THREAD_LIMIT=1 "$build/src/glintmere" archive >"$work/archive.log" 2>&1) ||
    { tail -n 5 "$work/archive.log" >&2; exit 1; }
yesterday=$(date -d yesterday +%F)

# A screen of its own: Xvfb picks a free display and writes its number.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec {display_fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
# The frames come up as new windows every 5 seconds: they stay below the program's
# window and never take its focus, so that keys and clicks reach it.
cat >"$work/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>no</focusNew></focus>
  <applications><application title="frame"><layer>below</layer><focus>no</focus></application></applications>
</openbox_config>
EOF
openbox --config-file "$work/openbox.xml" >/dev/null 2>&1 &
pids+=($!)
tint2 >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Prints "steady_rss steady_pss peak_rss" in MB for process $1 over $2 seconds.
sample() {
    local pid=$1 seconds=$2 rss=() pss=() peak=0 r p
    for _ in $(seq "$seconds"); do
        r=$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$pid/status" 2>/dev/null) &&
            p=$(awk '/^Pss:/ { print int($2 / 1024) }' "/proc/$pid/smaps_rollup" 2>/dev/null) || {
            echo "bench_memory: process $pid ended; the program's output:" >&2
            tail -n 20 "$work/glintmere.log" >&2
            exit 1
        }
        rss+=("$r")
        pss+=("$p")
        [ "$r" -le "$peak" ] || peak=$r
        sleep 1
    done
    echo "$(median "${rss[@]:$((seconds / 2))}") $(median "${pss[@]:$((seconds / 2))}") $peak"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The reference: a bare Qt Quick window, shown, on the same screen.
"$build/bench/bench_bare_window" >/dev/null 2>&1 &
bare=$!
pids+=("$bare")
sleep 3
read -r bare_rss bare_pss _ < <(sample "$bare" 10)
kill "$bare"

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
started=$(date +%s.%N)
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

# The main window's id (its title names the view shown, then "— Glintmere").
main_window() { xdotool search --onlyvisible --name ' — Glintmere$' 2>/dev/null | head -n 1; }
wait_shown() {
    for _ in $(seq 150); do
        [ -z "$(main_window)" ] || break
        sleep 0.1
    done
    [ -n "$(main_window)" ] || { echo "bench_memory: the window did not show" >&2; exit 1; }
}
wait_shown
first_open=$(echo "$(date +%s.%N) - $started" | bc)
window=$(main_window)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
keys() { xdotool key --clearmodifiers "$@"; }
step() {
    local key=$1 count=$2
    for _ in $(seq "$count"); do
        keys "$key"
        sleep 0.25
    done
}

activate() {
    window=$(main_window)
    xdotool windowactivate --sync "$window"
    sleep 1
}

# A screenshot named $1 into SHOTS_DIR, when one is given.
shot_count=0
shot() {
    [ -n "$shots" ] || return 0
    shot_count=$((shot_count + 1))
    import -window root "$shots/$(printf '%02d' "$shot_count")-$1.png"
}
close_to_tray() {
    activate
    shot "$1"
    keys alt+F4
    sleep 2
    [ -z "$(main_window)" ] || { echo "bench_memory: the window did not close to the tray" >&2; exit 1; }
}

# Brings the window back from the tray: a second start asks the first to come forward.
# Prints the seconds from that start to the window shown.
open_window() {
    local from
    from=$(date +%s.%N)
    dbus-run-session -- "$build/src/glintmere" >/dev/null 2>&1 || true
    wait_shown
    echo "$(date +%s.%N) - $from" | bc
}

# The list and the viewer over the newest captures (JPEG files): a capture opened and
# stepped through, back to the list, again, and the newest.
use_viewer() {
    activate
    for _ in 1 2; do
        keys Down Return
        sleep 1
        step Left 40
        keys End
        sleep 1
        keys Escape
        sleep 1
    done
}

# The gallery: every day's thumbnail brought into sight, the way back, and into the
# list mode again.
use_gallery() {
    activate
    click 218 13 # "Days"
    sleep 2
    keys Right
    step Right 8
    shot gallery-days
    step Right 9
    step Left 17
    keys Home
    sleep 2
    click 40 13 # "Seconds"
    sleep 1
}

# Archived captures: the oldest days opened from the gallery (their newest capture a
# segment's frame) and stepped through, frame after frame and a minute at a time.
use_archive() {
    activate
    click 218 13
    sleep 2
    keys Right End
    sleep 1
    for day in 1 2 3; do
        keys Return
        sleep 1
        [ "$day" != 1 ] || shot archived-capture
        step Left 29
        step Right 10
        keys Home End
        sleep 1
        keys Escape
        sleep 1
        keys Left
        sleep 1
    done
    click 40 13
    sleep 1
}

phase=$((minutes * 60))
declare -A rss pss peak reopen
run_phase() {
    local name=$1 seconds=$2
    read -r "rss[$name]" "pss[$name]" "peak[$name]" < <(sample "$app" "$seconds")
    [ -z "${SMAPS_DIR:-}" ] || cp "/proc/$app/smaps" "$SMAPS_DIR/$name.smaps"
}

run_phase open "$phase"
close_to_tray open
run_phase tray "$phase"
for use in viewer gallery archive; do
    reopen[$use]=$(open_window)
    "use_$use"
    run_phase "$use" 20
    close_to_tray "$use"
    run_phase "tray_$use" "$phase"
done

export_peak=""
command_peak=""
if [ "$with_export" != 0 ]; then
    # Yesterday's day in the gallery, second of the first row: its "Export".
    reopen[export]=$(open_window)
    activate
    click 218 13
    sleep 2
    shot gallery-export
    click 497 352
    lock="$data/export.lock"
    for _ in $(seq 60); do
        [ ! -e "$lock" ] || break
        sleep 0.5
    done
    [ -e "$lock" ] || { echo "bench_memory: the export did not start" >&2; exit 1; }
    export_peak=0
    while [ -e "$lock" ]; do
        r=$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$app/status")
        [ "$r" -le "$export_peak" ] || export_peak=$r
        sleep 1
    done
    grep -q '^Exporting movie' "$work/glintmere.log" || { echo "bench_memory: the export failed" >&2; exit 1; }
    sleep 2
    keys Escape
    click 40 13
    sleep 1
    close_to_tray export
    run_phase tray_export "$phase"
    command_peak=$( (cd "$data/captures" && OMP_THREAD_LIMIT=1 /usr/bin/time -f '%M' \
        "$build/src/glintmere" export "$yesterday" 2>&1 >/dev/null) | tail -n 1)
    command_peak=$((command_peak / 1024))
fi
captures=$(find "$data" -name '*.jpg' -newer "$work/history.log" | wc -l)

# The OCR engine alone: the tesseract tool on one frame, one thread, its peak.
reference=$(OMP_THREAD_LIMIT=1 /usr/bin/time -f '%M' tesseract "${frames[0]}" - 2>&1 >/dev/null | tail -n 1)
reference=$((reference / 1024))

echo "glintmere recording ${#frames[@]} frames of $frames_dir, $minutes min a phase, $captures new captures;"
echo "  the record: yesterday 7200 captures, 5 days of 60, 10 archived days of 30"
row() { printf '  %-34s RSS %4s MB  PSS %4s MB  peak %4s MB  %s\n' "$1" "${rss[$2]}" "${pss[$2]}" "${peak[$2]}" "$3"; }
row "window open" open "(target <= 300 MB)"
row "closed to the tray" tray "(target <= 150 MB)"
row "viewer used" viewer ""
row "in the tray after the viewer" tray_viewer "(target <= 150 MB)"
row "gallery used" gallery ""
row "in the tray after the gallery" tray_gallery "(target <= 150 MB)"
row "archived captures viewed" archive ""
row "in the tray after the archive" tray_archive "(target <= 150 MB)"
if [ -n "$export_peak" ]; then
    printf '  %-34s peak %4d MB  (target <= 300 MB)\n' "export of 7200 from the window" "$export_peak"
    row "in the tray after the export" tray_export "(target <= 150 MB)"
    printf '  %-34s peak %4d MB  (target <= 300 MB)\n' "glintmere export of 7200" "$command_peak"
fi
printf '  %-34s RSS %4d MB  PSS %4d MB\n' "bare Qt Quick window (reference)" "$bare_rss" "$bare_pss"
printf '  %-34s peak %4d MB\n' "tesseract tool, one frame" "$reference"
printf '  opening: first %.2f s; from the tray %.2f s (viewer) %.2f s (gallery) %.2f s (archive)%s\n' \
    "$first_open" "${reopen[viewer]}" "${reopen[gallery]}" "${reopen[archive]}" \
    "${reopen[export]:+ $(printf '%.2f s (export)' "${reopen[export]}")}"
awk -v o="${pss[open]}" -v t="${pss[tray_archive]}" -v b="$bare_pss" \
    'BEGIN { printf "  PSS against the bare window: open %.2fx, in the tray after every use %.2fx\n", o / b, t / b }'
