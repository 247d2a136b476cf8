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
#   codes.sh BIN_DIR WINE_RUN SIGROK_CLI VCD2FST FST2VCD
set -euo pipefail
bin=$1
wine_run=$2
sigrok=$3
vcd2fst=$4
fst2vcd=$5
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
    python3 -c "import json, sys; s = json.load(open(sys.argv[1], encoding='utf-8')); print($1)" "$work/out" "${@:2}"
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
    "$(tool codes --all "$(winpath "$work/capture.vcd")" --bits 0,1,2,3,4,5,6,7 --json)" 0
check "its codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" "$expected_codes"
check "sigrok capture, channels named D0-D7" "$(tool codes --all "$(winpath "$work/named.vcd")" --json)" 0
check "its codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" "$expected_codes"
check "at 1000 Hz the 1500 us code is narrow" \
    "$(tool codes --all "$(winpath "$work/named.vcd")" --sample-rate 1000)" 1
grep -q "^problem: 1 code narrower than two samples at 1000 Hz" "$work/out" || fail "narrow: $(cat "$work/out")"
check "a capture without D0-D7 or a vector needs --bits" "$(tool codes --all "$(winpath "$work/capture.vcd")")" 1
grep -q "name the eight signals with --bits" "$work/err" || fail "no --bits: $(cat "$work/err")"

# ---- malformed, truncated and huge files ----------------------------------
: > "$work/empty.vcd"
printf 'hello world\n' > "$work/garbage.vcd"
head -c 200 "$work/named.vcd" > "$work/cut-header.vcd"
# A capture cut off in the middle of a vector's change (bits, no signal).
printf '$timescale 1 us $end\n$var wire 8 # d $end\n$enddefinitions $end\n#0\nb0 #\n#10\nb101' \
    > "$work/cut-values.vcd"
printf '$timescale 1 us $end\n$enddefinitions $end\n#0\n\0\n' > "$work/nulbyte.vcd"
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
for f in empty garbage cut-header nulbyte; do
    check "$f.vcd: exit 1" "$(tool codes --all "$(winpath "$work/$f.vcd")")" 1
    check "$f.vcd: one line, naming the file" "$(grep -c "^tarvik: '.*$f.vcd'" "$work/err")" 1
    check "$f.vcd: nothing on stdout" "$(wc -c < "$work/out")" 0
done
check "cut-values.vcd (cut in the middle of a change): exit 1" \
    "$(tool codes --all "$(winpath "$work/cut-values.vcd")" --json)" 1
check "its --json error is JSON" "$(json 'sorted(s)')" "['error']"
check "a missing file: exit 1" "$(tool codes --all "$(winpath "$work/none.vcd")")" 1
grep -q "cannot open .*none.vcd.*error 2" "$work/err" || fail "missing: $(cat "$work/err")"
check "--bits with two names is a usage error" "$(tool codes --all "$(winpath "$work/named.vcd")" --bits a,b --json)" 2
check "its JSON says so" "$(json 's["usage"]')" "True"
start=$(date +%s)
check "a huge file is read to its end" "$(tool codes --all "$(winpath "$work/huge.vcd")" --json)" 0
check "its three codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" \
    "[(1, 1000.0, 200.0), (2, 3000.0, 400.0), (3, 4800.0, 20.0)]"
echo "ok: $(stat -c %s "$work/huge.vcd") bytes read in $(( $(date +%s) - start )) s"

# ---- files that cannot give a verdict ----------------------------------------
# Each a file written by hand in the form named; what tarvik codes must say.
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
vector = "$timescale 1 us $end\n$scope module top $end\n$var wire 8 # trig [7:0] $end\n$upscope $end\n$enddefinitions $end\n"
files = {
    # the bus unknown from 9 to 10 ms, at rest before and after
    "x-vector": vector + "#0\nb0 #\n#9000\nb1x1 #\n#10000\nb0 #\n#12000\n",
    "bx": vector + "#0\nb0 #\n#9000\nbx #\n#10000\nb0 #\n#12000\n",
    "z-vector": vector + "#0\nb0 #\n#9000\nbz #\n#10000\nb0 #\n#12000\n",
    "known": vector + "#0\nb0 #\n#9000\nb101 #\n#10000\nb0 #\n#12000\n",
    # initial values in $dumpvars, before the first time stamp
    "dumpvars-first": vector + "$dumpvars\nb0 #\n$end\n#10\nb1 #\n#20\nb0 #\n#30\n",
    "cut-comment": vector + "#0\nb0 #\n#10\nb1 #\n#20\nb0 #\n$comment notes that never",
    "cut-dumpvars": vector + "#0\n$dumpvars\nb0 #\n",
    "nothing": vector + "#0\nb0 #\n#5000\n",
}
two = "$timescale 1 us $end\n$scope module top $end\n"
for scope, first in (("left", "a"), ("right", "A")):
    two += "$scope module %s $end\n" % scope
    two += "".join("$var wire 1 %s D%d $end\n" % (chr(ord(first) + i), i) for i in range(8))
    two += "$upscope $end\n"
two += "$upscope $end\n$enddefinitions $end\n#0\n" + "".join("0%s\n" % chr(ord("a") + i) for i in range(8))
two += "".join("0%s\n" % chr(ord("A") + i) for i in range(8)) + "#10\n1C\n#20\n0C\n#30\n"
files["two-scopes"] = two
# 99,998 signals with identifiers and names of 1000 characters: 200 MB of
# header, of which a reader needs none.
with open(os.path.join(work, "long-ids.vcd"), "w") as f:
    f.write("$timescale 1 us $end\n$scope module top $end\n")
    for i in range(99998):
        f.write("$var wire 1 %s%06d %s%06d $end\n" % ("i" * 994, i, "n" * 994, i))
    f.write("$var wire 8 # trig $end\n$upscope $end\n$enddefinitions $end\n#0\nb0 #\n#10\nb11 #\n#20\nb0 #\n#30\n")
for name, text in files.items():
    open(os.path.join(work, name + ".vcd"), "w").write(text)
PY
for f in x-vector bx z-vector; do
    check "$f: not clean" "$(tool codes --all "$(winpath "$work/$f.vcd")" --json)" 1
    check "$f: one unknown stretch, no code" "$(json 's["unknown_stretches"], s["count"], s["clean"]')" "1 0 False"
done
check "the same bus known: clean" "$(tool codes --all "$(winpath "$work/known.vcd")" --json)" 0
check "its code" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" "[(5, 9000.0, 1000.0)]"
tool codes --all "$(winpath "$work/bx.vcd")" > /dev/null || true
grep -q "^problem: the lines were unknown (x or z) 1 time" "$work/out" || fail "unknown: $(cat "$work/out")"
check "\$dumpvars before the first time stamp: clean" "$(tool codes --all "$(winpath "$work/dumpvars-first.vcd")" --json)" 0
check "the code at 10-20 us, its onset known" \
    "$(json '[(c["code"], c["onset_us"], c["width_us"], c["onset_unknown"]) for c in s["codes"]]')" "[(1, 10.0, 10.0, False)]"
check "cut inside a \$comment: exit 1" "$(tool codes --all "$(winpath "$work/cut-comment.vcd")")" 1
grep -q "it ends inside a \$comment" "$work/err" || fail "cut comment: $(cat "$work/err")"
check "cut inside \$dumpvars: exit 1" "$(tool codes --all "$(winpath "$work/cut-dumpvars.vcd")" --json)" 1
check "its error" "$(json '"inside its $dumpvars block" in s["error"]')" "True"
check "no code in a file: exit 1" "$(tool codes --all "$(winpath "$work/nothing.vcd")")" 1
grep -q "^problem: no codes in the file" "$work/out" || fail "nothing: $(cat "$work/out")"
check "--allow-empty accepts it" "$(tool codes --all "$(winpath "$work/nothing.vcd")" --allow-empty --json)" 0
check "two scopes with D0-D7: a usage error" "$(tool codes --all "$(winpath "$work/two-scopes.vcd")")" 2
grep -q "top.left.D0, top.right.D0" "$work/err" || fail "two scopes: $(cat "$work/err")"
check "--bits with scopes settles it" "$(tool codes --all "$(winpath "$work/two-scopes.vcd")" --json \
    --bits top.right.D0,top.right.D1,top.right.D2,top.right.D3,top.right.D4,top.right.D5,top.right.D6,top.right.D7)" 0
check "the code on the right" "$(json '[c["code"] for c in s["codes"]]')" "[4]"
# Peak memory of the whole Wine process: a reader that kept the 200 MB of
# names would pass 200 MB.
peak_kb=$(python3 - "$wine_run" "$(winpath "$work/long-ids.vcd")" "$work/long.out" <<'PY'
import resource, subprocess, sys
with open(sys.argv[3], "wb") as out:
    rc = subprocess.call([sys.argv[1], "./tarvik.exe", "codes", sys.argv[2], "--all", "--json"], stdout=out)
assert rc == 0, rc
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)
(( peak_kb < 150000 )) || fail "200 MB of long names took $peak_kb KB"
tr -d '\r' < "$work/long.out" > "$work/out"
check "long names: the vector's code, in bounded memory ($peak_kb KB)" "$(json '[c["code"] for c in s["codes"]]')" "[3]"
rm -f "$work/long-ids.vcd"
# Devices and folders are not files; a FIFO is read once.
for device in COM1 NUL 'con:.vcd' 'LPT1:' 'Z:\tmp\aux.vcd' CONOUT\$; do
    check "codes $device: a usage error, at once" "$(tool codes --all "$device" --json)" 2
    check "$device: named a device" "$(json '"names the device" in s["error"]')" "True"
done
check "a folder: exit 1" "$(tool codes --all "$(winpath "$work")")" 1
grep -q "it is a folder, not a file" "$work/err" || fail "folder: $(cat "$work/err")"
rm -f "$work/fifo"
mkfifo "$work/fifo"
cat "$work/known.vcd" > "$work/fifo" &
feeder=$!
check "a FIFO fed once: clean" "$(tool codes --all "$(winpath "$work/fifo")" --json)" 0
wait $feeder
check "exactly one JSON object, with its code" \
    "$(python3 -c "import json,sys; t=open(sys.argv[1]).read(); o, end = json.JSONDecoder().raw_decode(t); print(t[end:].strip() == '', [c['code'] for c in o['codes']])" "$work/out")" \
    "True [5]"

# Paths that are not ASCII, the emoji beyond UTF-16's first plane included,
# come back in JSON as the same characters, in UTF-8.
wide="$work/Jürgen ölçü 名 😀"
mkdir -p "$wide"
cp "$work/known.vcd" "$wide/ü 名.vcd"
check "codes on a path beyond ASCII: clean" "$(tool codes --all "$(winpath "$wide/ü 名.vcd")" --json)" 0
check "its source, decoded, is the path" "$(json 's["source"] == sys.argv[2]' "$(winpath "$wide/ü 名.vcd")")" "True"
check "the JSON is UTF-8, not \\u escapes of bytes" \
    "$(python3 -c 'import sys; t = open(sys.argv[1], "rb").read(); print("😀".encode() in t, b"\\u00c3" in t)' "$work/out")" \
    "True False"
check "a missing file beyond ASCII: exit 1" "$(tool codes --all "$(winpath "$wide/none ñ.vcd")" --json)" 1
check "its error names it" "$(json '("none ñ.vcd" in s["error"], sorted(s))')" "(True, ['error'])"
cp tarvik.exe "$wide/"
check "driver status from that folder: exit 1 (no tarvik.dll there)" \
    "$(cd "$wide" && tool driver status --json)" 1
check "its library path, decoded" "$(json 's["library"]["path"] == sys.argv[2]' "$(winpath "$wide/tarvik.dll" | tr / '\\')")" "True"

# A report a person can read, at any size: by default the flagged codes in
# full and the rest by value; --max-flagged caps the list; --all lists all.
python3 - "$work/many.vcd" <<'PY'
import sys
out = ["$timescale 1us $end", "$scope module m $end", "$var wire 8 ! D7-D0 $end", "$upscope $end",
       "$enddefinitions $end", "#0", "b0 !"]
t = 0
for _ in range(10000):  # code 5 for 1000 us, then 1000 us of 0
    out += ["#%d" % (t + 1000), "b101 !", "#%d" % (t + 2000), "b0 !"]
    t += 2000
for first, second in ((7, 8), (10, 11)):  # each pair not reset between
    out += ["#%d" % (t + 1000), "b%s !" % format(first, "b"), "#%d" % (t + 1500), "b%s !" % format(second, "b"),
            "#%d" % (t + 2000), "b0 !"]
    t += 2000
out.append("#%d" % (t + 1000))
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
check "10,004 codes, two flagged: exit 1" "$(tool codes "$(winpath "$work/many.vcd")" --json)" 1
check "the flagged ones listed, each value summarised" "$(json '
[c["code"] for c in s["codes"]], s["listed"], s["flagged_not_listed"], s["count"],
[(v["code"], v["count"], v["width_min_us"], v["width_median_us"], v["width_max_us"]) for v in s["summary"]],
[(v["first_onset_us"], v["last_onset_us"]) for v in s["summary"] if v["code"] == 5]')" \
    "[7, 10] flagged 0 10004 [(5, 10000, 1000.0, 1000.0, 1000.0), (7, 1, 500.0, 500.0, 500.0), (8, 1, 500.0, 500.0, 500.0), (10, 1, 500.0, 500.0, 500.0), (11, 1, 500.0, 500.0, 500.0)] [(1000.0, 19999000.0)]"
check "--max-flagged 1: exit 1" "$(tool codes "$(winpath "$work/many.vcd")" --max-flagged 1 --json)" 1
check "one listed, one counted" "$(json '[c["code"] for c in s["codes"]], s["flagged_not_listed"]')" "[7] 1"
tool codes "$(winpath "$work/many.vcd")" --max-flagged 1 > /dev/null || true
grep -q "^\.\.\. and 1 more flagged code, not listed (--max-flagged N, or --all)$" "$work/out" \
    || fail "the text says how many more: $(head -c 2000 "$work/out")"
grep -qE "^ +0x05 +10000 +1000\.0 +1000\.0  +1000\.0 +1\.000 +19999\.000$" "$work/out" \
    || fail "the text summary of 0x05: $(grep 0x05 "$work/out" | head -3)"
check "--all lists every code" "$(tool codes "$(winpath "$work/many.vcd")" --all --json)" 1
check "all 10,004" "$(json 'len(s["codes"]), s["listed"]')" "10004 all"

# ---- the simulated trace ------------------------------------------------------
sim() { tool sim "$@" > /dev/null; }
# ---- runs that proved nothing, or went elsewhere --------------------------
sim reset
sim trace --clear
check "an empty run: exit 1" "$(tool sim codes --all)" 1
grep -q "^problem: no codes in the trace: it holds 0 writes, and 0 reads counted" "$work/out" \
    || fail "empty: $(cat "$work/out")"
grep -q "^nothing was written to any port" "$work/out" || fail "empty remedy: $(cat "$work/out")"
check "--allow-empty: exit 0" "$(tool sim codes --all --allow-empty --json)" 0
check "its JSON" "$(json 's["empty"], s["count"], s["writes"], s["clean"]')" "True 0 [] True"
# The driver missing: the calls touch nothing, and the run is no pass.
sim driver missing
tool sim trigger 5 --count 3 > /dev/null
sim driver present
check "a run with the driver missing: exit 1" "$(tool sim codes --all --json)" 1
check "nothing arrived" "$(json 's["empty"], s["writes"], s["clean"]')" "True [] False"
# Codes written to a PCIe card's base, 0xD050, with the port at 0x378.
for value in 1 0 2 0 3 0 4; do sim write 0xD050 "$value"; done
sim write 0xD050 0
check "codes that went to 0xD050: exit 1" "$(tool sim codes --all)" 1
grep -q "^problem: 8 data writes went to addresses where the simulated port is not (it decodes 0x0378-0x037A); the most, 8, to 0xD050: tarvik sim base 0xD050" "$work/out" \
    || fail "elsewhere: $(cat "$work/out")"
check "sim codes --base 0xD050 reads them" "$(tool sim codes --all --base 0xD050 --json)" 0
check "four codes there" "$(json '[c["code"] for c in s["codes"]], s["port"]')" "[1, 2, 3, 4] 53328"
# Codes at the port and a write elsewhere: the codes pass, the rest is listed.
sim trace --clear
sim trigger 9 --count 2 --width 1000 --gap 1000
sim write 0x77A 0x20
sim write 0x2F8 0x01
check "writes at three addresses: exit 0" "$(tool sim codes --all --json)" 0
check "every address, counted" "$(json '[(w["port"], w["count"]) for w in s["writes"]], s["count"]')" \
    "[(760, 1), (888, 4), (1914, 1)] 2"
tool sim codes --all > /dev/null
grep -q "^note: 1 data write went to addresses where the simulated port is not (it decodes 0x0378-0x037A); the most, 1, to 0x02F8" "$work/out" \
    || fail "note: $(cat "$work/out")"
# 0x77A is the port's own ECR (0x378 + 0x402): its mode set, not a code sent elsewhere.
grep -q "^note: 1 write to 0x0778-0x077A, the extended registers of an ECP port at 0x0378: the port's mode set" "$work/out" \
    || fail "ECR note: $(cat "$work/out")"
# The trace's own VCD, cut at a line boundary before its last time stamp,
# ends before the time its $version names.
sim trace --vcd "$(winpath "$work/whole.vcd")"
check "the whole dump: exit 0" "$(tool codes --all "$(winpath "$work/whole.vcd")")" 0
head -n -2 "$work/whole.vcd" > "$work/cut.vcd"
check "cut at a line: exit 1" "$(tool codes --all "$(winpath "$work/cut.vcd")")" 1
grep -q "it was cut short" "$work/err" || fail "cut: $(cat "$work/err")"

# Only data writes count as a code's rewrites: a control write inside a
# code leaves it clean, a data write of the same value does not.
sim reset
sim trace --clear
sim data 5
sim set Strobe high
sim data 0
check "a control write inside a code: clean" "$(tool sim codes --all --json)" 0
check "one code, not repeated" "$(json '[(c["code"], c["repeated"]) for c in s["codes"]], s["clean"]')" "[(5, False)] True"
sim trace --clear
sim data 5
sim data 5
sim data 0
check "the data register written again: not clean" "$(tool sim codes --all --json)" 1
check "one code, repeated" "$(json '[(c["code"], c["repeated"]) for c in s["codes"]]')" "[(5, True)]"

sim reset
sim data 7
sim trace --clear
sim data 0
sim data 9
check "a code on before the trace began and one still on: exit 1" "$(tool sim codes --all --json --sample-rate 1000)" 1
check "their flags" "$(json '[(c["code"], c["onset_us"] is None, c["width_us"], c["onset_unknown"], c["still_on"], c["narrow"]) for c in s["codes"]]')" \
    "[(7, True, None, True, False, False), (9, False, None, False, True, False)]"
tool sim codes --all > /dev/null
grep -q "0x07 *unknown  on before the trace began" "$work/out" || fail "on before: $(cat "$work/out")"
grep -q "0x09 *unknown  still on" "$work/out" || fail "still on: $(cat "$work/out")"

# A resting value of 0x80: clean with --baseline 0x80, and not without.
sim data 0x80
sim trace --clear
sim trigger 0x81 --reset 0x80 --count 3 --width 1000
check "--baseline 0x80: clean" "$(tool sim codes --all --baseline 0x80 --json)" 0
check "three codes 0x81" "$(json '[c["code"] for c in s["codes"]], s["baseline"], s["clean"]')" "[129, 129, 129] 128 True"
check "the same against 0: flagged" "$(tool sim codes --all)" 1

# The first code of a run is as wide as asked, as every other (from the trace).
sim data 0
sim trace --clear
sim trigger 5 --width 2000 --count 10 --gap 3000
check "2000 us codes at 1000 Hz: none narrow" "$(tool sim codes --all --sample-rate 1000 --json)" 0
# (How far over lies in the benchmark's figures: a test on a loaded machine
# can only hold the floor, and a gross error: a tenth of a second, where
# a wrong unit would be a thousand times off.)
check "every width, the first included, at least the 2000 us asked" \
    "$(json 'all(2000 <= c["width_us"] < 100000 for c in s["codes"]), len(s["codes"])')" "True 10"
# Bounds that hold: 200 codes of 2 ms (every core busy, in the run under
# load), and the bounds that tarvik sim trigger reports hold every width in
# the trace, the port's own edges, and no code is shorter than asked there.
sim trace --clear
tool sim trigger 6 --width 2000 --count 200 --gap 1000 > /dev/null
reported=$(sed -n 's/^width bounds: every code at least \([0-9.]*\) us, none over \([0-9.]*\) us$/\1 \2/p' "$work/out")
[[ -n $reported ]] || fail "sim trigger reported no bounds: $(cat "$work/out")"
check "200 codes of 2 ms" "$(tool sim codes --all --json)" 0
check "every width in the trace within the bounds reported, and none under 2000 us" \
    "$(json 'all(float(sys.argv[2]) <= c["width_us"] + 0.1 and c["width_us"] <= float(sys.argv[3]) + 0.1 and c["width_us"] >= 2000 for c in s["codes"]), len(s["codes"]), float(sys.argv[2]) >= 2000' $reported)" \
    "True 200 True"

# A ring that overflowed: the start of the run is missing.
sim trace --clear
sim trigger 1 --width 1 --gap 0 --count 70000 > /dev/null
check "an overflowed trace is not clean" "$(tool sim codes --all --json)" 1
check "its flags" "$(json 's["start_missing"], s["dropped"] > 0, s["clean"]')" "True True False"
tool sim codes --all > /dev/null || true
grep -q "^problem: the start of the run is missing" "$work/out" || fail "overflow: $(cat "$work/out")"

# The trace's VCD reads back as the same codes.
sim trace --clear
sim trigger 0x11 --width 800 --count 4 --gap 600
tool sim codes --all --json > /dev/null || true
from_trace=$(json '[(c["code"], c["width_us"]) for c in s["codes"]]')
tool sim trace --vcd "$(winpath "$work/trace.vcd")" > /dev/null
check "the trace's own VCD" "$(tool codes --all "$(winpath "$work/trace.vcd")" --json)" 0
# (the dump's times are the trace's rounded down to the microsecond from one
# origin: each width within 1 us of the trace's, never a microsecond less)
check "the same codes from the VCD" "$(json "all(c['code'] == a and -1 < c['width_us'] - b < 1 and c['width_us'] >= int(b) for c, (a, b) in zip(s['codes'], $from_trace)), len(s['codes'])")" \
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
    "$(json "0 < len(s['codes']) < 3000, 'went away in the middle of the run' in s['error'], $library_line")" \
    "True True True"
check "the error counts the codes sent, and never says no port was touched" \
    "$(json "(str(len(s['codes'])) + ' code') in s['error'], 'no port was touched' in s['error'], s['count'] == len(s['codes'])")" \
    "True False True"
# The same in text: the codes sent are reported, then the error.
set +e
timeout 300 "$wine_run" ./tarvik.exe sim trigger 5 --width 1000 --gap 1000 --count 3000 \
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
check "switched off mid-run, text: exit 1" "$rc" 1
expect "the codes sent before, in text" "$(tr -d '\r' < "$work/mid.raw")" \
    "^(Couldn't access giveio device"$'\n'")?D7..D0 \\(pins 9..2\\): [1-9][0-9]* codes 0x05 for 1000 us, each reset to 0x00"$'\n''achieved width:'
expect "then the error, on stderr" "$(tr -d '\r' < "$work/mid.err")" \
    '^tarvik: the simulated driver went away in the middle of the run: [1-9][0-9]* codes? (was|were) sent'
! grep -q "no port was touched" "$work/mid.err" || fail "mid-run: $(cat "$work/mid.err")"

# ---- each code's width within its bounds, for 200 codes --------------------
sim data 0  # the code left on when the driver went away
sim trace --clear
tool sim trigger 0x33 --width 1000 --gap 500 --count 200 --json > /dev/null
cp "$work/out" "$work/bounds.json"
check "200 codes traced" "$(tool sim codes --all --json)" 0
check "the trace's width within each code's bounds (to the tenth they are given in)" "$(python3 -c "
import json, sys
sent = json.load(open(sys.argv[1]))['codes']
traced = json.load(open(sys.argv[2]))['codes']
assert len(sent) == len(traced) == 200, (len(sent), len(traced))
print(all(c['width_min_us'] - 0.1 <= t['width_us'] <= c['width_max_us'] + 0.1 for c, t in zip(sent, traced)),
      all(c['width_min_us'] >= 1000 for c in sent))" "$work/bounds.json" "$work/out")" "True True"
sim reset
echo "all code checks passed"

# ---- files another program wrote: sigrok's demo device, and conversions ----
# The demo device's eight logic channels, as sigrok-cli names them (D0-D7):
# every code and onset as an independent reading of the file finds them.
"$sigrok" -d demo --config samplerate=100000 --samples 5000 --channels D0,D1,D2,D3,D4,D5,D6,D7 \
    -O vcd -o "$work/demo.vcd"
set +e
tool codes --all "$(winpath "$work/demo.vcd")" --json > /dev/null
set -e
check "sigrok's demo device: every code and onset" "$(json '[(c["code"], c["onset_us"]) for c in s["codes"]]')" \
    "$(python3 - "$work/demo.vcd" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
head, body = text.split("$enddefinitions $end", 1)
unit = {"1 us": 1, "10 us": 10, "100 us": 100, "1 ms": 1000}[re.search(r"\$timescale\s+(.*?)\s*\$end", head).group(1)]
bit = {m.group(1): int(m.group(2)) for m in re.finditer(r"\$var wire 1 (\S+) D(\d) \$end", head)}
# The byte at each time stamp, after all of its changes.
value, at, time = 0, {}, None
for token in body.split():
    if token.startswith("#"):
        time = int(token[1:]) * unit
        continue
    level, ident = token[0], token[1:]
    value = value | (1 << bit[ident]) if level == "1" else value & ~(1 << bit[ident])
    at[time] = value
# The first time stamp's byte is where the record starts (a code on then
# has no onset); later, a code wherever the byte becomes a value not zero.
times = sorted(at)
out = [(at[times[0]], None)] if at[times[0]] else []
for before, now in zip(times, times[1:]):
    if at[now] != at[before] and at[now] != 0:
        out.append((at[now], float(now)))
print(out)
PY
)"
# The trace's own dump, converted by GTKWave's tools (FST and back, which
# keeps $version and drops comments) and re-saved by sigrok-cli: the same
# codes, whole.
tool sim reset > /dev/null
tool sim trigger 5 --count 3 --width 2000 > /dev/null
tool sim trigger 0x2A --count 2 --width 1000 > /dev/null
tool sim trace --vcd "$(winpath "$work/round.vcd")" > /dev/null
"$vcd2fst" "$work/round.vcd" "$work/round.fst" > /dev/null 2>&1
"$fst2vcd" "$work/round.fst" > "$work/round-fst.vcd" 2> /dev/null
"$sigrok" -I vcd -i "$work/round.vcd" -O vcd -o "$work/round-sigrok.vcd" > /dev/null
tool codes --all "$(winpath "$work/round.vcd")" --json > /dev/null
original=$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')
check "the trace's own dump: five codes" "$(json 'len(s["codes"]), s["clean"]')" "5 True"
for converted in round-fst round-sigrok; do
    check "$converted.vcd: whole and clean" "$(tool codes --all "$(winpath "$work/$converted.vcd")" --json)" 0
    check "$converted.vcd: the same codes" "$(json '[(c["code"], c["onset_us"], c["width_us"]) for c in s["codes"]]')" \
        "$original"
done
# Cut after conversion: still found cut, by the end its $version names.
head -n -1 "$work/round-fst.vcd" > "$work/round-fst-cut.vcd"
check "the converted dump cut at a line: exit 1" "$(tool codes --all "$(winpath "$work/round-fst-cut.vcd")")" 1
grep -q "it was cut short: its \$version says it ends at #" "$work/err" || fail "converted cut: $(cat "$work/err")"

# ---- a file that grows while it is read -------------------------------------
# A dump is read twice (checked, then reported); one appended to while
# either pass reads it is never reported as if whole, but said to have
# changed.  A large dump, so that each pass takes a while: one run is timed
# (its report kept), then the file grows at several moments of further
# runs, each time by a code at its end.  Each run either says the file
# changed, or (the append came once the reading was over) reports what the
# whole file held; late in a run the append lands in the second pass.
python3 - "$work/growing.vcd" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write("$timescale 1 us $end\n$scope module t $end\n")
    out.write("".join("$var wire 1 %s D%d $end\n" % (chr(33 + i), i) for i in range(8)))
    out.write("$upscope $end\n$enddefinitions $end\n#0\n" + "".join("0%s\n" % chr(33 + i) for i in range(8)))
    t = 0
    for block in range(150):
        lines = []
        for k in range(10000):
            t += 1000
            lines.append("#%d\n1!\n1#\n" % t)
            t += 500
            lines.append("#%d\n0!\n0#\n" % t)
        out.write("".join(lines))
PY
cp "$work/growing.vcd" "$work/growing-whole.vcd"
started=$(date +%s%N)
check "the large dump, whole: exit 0" "$(tool codes "$(winpath "$work/growing.vcd")")" 0
run_ns=$(( $(date +%s%N) - started ))
cp "$work/out" "$work/growing-whole.out"
detected=0
for share in 45 55 65 75; do
    cp "$work/growing-whole.vcd" "$work/growing.vcd"
    timeout 300 "$wine_run" ./tarvik.exe codes "$(winpath "$work/growing.vcd")" > "$work/out.raw" 2> "$work/err.raw" &
    reader=$!
    sleep "$(python3 -c "print($run_ns * $share / 100 / 1e9)")"
    printf '#99999999999\n1!\n#99999999999\n' >> "$work/growing.vcd"
    set +e
    wait "$reader"
    rc=$?
    set -e
    if grep -q "it changed while it was read" "$work/err.raw"; then
        check "grown at $share % of a run: exit 1" "$rc" 1
        detected=$((detected + 1))
    else
        tr -d '\r' < "$work/out.raw" > "$work/out"
        check "grown at $share % of a run, after the reading: exit 0" "$rc" 0
        cmp -s "$work/out" "$work/growing-whole.out" ||
            fail "grown at $share % of a run: reported as if whole, and not as the whole file read ($(tr -d '\r' < "$work/err.raw"))"
    fi
done
[[ $detected -gt 0 ]] || fail "no append landed while the tool read (a run took $((run_ns / 1000000)) ms)"
echo "ok: a dump that grows while it is read is said to have changed ($detected of 4 appends landed in a reading)"
