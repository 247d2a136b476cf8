#!/bin/bash
# Event codes checked wherever they were recorded, and --json valid in every
# state, against tarvik.exe under Wine:
#   - a logic analyser's capture written by sigrok-cli (a program the project
#     did not write), with its channels named 0-7 (--bits) and D0-D7;
#   - the simulated trace's own VCD, read back as the same codes;
#   - malformed, truncated and huge files: one line, exit 1 (2 for usage);
#   - the simulated trace: a code on before it began, still on at its end, a
#     non-zero baseline, a ring that overflowed, and first-code widths;
#   - trigger --json with the driver missing, and switched off mid-run.
#   codes.sh BIN_DIR WINE_RUN SIGROK_CLI
set -euo pipefail
bin=$1
wine_run=$2
sigrok=$3
work=$bin/codes-test
rm -rf "$work"
mkdir -p "$work"
cd "$bin"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/load.sh"
busy_cores
# tool ARGS...: stdout (CR removed) in $work/out, stderr in $work/err; prints the exit code.
tool() {
    set +e
    timeout 300 "$wine_run" ./tarvik.exe "$@" > "$work/out.raw" 2> "$work/err.raw"
    local rc=$?
    set -e
    tr -d '\r' < "$work/out.raw" > "$work/out"
    tr -d '\r' < "$work/err.raw" > "$work/err"
    echo "$rc"
}
json() {  # json PYTHON_EXPRESSION: evaluated on $work/out as s
    python3 -c "import json, sys; s = json.load(open(sys.argv[1])); print($1)" "$work/out"
}
winpath() { echo "Z:$1"; }

# ---- a logic analyser's capture --------------------------------------------
# 1 MHz, eight channels on the data pins: 0 for 100 us, code 5 for 2000 us,
# 0 for 1000 us, code 0x2A for 1500 us, 0 for 500 us.
python3 - "$work/capture.bin" <<'PY'
import sys
data = bytearray()
for value, n in ((0, 100), (5, 2000), (0, 1000), (0x2A, 1500), (0, 500)):
    data += bytes([value]) * n
open(sys.argv[1], "wb").write(data)
PY
"$sigrok" -I binary:numchannels=8:samplerate=1000000 -i "$work/capture.bin" -O vcd -o "$work/capture.vcd"
"$sigrok" -I binary:numchannels=8:samplerate=1000000 -i "$work/capture.bin" \
    -C 0=D0,1=D1,2=D2,3=D3,4=D4,5=D5,6=D6,7=D7 -O vcd -o "$work/named.vcd"
expected_codes="[(5, 100.0, 2000.0), (42, 3100.0, 1500.0)]"
check "sigrok capture, channels 0-7 by --bits" \
    "$(tool codes "$(winpath "$work/capture.vcd")" --bits 0,1,2,3,4,5,6,7 --json)" 0
check "its codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" "$expected_codes"
check "sigrok capture, channels named D0-D7" "$(tool codes "$(winpath "$work/named.vcd")" --json)" 0
check "its codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" "$expected_codes"
check "at 1000 Hz the 1500 us code is narrow" \
    "$(tool codes "$(winpath "$work/named.vcd")" --sample-rate 1000)" 1
grep -q "^problem: 1 code narrower than two samples at 1000 Hz" "$work/out" || fail "narrow: $(cat "$work/out")"
check "a capture without D0-D7 or a vector needs --bits" "$(tool codes "$(winpath "$work/capture.vcd")")" 1
grep -q "name the eight signals with --bits" "$work/err" || fail "no --bits: $(cat "$work/err")"

# ---- malformed, truncated and huge files ----------------------------------
: > "$work/empty.vcd"
printf 'hello world\n' > "$work/garbage.vcd"
head -c 200 "$work/named.vcd" > "$work/cut-header.vcd"
# A capture cut off in the middle of a vector's change (bits, no signal).
printf '$timescale 1 us $end\n$var wire 8 # d $end\n$enddefinitions $end\n#0\nb0 #\n#10\nb101' \
    > "$work/cut-values.vcd"
printf '$timescale 1 us $end\n$enddefinitions $end\n#0\n\0\n' > "$work/nul.vcd"
python3 - "$work/huge.vcd" <<'PY'
import sys
# 40 MB: a clock toggled 2.5 million times, and three codes on D0-D7 among them.
with open(sys.argv[1], "w") as f:
    f.write("$timescale 1 ns $end\n$var wire 1 ! clk $end\n")
    for bit in range(8):
        f.write("$var wire 1 %s D%d $end\n" % (chr(ord('"') + bit), bit))
    f.write("$enddefinitions $end\n#0\n$dumpvars\n" + "".join("0%s\n" % chr(ord('"') + b) for b in range(8)) + "$end\n")
    codes = {500000: "1\"", 600000: "0\"", 1500000: "1#", 1700000: "0#", 2400000: "1\" 1#", 2410000: "0\" 0#"}
    for t in range(0, 2500000):
        f.write("#%d\n%s!\n%s" % (t * 2, t % 2, codes[t] + "\n" if t in codes else ""))
PY
for f in empty garbage cut-header nul; do
    check "$f.vcd: exit 1" "$(tool codes "$(winpath "$work/$f.vcd")")" 1
    check "$f.vcd: one line, naming the file" "$(grep -c "^tarvik: '.*$f.vcd'" "$work/err")" 1
    check "$f.vcd: nothing on stdout" "$(wc -c < "$work/out")" 0
done
check "cut-values.vcd (cut in the middle of a change): exit 1" \
    "$(tool codes "$(winpath "$work/cut-values.vcd")" --json)" 1
check "its --json error is JSON" "$(json 'sorted(s)')" "['error']"
check "a missing file: exit 1" "$(tool codes "$(winpath "$work/none.vcd")")" 1
grep -q "cannot open .*none.vcd.*error 2" "$work/err" || fail "missing: $(cat "$work/err")"
check "--bits with two names is a usage error" "$(tool codes "$(winpath "$work/named.vcd")" --bits a,b --json)" 2
check "its JSON says so" "$(json 's["usage"]')" "True"
start=$(date +%s)
check "a huge file is read to its end" "$(tool codes "$(winpath "$work/huge.vcd")" --json)" 0
check "its three codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" \
    "[(1, 1000.0, 200.0), (2, 3000.0, 400.0), (3, 4800.0, 20.0)]"
echo "ok: $(stat -c %s "$work/huge.vcd") bytes read in $(( $(date +%s) - start )) s"

# ---- the simulated trace ------------------------------------------------------
sim() { tool sim "$@" > /dev/null; }
sim reset
sim data 7
sim trace --clear
sim data 0
sim data 9
check "a code on before the trace began and one still on: exit 1" "$(tool sim codes --json --sample-rate 1000)" 1
check "their flags" "$(json '[(c["code"], c["onset_us"] is None, c["width_us"], c["onset_unknown"], c["still_on"], c["narrow"]) for c in s["codes"]]')" \
    "[(7, True, None, True, False, False), (9, False, None, False, True, False)]"
tool sim codes > /dev/null
grep -q "0x07 *unknown  on before the trace began" "$work/out" || fail "on before: $(cat "$work/out")"
grep -q "0x09 *unknown  still on" "$work/out" || fail "still on: $(cat "$work/out")"

# A resting value of 0x80: clean with --baseline 0x80, and not without.
sim data 0x80
sim trace --clear
sim trigger 0x81 --reset 0x80 --count 3 --width 1000
check "--baseline 0x80: clean" "$(tool sim codes --baseline 0x80 --json)" 0
check "three codes 0x81" "$(json '[c["code"] for c in s["codes"]], s["baseline"], s["clean"]')" "[129, 129, 129] 128 True"
check "the same against 0: flagged" "$(tool sim codes)" 1

# The first code of a run is as wide as asked, as every other (from the trace).
sim data 0
sim trace --clear
sim trigger 5 --width 2000 --count 10 --gap 3000
check "2000 us codes at 1000 Hz: none narrow" "$(tool sim codes --sample-rate 1000 --json)" 0
# (How far over lies in the benchmark's figures: a test on a loaded machine
# can only hold the floor, and a gross error: a tenth of a second, where
# a wrong unit would be a thousand times off.)
check "every width, the first included, at least the 2000 us asked" \
    "$(json 'all(2000 <= c["width_us"] < 100000 for c in s["codes"]), len(s["codes"])')" "True 10"

# A ring that overflowed: the start of the run is missing.
sim trace --clear
sim trigger 1 --width 1 --gap 0 --count 70000 > /dev/null
check "an overflowed trace is not clean" "$(tool sim codes --json)" 1
check "its flags" "$(json 's["start_missing"], s["dropped"] > 0, s["clean"]')" "True True False"
tool sim codes > /dev/null || true
grep -q "^problem: the start of the run is missing" "$work/out" || fail "overflow: $(cat "$work/out")"

# The trace's VCD reads back as the same codes.
sim trace --clear
sim trigger 0x11 --width 800 --count 4 --gap 600
tool sim codes --json > /dev/null || true
from_trace=$(json '[(c["code"], c["width_us"]) for c in s["codes"]]')
tool sim trace --vcd "$(winpath "$work/trace.vcd")" > /dev/null
check "the trace's own VCD" "$(tool codes "$(winpath "$work/trace.vcd")" --json)" 0
# (the dump's times are whole microseconds: each width within 2 us)
check "the same codes from the VCD" "$(json "all(c['code'] == a and abs(c['width_us'] - b) <= 2 for c, (a, b) in zip(s['codes'], $from_trace)), len(s['codes'])")" \
    "True 4"

# ---- --json with the driver missing, and switched off mid-run ---------------
sim driver missing
check "trigger --json with the driver missing: exit 1" "$(tool sim trigger 5 --json)" 1
library_line='s["library_output"] == "Couldn\x27t access giveio device\n"'
check "valid JSON, with the library's line inside" "$(json "s['error'][:31], $library_line, s['codes']")" \
    "the simulated driver is missing True []"
sim driver present
set +e
timeout 300 "$wine_run" ./tarvik.exe sim trigger 5 --width 1000 --gap 1000 --count 3000 --json \
    > "$work/mid.raw" 2> "$work/mid.err" &
runner=$!
set -e
sleep 3
sim driver missing
set +e
wait $runner
rc=$?
set -e
sim driver present
tr -d '\r' < "$work/mid.raw" > "$work/out"
check "switched off mid-run: exit 1" "$rc" 1
check "valid JSON: some codes, then the error and the library's line" \
    "$(json "0 < len(s['codes']) < 3000, 'driver is missing' in s['error'], $library_line")" "True True True"
sim reset
echo "all code checks passed"
