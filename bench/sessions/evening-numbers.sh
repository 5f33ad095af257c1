# An evening of numbers: a dark terminal following logs and running commands, a
# spreadsheet being filled in cell by cell, a PDF manual read page by page, and pauses.
# Windows end above the panel, so that its clock (with seconds) stays in view.
# Real programs and documents from Debian's packages. Record with
#   record.sh evening-numbers.sh OUTDIR
SCENARIO_PACKAGES=(gnumeric mupdf libtasn1-doc)

command_in() { xdotool type --delay 8 -- "$2"; xdotool key Return; }
cell() { xdotool type --delay 6 -- "$1"; xdotool key Tab; }

session() {
  start xterm -fa 'DejaVu Sans Mono' -fs 12 -bg '#101418' -fg '#c8d0d8' -T Console \
    -e env PS1='$ ' bash --norc --noprofile
  local term; term=$(wait_window --name '^Console$')
  place "$term" 0 0 1000 990
  start gnumeric; local sheet; sheet=$(wait_window --class gnumeric)
  sleep 3; place "$sheet" 700 0 1220 990
  start mupdf -r 96 /usr/share/doc/libtasn1-doc/libtasn1.pdf
  local pdf; pdf=$(wait_window --class mupdf)
  place "$pdf" 300 60 1000 920

  raise "$term"; tick; tick
  for c in 'ls -la /etc | head -40' 'dpkg -l | tail -30' 'df -h' 'ps aux | head -20' \
           'cat /usr/share/common-licenses/BSD' 'seq 100 130 | paste - - -'; do
    command_in "$term" "$c"; tick; tick
  done
  idle 10
  raise "$sheet"
  local row=1
  for month in January February March April May June July August September October November December; do
    cell "$month"; cell $((row * 1375 % 9973)); cell $((row * 733 % 4001)); cell "=B$row-C$row"
    xdotool key Return Home; row=$((row + 1)); tick
  done
  idle 8
  raise "$pdf"
  for _ in $(seq 1 8); do keys Page_Down; tick; tick; done
  for _ in $(seq 1 6); do keys Down Down Down Down Down Down; tick; done
  raise "$term"
  for c in 'for i in $(seq 1 12); do echo "job $i finished in $((i * 37 % 91)) ms"; done' 'uname -a' 'free -m'; do
    command_in "$term" "$c"; tick; tick
  done
  idle 12
}
