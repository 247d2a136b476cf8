#!/bin/bash
# An unchanged foreign caller: Node.js for Windows with the koffi FFI (a
# program that is not tarvik's) loads the framework entry points' DLL by
# name, makes PsychoPy's set-up on opening, sends codes with Out32 and reads
# them back with Inp32; then tarvik sim codes finds exactly those codes.
# 32-bit (inpout32.dll) in a 32-bit prefix, 64-bit (inpoutx64.dll) in a
# 64-bit one, each beside the simulated tarvik.dll of its bitness.
#   foreign.sh BIN_DIR WINE_RUN WINE_ROOT TOOLS_DIR CALLER_JS
set -euo pipefail
bin=$1
wine_run=$2
export TARVIK_WINE_ROOT=$3
tools=$4
caller=$5
work=$bin/foreign-test
rm -rf "$work"
mkdir -p "$work/app32" "$work/app64"
cp "$bin/compat/inpout32.dll" "$bin/sim/tarvik.dll" "$work/app32/"
cp "$bin/x64/compat/inpoutx64.dll" "$bin/x64/sim/tarvik.dll" "$work/app64/"
cd "$bin"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
for bits in 32 64; do
    if [[ $bits == 32 ]]; then
        export TARVIK_WINE_PREFIX=plain dll=inpout32.dll koffi=$tools/koffi32/win32_ia32/koffi.node
    else
        export TARVIK_WINE_PREFIX=win64 dll=inpoutx64.dll koffi=$tools/koffi64/win32_x64/koffi.node
    fi
    tool() { timeout 120 "$wine_run" ./tarvik.exe "$@" | tr -d '\r'; }
    tool sim reset > /dev/null
    tool sim trace --clear > /dev/null
    # Node's stdout goes to a file, not a pipe: the caller writes its own.
    NODE_SKIP_PLATFORM_CHECK=1 timeout 120 "$wine_run" "$tools/node$bits/bin/node.exe" "Z:$caller" \
        "Z:$koffi" "Z:$work/app$bits" "$dll" 0x378 5 9 42 129 > "$work/node$bits.log" 2>&1 \
        || fail "node ($bits-bit): $(cat "$work/node$bits.log")"
    expect "node $bits-bit: open, and each code read back" "$(tr -d '\r' < "$work/app$bits/caller.out")" \
        $'^open 1\nread 5\nread 9\nread 42\nread 129$'
    codes=$(tool sim codes --all --json | python3 -c "
import json, sys
s = json.load(sys.stdin)
print([c['code'] for c in s['codes']], s['clean'])")
    expect "node $bits-bit: tarvik sim codes finds exactly those codes" "$codes" '^\[5, 9, 42, 129\] True$'
    # Every other export of inpout32.h, by name, with its declared types.
    NODE_SKIP_PLATFORM_CHECK=1 timeout 120 "$wine_run" "$tools/node$bits/bin/node.exe" "Z:$caller" \
        "Z:$koffi" "Z:$work/app$bits" "$dll" 0x378 exports > "$work/node$bits.log" 2>&1 \
        || fail "node ($bits-bit), exports: $(cat "$work/node$bits.log")"
    xp64=$([[ $bits == 64 ]] && echo 1 || echo 0)  # the plain prefix is 32-bit Windows
    check "node $bits-bit: the 14 exports of inpout32.h" "$(tr -d '\r' < "$work/app$bits/caller.out")" \
        "exports 14
xp64 $xp64
ushort 5 uchar 5
ulong low byte 0
map null unmap 0 get 0 set 0"
done
tool sim reset > /dev/null
echo "all foreign-caller checks passed"
