#!/bin/bash
# A Windows user whose name the ANSI code page cannot spell (José日本), as
# many lab PCs in Europe and Asia have: Wine takes the profile's name from
# USER, in a prefix made for it.  The simulated port works for tarvik.exe
# and for a program of the simulated DLL alike, and every path in a
# message or in JSON holds the name's own characters.
#   user_names.sh BIN_DIR WINE_RUN WINE_ROOT
set -euo pipefail
bin=$1
wine_run=$2
export TARVIK_WINE_ROOT=$3
# (a 32-bit prefix, as every fresh-* one of cmake/wine-run)
export TARVIK_WINE_PREFIX=fresh-user-names WINEARCH=win32 LC_ALL=C.UTF-8 USER='José日本'
rm -rf "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX"
work=$bin/user-names-test
rm -rf "$work"
mkdir -p "$work/app"
cp "$bin/sim_client.exe" "$bin/sim/tarvik.dll" "$work/app/"
cd "$bin"
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
tool() { timeout 120 "$wine_run" ./tarvik.exe "$@" | tr -d '\r'; }
client() { timeout 120 "$wine_run" "$work/app/sim_client.exe" "$@" | tr -d '\r'; }
timeout 120 "$wine_run" wineboot > /dev/null 2>&1 || true
temp="$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/users/José日本/Temp"
[[ -d $temp ]] || fail "the prefix has no profile of José日本: $(ls "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/users")"
check "tarvik sim, as José日本" "$(tool sim set D0 high)" "D0 (pin 2): set high"
[[ -f $temp/tarvik-simulated-pc-5.bin ]] || fail "the state file is not in José日本's temporary folder"
expect "a program of the simulated DLL sees it" "$(client probe)" '^Test_Tarvik 0 Read_D0 1$'
check "and tarvik sees the program's writes" "$(client d0-high; tool sim status --json | python3 -c "
import json, sys
print([l['level'] for l in json.load(sys.stdin)['lines'] if l['line'] == 'D0'][0])")" $'D0_On 0\nhigh'
tool sim trace --vcd 'C:\users\José日本\Temp\run.vcd' > "$work/out"
grep -q '^trace: .*, written to C:\\users\\José日本\\Temp\\run.vcd$' "$work/out" || fail "the VCD's path: $(cat "$work/out")"
[[ -s $temp/run.vcd ]] || fail "no VCD in José日本's temporary folder"
# The state file made unusable: the error names it, the name whole, in
# valid UTF-8 JSON.
rm -f "$temp/tarvik-simulated-pc-5.bin"
mkdir "$temp/tarvik-simulated-pc-5.bin"
set +e
tool sim status --json > "$work/error.json"
set -e
check "the error's path, in JSON" "$(python3 -c "
import json, sys
print(json.load(open(sys.argv[1], encoding='utf-8'))['error'].split(': its file ')[1].split(' is a folder')[0])" "$work/error.json")" \
    'C:\users\José日本\Temp\tarvik-simulated-pc-5.bin'
rmdir "$temp/tarvik-simulated-pc-5.bin"
echo "all user-name checks passed"
