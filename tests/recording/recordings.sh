#!/bin/bash
# What an amplifier recorded, end to end under Wine, against independent
# writers and readers of the formats:
#   - BDF+ and EDF+ files that EDFlib wrote, and BrainVision files written
#     here from the format's description: tarvik codes reads the codes that
#     MNE-Python finds in them (find_events, the annotations);
#   - tarvik sim record's BrainVision and BDF files: MNE reads them, and
#     finds the trace's codes at the rate and delay asked;
#   - tarvik codes RECORDING --sent sim: clean for a good cable, the pin
#     named for a stuck bit, exit 1; what cannot be read, exit 2 with the
#     reason;
#   - a BDF of more than 2 GB (sparse), read to its end.
#   recordings.sh BIN_DIR WINE_RUN WINE_ROOT SOURCE_DIR
set -euo pipefail
bin=$1
wine_run=$2
export TARVIK_WINE_ROOT=$3
source_dir=$4
export TARVIK_WINE_PREFIX=plain
work=$bin/recording-test
rm -rf "$work"
mkdir -p "$work"
cd "$bin"
source "$source_dir/tests/support/checks.sh"
mne_python=/usr/bin/python3
winpath() { echo "Z:${1//\//\\}"; }
tool() { timeout 120 "$wine_run" ./tarvik.exe "$@" 2>"$work/err" | tr -d '\r'; }
code() { set +e; tool "$@" > "$work/out"; local rc=${PIPESTATUS[0]}; set -e; echo "$rc"; }
# tarvik's codes in a recording: [[onset in samples at RATE, code], ...]
tarvik_codes() {  # tarvik_codes RATE FILE [OPTIONS...]
    local rate=$1
    shift
    tool codes "$@" --all --json | python3 -c "
import json, sys
s = json.load(sys.stdin)
print([[round(c['onset_us'] * $rate / 1e6), c['code']] for c in s['codes']])"
}

# ---- files that EDFlib wrote -------------------------------------------------
cc -O1 -o "$work/edf_writer" "$source_dir/tests/recording/edf_writer.c" -ledf -lm
"$work/edf_writer" bdf "$work/edflib.bdf"
"$work/edf_writer" edf "$work/edflib.edf"
mne_bdf=$("$mne_python" - "$work/edflib.bdf" <<'PY'
import sys, mne
raw = mne.io.read_raw_bdf(sys.argv[1], verbose="error")
events = mne.find_events(raw, stim_channel="Status", mask=0xFF, mask_type="and", shortest_event=1,
                         consecutive=True, verbose="error")
print([[int(e[0]), int(e[2])] for e in events])
PY
)
check "EDFlib's BDF+: MNE finds the seven codes" "$mne_bdf" "[[256, 3], [700, 17], [1300, 200], [2100, 5], [2300, 5], [4000, 1], [5000, 128]]"
check "and tarvik codes finds the same, under the mask 0xFF" "$(tarvik_codes 512 "$(winpath "$work/edflib.bdf")")" "$mne_bdf"
check "the annotations of that file, asked for" "$(tarvik_codes 512 "$(winpath "$work/edflib.bdf")" --annotations)" "[[1280, 9]]"
mne_edf=$("$mne_python" - "$work/edflib.edf" <<'PY'
import re, sys, mne
raw = mne.io.read_raw_edf(sys.argv[1], verbose="error")
codes = []
for onset, text in zip(raw.annotations.onset, raw.annotations.description):
    m = re.fullmatch(r"(?:Stimulus/)?(?:S\s*)?(\d+)", text.strip())
    if m:
        codes.append([round(onset * raw.info["sfreq"]), int(m.group(1))])
events, ids = mne.events_from_annotations(raw, verbose="error")
assert len(events) == 5, events
print(codes)
PY
)
check "EDFlib's EDF+: MNE's annotations hold four codes" "$mne_edf" "[[256, 5], [576, 7], [1152, 12], [1312, 2]]"
check "and tarvik codes takes the same" "$(tarvik_codes 256 "$(winpath "$work/edflib.edf")")" "$mne_edf"
tool codes "$(winpath "$work/edflib.edf")" > "$work/out" || true
grep -q "^note: not codes: eyes closed 1$" "$work/out" || fail "the comment is not named: $(cat "$work/out")"

# ---- BrainVision, written from the format's description ----------------------
python3 - "$work" <<'PY'
import struct, sys
folder = sys.argv[1]
with open(folder + "/hand.vhdr", "w", newline="\r\n") as f:
    f.write("Brain Vision Data Exchange Header File Version 1.0\n; by hand\n\n[Common Infos]\nCodepage=UTF-8\n"
            "DataFile=hand.eeg\nMarkerFile=hand.vmrk\nDataFormat=BINARY\nDataOrientation=MULTIPLEXED\n"
            "NumberOfChannels=2\nSamplingInterval=2000\n\n[Binary Infos]\nBinaryFormat=INT_16\n\n"
            "[Channel Infos]\nCh1=Fz,,0.1,\u00b5V\nCh2=Cz,,0.1,\u00b5V\n")
with open(folder + "/hand.vmrk", "w", newline="\r\n") as f:
    f.write("Brain Vision Data Exchange Marker File, Version 1.0\n\n[Common Infos]\nCodepage=UTF-8\nDataFile=hand.eeg\n\n"
            "[Marker Infos]\nMk1=New Segment,,1,1,0,20270105103000000000\nMk2=Stimulus,S  5,101,1,0\n"
            "Mk3=Response,R  1,150,1,0\nMk4=Stimulus,S 17,301,1,0\nMk5=Stimulus,S255,302,1,0\nMk6=Comment,pause,400,1,0\n")
with open(folder + "/hand.eeg", "wb") as f:
    f.write(struct.pack("<1000h", *([0] * 1000)))
PY
mne_bv=$("$mne_python" - "$work/hand.vhdr" <<'PY'
import sys, mne
raw = mne.io.read_raw_brainvision(sys.argv[1], verbose="error")
events, ids = mne.events_from_annotations(raw, verbose="error")
names = {v: k for k, v in ids.items()}
print([[int(e[0]), int(names[e[2]].split("S")[-1])] for e in events if names[e[2]].startswith("Stimulus/")])
PY
)
check "BrainVision by hand: MNE finds three Stimulus markers" "$mne_bv" "[[100, 5], [300, 17], [301, 255]]"
check "and tarvik codes the same" "$(tarvik_codes 500 "$(winpath "$work/hand.vhdr")")" "$mne_bv"
check "the .vmrk alone, its rate from the header beside it" "$(tarvik_codes 500 "$(winpath "$work/hand.vmrk")")" "$mne_bv"

# ---- what cannot be read: exit 2, with the reason ---------------------------
sed 's/hand.vmrk/gone.vmrk/' "$work/hand.vhdr" > "$work/gone.vhdr"
check "a header naming a missing marker file: exit 2" "$(code codes "$(winpath "$work/gone.vhdr")")" 2
grep -q "names the marker file 'gone.vmrk', which cannot be opened: " "$work/err" || fail "missing markers: $(cat "$work/err")"
head -c 5000 "$work/edflib.bdf" > "$work/cut.bdf"
check "a BDF cut short: exit 2" "$(code codes "$(winpath "$work/cut.bdf")")" 2
grep -q "is cut short: its header gives 10 data records of 3186 bytes, and it ends at byte 5000, in data record 2" "$work/err" \
    || fail "cut: $(cat "$work/err")"
check "its JSON" "$(code codes "$(winpath "$work/cut.bdf")" --json)" 2
python3 -c "import json, sys; assert 'cut short' in json.load(open(sys.argv[1]))['error']" "$work/out" || fail "JSON: $(cat "$work/out")"

# ---- tarvik sim record: the files an amplifier would have written -----------
tool sim reset > /dev/null
tool sim trace --clear > /dev/null
for value in 5 9 200 1 33; do tool sim trigger "$value" --width 4000 > /dev/null; done
tool sim trigger 7 --count 10 --width 3000 --gap 50000 > /dev/null
sent=$(tool sim codes --all --json | python3 -c "
import json, sys
print([[c['onset_us'], c['code']] for c in json.load(sys.stdin)['codes']])")
check "the trace holds the 15 codes" "$(python3 -c "import sys; print(len(eval(sys.argv[1])))" "$sent")" 15
tool sim record "$(winpath "$work/dry.vhdr")" --delay 8000 > "$work/out"
grep -q "^recorded [0-9]* samples at 1000 Hz .* 15 codes as the amplifier saw them$" "$work/out" || fail "record: $(cat "$work/out")"
tool sim record "$(winpath "$work/dry.bdf")" --rate 2048 --delay 2500 > /dev/null
mne_dry=$("$mne_python" - "$work/dry.vhdr" "$work/dry.bdf" <<'PY'
import sys, mne
raw = mne.io.read_raw_brainvision(sys.argv[1], verbose="error")
events, ids = mne.events_from_annotations(raw, verbose="error")
names = {v: k for k, v in ids.items()}
print([[int(e[0]), int(names[e[2]].split("S")[-1])] for e in events if names[e[2]].startswith("Stimulus/")])
raw = mne.io.read_raw_bdf(sys.argv[2], verbose="error")
assert raw.info["sfreq"] == 2048, raw.info["sfreq"]
events = mne.find_events(raw, stim_channel="Status", shortest_event=1, consecutive=True, verbose="error")
print([[int(e[0]), int(e[2])] for e in events])
PY
)
# The first sample at or after the code reached the amplifier's input.
expected=$(python3 - "$sent" <<'PY'
import math, sys
from fractions import Fraction
sent = eval(sys.argv[1])
print([[math.ceil(Fraction(str(t)) / 1000 + 8), v] for t, v in sent])
print([[math.ceil((Fraction(str(t)) + Fraction(2500)) * 2048 / 10**6), v] for t, v in sent])
PY
)
check "MNE reads sim record's BrainVision and BDF: each code at its sample, at the rate and delay asked" "$mne_dry" "$expected"

# EDFlib, which checks a header as the format says, reads sim record's BDF too.
edflib_dry=$("$work/edf_writer" read "$work/dry.bdf" | awk '$2 != 0 {printf "[%s, %s], ", $1, $2}')
check "EDFlib reads sim record's BDF: the same codes" "[${edflib_dry%, }]" "$(sed -n 2p <<< "$mne_dry")"

# ---- the match: the dry run's verdict ----------------------------------------
check "the dry run matched: exit 0" "$(code codes "$(winpath "$work/dry.vhdr")" --sent sim --json)" 0
check "every code matched, the latency from the port absolute" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print(s['matched'], s['missing'], s['wrong'], s['extra'], s['latency_absolute'], 8 <= s['latency_ms']['median'] <= 9, s['clean'])" "$work/out")" \
    "15 0 0 0 True True True"
# What was sent, as a VCD (the board's strip or a capture would be one):
# the clocks share no origin, and the latency is about their fitted line.
tool sim trace --vcd "$(winpath "$work/sent.vcd")" > /dev/null
check "the recording against the trace's VCD: exit 0" "$(code codes "$(winpath "$work/dry.bdf")" --sent "$(winpath "$work/sent.vcd")" --json)" 0
check "every code matched, the latency relative" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print(s['matched'], s['missing'], s['wrong'], s['extra'], s['latency_absolute'], s['clean'])" "$work/out")" \
    "15 0 0 0 False True"
tool sim record "$(winpath "$work/stuck.bdf")" --stuck-bit 0=0 > /dev/null
check "a cable with D0 stuck low: exit 1" "$(code codes "$(winpath "$work/stuck.bdf")" --sent sim)" 1
grep -q "^problem: D0 (pin 2) was lost in every code that could show it" "$work/out" || fail "stuck: $(cat "$work/out")"
grep -q "^problem: 1 sent code was never recorded$" "$work/out" || fail "the code of 1 alone: $(cat "$work/out")"
# A code narrower than a sample at 100 Hz: lost, and named so.
tool sim trigger 3 --width 2000 > /dev/null
tool sim record "$(winpath "$work/slow.vhdr")" --rate 100 > /dev/null
set +e
tool codes "$(winpath "$work/slow.vhdr")" --sent sim > "$work/out"
set -e
grep -q "missing: narrower than one sample at 100 Hz" "$work/out" || fail "narrow: $(cat "$work/out")"
# Too few codes to fix the clocks.
tool sim trace --clear > /dev/null
tool sim trigger 4 > /dev/null
check "one code sent: exit 2" "$(code codes "$(winpath "$work/dry.vhdr")" --sent sim)" 2
grep -q "too few codes to fix the offset between the two clocks: 1 sent and 15 recorded, where at least 3" "$work/err" \
    || fail "too few: $(cat "$work/err")"

# ---- a BDF of more than 2 GB ---------------------------------------------------
python3 - "$work/big.bdf" <<'PY'
import sys
# 64 channels and Status at 2048 Hz, records of one second: 398,592 bytes each.
channels, rate, records = 65, 2048, 5500
def field(t, w): return t.ljust(w)[:w].encode()
h = b"\xffBIOSEMI" + field("X X X X", 80) + field("big", 80) + b"05.01.2710.30.00"
h += field(str(256 * (channels + 1)), 8) + field("24BIT", 44) + field(str(records), 8) + field("1", 8) + field(str(channels), 4)
labels = ["E%d" % i for i in range(channels - 1)] + ["Status"]
for l in labels: h += field(l, 16)
for w, v in ((80, ""), (8, "uV"), (8, "-8388608"), (8, "8388607"), (8, "-8388608"), (8, "8388607"), (80, ""), (8, str(rate)), (32, "")):
    for _ in labels: h += field(v, w)
record = channels * rate * 3
with open(sys.argv[1], "wb") as f:
    f.write(h)
    f.truncate(len(h) + records * record)  # sparse: zeros
    for r, value in ((10, 6), (2700, 7), (5499, 8)):
        f.seek(len(h) + r * record + (channels - 1) * rate * 3 + 100 * 3)
        f.write(bytes([value, 0, 0]) * 5)
PY
[[ $(stat -c %s "$work/big.bdf") -gt 2147483648 ]] || fail "the big BDF is not over 2 GB"
check "a 2.2 GB BDF read to its end: its three codes" "$(tarvik_codes 2048 "$(winpath "$work/big.bdf")")" \
    "[[20580, 6], [5529700, 7], [11262052, 8]]"
rm -f "$work/big.bdf"
tool sim reset > /dev/null
echo "all recording checks passed"
