#!/bin/bash
# Builds both presets and runs the benchmark: under Wine on the real DLL
# (mapped prefix, so the real CreateFileA opens \\.\giveio), then on the host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
for preset in win32 host; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target tarvik_bench >/dev/null
done
(cd build/win32/bin &&
    TARVIK_WINE_ROOT=$PWD/../wine TARVIK_WINE_PREFIX=mapped ../../../cmake/wine-run tarvik_bench.exe | tr -d '\r')
echo
build/host/bin/tarvik_bench
