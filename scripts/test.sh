#!/bin/bash
# Builds both presets and runs every test: the host tests against the
# simulated platform, then the Windows tests on tarvik.dll under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in host win32; do
    echo "== $preset"
    # Every tool a test needs is installed above: none may be left out.
    cmake --preset "$preset" -DTARVIK_REQUIRE_TEST_TOOLS=ON
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)"
done
