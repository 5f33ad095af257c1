# A review of tables: a browser reading a manual whose pages are full of bordered
# tables, a spreadsheet of stock filled in row by row and then browsed with the cell
# cursor, a light terminal printing aligned columns, and pauses. Windows end above the
# panel, so that its clock (with seconds) stays in view. Real programs and documents
# from Debian's packages. Record with
#   record.sh ledger-review.sh OUTDIR
SCENARIO_PACKAGES=(firefox-esr gnumeric debian-reference-en)

command_in() { xdotool type --delay 8 -- "$2"; xdotool key Return; }
cell() { xdotool type --delay 6 -- "$1"; xdotool key Tab; }

session() {
  start firefox-esr --no-remote --new-instance --width 1150 --height 990 \
    file:///usr/share/doc/debian-reference-en/docs/ch02.en.html
  local browser; browser=$(wait_window --class firefox)
  sleep 6; place "$browser" 0 0 1150 990
  start gnumeric; local sheet; sheet=$(wait_window --class gnumeric)
  sleep 3; place "$sheet" 560 40 1360 950
  start xterm -fa 'DejaVu Sans Mono' -fs 11 -bg '#f4f4ee' -fg '#1a1a1a' -T Ledger \
    -e env PS1='% ' bash --norc --noprofile
  local term; term=$(wait_window --name '^Ledger$')
  place "$term" 200 420 1000 570

  raise "$browser"; tick; tick
  for _ in $(seq 1 10); do keys Page_Down; tick; tick; done
  idle 6
  raise "$sheet"
  cell Item; cell Shelf; cell Count; cell Price; cell Value; xdotool key Return Home; tick
  local row=2
  for item in Hinges Brackets Washers Rivets Dowels Gaskets Springs Casters Pulleys Clamps Bolts Nails; do
    cell "$item"; cell "R$((row * 7 % 23))"; cell $((row * 389 % 997)); cell "$((row * 13 % 47)).$((row * 7 % 10))5"
    cell "=C$row*D$row"; xdotool key Return Home; row=$((row + 1)); tick
  done
  idle 6
  keys ctrl+Home
  for _ in $(seq 1 8); do keys Down Right; tick; done
  raise "$term"
  for c in 'column -t /etc/fstab' 'ls -l /usr/share/doc | head -20 | column -t' 'cat /proc/meminfo | head -16' \
           'printf "%-10s %6s %8s\n" north 12 4.50 south 7 12.25 east 31 0.75 west 3 101.00'; do
    command_in "$term" "$c"; tick; tick
  done
  idle 8
  raise "$browser"; keys ctrl+l; xdotool type 'file:///usr/share/doc/debian-reference-en/docs/ch09.en.html'; keys Return
  sleep 2; tick
  for _ in $(seq 1 6); do keys Page_Down; tick; tick; done
  idle 6
}
