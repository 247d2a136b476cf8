#!/bin/bash
# Makes docs/board.png, the guide's and the README's picture of the pin
# board: tarvik-board.exe on the simulated port under Wine, in a real window
# on a virtual screen, after a short session driven from tarvik.exe, cropped
# to the window's client area.
# Needs a built win32 preset and, beyond the project's tools,
#   apt-get install xvfb xdotool imagemagick
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/win32/bin
work=$(mktemp -d)
board=""
trap '[[ -n $board ]] && kill -9 $board 2>/dev/null; rm -rf "$work"' EXIT
export TARVIK_WINE_ROOT=$root/build/win32/wine TARVIK_WINE_PREFIX=plain
tool() { (cd "$bin" && "$root/cmake/wine-run" tarvik.exe "$@" > /dev/null); }

# Wine's desktop belongs to the screen it started on: let the prefix's
# server end first, so that everything below starts on the virtual screen.
WINEPREFIX=$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX wineserver -w || true
cd "$bin"
xvfb-run -a -s "-screen 0 1100x780x24" bash -c "
    '$root/cmake/wine-run' ./tarvik.exe sim reset > /dev/null
    '$root/cmake/wine-run' ./tarvik.exe sim plug loopback > /dev/null
    '$root/cmake/wine-run' ./tarvik-board.exe --sim --span 5 &
    board=\$!
    for _ in \$(seq 300); do
        win=\$(xdotool search --all --onlyvisible --pid \$board --name '^tarvik-board' | head -1)
        [ -n \"\$win\" ] && break
        sleep 0.1
    done
    sleep 1
    for code in 0x05 0x0A 0x13 0x05; do
        '$root/cmake/wine-run' ./tarvik.exe sim data \$code > /dev/null
        '$root/cmake/wine-run' ./tarvik.exe sim pulse Strobe --width 200000 > /dev/null
        sleep 0.3
    done
    '$root/cmake/wine-run' ./tarvik.exe sim set Init low > /dev/null
    sleep 1
    geometry=\$(xdotool getwindowgeometry \$win)
    x=\$(echo \"\$geometry\" | sed -n 's/ *Position: \\([0-9]*\\),.*/\\1/p')
    y=\$(echo \"\$geometry\" | sed -n 's/ *Position: [0-9]*,\\([0-9]*\\).*/\\1/p')
    import -window root -crop 1000x700+\$x+\$y '$work/shot.png'
    kill \$board"
convert "$work/shot.png" +repage -strip "$root/docs/board.png"
WINEPREFIX=$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX wineserver -w || true
tool sim reset
echo "wrote docs/board.png"
