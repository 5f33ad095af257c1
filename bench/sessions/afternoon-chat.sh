# An afternoon of messages and files: a light terminal where a chat log grows line by
# line, a file manager browsing folders, an editor with source code being typed, a man
# page read page by page, windows dragged about, and pauses.
# Windows end above the panel, so that its clock (with seconds) stays in view.
# Real programs and documents from Debian's packages. Record with
#   record.sh afternoon-chat.sh OUTDIR
SCENARIO_PACKAGES=(mousepad pcmanfm man-db manpages)

session() {
  local log=$HOME/chat.log
  : >"$log"
  start xterm -fa 'DejaVu Sans Mono' -fs 11 -bg '#fdfdf6' -fg '#202020' -T Chat \
    -e sh -c "tail -f '$log'"
  local chat; chat=$(wait_window --name '^Chat$')
  place "$chat" 0 0 640 990
  start pcmanfm /usr/share/doc; local files; files=$(wait_window --class pcmanfm)
  sleep 2; place "$files" 660 0 1260 500
  start mousepad; local editor; editor=$(wait_window --class mousepad)
  sleep 1; place "$editor" 660 520 1260 470
  say() { printf '%s  %s: %s\n' "$(date +%H:%M)" "$1" "$2" >>"$log"; }

  tick; tick
  local people=(Maren Tobias Ilse Joaquin) n=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    say "${people[n % 4]}" "$line"; n=$((n + 1)); tick
    [ "$n" -ge 14 ] && break
  done </usr/share/common-licenses/Artistic
  idle 6
  raise "$files"
  for d in python3 xterm man-db bash; do
    xdotool key ctrl+l; xdotool type --delay 6 "/usr/share/doc/$d"; xdotool key Return; tick; tick
  done
  raise "$editor"
  for i in $(seq 1 10); do type_lines /usr/include/stdio.h $((i * 2 + 26)) 2; tick; done
  idle 6
  start xterm -fa 'DejaVu Sans Mono' -fs 11 -T Manual -e man 7 signal
  local man; man=$(wait_window --name '^Manual$')
  place "$man" 300 120 900 760; tick
  for _ in $(seq 1 6); do keys space; tick; done
  xdotool windowmove "$man" 900 200; tick; tick
  raise "$chat"
  for _ in $(seq 1 8); do say Ilse "the build of $(date +%S) finished without warnings"; tick; done
  idle 10
}
