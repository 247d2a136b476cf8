#!/bin/bash
# The benchmark, in two halves: instruction counts of tarvik.dll's own code,
# built for i686 from its sources (callgrind, deterministic), then the real DLL's time against
# its direct platform calls under Wine (mapped prefix, so the real
# CreateFileA opens \\.\giveio), as the median of paired rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host --target tarvik_instructions >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target tarvik_bench tarvik >/dev/null
python3 bench/instructions.py build/host/bin/tarvik_instructions_i686
echo
(cd build/win32/bin &&
    TARVIK_WINE_ROOT=$PWD/../wine TARVIK_WINE_PREFIX=mapped ../../../cmake/wine-run tarvik_bench.exe | tr -d '\r')
echo
size=$(stat -c %s build/win32/bin/tarvik.dll)
echo "stripped tarvik.dll: $size bytes (goal 10240 or less)"
