#!/bin/bash
# Makes docs/trace-gtkwave.png, the guide's picture of a trace: a trigger
# sequence run on the simulated port with tarvik.exe under Wine, its trace
# written as VCD and opened in GTKWave on a virtual screen.
# Needs a built win32 preset and, beyond the project's tools,
#   apt-get install xvfb xdotool imagemagick
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/win32/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVIK_WINE_ROOT=$root/build/win32/wine TARVIK_WINE_PREFIX=plain
tool() { (cd "$bin" && "$root/cmake/wine-run" tarvik.exe "$@" > /dev/null); }

tool sim reset
tool sim data 0x05                                  # a trigger code on D0..D7
tool sim pulse Strobe --width 20000 --count 2        # strobed twice
tool sim drive Busy low                              # the device answers busy
tool sim data 0x0A
tool sim pulse Strobe --width 20000
tool sim drive Busy high
tool sim set Init low
tool sim trace --vcd "Z:$work/run.vcd"

cd "$work"
xvfb-run -a -s "-screen 0 1000x370x24" bash -c "
    gtkwave --rcvar 'hide_sst on' -S '$root/tools/trace_picture/view.tcl' run.vcd > gtkwave.log 2>&1 &
    sleep 6
    window=\$(xdotool search --name GTKWave | head -1)
    xdotool windowmove \$window 0 0 windowsize \$window 1000 370
    sleep 2
    import -window root '$work/shot.png'
    kill %1"
convert "$work/shot.png" -strip "$root/docs/trace-gtkwave.png"
echo "wrote docs/trace-gtkwave.png"
