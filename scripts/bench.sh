#!/bin/bash
# The benchmark: every figure against its goal, one line each, and at the
# end how many are met.
#   - instruction counts of tarvik.dll's own code, built for i686 from its
#     sources (callgrind, deterministic);
#   - the real DLL's time against its direct platform calls under Wine
#     (mapped prefix, so the real CreateFileA opens \\.\giveio), and the
#     simulated DLL's per call, as medians of paired rounds;
#   - tarvik --version's start-up against an empty program;
#   - trigger codes on the simulated DLL, measured from the trace;
#   - the pin board on the simulated DLL in a window of its own: sampling
#     rate, latency to the pixel, CPU use, the time to paint a frame;
#   - the sizes of tarvik.dll, tarvik.exe, tarvik-board.exe and the
#     simulated DLL at both bitnesses (exact).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target tarvik_instructions >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
report=$(mktemp)
trap 'rm -f "$report"' EXIT
wine_run=$PWD/cmake/wine-run
bin=build/win32/bin
{
    python3 bench/instructions.py build/host/bin/tarvik_instructions_i686
    echo
    (cd $bin && TARVIK_WINE_ROOT=$PWD/../wine TARVIK_WINE_PREFIX=mapped "$wine_run" tarvik_bench.exe | tr -d '\r')
    echo
    (cd $bin && TARVIK_WINE_ROOT=$PWD/../wine TARVIK_WINE_PREFIX=plain python3 ../../../bench/startup.py "$wine_run" .)
    echo
    (cd $bin && TARVIK_WINE_ROOT=$PWD/../wine TARVIK_WINE_PREFIX=plain python3 ../../../bench/triggers.py "$wine_run" .)
    echo
    (cd $bin && TARVIK_WINE_ROOT=$PWD/../wine TARVIK_WINE_PREFIX=plain \
        python3 ../../../bench/board.py "$wine_run" . ../tests/board/layout_points 2> /dev/null)
    echo
    size_row() {  # FILE GOAL: the stripped file's size against its goal
        local size
        size=$(stat -c %s "$bin/$1")
        echo "stripped $1: $size bytes; goal $2 or less  $([ "$size" -le "$2" ] && echo met || echo over)"
    }
    size_row tarvik.dll 10240
    size_row tarvik.exe 204800
    size_row tarvik-board.exe 163840
    size_row sim/tarvik.dll 49152
    size_row x64/sim/tarvik.dll 49152
} | tee "$report"
met=$(grep -cE ' met$' "$report" || true)
over=$(grep -cE ' over$' "$report" || true)
echo
echo "summary: $met of $((met + over)) figures meet their goal"
