#!/bin/bash
# tarvik-board.exe on the simulated DLL, in a real window on a screen of
# this test's own (Xvfb picks a free display, so two runs of the suite do
# not share one), driven by clicks and keys, read back as pixels at the
# places the board's pure layout gives (layout_points), and checked through
# tarvik sim from another process.
#   window.sh BIN_DIR WINE_RUN LAYOUT_POINTS VCD2FST SIGROK_CLI
set -uo pipefail
# TARVIK_TEST_TRACE=1 shows every step, when a run needs looking into.
[[ -n ${TARVIK_TEST_TRACE:-} ]] && set -x
bin=$1
wine_run=$2
points=$3
vcd2fst=$4
sigrok_cli=$5
source "$(dirname "${BASH_SOURCE[0]}")/screen.sh"

tool sim reset > /dev/null
start_board plain --sim --span 120 --vcd "Z:$work/strip.vcd"
read -r ww wh < <(size_of "$win")
[[ $ww == 1000 && $wh == 700 ]] || fail "the client area is ${ww}x$wh, not 1000x700"
"$points" "$ww" "$wh" > "$work/points"

# The first samples arrive: Busy floats high.
eventually 10 $HIGH pixel pin 11 > /dev/null || fail "Busy's pin is not drawn high"
echo "ok: the board shows the simulated port"

# A click on pin 2 drives D0 high; a second click drives it low.
click pin 2
eventually 5 high level D0 > /dev/null || fail "a click on pin 2 did not drive D0 high"
eventually 5 $HIGH pixel pin 2 > /dev/null || fail "pin 2 is not drawn high"
click pin 2
eventually 5 low level D0 > /dev/null || fail "a second click on pin 2 did not drive D0 low"
echo "ok: clicks on pin 2 drive D0 high, then low"

# The keyboard: the focus is on pin 2 (the click); three steps right is
# pin 5, D3, and Space drives it.
# The arrows follow the screen: the socket is seen from the back, pin 1 at
# the right, so from D0 (pin 2) three steps left are D3 (pin 5).
xdotool key Left Left Left space
eventually 5 high level D3 > /dev/null || fail "Left, Left, Left, Space did not drive D3 high"
xdotool key 3
eventually 5 low level D3 > /dev/null || fail "the key 3 did not toggle D3"
echo "ok: the keyboard moves the focus and toggles outputs"

# The mouse over the strip: a cursor line through it, drawn at once, and
# gone when the mouse leaves, and the axis's row as it was before (the
# cursor's time is written there while it shows).  Paused, so that the
# axis holds still (live, a repaint may move its ticks by a pixel).
xdotool key p
sleep 0.5
read -r px py < <(at plot)
read -r x0 x1 < <(at plotx)
read -r a0 a1 < <(at axis)
axis_row() { import -window root -crop $((x1 - x0))x$((a1 - a0))+$((wx + x0))+$((wy + a0)) -depth 8 rgb:- 2> /dev/null | md5sum; }
axis_before=$(axis_row)
pointer_to $((wx + px)) $((wy + py))
eventually 2 202020 pixel plot > /dev/null || fail "no cursor line under the mouse over the strip"
[[ $(axis_row) != "$axis_before" ]] || fail "no time in the axis's row under the cursor"
pointer_to $((wx + 5)) $((wy + 5))
eventually 2 FFFFFF pixel plot > /dev/null || fail "the cursor line stays after the mouse left the strip"
eventually 2 "$axis_before" axis_row > /dev/null || fail "the axis's row is not as it was after the cursor left"
xdotool key p
echo "ok: the mouse over the strip shows the cursor and its time, and leaving it takes both away"

# The mouse at rest on the live strip: the readout beside its line stays
# whole as the strip moves under it (a tick copies the plot around the
# readout and leaves the readout as the window shows it), and a change from
# another process still reaches the strip's newest column.
read -r y_high _ < <(at d1high)
beside() { import -window root -crop 20x$((a0 - y_high))+$((wx + px + 3))+$((wy + y_high)) -depth 8 rgb:- 2> /dev/null | md5sum; }
newest() { import -window root -crop 1x1+$((wx + x1 - 2))+$((wy + y_high)) -depth 8 txt:- 2> /dev/null | grep -o '#[0-9A-F]\{6\}' | tr -d '#'; }
strip_beside=$(beside)
pointer_to $((wx + px)) $((wy + py))
eventually 2 202020 pixel plot > /dev/null || fail "no cursor line under the mouse at rest on the live strip"
sleep 0.5
readout=$(beside)
[[ $readout != "$strip_beside" ]] || fail "no readout beside the cursor on the live strip"
tool sim set D1 high > /dev/null
eventually 3 $HIGH newest > /dev/null || fail "D1 set high does not reach the newest column with the cursor at rest"
sleep 1
[[ $(beside) == "$readout" ]] || fail "the readout beside the cursor at rest changed as the strip moved"
tool sim set D1 low > /dev/null
pointer_to $((wx + 5)) $((wy + 5))
eventually 2 FFFFFF pixel plot > /dev/null || fail "the cursor line stays after the mouse left the live strip"
echo "ok: the readout of the cursor at rest stays whole as the live strip moves, and a change reaches the strip"

# The attached device, from another process: the pixel follows within a second.
tool sim drive Busy low > /dev/null
eventually 1 $LOW pixel pin 11 > /dev/null || fail "Busy driven low by tarvik sim is not shown within a second"
tool sim drive Busy release > /dev/null
echo "ok: tarvik sim drive shows on the board within a second"

# A click on an input pin plays the device: high, then low.
click pin 10
click pin 10
eventually 5 low level Ack > /dev/null || fail "two clicks on pin 10 did not drive Ack low"
tool sim status --json | grep -q '"line": "Ack", "register": "status", "direction": "input", "level": "low"' \
    || fail "sim status does not report Ack low"
click pin 10
eventually 5 high level Ack > /dev/null || fail "a third click did not release Ack"
echo "ok: clicks on an input pin drive it as the device would"

# The driver goes and comes back: while it is missing, a panel over the
# socket says why and what to do (its words checked on the host against the
# draw list at every size), and the status bar changes.
tool sim driver missing > /dev/null
eventually 5 $PANEL pixel pin 2 > /dev/null || fail "no panel over the socket without the driver"
[[ $(pixel status) != FFFFFF ]] || fail "the status bar does not change without the driver"
tool sim driver present > /dev/null
eventually 5 $LOW pixel pin 2 > /dev/null || fail "the board did not recover when the driver came back"
echo "ok: a missing driver shows the panel of what to do, and the board recovers"

# Pause holds the strip still, and sampling goes on underneath: Pe pulled
# low and let go while paused is in the saved strip, and the pause makes
# no unknown stretch (the one there is the driver's absence above).
xdotool key p
sleep 0.5
tool sim drive Pe low > /dev/null
sleep 0.5
tool sim drive Pe release > /dev/null
sleep 0.5
xdotool key p
sleep 0.5

# Codes far shorter than the 20 ms sampling: on the simulated port the strip
# follows the trace, so every one is in the saved strip at its own width.
tool sim trigger 5 --width 3000 --count 30 --gap 2000 > /dev/null
sleep 0.5

# Closing the window: it exits 0 and saves the strip, which both readers take.
close_board
tool sim trace --vcd "Z:$work/trace.vcd" > /dev/null || fail "tarvik sim trace --vcd"
tool codes "Z:$work/strip.vcd" --all --json > "$work/strip-codes.json"
tool codes "Z:$work/trace.vcd" --all --json > "$work/trace-codes.json"
python3 - "$work/strip-codes.json" "$work/trace-codes.json" <<'PY' || fail "the 3 ms codes in the saved strip"
import json, sys
strip, trace = ([c for c in json.load(open(f))["codes"] if c["code"] == 5] for f in sys.argv[1:3])
assert len(trace) == 30, "the trace holds %d codes of 5, not 30" % len(trace)
assert len(strip) == 30, "the strip holds %d codes of 5, not 30: %s" % (len(strip), [c["width_us"] for c in strip])
for s, t in zip(strip, trace):
    assert abs(s["width_us"] - t["width_us"]) <= 100, "a width of %s us in the strip, %s us in the trace" % (
        s["width_us"], t["width_us"])
PY
echo "ok: all 30 codes of 3 ms are in the saved strip, each within 100 us of the trace's width"
python3 - "$work/strip.vcd" <<'PY' || fail "the pause in the saved strip"
import sys
ident, changes, unknown = None, [], 0
for line in open(sys.argv[1]):
    words = line.split()
    if words[:2] == ["$var", "wire"] and words[4] == "Pe":
        ident = words[3]
    elif ident and line.strip() in ("0" + ident, "1" + ident):
        changes.append(line[0])
    elif ident and line.strip() == "x" + ident:
        unknown += 1
assert "0" in changes, "Pe's change while paused was not recorded: %s" % changes
assert unknown == 1, "%d unknown stretches: only the driver's absence above is one" % unknown
PY
echo "ok: a change made while paused is recorded in the strip, and the pause is no unknown stretch"
[[ -s $work/strip.vcd ]] || fail "no strip saved: $(cat "$work/board.out")"
"$vcd2fst" "$work/strip.vcd" "$work/strip.fst" > "$work/vcd2fst.out" 2>&1 || fail "vcd2fst: $(cat "$work/vcd2fst.out")"
d0=$("$sigrok_cli" -I vcd -i "$work/strip.vcd" -C D0 -O csv | grep -E '^[01]$' | uniq | tr -d '\n')
# The two clicks, then the 30 codes of 5 (D0 and D2).
want=010$(printf '10%.0s' $(seq 30))
[[ $d0 == "$want" ]] || fail "D0 in the saved strip reads '$d0', not low, high, low and 30 pulses"
echo "ok: the board closed with exit 0 and its strip holds the edges made"

# Resized to the smallest size and to 1920 x 1200: the board lays itself
# out again for each (its texts fit and keep apart at every size, checked
# on the host against the same layout), and draws the pins where that
# layout puts them.
start_board plain --sim
for size in "800 560" "1920 1200"; do
    read -r sw sh <<< "$size"
    xdotool windowsize --sync "$win" "$sw" "$sh"
    read -r ww wh < <(size_of "$win")
    [[ $ww == "$sw" && $wh == "$sh" ]] || fail "the client area is ${ww}x$wh, not ${sw}x$sh"
    "$points" "$ww" "$wh" > "$work/points"
    eventually 5 $HIGH pixel pin 11 > /dev/null || fail "at ${sw}x$sh Busy's pin is not drawn high where the layout puts it"
    eventually 5 $LOW pixel pin 2 > /dev/null || fail "at ${sw}x$sh D0's pin is not drawn low where the layout puts it"
done
close_board
"$points" 1000 700 > "$work/points"
echo "ok: at 800x560 and at 1920x1200 the board draws its pins where its layout puts them"

# A base with no port behind it: every register reads 0xFF, which the panel
# says, rather than showing it as levels, and the status bar turns to its
# warning colour with the hint.
start_board plain --sim --base 0x300
eventually 10 $PANEL pixel pin 2 > /dev/null || fail "0xFF everywhere is not said so in the panel"
[[ $(pixel status) != FFFFFF ]] || fail "the status bar gives no hint when nothing answers"
close_board
echo "ok: a base with nothing behind it is said so, with a hint"

# The real DLL where \\.\giveio opens but grants no port access (the mapped
# prefix): the board keeps running, with the panel of what to do.
start_board mapped
eventually 10 $PANEL pixel pin 2 > /dev/null || fail "no panel over the socket without port access"
[[ $(pixel status) != FFFFFF ]] || fail "the status bar does not change without port access"
sleep 1
kill -0 "$board" 2> /dev/null || fail "the board died on the port-access fault"
# A byte written from the data field faults the same way: the board goes on.
click field
xdotool type 0x2A
xdotool key Return
sleep 1
kill -0 "$board" 2> /dev/null || fail "the board died writing a byte without port access"
eventually 5 $PANEL pixel pin 2 > /dev/null || fail "the panel went after the byte"
close_board
echo "ok: without port access the board shows the panel and goes on running"
# --vcd where no file can be made: refused at start, nothing started, exit 2.
TARVIK_WINE_PREFIX=plain timeout 60 "$wine_run" ./tarvik-board.exe --sim --vcd 'Z:\nonexist\x.vcd' > "$work/refused.out" 2>&1
rc=$?
check "--vcd in a missing folder: exit 2" "$rc" 2
expect "and the true reason" "$(tr -d '\r' < "$work/refused.out")" \
    "^tarvik-board: cannot save the strip to 'Z:.nonexist.x.vcd': its folder 'Z:.nonexist.' does not exist \\(nothing was started\\)$"

# Pause, then look back: a 100 ms code sent before the pause is still there
# after live has moved on, zoomed in to about a second across; two cursors
# on its edges measure it within two of the strip's columns of the trace's
# width; and what came after the pause was recorded.
tool sim reset > /dev/null
tool sim trace --clear > /dev/null
start_board plain --sim --span 120 --stats "Z:$work/stats.json" --vcd "Z:$work/measure.vcd"
eventually 10 $HIGH pixel pin 11 > /dev/null || fail "the second board shows nothing"
sleep 1
tool sim trigger 1 --width 100000 --count 1 > /dev/null
sleep 0.3
# Pause by the keyboard alone: Tab from pin 2 over pins 3-17 and the field
# reaches the Pause button, and Space presses it.
xdotool key --delay 5 $(printf 'Tab %.0s' $(seq 17)) space
tool sim trigger 4 --width 5000 --count 1 > /dev/null  # after the pause
sleep 1.5
for _ in 1 2 3 4 5 6 7; do xdotool key plus; done  # 120 s / 128: under a second across
sleep 1
read -r x0 x1 < <(at plotx)
read -r y_high _ < <(at d0high)
red=$(import -window root -crop $((x1 - x0))x1+$((wx + x0))+$((wy + y_high)) -depth 8 txt:- 2> /dev/null |
    awk -F'[,:]' '/#E03C31/ { print $1 }' | sort -n)
[[ -n $red ]] || fail "no high stretch of D0 in the paused, zoomed strip"
first=$(head -n 1 <<< "$red")
last=$(tail -n 1 <<< "$red")
(( last - first > 20 )) || fail "D0's code is only $((last - first + 1)) px wide"
pointer_to $((wx + x0 + first)) $((wy + y_high + 6))
xdotool click 1
pointer_to $((wx + x0 + last + 1)) $((wy + y_high + 6))
xdotool keydown shift click 1 keyup shift
sleep 0.5
close_board
python3 - "$work/stats.json" "$(tool sim codes --all --json)" <<'PY' || fail "the cursors' measure"
import json, sys
view = json.load(open(sys.argv[1]))["view"]
codes = json.loads(sys.argv[2])["codes"]
width_us = [c["width_us"] for c in codes if c["code"] == 1][0]
assert view["paused"], view
column_ns = view["span_ns"] / 1000  # the plot is under 1000 px wide: a column is more than this
dt = (view["cursor_b_ns"] - view["cursor_a_ns"]) / 1000
assert abs(dt - width_us) <= 2 * view["span_ns"] / 800 / 1000, (dt, width_us, view)
print("ok: the cursors measure %.1f us over a code the trace holds as %.1f us" % (dt, width_us))
PY
tool codes "Z:$work/measure.vcd" --all --json > "$work/measure-codes.json"
check "the code after the pause was recorded" "$(python3 -c "
import json, sys
print([c['code'] for c in json.load(open(sys.argv[1]))['codes']])" "$work/measure-codes.json")" "[1, 4]"
# A strip that cannot be written at close (its folder went while the board
# ran): the window stays open and says so, the board samples on, and a
# second close leaves the strip unsaved and exits 1.
mkdir -p "$work/gone"
start_board plain --sim --vcd "Z:$work/gone/strip.vcd"
eventually 10 $HIGH pixel pin 11 > /dev/null || fail "the third board shows nothing"
rmdir "$work/gone"
xdotool key alt+F4
sleep 2
kill -0 "$board" 2> /dev/null || fail "the board closed, and its strip was lost: $(cat "$work/board.out")"
expect "the failed write is said" "$(tr -d '\r' < "$work/board.out")" "cannot write the strip to 'Z:$work/gone/strip.vcd'"
tool sim drive Busy low > /dev/null
eventually 5 $LOW pixel pin 11 > /dev/null || fail "the board stopped sampling after the failed write"
tool sim drive Busy release > /dev/null
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$board" 2> /dev/null || break; sleep 0.1; done
kill -0 "$board" 2> /dev/null && fail "the second close did not close the board"
wait "$board"
check "closed with its strip unsaved: exit 1" "$?" 1
board=""

# The screen at 144 DPI (Wine's LogPixels, in a prefix of this test's
# own): the board opens at one and a half times its size, and draws its
# pins where its layout puts them at that size.
dpi_prefix=$TARVIK_WINE_ROOT/fresh-dpi
rm -rf "$dpi_prefix"
TARVIK_WINE_PREFIX=fresh-dpi "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f \
    > "$work/reg.out" 2>&1 || fail "LogPixels could not be set: $(cat "$work/reg.out")"
TARVIK_WINE_PREFIX=fresh-dpi "$wine_run" wineserver -w
start_board fresh-dpi --sim
read -r ww wh < <(size_of "$win")
check "at 144 DPI the client area is 1.5 times 1000x700" "${ww}x$wh" "1500x1050"
"$points" "$ww" "$wh" > "$work/points"
eventually 10 $HIGH pixel pin 11 > /dev/null || fail "at 144 DPI Busy's pin is not drawn high where the layout puts it"
eventually 5 $LOW pixel pin 2 > /dev/null || fail "at 144 DPI D0's pin is not drawn low where the layout puts it"
close_board
TARVIK_WINE_PREFIX=fresh-dpi "$wine_run" wineserver -k 2> /dev/null || true
rm -rf "$dpi_prefix"
"$points" 1000 700 > "$work/points"

# A capture another program wrote: sigrok's demo device's D0-D7, as a
# logic analyser on a trigger cable gives them.  The board opens it paused,
# whole, on no port: Strobe, which the file does not hold, grey (unknown)
# across the strip; closed, it saves what it showed (--vcd), from which
# sigrok reads D0 as it read the capture, and in which Strobe is x alone.
"$sigrok_cli" -d demo --samples 2000 -c samplerate=100000 -C D0,D1,D2,D3,D4,D5,D6,D7 -O vcd \
    -o "$work/demo.vcd" > "$work/sigrok.out" 2>&1 || fail "sigrok-cli made no capture: $(cat "$work/sigrok.out")"
start_board plain --open "Z:$work/demo.vcd" --vcd "Z:$work/again.vcd" --stats "Z:$work/capture-stats.json"
expect "the window names the capture" "$(xdotool getwindowname "$win")" "demo\\.vcd \\(capture\\)$"
for where in row0 row0late; do
    eventually 5 B8B8B8 pixel $where > /dev/null || fail "Strobe, not in the capture, is not unknown at $where: $(pixel $where)"
done
[[ $(pixel status) != FBE3D6 ]] || fail "the status bar warns of a port, where a capture is shown"
# Zoomed in three steps, then the Fit button: the whole capture across
# the strip again, from its first time stamp to its last (sigrok's, at
# its 10 us timescale).
xdotool key plus plus plus
sleep 0.3
click fit
sleep 0.3
close_board
check "the span after Fit is the capture's" "$(python3 -c "
import json, sys
print(json.load(open(sys.argv[1]))['view']['span_ns'])" "$work/capture-stats.json")" \
    "$(python3 -c "
import sys
stamps = [int(t[1:]) for t in open(sys.argv[1]).read().split() if t.startswith('#') and t[1:].isdigit()]
print((max(stamps) - min(stamps)) * 10000)" "$work/demo.vcd")"
d0_of() { "$sigrok_cli" -I vcd -i "$1" -C D0 -O csv | grep -E '^[01]$' | uniq | tr -d '\n'; }
d0_capture=$(d0_of "$work/demo.vcd")
[[ ${#d0_capture} -gt 10 ]] || fail "sigrok reads too little of its own capture: '$d0_capture'"
check "D0 saved again is D0 as captured" "$(d0_of "$work/again.vcd")" "$d0_capture"
python3 - "$work/again.vcd" <<'PY' || fail "the saved capture gives Strobe a level"
import sys
text = open(sys.argv[1]).read().split()
ident = text[text.index("Strobe") - 1]
values = {t[0] for t in text if len(t) == len(ident) + 1 and t[1:] == ident and t[0] in "01xz"}
assert values == {"x"}, values
PY
echo "ok: a capture sigrok wrote opens paused on no port, its missing lines unknown, and saves as it showed"

# A recording: BIDS events written here by hand, three codes of 200 ms
# (1, 3, 1: D0 in each). The board opens it whole, D0 drawn high in three
# stretches, the lines a recording does not hold grey.
printf 'onset\tduration\tvalue\n0.5\t0.2\t1\n1.5\t0.2\t3\n2.5\t0.2\t1\n' > "$work/sub-01_events.tsv"
start_board plain --open "Z:$work/sub-01_events.tsv"
expect "the window names the recording" "$(xdotool getwindowname "$win")" "sub-01_events\\.tsv \\(capture\\)$"
eventually 5 B8B8B8 pixel row0 > /dev/null || fail "Strobe, not in a recording, is not unknown: $(pixel row0)"
read -r x0 x1 < <(at plotx)
read -r y_high _ < <(at d0high)
stretches=$(import -window root -crop $((x1 - x0))x1+$((wx + x0))+$((wy + y_high)) -depth 8 txt:- 2> /dev/null |
    awk -F'[,:]' '/#E03C31/ { print $1 }' | sort -n | awk 'NR == 1 || $1 > last + 1 { n++ } { last = $1 } END { print n + 0 }')
check "D0's high stretches in the recording" "$stretches" 3
close_board
echo "ok: a recording opens as a capture, its codes on D0-D7"
echo "all board window checks passed"
