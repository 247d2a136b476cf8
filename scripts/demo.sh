#!/bin/bash
# Builds tarvik.dll and tarvik.exe (preset win32) and shows them at work
# under Wine, ending with the loopback self-test on a simulated port.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset win32
cmake --build --preset win32
export TARVIK_WINE_ROOT=$PWD/build/win32/wine
cd build/win32/bin
run() { ../../../cmake/wine-run "$@" | tr -d '\r'; }

echo
echo "== Built: build/win32/bin/tarvik.dll and tarvik.exe"
echo
echo "== The library at work (tarvik_demo.exe)"
run tarvik_demo.exe
echo
echo "== \$ tarvik probe        (no driver under Wine)"
run tarvik.exe probe || true
echo
echo "== \$ tarvik --simulate status"
run tarvik.exe --simulate status
echo
echo "== \$ tarvik --simulate selftest"
run tarvik.exe --simulate selftest
