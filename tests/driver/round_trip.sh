#!/bin/bash
# tarvik driver install, status and uninstall as they run on Windows, on
# Wine's Service Control Manager and registry, in a fresh prefix.
#   round_trip.sh BIN_DIR DRIVER_FILE WINE_RUN WINE_ROOT
set -euo pipefail
bin=$1
driver=$2
wine_run=$3
export TARVIK_WINE_ROOT=$4
export TARVIK_WINE_PREFIX=fresh-driver
rm -rf "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX"
drivers_dir=$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/windows/system32/drivers
work=$bin/driver-test
rm -rf "$work"
mkdir -p "$work"
cp "$driver" "$work/giveio.sys"
printf 'not a driver\n' > "$work/notes.txt"
cd "$bin"

fail() { echo "FAIL: $*" >&2; exit 1; }
tool() { timeout 120 "$wine_run" ./tarvik.exe "$@" 2>"$work/stderr" | tr -d '\r'; }
code() { set +e; tool "$@" > "$work/stdout"; local rc=${PIPESTATUS[0]}; set -e; echo "$rc"; }
field() {  # field PYTHON_EXPRESSION: evaluated on `tarvik driver status --json` as s
    { tool driver status --json || true; } | python3 -c "import json, sys; s = json.load(sys.stdin); print($1)"
}
check() {  # check WHAT ACTUAL EXPECTED
    [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"
    echo "ok: $1"
}

# A clean prefix: no service, and the device does not open.
check "status on a clean prefix exits 1" "$(code driver status)" 1
check "status --json: no service" "$(field 's["service"], s["driver_file"], s["reachable"], s["findings"][0]["id"]')" \
    "None None False no-service"
check "status --json has every field" "$(field 'sorted(s)')" \
    "['driver_file', 'elevated', 'findings', 'other_drivers', 'policy', 'reachable', 'reason', 'service', 'windows']"

# Files that are not drivers: exit 2, naming the file and the fault; nothing created.
check "install of a program" "$(code driver install tarvik.exe)" 2
grep -q "^tarvik: FILE 'tarvik.exe' is not a kernel driver for 32-bit Windows: its subsystem is 3" "$work/stderr" \
    || fail "message: $(cat "$work/stderr")"
check "install of a text file" "$(code driver install "Z:$work/notes.txt")" 2
grep -q "no MZ header" "$work/stderr" || fail "message: $(cat "$work/stderr")"
check "install of a missing file" "$(code driver install nowhere.sys)" 2
check "install --start with a bad type" "$(code driver install "Z:$work/giveio.sys" --start later)" 2
check "nothing was created" "$(field 's["service"]')" None
[[ ! -e $drivers_dir/giveio.sys ]] || fail "a driver file was copied"

# A native i386 image whose entry point fails: installed, and its start refused.
check "install of a failing driver exits 1" "$(code driver install "Z:$work/giveio.sys")" 1
grep -q "^Windows refused to start the driver: error [0-9]\+, " "$work/stdout" || fail "install said: $(cat "$work/stdout")"
grep -q "Findings, most serious first" "$work/stdout" || fail "no report: $(cat "$work/stdout")"
service='s["service"]["type"], s["service"]["start_type"], s["service"]["image_path"], s["service"]["state"]'
check "the service" "$(field "$service")" '1 demand System32\drivers\giveio.sys stopped'
sha=$(sha256sum "$driver" | cut -d' ' -f1)
check "the copied file's SHA-256" "$(field 's["driver_file"]["sha256"], s["driver_file"]["size"]')" \
    "$sha $(stat -c %s "$driver")"
cmp "$driver" "$drivers_dir/giveio.sys" || fail "the copy differs"
before=$(field 's["service"], s["driver_file"]')

# A second install leaves the same state.
check "a second install exits 1 again" "$(code driver install "Z:$work/giveio.sys")" 1
check "and changes nothing" "$(field 's["service"], s["driver_file"]')" "$before"

# Starting refuses with the decoded error; stopping a stopped service is fine.
check "start of the failing driver" "$(code driver start)" 1
grep -q "^tarvik: starting the giveio service failed: error [0-9]\+, " "$work/stderr" || fail "start said: $(cat "$work/stderr")"
check "stop of a stopped service" "$(code driver stop)" 0

# uninstall removes the service and the copied file.
check "uninstall" "$(code driver uninstall)" 0
check "no service afterwards" "$(field 's["service"]')" None
[[ ! -e $drivers_dir/giveio.sys ]] || fail "the copied driver is still there"
check "a second uninstall has nothing to do" "$(code driver uninstall)" 0

# Policy values in the registry appear, with their findings.
reg() { timeout 60 "$wine_run" reg add "$@" /f > /dev/null 2>&1; }
reg 'HKLM\SYSTEM\CurrentControlSet\Control\DeviceGuard\Scenarios\HypervisorEnforcedCodeIntegrity' /v Enabled /t REG_DWORD /d 1
reg 'HKLM\SYSTEM\CurrentControlSet\Control\CI\Config' /v VulnerableDriverBlocklistEnable /t REG_DWORD /d 0
reg 'HKLM\SYSTEM\CurrentControlSet\Control\SecureBoot\State' /v UEFISecureBootEnabled /t REG_DWORD /d 1
reg 'HKLM\SYSTEM\CurrentControlSet\Control' /v SystemStartOptions /t REG_SZ /d ' NOEXECUTE=OPTIN TESTSIGNING'
check "policy values" "$(field 's["policy"]')" \
    "{'hvci': 'on', 'vulnerable_driver_blocklist': 'off', 'secure_boot': 'on', 'test_signing': 'on'}"
check "the HVCI finding" "$(field '[f["id"] for f in s["findings"]]')" "['no-service', 'hvci-on']"
echo "all driver checks passed"
