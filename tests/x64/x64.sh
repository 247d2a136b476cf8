#!/bin/bash
# The 64-bit room under Wine, in a 64-bit prefix where 64-bit and 32-bit
# programs run side by side:
#   - bin/x64/sim/tarvik.dll exports the 48 names at their ordinals (checked
#     against the hand-written anchors);
#   - a 64-bit program drives the simulated port and the 32-bit tarvik.exe
#     sees it, and the reverse;
#   - the framework entry points, 32-bit and 64-bit, called by name as
#     PsychoPy and OpenSesame call them, beside the simulated tarvik.dll:
#     the codes they send are the codes tarvik sim codes finds; without a
#     driver or without tarvik.dll they answer as those frameworks expect,
#     and print nothing.
#   x64.sh BIN_DIR WINE_RUN WINE_ROOT X86_64_OBJDUMP ANCHORS_H PE_READER_DIR
set -euo pipefail
bin=$1
wine_run=$2
export TARVIK_WINE_ROOT=$3
objdump=$4
anchors=$5
pe_reader=$6
export TARVIK_WINE_PREFIX=win64
work=$bin/x64-test
rm -rf "$work"
mkdir -p "$work/app64" "$work/app32" "$work/compat64" "$work/compat32" "$work/alone"
cp "$bin/x64/sim_client64.exe" "$bin/x64/sim/tarvik.dll" "$work/app64/"
cp "$bin/x64/entry_points64.exe" "$bin/x64/compat/inpoutx64.dll" "$bin/x64/compat/dlportio.dll" \
    "$bin/x64/sim/tarvik.dll" "$work/compat64/"
cp "$bin/entry_points32.exe" "$bin/compat/inpout32.dll" "$bin/compat/dlportio.dll" "$bin/sim/tarvik.dll" \
    "$work/compat32/"
cp "$bin/entry_points32.exe" "$bin/compat/inpout32.dll" "$work/alone/"
cd "$bin"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
run() { timeout 120 "$wine_run" "$@" | tr -d '\r'; }
tool() { run ./tarvik.exe "$@"; }

# ---- the 48 exports at their ordinals --------------------------------------
python3 - "$bin/x64/sim/tarvik.dll" "$anchors" "$pe_reader" <<'PY' || fail "the 64-bit DLL's exports"
import re, sys
sys.path.insert(0, sys.argv[3])
import pe_imports
anchors = open(sys.argv[2]).read()
expected = {name: int(ordinal) for name, ordinal in re.findall(r'\{"(\w+)", (\d+), \d+\}', anchors)}
assert len(expected) == 48, len(expected)
got = pe_imports.exports(sys.argv[1])
assert got == expected, {n: (got.get(n), expected.get(n)) for n in set(got) | set(expected) if got.get(n) != expected.get(n)}
PY
echo "ok: bin/x64/sim/tarvik.dll exports the 48 names at the anchors' ordinals"
"$objdump" -f "$bin/x64/sim/tarvik.dll" | grep -q "file format pei-x86-64" || fail "not a PE32+ x86-64 DLL"

# ---- one simulated port for 64-bit and 32-bit programs ----------------------
tool sim reset > /dev/null
expect "the 64-bit program's D0_On" "$(run "$work/app64/sim_client64.exe" d0-high)" '^D0_On 0$'
level=$(tool sim status --json | python3 -c "
import json, sys
print([l['level'] for l in json.load(sys.stdin)['lines'] if l['line'] == 'D0'][0])")
expect "the 32-bit tarvik sim status sees D0 high" "$level" '^high$'
tool sim drive Busy low > /dev/null
expect "the 64-bit program sees the 32-bit drive" "$(run "$work/app64/sim_client64.exe" busy)" '^Read_Busy 0$'
tool sim driver missing > /dev/null
expect "64-bit, without the driver" "$(run "$work/app64/sim_client64.exe" probe)" \
    $'^Couldn\'t access giveio device\nTest_Tarvik 1 Read_D0 -1$'
tool sim driver present > /dev/null
# A 32-bit holder that still runs and never gives the lock up: the 64-bit
# program's calls fail in bounded time, as without the driver, and nothing
# is reset; once the holder is gone, the state is as it was.
mkdir -p "$work/holder"
cp "$bin/lock_client.exe" "$bin/sim/tarvik.dll" "$work/holder/"
tool sim set D3 high > /dev/null
"$wine_run" "$work/holder/lock_client.exe" held-word 20 > "$work/holder/out" &
holder=$!
for _ in $(seq 1 200); do grep -q ready "$work/holder/out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/holder/out" || fail "the 32-bit holder never got ready"
t0=$(date +%s%N)
expect "64-bit, a live 32-bit holder past the bound: fails as without the driver" \
    "$(run "$work/app64/sim_client64.exe" probe)" $'^Couldn\'t access giveio device\nTest_Tarvik 1 Read_D0 -1$'
took=$(( ($(date +%s%N) - t0) / 1000000 ))
kill $holder 2>/dev/null; wait $holder 2>/dev/null || true
(( took < 10000 )) || fail "the 64-bit program waited $took ms for a live holder"
check "64-bit: once the holder is gone, nothing was reset" "$(tool sim get D3 2>&1)" "D3 (pin 5): high"
tool sim set D3 low > /dev/null

# ---- the framework entry points ---------------------------------------------
for bits in 32 64; do
    app=$work/compat$bits/entry_points$bits.exe
    dll=$work/compat$bits/inpout$([[ $bits == 32 ]] && echo 32 || echo x64).dll
    tool sim reset > /dev/null
    tool sim trace --clear > /dev/null
    expect "$bits-bit: the driver open, the ECP set-up made" "$(run "$app" "$dll" open 0x378)" '^IsInpOutDriverOpen 1$'
    run "$app" "$dll" out 0x378 5 0 9 0 0x2A 0 > /dev/null
    expect "$bits-bit: Inp32 reads the data register back" "$(run "$app" "$dll" in 0x378)" '^Inp32 0$'
    run "$app" "$work/compat$bits/dlportio.dll" dlport-out 0x378 0x81 > /dev/null
    expect "$bits-bit: DlPortReadPortUchar" "$(run "$app" "$work/compat$bits/dlportio.dll" dlport-in 0x378)" \
        '^DlPortReadPortUchar 129$'
    run "$app" "$dll" out 0x378 0 > /dev/null
    codes=$(tool sim codes --all --json | python3 -c "
import json, sys
print([c['code'] for c in json.load(sys.stdin)['codes']])")
    expect "$bits-bit: tarvik sim codes finds exactly the codes sent" "$codes" '^\[5, 9, 42, 129\]$'
    # The rest of inpout32.h, by name: 16 and 32 bits as bytes from the
    # port on, low byte first; the physical-memory four fail, touching nothing.
    tool sim reset > /dev/null
    tool sim trace --clear > /dev/null
    wide=$(run "$app" "$dll" wide 0x378)
    writes=$(tool sim trace --json | python3 -c "
import json, sys
print([(r['port'], r['value']) for r in json.load(sys.stdin)['records'] if r['op'] == 'out'])")
    check "$bits-bit: the word and the long written a byte at a time, low byte first" "$writes" \
        "[(888, 52), (889, 18), (888, 86), (889, 204), (890, 11), (891, 170)]"
    status=$(tool sim read 0x379 | sed -E 's/^0x0379: (0x[0-9A-F]{2}).*/\1/')
    control=$(tool sim read 0x37A | sed -E 's/^0x037A: 0x([0-9A-F]{2}).*/\1/')
    check "$bits-bit: every other export" "$wide" "IsXP64Bit 1
DlPortReadPortUshort $(printf '0x%02X34' "$status")
DlPortReadPortUlong 0xFF${control}$(printf '%02X' "$status")56
MapPhysToLin null handle untouched
UnmapPhysicalMemory 0
GetPhysLong 0 value 77
SetPhysLong 0"
    tool sim driver missing > /dev/null
    expect "$bits-bit: without the driver, the word and the long are all ones" "$(run "$app" "$dll" wide 0x378)" \
        $'DlPortReadPortUshort 0xFFFF\nDlPortReadPortUlong 0xFFFFFFFF\n'
    tool sim driver present > /dev/null
    # Control bit 5 cleared by the set-up: the status register is raw, Busy
    # (bit 7) inverted as the hardware has it, not compensated.
    tool sim drive Busy high > /dev/null
    expect "$bits-bit: raw status byte, Busy high reads bit 7 clear" "$(run "$app" "$dll" in 0x379)" '^Inp32 (127|63|31|119|103|111|95|79|15|7)$'
    tool sim driver missing > /dev/null
    expect "$bits-bit: without the driver: not open, reads 0xFF, prints nothing" \
        "$(run "$app" "$dll" open 0x378; run "$app" "$dll" in 0x378)" $'^IsInpOutDriverOpen 0\nInp32 255$'
    tool sim driver present > /dev/null
    # Every one of the port's 16 bits reaches tarvik.dll (0xE010 kept to 12
    # bits would be 0x010, where nothing answers).
    tool sim reset > /dev/null
    tool sim base 0xE010 > /dev/null
    tool sim trace --clear > /dev/null
    run "$app" "$dll" out 0xE010 5 0 > /dev/null
    expect "$bits-bit: Out32 at 0xE010 lands there" "$(tool sim codes --all --json | python3 -c "
import json, sys
s = json.load(sys.stdin)
print([c['code'] for c in s['codes']], s['port'])")" '^\[5\] 57360$'
    tool sim base 0x378 > /dev/null
    # The driver is probed at every call: a process that found it open sees
    # it gone once another process takes it away, and prints nothing.
    rm -f "$work/compat$bits/gone"
    (cd "$work/compat$bits" && timeout 120 "$wine_run" "$app" "$dll" again gone > "$work/again$bits.out") &
    again=$!
    for _ in $(seq 600); do [[ -s "$work/again$bits.out" ]] && break; sleep 0.1; done
    tool sim driver missing > /dev/null
    touch "$work/compat$bits/gone"
    wait "$again"
    check "$bits-bit: the probe made at every call" "$(tr -d '\r' < "$work/again$bits.out")" $'IsInpOutDriverOpen 1\nIsInpOutDriverOpen 0'
    tool sim driver present > /dev/null
done
expect "without tarvik.dll beside it: not open, reads 0xFF" \
    "$(run "$work/alone/entry_points32.exe" "$work/alone/inpout32.dll" open 0x378; run "$work/alone/entry_points32.exe" "$work/alone/inpout32.dll" in 0x378)" \
    $'^IsInpOutDriverOpen 0\nInp32 255$'
# tarvik.dll is the one beside the entry point: a program in a folder that
# holds another tarvik.dll (the real one, which finds no driver here), run
# there, still reaches the simulated port through the entry point's own.
mkdir -p "$work/neighbour/app" "$work/neighbour/dll"
cp "$bin/entry_points32.exe" "$bin/tarvik.dll" "$work/neighbour/app/"
cp "$bin/compat/inpout32.dll" "$bin/sim/tarvik.dll" "$work/neighbour/dll/"
tool sim reset > /dev/null
tool sim trace --clear > /dev/null
neighbour=$(cd "$work/neighbour/app" && { run ./entry_points32.exe "$work/neighbour/dll/inpout32.dll" open 0x378
    run ./entry_points32.exe "$work/neighbour/dll/inpout32.dll" out 0x378 6 0; } || true)
check "beside another tarvik.dll: the entry point's neighbour is used" "$neighbour" "IsInpOutDriverOpen 1"
expect "and its code arrives" "$(tool sim codes --all --json | python3 -c "import json, sys; print([c['code'] for c in json.load(sys.stdin)['codes']])")" '^\[6\]$'
# A tarvik.dll without every export the entry points use is refused whole:
# calls answer as with no driver, and a write never jumps to a null export.
mkdir -p "$work/partial"
cp "$bin/entry_points32.exe" "$bin/compat/inpout32.dll" "$work/partial/"
cp "$bin/partial_tarvik.dll" "$work/partial/tarvik.dll"
partial=$(cd "$work/partial" && { run ./entry_points32.exe inpout32.dll open 0x378; run ./entry_points32.exe inpout32.dll in 0x378
    if run ./entry_points32.exe inpout32.dll out 0x378 1; then echo "the write returned"; else echo "the write ended the program"; fi; } 2>&1 || true)
check "a tarvik.dll without Write_Port_Bit: refused whole" "$partial" $'IsInpOutDriverOpen 0\nInp32 255\nthe write returned'
# ---- which DLL each loader takes: tarvik frameworks, and the loaders ---------
# The guide's layouts: the program (python.exe's stand-in) in one folder,
# the experiment in another, which the program runs in.
fw=$work/frameworks
mkdir -p "$fw/python" "$fw/experiment"
cp "$bin/x64/entry_points64.exe" "$fw/python/"
cp "$bin/x64/compat/inpoutx64.dll" "$bin/x64/sim/tarvik.dll" "$fw/experiment/"
frameworks() {  # frameworks ARGS...: the JSON of tarvik frameworks for that layout
    tool frameworks --app "Z:$fw/python" --cwd "Z:$fw/experiment" --json "$@"
}
reaches() {  # reaches RULE: what tarvik frameworks says 64-bit inpoutx64.dll reaches by that rule
    python3 -c "
import json, sys
s = json.load(sys.stdin)
print([c['reaches'] for c in s['choices'] if c['bits'] == 64 and c['name'] == 'inpoutx64.dll' and c['rule'] == sys.argv[1]][0])" "$1"
}
loader() {  # loader NAME ARGS...: the program, run in the experiment's folder
    (cd "$fw/experiment" && run "$fw/python/entry_points64.exe" "$@")
}
tool sim reset > /dev/null
check "the DLLs in the experiment's folder: ctypes from 3.8 on finds nothing" \
    "$(frameworks | reaches default_dirs)" "not_found"
expect "and indeed does not load it" "$(loader safe:inpoutx64.dll open 0x378)" '^cannot load safe:inpoutx64.dll \(error 126\)$'
check "LoadLibrary finds it there" "$(frameworks | reaches load_library)" "simulated_port"
tool sim trace --clear > /dev/null
loader inpoutx64.dll out 0x378 3 0 > /dev/null
expect "and its codes arrive" "$(tool sim codes --all --json | python3 -c "import json, sys; print([c['code'] for c in json.load(sys.stdin)['codes']])")" '^\[3\]$'
# Beside the program, as the guide says for Python 3.8 on: both rules.
mv "$fw/experiment/inpoutx64.dll" "$fw/experiment/tarvik.dll" "$fw/python/"
check "beside python.exe: ctypes from 3.8 on" "$(frameworks | reaches default_dirs)" "simulated_port"
tool sim trace --clear > /dev/null
loader safe:inpoutx64.dll out 0x378 7 0 > /dev/null
expect "and its codes arrive" "$(tool sim codes --all --json | python3 -c "import json, sys; print([c['code'] for c in json.load(sys.stdin)['codes']])")" '^\[7\]$'
# A foreign inpoutx64.dll in System32 wins over the experiment's folder.
# (the prefix's 64-bit System32: winepath, a 32-bit program, would name SysWOW64)
system32=$TARVIK_WINE_ROOT/win64/drive_c/windows/system32
cp "$system32/version.dll" "$system32/inpoutx64.dll"
mv "$fw/python/inpoutx64.dll" "$fw/python/tarvik.dll" "$fw/experiment/"
set +e
frameworks > "$work/frameworks.json"
set -e
rm -f "$system32/inpoutx64.dll"
check "a foreign copy in System32: named, and tarvik's hidden behind it" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
c = [c for c in s['choices'] if c['bits'] == 64 and c['name'] == 'inpoutx64.dll' and c['rule'] == 'load_library'][0]
f = [f for f in s['findings'] if f['id'] == 'foreign-dll-wins'][0]
print(c['reaches'], c['file']['path'].lower(), c['hidden_tarvik'].endswith('experiment\\\\inpoutx64.dll'), f['severity'])" "$work/frameworks.json")" \
    'foreign c:\windows\system32\inpoutx64.dll True warning'
# A PCIe card's base: named against the simulated port's, then moved there;
# every bit of the 16-bit port reaches it.
check "--base 0xD050 against the simulated 0x0378: a finding" "$(frameworks --base 0xD050 | python3 -c "
import json, sys
print([f['remedy'] for f in json.load(sys.stdin)['findings'] if f['id'] == 'base-differs'])")" \
    "['Run tarvik sim base 0xD050 before the run (tarvik sim codes --base 0xD050 reads a run already made).']"
tool sim base 0xD050 > /dev/null
tool sim trace --clear > /dev/null
loader inpoutx64.dll out 0xD050 5 0 0x2A 0 > /dev/null
expect "at 0xD050 the codes arrive" "$(tool sim codes --all --json | python3 -c "import json, sys; s = json.load(sys.stdin); print([c['code'] for c in s['codes']], s['port'])")" '^\[5, 42\] 53328$'
# PsychoPy's opening (the ECR at base + 0x402 set, control bit 5 cleared),
# then a code: the ECR write is the port's mode, never a code sent elsewhere.
psychopy_run() {  # PsychoPy's opening and one code at 0xD050, then sim codes' words in $psychopy
    tool sim trace --clear > /dev/null
    loader inpoutx64.dll open 0xD050 > /dev/null
    loader inpoutx64.dll out 0xD050 5 0 > /dev/null
    set +e
    psychopy=$(tool sim codes)
    set -e
}
psychopy_run
expect "PsychoPy at 0xD050: its ECR write is named the port's mode" "$psychopy" \
    'note: 1 write to 0xD450-0xD452, the extended registers of an ECP port at 0xD050: the port.s mode set'
[[ $psychopy != *"went to addresses"* ]] || fail "PsychoPy's ECR write was taken for a code elsewhere: $psychopy"
# The simulated port elsewhere: the remedy names the experiment's base, never its ECR.
tool sim base 0x378 > /dev/null
psychopy_run
expect "PsychoPy at 0xD050, the port at 0x0378: the remedy names 0xD050" "$psychopy" 'tarvik sim base 0xD050 moves the port there'
! grep -E 'sim base|went to' <<< "$psychopy" | grep -q 0xD452 || fail "a remedy names PsychoPy's ECR: $psychopy"
expect "and counts only its data writes as sent elsewhere" "$psychopy" 'problem: 2 data writes went to addresses'
tool sim reset > /dev/null
# ---- every loader rule, at both bitnesses: the tool's answer is what loads --
# Each layout puts files where labs have them; the loader (python.exe's or
# MATLAB's stand-in) then loads the DLL by one rule and prints the file that
# really loaded, and tarvik frameworks must name that file for that rule.
lay=$work/layouts
winpath() { echo "Z:${1//\//\\}"; }
syswow=$TARVIK_WINE_ROOT/win64/drive_c/windows/syswow64
# A loaded path as both name it: the case folded, and a 32-bit process's
# System32 named as the tool names it (SysWOW64).
same_file() { tr 'A-Z' 'a-z' | sed 's#\\system32\\#\\syswow64\\#'; }
for bits in 32 64; do
    if [[ $bits == 32 ]]; then
        name=inpout32.dll; entry=$bin/compat/inpout32.dll; other=$bin/x64/compat/inpoutx64.dll
        sim=$bin/sim/tarvik.dll; loader=$bin/entry_points32.exe; mex=$bin/mex32.dll; foreign=$bin/foreign_tarvik.dll
        sysdir=$syswow; mexname=mex32.dll
    else
        name=inpoutx64.dll; entry=$bin/x64/compat/inpoutx64.dll; other=$bin/compat/inpout32.dll
        sim=$bin/x64/sim/tarvik.dll; loader=$bin/x64/entry_points64.exe; mex=$bin/x64/mex64.dll; foreign=$bin/x64/foreign_tarvik.dll
        sysdir=$system32; mexname=mex64.dll
    fi
    tarviks() { cp "$entry" "$1/$name"; cp "$sim" "$1/tarvik.dll"; }
    # layout NAME RULE LOADER_FOLDER HOW [TOOL OPTIONS...]: the files are in place; HOW is the loader's way to load.
    layout() {
        local what=$1 rule=$2 from=$3 how=$4
        shift 4
        local said loaded
        set +e
        said=$(tool frameworks --app "$(winpath "$lay/app")" --cwd "$(winpath "$lay/experiment")" --json "$@" | python3 -c "
import json, sys
s = json.load(sys.stdin)
c = [c for c in s['choices'] if c['bits'] == $bits and c['name'] == '$name' and c['rule'] == '$rule'][0]
print((c['file'] or {}).get('path', 'none'), c['reaches'], *c['skipped'])")
        loaded=$(cd "$lay/experiment" && run "$lay/$from/$(basename "$loader")" "$how" which)
        set -e
        [[ $loaded == "loaded "* ]] || loaded="loaded none"
        check "$bits-bit, $what: tarvik frameworks names the file that loads" \
            "$(echo "${said%% *}" | same_file)" "$(echo "${loaded#loaded }" | same_file)"
        said_reach=${said#* }
    }
    fresh() {
        rm -rf "$lay"
        mkdir -p "$lay/app" "$lay/experiment" "$lay/added" "$lay/pathdir" "$lay/mex" "$lay/venv/Scripts" "$lay/base"
        cp "$loader" "$lay/app/"
        cp "$loader" "$lay/base/"
    }
    fresh; tarviks "$lay/app"
    layout "beside the program, ctypes" default_dirs app "safe:$name"
    check "$bits-bit, beside the program: the simulated port" "$said_reach" simulated_port
    fresh; tarviks "$lay/added"
    layout "an os.add_dll_directory folder" default_dirs app "dirs:$(winpath "$lay/added")|$name" \
        --add-dir "$(winpath "$lay/added")"
    check "$bits-bit, an added folder: the simulated port" "$said_reach" simulated_port
    fresh; tarviks "$lay/experiment"
    layout "the current folder, LoadLibrary" load_library app "$name"
    check "$bits-bit, the current folder: the simulated port" "$said_reach" simulated_port
    fresh; tarviks "$lay/pathdir"
    export WINEPATH='..\pathdir'
    layout "a relative PATH entry" load_library app "$name"
    check "$bits-bit, a relative PATH entry: the simulated port" "$said_reach" simulated_port
    unset WINEPATH
    # A virtual environment: its Scripts folder holds a foreign copy, which
    # the base interpreter (the process that really runs) never searches.
    fresh; tarviks "$lay/base"; cp "$foreign" "$lay/venv/Scripts/$name"
    printf 'home = %s\r\ninclude-system-site-packages = false\r\n' "$(winpath "$lay/base")" > "$lay/venv/pyvenv.cfg"
    set +e
    venv=$(tool frameworks --app "$(winpath "$lay/venv/Scripts")" --json | python3 -c "
import json, sys
s = json.load(sys.stdin)
c = [c for c in s['choices'] if c['bits'] == $bits and c['name'] == '$name' and c['rule'] == 'default_dirs'][0]
print(s['venv']['home'], c['file']['path'], c['reaches'])")
    set -e
    loaded=$(run "$lay/base/$(basename "$loader")" "safe:$name" which)
    check "$bits-bit, a virtual environment: its base interpreter's folder" "$(echo "$venv" | same_file)" \
        "$(echo "$(winpath "$lay/base") ${loaded#loaded } simulated_port" | same_file)"
    # 64-bit Windows passes over a file of the other bitness.
    fresh; cp "$other" "$lay/app/$name"; tarviks "$lay/experiment"
    layout "the other bitness first" load_library app "$name"
    check "$bits-bit, the other bitness first: passed over, and named" "$said_reach" \
        "simulated_port $(winpath "$lay/app")\\$name"
    # A MEX file's load-time import: its own folder before the program's.
    fresh; tarviks "$lay/mex"; cp "$mex" "$lay/mex/"; cp "$foreign" "$lay/app/$name"
    layout "a MEX file's import" load_time_import app "mex:$(winpath "$lay/mex")\\$mexname|$name" \
        --module "$(winpath "$lay/mex")"
    check "$bits-bit, a MEX file's import: the simulated port" "$said_reach" simulated_port
    # A foreign copy in System32 wins over the current folder's.
    fresh; tarviks "$lay/experiment"; cp "$foreign" "$sysdir/$name"
    layout "a foreign copy in System32" load_library app "$name"
    rm -f "$sysdir/$name"
    check "$bits-bit, a foreign copy in System32: not tarvik's" "$said_reach" foreign
done
# What an entry point remembers of the driver goes with the driver: a
# device without port access (a port read faults), then the driver gone,
# then a driver started afresh that grants access: the entry point tries
# it again and finds it open.
sw=$work/switched
mkdir -p "$sw"
cp "$bin/entry_points32.exe" "$bin/compat/inpout32.dll" "$sw/"
cp "$bin/switched_tarvik.dll" "$sw/tarvik.dll"
touch "$sw/driver" "$sw/fault"
rm -f "$sw/gone" "$sw/back"
(cd "$sw" && timeout 120 "$wine_run" ./entry_points32.exe inpout32.dll again gone back > "$sw/out") &
steps=$!
for _ in $(seq 600); do [[ -s "$sw/out" ]] && break; sleep 0.1; done
rm -f "$sw/driver"
touch "$sw/gone"
for _ in $(seq 600); do [[ $(grep -c . "$sw/out") -ge 2 ]] && break; sleep 0.1; done
touch "$sw/driver"
rm -f "$sw/fault"
touch "$sw/back"
wait $steps
check "no access, the driver gone, a driver that grants access: what the entry point says each time" \
    "$(tr -d '\r' < "$sw/out")" $'IsInpOutDriverOpen 0\nIsInpOutDriverOpen 0\nIsInpOutDriverOpen 1'
# A tarvik.dll that is not tarvik's, with the three exports the entry
# point uses: the tool says nothing stands beside it, and the entry point
# indeed does not drive it (its read would give 0x42).
mkdir -p "$work/foreign-beside"
cp "$bin/entry_points32.exe" "$bin/compat/inpout32.dll" "$work/foreign-beside/"
cp "$bin/foreign_tarvik.dll" "$work/foreign-beside/tarvik.dll"
set +e
foreign_said=$(tool frameworks --app "$(winpath "$work/foreign-beside")" --json | python3 -c "
import json, sys
print([c['reaches'] for c in json.load(sys.stdin)['choices'] if c['bits'] == 32 and c['name'] == 'inpout32.dll'])")
set -e
check "a foreign tarvik.dll beside the entry point: named as none of tarvik's" "$foreign_said" \
    "['no_tarvik_dll', 'no_tarvik_dll']"
check "and the entry point does not drive it" "$(cd "$work/foreign-beside" && run ./entry_points32.exe inpout32.dll open 0x378; run ./entry_points32.exe inpout32.dll in 0x378)" \
    $'IsInpOutDriverOpen 0\nInp32 255'
# ---- tarvik driver status on 64-bit Windows --------------------------------
set +e
tool driver status --json > "$work/status64.json"
set -e
check "64-bit Windows: the first finding says so, and none suggests an install" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
f = s['findings']
print(s['windows']['is_64bit'], f[0]['id'], 'tarvik sim' in f[0]['remedy'],
      any('driver install' in x['text'] + x['remedy'] or 'driver start' in x['text'] + x['remedy'] for x in f))" "$work/status64.json")" \
    "True windows-64-bit True False"
tool sim reset > /dev/null
echo "all 64-bit room checks passed"
