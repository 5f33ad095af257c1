#!/usr/bin/env bash
# Records screens whose visible text is known, for `bench_ocr --truth OUTDIR`: real
# programs (xterm, mousepad, xmessage) on a private 1920x1080 X server with openbox and a
# tint2 panel, each showing generated text that fits its window, grabbed as the program
# grabs (JPEG quality 85, 4:2:0).
#
#   record-truth-screens.sh OUTDIR [TINT2RC]
#
# Writes OUTDIR/frames/NNN.jpg, OUTDIR/truth/NNN.txt (the text shown, one screen line a
# line; window chrome and the panel left out) and OUTDIR/frames.tsv (file, category,
# notes). The text is made from a fixed seed, so every run shows the same.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
tint2rc=${2:-}
for tool in Xvfb openbox tint2 xterm mousepad xmessage xdotool import; do
  command -v "$tool" >/dev/null || { echo "record-truth-screens: $tool is not installed" >&2; exit 1; }
done
rm -rf "$out/frames" "$out/truth"
mkdir -p "$out/frames" "$out/truth"
printf 'file\tcategory\tnotes\n' >"$out/frames.tsv"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME/.config/tint2"
exec 3<> >(:)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 display <&3
export DISPLAY=:$display
[ -n "$tint2rc" ] && cp "$tint2rc" "$HOME/.config/tint2/tint2rc"
openbox >/dev/null 2>&1 &
pids+=($!)
tint2 >/dev/null 2>&1 &
pids+=($!)
sleep 2

RANDOM=4821
pick() { local -n list=$1; echo "${list[RANDOM % ${#list[@]}]}"; }
names=(Harbour Lindqvist Oyelaran Castillo Novak Moreau Kowalski Fischer Nakamura Brown)
goods=(Hinge Widget Valve Ratchet Flange Washer Nozzle Bracket Gasket Spindle)
cities=(Lisbon Oslo Osaka Lyon Tampere Leeds Graz Utrecht Porto Toronto)
months=(Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
words=(the report was sent to finance before noon and the invoice numbers match every order \
  shipped this quarter except two that wait for a signature from the harbour office meanwhile)

ledger() {   # ledger ROWS: dated invoices with ids and amounts
  for ((i = 0; i < $1; i++)); do
    printf '2025-%02d-%02d  INV-%05d  %-10s %-9s %9d.%02d  %s\n' $((RANDOM % 12 + 1)) $((RANDOM % 28 + 1)) \
      $((RANDOM % 90000 + 10000)) "$(pick names)" "$(pick cities)" $((RANDOM % 9000 + 10)) $((RANDOM % 100)) \
      "$(pick goods)"
  done
}
listing() {   # listing ROWS: what `ls -l` shows
  local modes=(-rw-r--r-- -rwxr-xr-x drwxr-xr-x)
  echo "total $((RANDOM % 900 + 100))"
  for ((i = 0; i < $1; i++)); do
    printf '%s %2d dev dev %8d %s %2d %02d:%02d %s-%d.%s\n' "$(pick modes)" $((RANDOM % 4 + 1)) \
      $((RANDOM * 7 % 900000 + 96)) "$(pick months)" $((RANDOM % 28 + 1)) $((RANDOM % 24)) $((RANDOM % 60)) \
      "$(pick goods | tr 'A-Z' 'a-z')" $((RANDOM % 500)) "$(pick exts)"
  done
}
exts=(txt csv pdf log conf)
journal() {   # journal ROWS: system log lines
  local units=(sshd cron systemd kernel dbus-daemon)
  for ((i = 0; i < $1; i++)); do
    printf 'Jan %02d %02d:%02d:%02d glint %s[%d]: session %d opened for %s from 10.0.%d.%d port %d\n' \
      $((RANDOM % 28 + 1)) $((RANDOM % 24)) $((RANDOM % 60)) $((RANDOM % 60)) "$(pick units)" \
      $((RANDOM % 30000 + 300)) $((RANDOM % 9000)) "$(pick names | tr 'A-Z' 'a-z')" $((RANDOM % 255)) \
      $((RANDOM % 255)) $((RANDOM % 60000 + 1024))
  done
}
prose() {   # prose LINES WORDS: sentences of ordinary words
  for ((i = 0; i < $1; i++)); do
    local line=""
    for ((w = 0; w < $2; w++)); do line+="$(pick words) "; done
    echo "${line% }."
  done
}

frame=100
shot() {   # shot CATEGORY NOTES TRUTHFILE...: grab the screen, keep the truth of what it shows
  sleep "${SETTLE:-1.5}"
  frame=$((frame + 1))
  import -window root -quality 85 -sampling-factor 2x2 "$out/frames/$frame.jpg"
  cat "${@:3}" | grep '[[:alnum:]]' >"$out/truth/$frame.txt" || true
  printf '%s.jpg\t%s\t%s\n' "$frame" "$1" "$2" >>"$out/frames.tsv"
}
started=()
start() {
  "$@" >/dev/null 2>&1 &
  pids+=($!)
  started+=($!)
}
close_all() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  started=()
  sleep 0.5
}
terminal() {   # terminal FILE X Y COLUMNSxROWS FOREGROUND BACKGROUND SIZE
  start xterm -fa 'DejaVu Sans Mono' -fs "$7" -fg "$5" -bg "$6" -geometry "$4+$2+$3" \
    -e sh -c "cat '$1'; exec sleep 600"
}

ledger 30 >"$work/ledger.txt"
terminal "$work/ledger.txt" 40 40 100x34 black white 11
shot terminal "xterm light, DejaVu Sans Mono 11pt, invoices: dates, ids, amounts" "$work/ledger.txt"
close_all

listing 34 >"$work/listing.txt"
terminal "$work/listing.txt" 40 40 110x38 '#c5c8c6' '#1d1f21' 12
shot terminal "xterm dark, 12pt, ls -l listing (columns, sizes, times)" "$work/listing.txt"
close_all

journal 44 >"$work/journal.txt"
terminal "$work/journal.txt" 10 10 140x46 '#33ff66' black 10
shot terminal "xterm green on black, 10pt, system log lines (times, pids, addresses, ports)" "$work/journal.txt"
close_all

{ prose 6 9; ledger 12; prose 5 8; } >"$work/notes.txt"
start mousepad "$work/notes.txt"
sleep 1
window=$(xdotool search --sync --onlyvisible --class mousepad | tail -n 1)
xdotool windowsize "$window" 1500 900 windowmove "$window" 60 40
shot editor "mousepad, its default scheme: prose and an invoice list" "$work/notes.txt"
close_all

journal 30 | cut -c1-88 >"$work/left.txt"
ledger 30 >"$work/right.txt"
terminal "$work/left.txt" 0 0 90x36 '#d0d0d0' '#202020' 11
terminal "$work/right.txt" 960 0 90x36 black '#fdf6e3' 11
shot multi "dark xterm (log) and light xterm (invoices) side by side, 11pt" "$work/left.txt" "$work/right.txt"
close_all

listing 20 >"$work/a.txt"
prose 20 7 >"$work/b.txt"
ledger 22 >"$work/c.txt"
terminal "$work/a.txt" 0 0 80x24 black white 10
terminal "$work/b.txt" 0 520 80x24 white '#300a24' 10
terminal "$work/c.txt" 960 100 82x30 '#c5c8c6' '#1d1f21' 11
shot multi "three xterms: two tiled on the left, one on the right, light and dark" \
  "$work/a.txt" "$work/b.txt" "$work/c.txt"
close_all

{ prose 3 8; echo "Reference INV-$((RANDOM % 90000 + 10000)) is due on 2025-06-$((RANDOM % 18 + 10))."; } \
  >"$work/message.txt"
start xmessage -center -buttons "Pay now,Remind me later,Cancel" -file "$work/message.txt"
printf '%s\n' "Pay now Remind me later Cancel" >"$work/buttons.txt"
shot ui "xmessage in its bitmap font: a message and three buttons" "$work/message.txt" "$work/buttons.txt"
close_all

echo "$((frame - 100)) screens in $out"
