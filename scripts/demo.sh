#!/bin/bash
# Builds tarvik.dll (preset win32) and shows it at work under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset win32
cmake --build --preset win32
bin=build/win32/bin
export TARVIK_WINE_ROOT=$PWD/build/win32/wine
echo
echo "== tarvik.dll: built at $bin/tarvik.dll"
echo
echo "== The demonstration, under Wine"
(cd "$bin" && ../../../cmake/wine-run tarvik_demo.exe | tr -d '\r')
