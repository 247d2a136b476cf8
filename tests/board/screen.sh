# What the board's window tests share, sourced with bin, wine_run and
# points set: a work folder removed at exit with the board and the screen;
# a screen of the test's own (Xvfb picks a free display, so two runs of the
# suite do not share one); the board started and closed by the process id
# the test started it with; and the places its pure layout gives
# (layout_points, written to $work/points for the size in use), clicked
# and read back as pixels.
work=$bin/board-test-$$
rm -rf "$work"
mkdir -p "$work"
cd "$bin"

xvfb=""
board=""
cleanup() {
    [[ -n $board ]] && kill -9 "$board" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
tool() { timeout 60 "$wine_run" ./tarvik.exe "$@" | tr -d '\r'; }

# Wine's desktop belongs to the screen it started on, and this test runs
# alone: let each prefix's server end, so that the board starts on ours.
for prefix in plain mapped; do
    TARVIK_WINE_PREFIX=$prefix timeout 60 "$wine_run" wineserver -w 2> /dev/null || true
done

Xvfb -displayfd 3 -screen 0 2000x1300x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

close_board() {
    xdotool key alt+F4
    for _ in $(seq 100); do kill -0 "$board" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$board" 2> /dev/null && fail "the board did not close"
    wait "$board"
    local rc=$?
    board=""
    [[ $rc == 0 ]] || fail "the board exited $rc"
}
# The pointer to X Y, and there before the next step.  (xdotool's --sync
# waits for the pointer to move, some 15 s when it is there already.)
pointer_to() {
    local at
    at=$(xdotool getmouselocation 2> /dev/null | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
    [[ $at == "$1 $2" ]] || xdotool mousemove --sync "$1" "$2"
}
start_board() {  # start_board PREFIX ARGS...: a board in that prefix, its window found
    local prefix=$1
    shift
    TARVIK_WINE_PREFIX=$prefix "$wine_run" ./tarvik-board.exe "$@" > "$work/board.out" 2>&1 &
    board=$!
    win=""
    for _ in $(seq 600); do
        win=$(xdotool search --all --onlyvisible --pid "$board" --name '^tarvik-board' 2> /dev/null | head -n 1)
        [[ -n $win ]] && break
        sleep 0.1
    done
    [[ -n $win ]] || fail "no window: $(cat "$work/board.out")"
    read -r wx wy < <(xdotool getwindowgeometry "$win" | sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    pointer_to $((wx + 5)) $((wy + 5))
}
size_of() { xdotool getwindowgeometry "$1" | sed -n 's/ *Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }
at() { awk -v what="$1" -v n="${2:-}" '$1 == what && (n == "" || $2 == n) { print (n == "" ? $2 " " $3 : $3 " " $4) }' "$work/points"; }
click() { read -r x y < <(at "$@"); pointer_to $((wx + x)) $((wy + y)); xdotool click 1; }
pixel() {  # the colour at a pin's centre (or a control's), as RRGGBB
    read -r x y < <(at "$@")
    import -window root -crop 1x1+$((wx + x))+$((wy + y)) -depth 8 txt:- 2> /dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#' | tr a-f A-F
}
eventually() {  # eventually SECONDS WHAT COMMAND...: the command's output becomes WHAT
    local seconds=$1 want=$2
    shift 2
    local got=""
    for _ in $(seq $((seconds * 10))); do
        got=$("$@")
        [[ $got == "$want" ]] && return 0
        sleep 0.1
    done
    echo "$got"
    return 1
}
level() { tool sim get "$1" | sed 's/.*: //'; }
HIGH=E03C31 LOW=2F6FB7 PANEL=FFF4E5
