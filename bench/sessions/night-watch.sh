# A night on watch: a terminal showing top, whose figures change in place every
# second; a second terminal where vmstat appends a line a second and a long file is
# read in less line by line and page by page; an editor with a configuration file
# scrolled by lines and edited in the middle; a window moved across the others, and
# pauses. Windows end above the panel, so that its clock (with seconds) stays in view.
# Real programs and documents from Debian's packages. Record with
#   record.sh night-watch.sh OUTDIR
SCENARIO_PACKAGES=(mousepad procps less)

command_in() { xdotool type --delay 8 -- "$2"; xdotool key Return; }

session() {
  start xterm -fa 'DejaVu Sans Mono' -fs 10 -bg '#0c1a0c' -fg '#b8e0b8' -T Monitor -e top -d 1
  local top; top=$(wait_window --name '^Monitor$')
  place "$top" 0 0 960 560
  start xterm -fa 'DejaVu Sans Mono' -fs 11 -T Shell -e env PS1='> ' bash --norc --noprofile
  local shell; shell=$(wait_window --name '^Shell$')
  place "$shell" 0 580 960 410
  start mousepad /usr/share/common-licenses/MPL-2.0; local editor; editor=$(wait_window --class mousepad)
  sleep 1; place "$editor" 980 0 940 990

  raise "$shell"; tick; tick
  command_in "$shell" 'vmstat 1 14'
  for _ in $(seq 1 14); do tick; done
  idle 4
  raise "$editor"; keys ctrl+Home
  for _ in $(seq 1 8); do keys Down Down Down Down Down Down Down Down Down Down Down Down; tick; done
  for i in $(seq 1 6); do
    keys End Return; xdotool type --delay 5 -- "reviewed at step $i of the night check, $((i * 419 % 997)) entries"; tick
  done
  idle 6
  raise "$shell"
  command_in "$shell" 'less /usr/share/common-licenses/GPL-2'
  for _ in $(seq 1 8); do keys j j j; tick; done
  for _ in $(seq 1 5); do keys space; tick; done
  keys q
  command_in "$shell" 'ls -l /usr/lib/x86_64-linux-gnu | head -30'; tick; tick
  xdotool windowmove "$shell" 700 300; tick; tick
  xdotool windowmove "$shell" 0 580; tick
  idle 10
}
