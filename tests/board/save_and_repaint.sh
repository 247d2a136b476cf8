#!/bin/bash
# tarvik-board.exe on the simulated DLL in a real window: Save VCD refused
# by the file dialog, then by the board (a device name), then done; the
# board samples and draws while the dialog and its boxes are open, and
# answers clicks after them.  Then the window resized while another
# covers it: once uncovered, its pixels are those of a fresh paint.
#   save_and_repaint.sh BIN_DIR WINE_RUN LAYOUT_POINTS
set -uo pipefail
[[ -n ${TARVIK_TEST_TRACE:-} ]] && set -x
bin=$1
wine_run=$2
points=$3
source "$(dirname "${BASH_SOURCE[0]}")/screen.sh"
viewer=""
trap 'cleanup; [[ -n $viewer ]] && kill "$viewer" 2> /dev/null' EXIT

# The board's visible windows other than its main one and, if given, the
# dialog: the box a dialog opened.
box_of() {
    local dialog=${1:-}
    for id in $(xdotool search --onlyvisible --pid "$board" 2> /dev/null); do
        [[ $id == "$win" || $id == "$dialog" ]] || echo "$id"
    done | head -n 1
}
# wait_for WHAT COMMAND...: the command prints a window id within 10 s
# (run in $(...), its failure ends that subshell: the caller adds || exit 1).
wait_for() {
    local what=$1 id=""
    shift
    for _ in $(seq 100); do
        id=$("$@")
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no $what"
}
gone() {  # gone ID: the window is no longer shown, within 10 s
    for _ in $(seq 100); do
        xdotool search --onlyvisible --pid "$board" 2> /dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "window $1 stayed"
}
# Keys go to the window under the pointer (there is no window manager).
over() {
    local x y
    read -r x y < <(xdotool getwindowgeometry "$1" | sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    pointer_to $((x + ${2:-10})) $((y + ${3:-10}))
}
dialog_of() { xdotool search --all --onlyvisible --pid "$board" --name '^Save As$' 2> /dev/null | head -n 1; }
open_dialog() {  # the board's Save VCD by its key; the dialog's id
    pointer_to $((wx + 5)) $((wy + 5))
    xdotool key s
    wait_for "Save As dialog after s" dialog_of
}
# Names are typed from the root of the current drive, Z: (the dialog opens
# in the folder it was last used in; and typed into a dialog, ':' arrives
# as ';' without a window manager).
name_in() {  # name_in DIALOG NAME: NAME in the file name field, and Enter
    over "$1"
    # The field by its mnemonic, emptied whatever it held (a name refused
    # before stays there, not selected).
    xdotool key alt+n End
    xdotool key --repeat 80 --delay 2 BackSpace
    xdotool type --delay 20 "$2"
    xdotool key Return
}
here=$(basename "$work")
there=${work//\//\\}  # $work as Z: names it, without the drive
said() { tr -d '\r' < "$work/board.out" | grep -a "^tarvik-board: .*$1" | tail -n 1; }

tool sim reset > /dev/null
tool sim trace --clear > /dev/null
start_board plain --sim --span 30 --stats "Z:$work/stats.json"
read -r ww wh < <(size_of "$win")
"$points" "$ww" "$wh" > "$work/points"
eventually 10 $HIGH pixel pin 11 > /dev/null || fail "the board shows nothing"
tool sim trigger 7 --width 20000 --count 1 > /dev/null

# A folder that does not exist: the dialog says so in a box of its own.
dialog=$(open_dialog) || exit 1
name_in "$dialog" "$there\\nodir\\x.vcd"
box=$(wait_for "box for a missing folder" box_of "$dialog") || exit 1
# While the box and the dialog are open, the board samples and draws.
tool sim set D0 high > /dev/null
eventually 5 $HIGH pixel pin 2 > /dev/null || fail "the board did not draw D0 high while a dialog was open"
over "$box" 40 60
xdotool key Return
gone "$box"
echo "ok: a missing folder is refused by the dialog, and the board drew on while it was open"

# A device's name: the dialog lets it through (it asks whether to replace
# the "file" first), and the board refuses it, saying why.
name_in "$dialog" "$there\\nul"
for _ in $(seq 30); do
    box=$(box_of "$dialog")
    [[ -n $box ]] && { over "$box" 40 60; xdotool key Return; gone "$box"; break; }
    kill -0 "$board" 2> /dev/null || break
    xdotool search --onlyvisible --pid "$board" 2> /dev/null | grep -qx "$dialog" || break
    sleep 0.1
done
gone "$dialog"
for _ in $(seq 50); do grep -q 'names the device NUL' "$work/board.out" && break; sleep 0.1; done
expect "the device's name refused, and said" "$(said 'names the device')" \
    "^tarvik-board: cannot write the strip: 'Z:.*\\\\$here\\\\nul.vcd' names the device NUL, not a file"
[[ ! -e $work/nul.vcd ]] || fail "a file nul.vcd was made"
echo "ok: a device's name is refused by the board, with the reason"

# Then a good name: the strip is saved, whole, with the code sent before.
dialog=$(open_dialog) || exit 1
name_in "$dialog" "$there\\good.vcd"
gone "$dialog"
for _ in $(seq 50); do [[ -s $work/good.vcd ]] && break; sleep 0.1; done
expect "the save is said" "$(said 'was saved')" "^tarvik-board: the strip was saved to 'Z:.*\\\\$here\\\\good.vcd'$"
check "the saved strip's codes" "$(tool codes "Z:$work/good.vcd" --all --json | python3 -c "
import json, sys
print([c['code'] for c in json.load(sys.stdin)['codes']])")" "[7, 1]"
echo "ok: a good name saves the strip, with the codes sent before it"

# After the dialogs: the board samples, draws and answers a click.
tool sim set D0 low > /dev/null
eventually 5 $LOW pixel pin 2 > /dev/null || fail "the board stopped drawing after the save"
click pin 2
eventually 5 high level D0 > /dev/null || fail "the board ignored a click after the save"

close_board
check "what the window said last" "$(python3 -c "
import json, sys
print(json.load(open(sys.argv[1]))['view']['message'])" "$work/stats.json")" "$(said 'was saved' | sed 's/^tarvik-board: //')"
echo "ok: after the dialogs the board draws and answers a click"

# Open (o): a capture chosen in the dialog, shown in place of the port.
# (A board of its own: the one above has said what it said last.)
# A file that is no dump is refused in the window, with the reason, and
# the port is still shown and sampled; the strip saved above opens: the
# window names it, the port is no longer read (every pin unknown), and a
# change made on the port no longer shows.
start_board plain --sim
eventually 10 $HIGH pixel pin 11 > /dev/null || fail "the board for Open shows nothing"
open_of() { xdotool search --all --onlyvisible --pid "$board" --name '^Open$' 2> /dev/null | head -n 1; }
pick() {  # pick NAME: NAME chosen in the Open dialog that o opens
    pointer_to $((wx + 5)) $((wy + 5))
    xdotool key o
    dialog=$(wait_for "Open dialog after o" open_of) || exit 1
    name_in "$dialog" "$1"
    gone "$dialog"
}
printf 'not a dump\n' > "$work/words.txt"
pick "$there\\words.txt"
for _ in $(seq 50); do grep -q 'cannot open' "$work/board.out" && break; sleep 0.1; done
expect "a file that is no dump refused, with the reason" "$(said 'cannot open')" \
    "^tarvik-board: cannot open 'Z:.*\\\\words.txt': it holds no declaration .*: not a value change dump$"
tool sim set D0 low > /dev/null
eventually 5 $LOW pixel pin 2 > /dev/null || fail "the port is not shown after a refused capture"
pick "$there\\good.vcd"
for _ in $(seq 50); do [[ $(xdotool getwindowname "$win") == *"(capture)" ]] && break; sleep 0.1; done
expect "the window names the capture" "$(xdotool getwindowname "$win")" "good\\.vcd \\(capture\\)$"
eventually 5 B8B8B8 pixel pin 2 > /dev/null || fail "a pin shows a level with a capture shown: $(pixel pin 2)"
tool sim set D0 high > /dev/null
sleep 1
check "a change on the port, with a capture shown" "$(pixel pin 2)" B8B8B8
echo "ok: o opens a capture in place of the port, and refuses a file that is none with the reason"
close_board

# Resized while another window covers part of it (a band over the
# registers' text, the buttons and the strip), then uncovered: what shows
# is what a fresh paint at that size draws.  Paused, with the port still,
# the view does not change with time; the status bar, which counts the
# seconds since the pause, is left out.
tool sim reset > /dev/null
start_board plain --sim --span 1
sleep 2
xdotool key p
convert -size 500x260 xc:'#00C000' "$work/cover.png"
display -geometry +$((wx + 300))+$((wy + 180)) "$work/cover.png" &
viewer=$!
cover_of() { xdotool search --onlyvisible --name 'cover\.png' 2> /dev/null | head -n 1; }
wait_for "covering window" cover_of > /dev/null
xdotool windowsize --sync "$win" 1100 760
sleep 1
check "the cover is over the board" "$(import -window root -crop 1x1+$((wx + 550))+$((wy + 310)) -depth 8 txt:- 2> /dev/null |
    grep -o '#[0-9A-Fa-f]\{6\}')" "#00C000"
kill "$viewer"
wait "$viewer" 2> /dev/null
viewer=""
sleep 1.5
"$points" 1100 760 > "$work/points"
read -r _ status_y < <(at status)
shot() { import -window root -crop 1100x$((status_y - 8))+$wx+$wy "$1"; }
shot "$work/uncovered.png"
# A fresh paint: every layer made again, at another size and back.
xdotool windowsize --sync "$win" 900 600
sleep 1
xdotool windowsize --sync "$win" 1100 760
sleep 1.5
shot "$work/fresh.png"
differ=$(compare -metric AE "$work/uncovered.png" "$work/fresh.png" null: 2>&1)
check "pixels that differ from a fresh paint after the cover went" "$differ" 0
close_board
echo "ok: resized under another window and uncovered, the board is what a fresh paint draws"
echo "all save and repaint checks passed"
