#!/bin/bash
# tarvik driver install, status and uninstall as they run on Windows, on
# Wine's Service Control Manager and registry, in a fresh prefix.
#   round_trip.sh BIN_DIR DRIVER_FILE WINE_RUN WINE_ROOT DEVICE_DRIVER
# DRIVER_FILE's entry point fails; DEVICE_DRIVER starts and creates
# \Device\giveio, but grants no port access.
set -euo pipefail
bin=$1
driver=$2
wine_run=$3
export TARVIK_WINE_ROOT=$4
device_driver=$5
export TARVIK_WINE_PREFIX=fresh-driver
rm -rf "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX"
drivers_dir=$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/windows/system32/drivers
work=$bin/driver-test
rm -rf "$work"
mkdir -p "$work"
cp "$driver" "$work/giveio.sys"
printf 'not a driver\n' > "$work/notes.txt"
cd "$bin"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
tool() { timeout 120 "$wine_run" ./tarvik.exe "$@" 2>"$work/stderr" | tr -d '\r'; }
code() { set +e; tool "$@" > "$work/stdout"; local rc=${PIPESTATUS[0]}; set -e; echo "$rc"; }
field() {  # field PYTHON_EXPRESSION: evaluated on `tarvik driver status --json` as s
    { tool driver status --json || true; } | python3 -c "import json, sys; s = json.load(sys.stdin); print($1)"
}

# A clean prefix: no service, and the device does not open.
check "status on a clean prefix exits 1" "$(code driver status)" 1
check "status --json: no service" "$(field 's["service"], s["driver_file"], s["reachable"], s["findings"][0]["id"]')" \
    "None None False no-service"
check "status --json has every field" "$(field 'sorted(s)')" \
    "['device_opens', 'driver_file', 'elevated', 'findings', 'library', 'other_drivers', 'policy', 'port_access', 'reachable', 'reason', 'service', 'windows']"

# Files that are not drivers: exit 2, naming the file and the fault; nothing created.
check "install of a program" "$(code driver install tarvik.exe)" 2
grep -q "^tarvik: FILE 'tarvik.exe' is not a kernel driver for 32-bit Windows: its subsystem is 3" "$work/stderr" \
    || fail "message: $(cat "$work/stderr")"
check "install of a text file" "$(code driver install "Z:$work/notes.txt")" 2
grep -q "no MZ header" "$work/stderr" || fail "message: $(cat "$work/stderr")"
check "install of a missing file" "$(code driver install nowhere.sys)" 2
check "install --start with a bad type" "$(code driver install "Z:$work/giveio.sys" --start later)" 2
check "install of a folder" "$(code driver install "Z:$work")" 2
grep -q "^tarvik: FILE 'Z:$work' is a folder; give the driver file itself" "$work/stderr" \
    || fail "message: $(cat "$work/stderr")"
# A driver cut off (its first 700 bytes, its headers whole), and a device
# read as a file (/dev/zero): refused before anything is copied, never as
# "needs administrator rights" (3).
head -c 700 "$device_driver" > "$work/truncated.sys"
check "install of a truncated driver" "$(code driver install "Z:$work/truncated.sys")" 2
grep -q "^tarvik: FILE 'Z:$work/truncated.sys' is not a kernel driver for 32-bit Windows: it is cut off" \
    "$work/stderr" || fail "message: $(cat "$work/stderr")"
check "install of Z:\\dev\\zero" "$(code driver install 'Z:\dev\zero')" 2
check "refused as too large, not as a file without a header" "$(tr -d '\r' < "$work/stderr")" \
    "tarvik: FILE 'Z:\\dev\\zero' is not a kernel driver for 32-bit Windows: it is larger than 32 MB (or no file at all, but a device)"
check "nothing was created" "$(field 's["service"]')" None
[[ ! -e $drivers_dir/giveio.sys ]] || fail "a driver file was copied"
[[ -z "$(ls -A "$drivers_dir" 2>/dev/null | grep -i '^trv')" ]] || fail "a temporary file was left in the drivers folder"

# A native i386 image whose entry point fails: installed, and its start refused.
check "install of a failing driver exits 1" "$(code driver install "Z:$work/giveio.sys")" 1
grep -q "^Windows refused to start the driver: error [0-9]\+, " "$work/stdout" || fail "install said: $(cat "$work/stdout")"
# It says what it leaves, and how to remove it.
grep -q "^Left in place: the service giveio (start demand) and the file C:\\\\windows\\\\System32\\\\drivers\\\\giveio.sys, .*'tarvik driver uninstall' removes both.$" \
    "$work/stdout" || fail "install said: $(cat "$work/stdout")"
grep -q "Findings, most serious first" "$work/stdout" || fail "no report: $(cat "$work/stdout")"
service='s["service"]["type"], s["service"]["start_type"], s["service"]["image_path"], s["service"]["state"]'
check "the service" "$(field "$service")" '1 demand \SystemRoot\System32\drivers\giveio.sys stopped'
sha=$(sha256sum "$driver" | cut -d' ' -f1)
check "the copied file's SHA-256" "$(field 's["driver_file"]["sha256"], s["driver_file"]["size"]')" \
    "$sha $(stat -c %s "$driver")"
cmp "$driver" "$drivers_dir/giveio.sys" || fail "the copy differs"
# What install sets up: the service's configuration and state, and the file
# (not the last start's exit code, which each install's own start renews,
# and which Wine's service manager reports as 0 or 1077 once the start has failed).
setup='[s["service"][k] for k in ("type", "start_type", "image_path", "state")], s["driver_file"]'
before=$(field "$setup")

# The status after the refused start carries the error just received.
grep -q "^Service: .*stopped; last start: [1-9][0-9]* " "$work/stdout" || fail "install said: $(cat "$work/stdout")"

# A second install leaves the same state.
check "a second install exits 1 again" "$(code driver install "Z:$work/giveio.sys")" 1
check "and changes nothing" "$(field "$setup")" "$before"

# Starting refuses with the decoded error; stopping a stopped service is fine.
check "start of the failing driver" "$(code driver start)" 1
grep -q "^tarvik: starting the giveio service failed: error [0-9]\+, " "$work/stderr" || fail "start said: $(cat "$work/stderr")"
check "stop of a stopped service" "$(code driver stop)" 0

# uninstall removes the service and the copied file.
check "uninstall" "$(code driver uninstall)" 0
check "no service afterwards" "$(field 's["service"]')" None
[[ ! -e $drivers_dir/giveio.sys ]] || fail "the copied driver is still there"
check "a second uninstall has nothing to do" "$(code driver uninstall)" 0

# A driver that starts, from a folder whose name is not ASCII: it runs and
# its device opens, but a port read faults, and status and probe say so.
jfolder="$work/Jürgen"
mkdir -p "$jfolder"
cp "$device_driver" "$jfolder/giveio.sys"
check "install of a driver that starts, but grants no port access" "$(code driver install "Z:$jfolder/giveio.sys")" 1
grep -q "^service giveio: running$" "$work/stdout" || fail "install said: $(cat "$work/stdout")"
check "status of a device without port access" \
    "$(field 's["service"]["state"], s["device_opens"], s["port_access"], s["reachable"], s["findings"][0]["id"]')" \
    "running True refused False no-port-access"
check "probe of a device without port access" "$(code probe)" 1
grep -q "^giveio driver: opens, but grants no port access$" "$work/stdout" || fail "probe said: $(cat "$work/stdout")"

# Installing over the running driver: the same file changes nothing; another
# file stops the driver, replaces its file and starts it again.
check "the same file again" "$(code driver install "Z:$jfolder/giveio.sys")" 1
grep -q "^the driver in place is the same file (SHA-256 [0-9a-f]\{64\}): not copied$" "$work/stdout" \
    || fail "install said: $(cat "$work/stdout")"
grep -q "stopped" "$work/stdout" && fail "the same file stopped the driver: $(cat "$work/stdout")"
# Another build of it: one byte of the DOS stub's text changed, and the
# image's checksum set again, as a linker would.
python3 - "$device_driver" "$work/newer.sys" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
stub = b.index(b"This program")
b[stub] = ord("t")
pe = struct.unpack_from("<I", b, 0x3C)[0]
field = pe + 24 + 64
struct.pack_into("<I", b, field, 0)
total = 0
for at in range(0, len(b), 2):
    total += b[at] | (b[at + 1] << 8 if at + 1 < len(b) else 0)
    total = (total & 0xFFFF) + (total >> 16)
total = (total & 0xFFFF) + (total >> 16)
struct.pack_into("<I", b, field, total + len(b))
open(sys.argv[2], "wb").write(b)
PY
check "another file over the running driver" "$(code driver install "Z:$work/newer.sys")" 1
grep -q "^service giveio: stopped, to replace its file$" "$work/stdout" || fail "install said: $(cat "$work/stdout")"
cmp "$work/newer.sys" "$drivers_dir/giveio.sys" || fail "the running driver's file was not replaced"
check "and the driver runs again" "$(field 's["service"]["state"]')" running

# The start type asked for is the one the service gets.
for start in auto system demand; do
    code driver install "Z:$work/newer.sys" --start $start > /dev/null
    check "install --start $start" "$(field 's["service"]["start_type"]')" $start
done
check "stop" "$(code driver stop)" 0
check "stopped" "$(field 's["service"]["state"], s["device_opens"]')" "stopped False"
check "start" "$(code driver start)" 0
check "started" "$(field 's["service"]["state"], s["device_opens"]')" "running True"
check "uninstall of the running driver" "$(code driver uninstall)" 0
[[ ! -e $drivers_dir/giveio.sys ]] || fail "the copied driver is still there"

# A service made by hand that points at another folder: uninstall deletes
# the service, and leaves both that file and a giveio.sys in System32 alone.
mkdir -p "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/other"
cp "$device_driver" "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/other/giveio.sys"
cp "$device_driver" "$drivers_dir/giveio.sys"
timeout 60 "$wine_run" sc create giveio type= kernel start= demand 'binPath=' 'C:\other\giveio.sys' > /dev/null 2>&1
check "the hand-made service" "$(field 's["service"]["image_path"]')" 'C:\other\giveio.sys'
check "uninstall of the hand-made service" "$(code driver uninstall)" 0
grep -q "^left .*giveio.sys alone: the service did not point at it$" "$work/stdout" || fail "uninstall said: $(cat "$work/stdout")"
check "no service afterwards" "$(field 's["service"]')" None
[[ -e $drivers_dir/giveio.sys ]] || fail "uninstall removed a giveio.sys the service did not point at"
[[ -e $TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/drive_c/other/giveio.sys ]] || fail "uninstall removed the hand-made service's file"
rm -f "$drivers_dir/giveio.sys"

# Policy values in the registry appear, with their findings, on a Windows
# that has the features (the prefix says it is Windows 10).
reg() { timeout 60 "$wine_run" reg add "$@" /f > /dev/null 2>&1; }
reg 'HKCU\Software\Wine' /v Version /d win10
reg 'HKLM\SYSTEM\CurrentControlSet\Control\DeviceGuard\Scenarios\HypervisorEnforcedCodeIntegrity' /v Enabled /t REG_DWORD /d 1
reg 'HKLM\SYSTEM\CurrentControlSet\Control\CI\Config' /v VulnerableDriverBlocklistEnable /t REG_DWORD /d 0
reg 'HKLM\SYSTEM\CurrentControlSet\Control\SecureBoot\State' /v UEFISecureBootEnabled /t REG_DWORD /d 1
reg 'HKLM\SYSTEM\CurrentControlSet\Control' /v SystemStartOptions /t REG_SZ /d ' NOEXECUTE=OPTIN TESTSIGNING'
check "policy values" "$(field 's["policy"]')" \
    "{'hvci': 'on', 'vulnerable_driver_blocklist': 'off', 'secure_boot': 'on', 'test_signing': 'on'}"
check "the HVCI finding" "$(field '[f["id"] for f in s["findings"]]')" "['no-service', 'hvci-on']"
echo "all driver checks passed"
