#!/bin/bash
# The simulated port across processes, as a user works it: a program of
# theirs with bin/sim/tarvik.dll beside it, and tarvik sim in another
# process.  Every program is its own Wine process.
#   cross_process.sh BIN_DIR WINE_RUN VCD2FST SIGROK_CLI
set -euo pipefail
bin=$1
wine_run=$2
vcd2fst=$3
sigrok_cli=$4
work=$bin/sim-test
rm -rf "$work"
mkdir -p "$work/app"
cp "$bin/sim_client.exe" "$bin/sim/tarvik.dll" "$work/app/"
cd "$bin"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/load.sh"
busy_cores
run() { timeout 120 "$wine_run" "$@" | tr -d '\r'; }
tool() { run ./tarvik.exe "$@"; }
client() { run "$work/app/sim_client.exe" "$@"; }
json_level() {  # the level of line $1 in tarvik sim status --json
    tool sim status --json | python3 -c "
import json, sys
status = json.load(sys.stdin)
print([l['level'] for l in status['lines'] if l['line'] == '$1'][0])"
}

tool sim reset > /dev/null

# A program drives D0 high; another process sees it.
expect "program's D0_On" "$(client d0-high)" '^D0_On 0$'
expect "sim status shows D0 high" "$(json_level D0)" '^high$'

# The attached device drives Busy; the program's Read_Busy follows.
tool sim drive Busy low > /dev/null
expect "Read_Busy after drive low" "$(client busy)" '^Read_Busy 0$'
tool sim drive Busy high > /dev/null
expect "Read_Busy after drive high" "$(client busy)" '^Read_Busy 1$'

# The driver switched off: -1 and the message; Test_Tarvik returns 1.
tool sim driver missing > /dev/null
expect "without the driver" "$(client probe)" $'^Couldn\'t access giveio device\nTest_Tarvik 1 Read_D0 -1$'
tool sim driver present > /dev/null
expect "with the driver" "$(client probe)" '^Test_Tarvik 0 Read_D0 1$'

# A known number of toggles, read back from the trace by both viewers.
tool sim set D0 low > /dev/null
tool sim trace --clear > /dev/null
client toggle 5 20 > /dev/null
tool sim trace --vcd "$work/toggles.vcd" > /dev/null
"$vcd2fst" "$work/toggles.vcd" "$work/toggles.fst" > "$work/vcd2fst.out" 2>&1 || fail "vcd2fst: $(cat "$work/vcd2fst.out")"
! grep -qi "error\|warn" "$work/vcd2fst.out" || fail "vcd2fst complains: $(cat "$work/vcd2fst.out")"
echo "ok: vcd2fst converts the trace"
levels=$("$sigrok_cli" -I vcd -i "$work/toggles.vcd" -C D0 -O csv | grep -E '^[01]$' | uniq | tr -d '\n')
expect "D0 levels seen by sigrok: low, then 5 times high and low" "$levels" '^0(10){5}$'

# A pulse of 5 ms on Strobe, that wide in the trace.
tool sim trace --clear > /dev/null
tool sim pulse Strobe --width 5000 > /dev/null
tool sim trace --vcd "$work/pulse.vcd" > /dev/null
width=$(python3 - "$work/pulse.vcd" <<'PY'
import sys
ident, time, edges = None, 0, []
for line in open(sys.argv[1]):
    words = line.split()
    if words[:2] == ["$var", "wire"] and words[4] == "Strobe":
        ident = words[3]
    elif line.startswith("#"):
        time = int(line[1:])
    elif ident and line.strip() in ("0" + ident, "1" + ident) and time > 0:
        edges.append((time, line[0]))
assert [e[1] for e in edges] == ["0", "1"], edges
print(edges[1][0] - edges[0][0])
PY
)
# Never shorter than asked (the dump's times are the trace's, rounded down
# to the microsecond from one origin), and no gross error: how far over the
# width comes is the benchmark's figure, not a test's, on a loaded machine.
(( width >= 5000 && width < 100000 )) || fail "Strobe pulse is $width us wide"
echo "ok: Strobe pulse of $width us in the trace"

# Two processes write the data register at once, each its own values: the
# register only ever holds a value one of them wrote, and both finish.
tool sim trace --clear > /dev/null
client hammer 300 0x11 0x22 0x33 > "$work/a.out" &
a=$!
client hammer 300 0xA1 0xB2 > "$work/b.out" &
b=$!
wait $a || fail "first writer"
wait $b || fail "second writer"
tool sim trace --json | python3 -c "
import json, sys
trace = json.load(sys.stdin)
assert trace['dropped'] == 0, trace['dropped']
written = {0x11, 0x22, 0x33, 0xA1, 0xB2}
outs = [r for r in trace['records'] if r['op'] == 'out' and r['port'] == 0x378]
assert len(outs) == 300 * 5, len(outs)
assert {r['value'] for r in outs} == written, {r['value'] for r in outs}
assert all(r['data'] in written for r in outs)
pids = {r['pid'] for r in outs}
assert len(pids) == 2, pids
" || fail "concurrent writers"
echo "ok: two concurrent writers, no foreign value"

# Each export is one step for the other processes: two processes that each
# set and clear their own bit of one register never undo each other's
# update, as two read-modify-writes of a real port could.
tool sim reset > /dev/null
client own-bit 100000 0x01 > "$work/bit0.out" &
a=$!
client own-bit 100000 0x80 > "$work/bit7.out" &
b=$!
sleep 2
tool sim data 0x40 > /dev/null  # both start at once
wait $a || fail "the first bit's process"
wait $b || fail "the second bit's process"
expect "bit 0's process lost none" "$(cat "$work/bit0.out")" '^lost 0 of 200000$'
expect "bit 7's process lost none" "$(cat "$work/bit7.out")" '^lost 0 of 200000$'

# trace --clear while a program writes: the next trace starts from the
# levels the pins had at that moment, one of the program's own values.
tool sim reset > /dev/null
"$wine_run" "$work/app/sim_client.exe" hammer 0 0x11 0x22 0x33 > /dev/null &
writer=$!
sleep 1.5
tool sim trace --clear > /dev/null
sleep 0.3
# The writer is stopped by its own calls failing, not killed: a kill can
# land in the middle of a record, which is the next test's matter.
tool sim driver missing > /dev/null
set +e
wait $writer
writer_status=$?
set -e
tool sim driver present > /dev/null
(( writer_status == 1 )) || fail "the writer did not stop at the missing driver (exit status $writer_status)"
tool sim trace --json | python3 -c "
import json, sys
trace = json.load(sys.stdin)
written = {0x11, 0x22, 0x33}
records = trace['records']
assert records, 'nothing written after the clear'
assert trace['start_data'] in written, trace['start_data']
# The writer cycles 0x11, 0x22, 0x33: the first record follows the start.
order = [0x11, 0x22, 0x33]
assert records[0]['data'] == order[(order.index(trace['start_data']) + 1) % 3], (trace['start_data'], records[0])
assert (trace['start_pins'] >> 1) & 0xFF == trace['start_data'], trace['start_pins']
" || fail "trace --clear under a writer"
echo "ok: trace --clear under a writer starts from the levels of that moment"

# A writer killed in the middle of its calls: the others go on.
# The writer is found by the process id it was started with, never by its
# name: another copy of the suite may run the same program on this machine.
# wine-run execs Wine, which runs the program in that same process.
"$wine_run" "$work/app/sim_client.exe" hammer 0 0x01 0x02 > /dev/null &
victim=$!
sleep 2
kill -9 $victim
set +e
wait $victim 2>/dev/null
victim_status=$?
set -e
(( victim_status == 137 )) || fail "the writer was not killed (exit status $victim_status)"
expect "after a killed writer" "$(tool sim set D7 high)" '^D7 \(pin 9\): set high$'
expect "and the state still reads" "$(client probe)" '^Test_Tarvik 0 Read_D0 [01]$'

# ---- the lock word, as a state file could hold it --------------------------
cp "$bin/lock_client.exe" "$work/app/"
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
# lock_started MODE SECONDS: a lock_client that has put its word, by pid.
lock_started() {
    rm -f "$work/lock.out"
    "$wine_run" "$work/app/lock_client.exe" "$1" "$2" > "$work/lock.out" &
    locker=$!
    for _ in $(seq 1 200); do
        grep -q ready "$work/lock.out" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "lock_client $1 never got ready: $(cat "$work/lock.out")"
}
tool sim reset > /dev/null
tool sim set D0 high > /dev/null
# taken_over MODE WHAT: a lock_client in that mode names a holder that is
# not one; sim status takes the lock over at once (well inside the 2 s
# bound), and the state is kept (D0 still high).  Its stderr is in lock.err.
taken_over() {
    lock_started "$1" 30
    local t0 status took
    t0=$(ms_now)
    status=$(timeout 60 "$wine_run" ./tarvik.exe sim status --json 2> "$work/lock.err" | tr -d '\r')
    took=$(( $(ms_now) - t0 ))
    kill $locker 2>/dev/null; wait $locker 2>/dev/null || true
    (( took < 2000 )) || fail "a lock word naming $2 held sim status for $took ms"
    check "$2: the pins kept their levels" "$(echo "$status" | python3 -c "
import json, sys
print([l['level'] for l in json.load(sys.stdin)['lines'] if l['line'] == 'D0'][0])")" "high"
    echo "ok: a lock word naming $2 is taken over in $took ms"
}
# A live thread that never takes the lock, named with another process's
# mark: not the holder.
taken_over foreign-word "a foreign thread"
check "a foreign lock word: no warning" "$(tr -d '\r' < "$work/lock.err")" ""
# A holder of this very process that ended, its thread object kept by an
# open handle: ended.
taken_over ended-word "an ended thread"
# A holder that looks real and never gives the lock up (a program stopped
# in a debugger): no call waits past the bound, each fails, naming the
# holder, and the state is left as it is.
lock_started held-word 12
t0=$(ms_now)
set +e
timeout 60 "$wine_run" ./tarvik.exe sim set D1 high > /dev/null 2> "$work/lock.err"
refused=$?
set -e
took=$(( $(ms_now) - t0 ))
(( took >= 2000 && took < 8000 )) || fail "a lock that was never given up held sim set for $took ms"
check "a live holder past the bound: the command fails" "$refused" 1
expect "and names the holder" "$(tr -d '\r' < "$work/lock.err")" \
    "^tarvik: the simulated PC is held by process [0-9]+ \\(thread [0-9]+\\), which has not given its lock up for [2-7]\\.[0-9] s: it is stopped or stuck; nothing was changed"
expect "a program's export fails as without the driver, in bounded time" "$(client probe)" \
    $'^Couldn\'t access giveio device\nTest_Tarvik 1 Read_D0 -1$'
kill $locker 2>/dev/null; wait $locker 2>/dev/null || true
# Its process gone, the lock is taken over: nothing was reset.
expect "once the holder is gone: no warning, D0 still high, D1 as it was" "$(tool sim status --json 2> "$work/lock.err" | python3 -c "
import json, sys
print([l['level'] for l in json.load(sys.stdin)['lines'] if l['line'] in ('D0', 'D1')])")$(tr -d '\r' < "$work/lock.err")" \
    "^\\['high', 'low'\\]$"
echo "ok: a stuck holder is waited for $took ms, and nothing is taken from it"
# A holder stopped (SIGSTOP) while it holds the lock, resumed after 5 s: the
# calls meanwhile fail in bounded time; once it gives the lock up, the
# set-up and the trace are all there, and the next calls work.
tool sim data 0 > /dev/null
tool sim trace --clear > /dev/null
tool sim drive Busy low > /dev/null
for v in 3 0 5 0; do tool sim data $v > /dev/null; done
lock_started held-then-free 6
kill -STOP $locker
t0=$(ms_now)
set +e
timeout 60 "$wine_run" ./tarvik.exe sim data 9 > /dev/null 2> "$work/lock.err"
refused=$?
set -e
took=$(( $(ms_now) - t0 ))
check "a stopped holder: the command fails" "$refused" 1
(( took < 8000 )) || fail "a stopped holder kept sim data waiting $took ms"
sleep $(( took > 5000 ? 0 : (5000 - took) / 1000 + 1 ))
kill -CONT $locker
wait $locker || fail "the stopped holder did not end well"
grep -q freed "$work/lock.out" || fail "the holder did not give the lock up: $(cat "$work/lock.out")"
tool sim data 7 > /dev/null
tool sim data 0 > /dev/null
check "after the holder resumed and gave the lock up: the set-up and every code" "$(tool sim codes --all --json | python3 -c "
import json, sys
print([c['code'] for c in json.load(sys.stdin)['codes']])")$(tool sim get Busy)" "[3, 5, 7]Busy (pin 11): low"
# A program of the simulated DLL whose stdout is a pipe nobody reads: its
# failure lines block it, but never while it holds the lock.
tool sim set D0 high > /dev/null
tool sim driver missing > /dev/null
rm -f "$work/stuck.fifo"
mkfifo "$work/stuck.fifo"
exec 7<> "$work/stuck.fifo"  # held open, never read: the pipe fills and the writer blocks
"$wine_run" "$work/app/sim_client.exe" calls 2000000 > "$work/stuck.fifo" 2> /dev/null &
stuck=$!
sleep 3
t0=$(ms_now)
tool sim driver present > /dev/null
tool sim set D2 high > /dev/null
took=$(( $(ms_now) - t0 ))
kill $stuck 2>/dev/null; wait $stuck 2>/dev/null || true
exec 7>&-
(( took < 1500 )) || fail "a program blocked writing its failure lines held the others for $took ms"
expect "a writer blocked on its stdout: nothing taken, nothing lost" "$(tool sim get D0 2> "$work/lock.err"; tool sim get Busy; tr -d '\r' < "$work/lock.err")" \
    $'^D0 \\(pin 2\\): high\nBusy \\(pin 11\\): low$'
echo "ok: a program blocked on its stdout kept no one waiting ($took ms)"
tool sim reset > /dev/null
tool sim set D0 high > /dev/null
# A dead owner whose thread id came back to this very thread: no nesting
# on another process's word; the call takes the lock and gives it up.
expect "a stale word naming this thread, set as the call began" "$(run "$work/app/lock_client.exe" own-stale)" \
    '^set 1 D0_On 0 word 0 depth 0$'
expect "and the next process is not kept waiting" "$(client probe)" '^Test_Tarvik 0 Read_D0 1$'

# watch, on the other end, reports each change of an input once.
tool sim drive Busy high > /dev/null
tool sim watch --interval 50 --count 80 > "$work/watch.out" &
watcher=$!
sleep 1.5
tool sim drive Busy low > /dev/null
sleep 1
tool sim drive Busy high > /dev/null
wait $watcher
busy=$(tr -d '\r' < "$work/watch.out" | sed -E 's/.*Busy=([a-z]+).*/\1/' | tr '\n' ' ')
expect "watch reports each change once" "$busy" '^high low high $'

# Writers killed with kill -9 (by the process id each was started with)
# while they hammer a full ring, many rounds: after each, the trace spans at
# most the real time of the run, and its dump's times run forward and stay
# within it.  (A kill in the middle of a record is shown on the host, where
# it can be made to happen: tests/host/test_shared_state.cpp.)
tool sim reset > /dev/null
client hammer 30000 0x01 0x02 0x03 0x04 0x05 > /dev/null  # 150000 writes: the ring is full
run_started=$(date +%s%N)
for round in 1 2 3 4 5 6 7 8; do
    "$wine_run" "$work/app/sim_client.exe" hammer 0 0x11 0x22 > /dev/null &
    victim=$!
    sleep "0.$(( (RANDOM % 7) + 3 ))"
    kill -9 $victim
    wait $victim 2>/dev/null || true
    elapsed_ms=$(( ($(date +%s%N) - run_started) / 1000000 + 60000 ))
    tool sim trace --vcd "$work/killed.vcd" > "$work/killed.out"
    python3 - "$work/killed.out" "$work/killed.vcd" "$elapsed_ms" <<'PY' || fail "round $round: $(cat "$work/killed.out")"
import re, sys
summary, vcd, limit_ms = open(sys.argv[1]).read(), sys.argv[2], int(sys.argv[3])
m = re.match(r"trace: (\d+) records over ([0-9.]+) ms", summary)
assert m, summary
assert float(m.group(2)) <= limit_ms, (m.group(2), limit_ms)
times = [int(line[1:]) for line in open(vcd) if line.startswith("#")]
assert times == sorted(times), "times go back"
assert times[-1] <= limit_ms * 1000, (times[-1], limit_ms)
PY
done
echo "ok: 8 writers killed on a full ring, the trace spans the run each time"

# A shared state that does not check out is reset with a one-line warning,
# never used: random bytes, a file cut to 100 bytes, counters out of range.
state_file=$(run cmd /c echo %TEMP% | tr -d '\r')
state_file=$("$wine_run" winepath -u "$state_file\tarvik-simulated-pc-5.bin" 2>/dev/null | tr -d '\r')
[[ -f "$state_file" ]] || fail "no shared-state file at '$state_file'"
# Each field the code reads, spoilt as a file could hold it: one warning that
# names it and its value.  The state's port at 512 + 32: base, data,
# control, driven[18], plugged, broken[5], input_of[5].
spoil_file() {  # spoil_file SPOIL: the state file spoilt so
    python3 - "$state_file" "$1" <<'PY'
import os, struct, sys
path, spoil = sys.argv[1], sys.argv[2]
size = os.path.getsize(path)
port = 512 + 32
pokes = {"plugged": (port + 22, 0x55), "broken": (port + 4 + 18 + 1 + 2, 93), "driven": (port + 4 + 11, 5),
         "input": (port + 4 + 18 + 1 + 5 + 1, 3), "reads-switch": (512 + 24, 2)}
if spoil == "random":
    open(path, "wb").write(os.urandom(size))
elif spoil == "empty":
    os.truncate(path, 0)
elif spoil in pokes:
    at, value = pokes[spoil]
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(bytes([value]))
elif spoil == "cut":
    os.truncate(path, 100)
elif spoil == "newer":  # a layout version after this program's (the state's version at offset 4)
    with open(path, "r+b") as f:
        f.seek(512 + 4)
        version = struct.unpack("<I", f.read(4))[0]
        f.seek(512 + 4)
        f.write(struct.pack("<I", version + 1))
else:  # trace_written = 2^64 - 1: the lock's 512 bytes, then the state's offset 73800
    with open(path, "r+b") as f:
        f.seek(512 + 73800)
        f.write(struct.pack("<Q", 2**64 - 1))
PY
}
lost='it was reset to the power-on state, and what it held \(the driver switch, the plug, the pins driven, the base and the trace\) is lost'
for row in "random:.+" "cut:its file was 100 bytes long, not [0-9]+" "empty:its file was 0 bytes long, not [0-9]+" \
           "counters:.+" "newer:.+" "plugged:its field plugged holds 85, not 0 or 1" \
           "broken:its field broken\\[2\\] holds 93, not 0 or 1" \
           "driven:its field driven\\[11\\] holds 5, where -1 \\(released\\), 0 or 1 can be" \
           "input:its field input_of\\[1\\] holds 3, which is no input pin of the plug" \
           "reads-switch:its field record_reads holds 2, not 0 or 1"; do
    spoil=${row%%:*}
    tool sim trace > /dev/null  # (no process maps it between the commands)
    spoil_file "$spoil"
    set +e
    timeout 120 "$wine_run" ./tarvik.exe sim trace > "$work/spoilt.out" 2> "$work/spoilt.err"
    rc=$?
    set -e
    (( rc == 0 )) || fail "$spoil: sim trace exit $rc: $(cat "$work/spoilt.err")"
    expect "$spoil: one warning line, naming it" "$(tr -d '\r' < "$work/spoilt.err")" \
        "^tarvik: warning: the simulated PC's state could not be used \\(${row#*:}\\): $lost$"
    expect "$spoil: a clean state" "$(tr -d '\r' < "$work/spoilt.out")" '^trace: 0 records$'
    expect "$spoil: and the port works" "$(client probe)" '^Test_Tarvik 0 Read_D0 0$'
done
# A program of the simulated DLL that finds the state spoilt resets it, and
# cannot say so: the next tarvik command says it, once.
tool sim trace > /dev/null
spoil_file plugged
expect "the program's call, on the reset state" "$(client probe)" '^Test_Tarvik 0 Read_D0 0$'
tool sim trace > /dev/null 2> "$work/spoilt.err"
expect "the next command says who reset it, when and why" "$(tr -d '\r' < "$work/spoilt.err")" \
    "^tarvik: warning: process [0-9]+ found the simulated PC's state unusable at 20[0-9-]+ [0-9:]+ UTC \\(its field plugged holds 85, not 0 or 1\\): $lost$"
tool sim trace > /dev/null 2> "$work/spoilt.err"
check "and says it once" "$(tr -d '\r' < "$work/spoilt.err")" ""

# ---- a trace that knows its clock -------------------------------------------
# A start of Windows staged by a time namespace around a fresh wineserver:
# the performance counter starts again lower, the wall clock does not.  The
# state file outlives it; its trace is started again with one warning, and
# the pins keep their levels.
ns_run() {  # ns_run SECONDS_BACK SCRIPT: the script's commands in that start of Windows
    "$wine_run" wineserver -k 2> /dev/null || true
    "$wine_run" wineserver -w
    unshare -T --fork --monotonic=-"$1" bash -c "$2; \"$wine_run\" wineserver -k 2> /dev/null; \"$wine_run\" wineserver -w"
}
uptime=$(cut -d. -f1 /proc/uptime)
(( uptime > 40 )) || sleep $(( 41 - uptime ))
uptime=$(cut -d. -f1 /proc/uptime)
back=$(( uptime > 605 ? 600 : uptime - 5 ))
tool sim reset > /dev/null
tool sim drive Busy low > /dev/null
tool sim data 5 > /dev/null
tool sim data 0 > /dev/null
ns_run "$back" "cd '$bin'
    '$wine_run' ./tarvik.exe sim trace > '$work/boot-trace.out' 2> '$work/boot-trace.err'
    '$wine_run' ./tarvik.exe sim status --json > '$work/boot-status.json' 2> '$work/boot-status.err'
    '$wine_run' ./tarvik.exe sim data 9 > /dev/null 2>&1
    '$wine_run' ./tarvik.exe sim data 0 > /dev/null 2>&1
    '$wine_run' ./tarvik.exe sim codes --all --json > '$work/boot-codes.json' 2> '$work/boot-codes.err'
    echo \$? > '$work/boot-codes.rc'
    '$wine_run' ./tarvik.exe sim trace --vcd 'Z:$work/boot.vcd' > /dev/null 2>&1"
expect "another start of Windows ($back s back): one warning line" "$(tr -d '\r' < "$work/boot-trace.err")" \
    "^tarvik: warning: the simulated PC's trace was started again \\(it was taken up in another start of Windows\\); the pins keep their levels$"
expect "the trace started again" "$(tr -d '\r' < "$work/boot-trace.out")" '^trace: 0 records$'
expect "no warning for the next command" "$(tr -d '\r' < "$work/boot-status.err")" '^$'
check "the pins kept their levels (Busy low)" "$(python3 -c "
import json, sys
print([l['level'] for l in json.load(open(sys.argv[1]))['lines'] if l['line'] == 'Busy'][0])" "$work/boot-status.json")" "low"
check "the code of this start: clean" "$(cat "$work/boot-codes.rc")" "0"
check "its code, from the trace's own start" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print([c['code'] for c in s['codes']], all(0 <= c['onset_us'] < 120e6 for c in s['codes']), s['mistimed'])" "$work/boot-codes.json")" \
    "[9] True 0"
check "no time in the VCD past the run" "$(python3 -c "
import sys
times = [int(l[1:]) for l in open(sys.argv[1]) if l.startswith('#')]
print(times == sorted(times) and 0 < times[-1] < 120e9)" "$work/boot.vcd")" "True"
# A start too soon after the last to tell from the wall clock: the counter
# is now lower than the trace's newest record.
tool sim data 0 > /dev/null 2>&1  # (taken up again in the machine's own start)
ns_run 20 "cd '$bin'; '$wine_run' ./tarvik.exe sim trace > '$work/boot-trace.out' 2> '$work/boot-trace.err'"
expect "the counter 20 s back: one warning line" "$(tr -d '\r' < "$work/boot-trace.err")" \
    "^tarvik: warning: the simulated PC's trace was started again \\((its times are later than now: .+|it was taken up in another start of Windows)\\); the pins keep their levels$"
expect "the trace started again" "$(tr -d '\r' < "$work/boot-trace.out")" '^trace: 0 records$'

# A start of Windows 3 s on, with the counter past the trace's newest
# record: neither the counter nor the wall clock's tolerance tells it, the
# start that Windows reports does.  No code of before it reaches sim codes.
tool sim trace --clear > /dev/null 2>&1
tool sim data 6 > /dev/null
tool sim data 0 > /dev/null
sleep 5
ns_run 3 "cd '$bin'
    '$wine_run' ./tarvik.exe sim codes --all --json > '$work/boot-codes.json' 2> '$work/boot-trace.err'
    echo \$? > '$work/boot-codes.rc'"
expect "a start 3 s on: one warning line" "$(tr -d '\r' < "$work/boot-trace.err")" \
    "^tarvik: warning: the simulated PC's trace was started again \\(it was taken up in another start of Windows\\); the pins keep their levels$"
check "and the code of before it is not counted: an empty run" "$(cat "$work/boot-codes.rc") $(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print(s['count'], s['clean'])" "$work/boot-codes.json")" "1 0 False"

# Records whose time cannot be, and a count of records never written: left
# out, counted, and never a clean run.
for spoil in zero late count lap; do
    tool sim reset > /dev/null 2>&1
    for v in 1 0 2 0; do tool sim data $v > /dev/null; done
    python3 - "$state_file" "$spoil" <<'PY'
import struct, sys
path, spoil = sys.argv[1], sys.argv[2]
with open(path, "r+b") as f:  # the lock's 512 bytes, then the state
    if spoil == "count":
        f.seek(512 + 73800)
        f.write(struct.pack("<Q", 200))  # trace_written, with 4 records
    elif spoil == "lap":  # the third record's sequence one lap of the ring on (131072 slots)
        f.seek(512 + 73840 + 2 * 32 + 8)
        f.write(struct.pack("<Q", 3 + 131072))
    else:  # the third record's time (the ring at 73840, 32 bytes a record)
        f.seek(512 + 73840 + 2 * 32)
        f.write(struct.pack("<Q", 0 if spoil == "zero" else 2**64 - 16))
PY
    set +e
    timeout 120 "$wine_run" ./tarvik.exe sim codes --all --json > "$work/spoilt.json" 2> "$work/spoilt.err"
    rc=$?
    set -e
    check "$spoil: sim codes is not clean" "$rc" "1"
    if [[ $spoil == lap ]]; then
        check "$spoil: the slot left out as torn, the rest kept" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print(s['torn'], [c['code'] for c in s['codes']], s['clean'])" "$work/spoilt.json")" "1 [1] False"
    elif [[ $spoil == count ]]; then
        check "$spoil: the counter named" "$(python3 -c "import json, sys; s = json.load(open(sys.argv[1])); print(s['counter_problem'], s['clean'])" "$work/spoilt.json")" \
            "trace_written is 200, but 196 of the slots it counts hold no whole record False"
        expect "$spoil: sim trace warns" "$(tool sim trace 2>&1)" \
            "tarvik: warning: the simulated PC's trace does not add up: trace_written is 200, but 196 of the slots"
    else
        check "$spoil: the record left out and counted, the rest kept" "$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print(s['mistimed'], [c['code'] for c in s['codes']], max(c['onset_us'] for c in s['codes']) < 120e6)" "$work/spoilt.json")" \
            "1 [1] True"
        expect "$spoil: sim trace says so" "$(tool sim trace)" "^trace: 3 records over [0-9.]+ ms, 1 left out \\(their times cannot be"
    fi
done

# A state file that cannot be used is named, with what is wrong with it.
mv "$state_file" "$work/state.kept"
mkdir "$state_file"
set +e
timeout 120 "$wine_run" ./tarvik.exe sim status --json > "$work/folder.json" 2> "$work/folder.err"
rc=$?
set -e
rmdir "$state_file"
mv "$work/state.kept" "$state_file"
check "a folder where the state file goes: exit 1" "$rc" "1"
expect "its error names the file and the cause" "$(python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['error'])" "$work/folder.json")" \
    "^the simulated PC's shared memory cannot be mapped: its file .*\\\\tarvik-simulated-pc-5\\.bin is a folder, not a file \\(error [0-9]+, .+\\); remove it, and tarvik makes it again$"
expect "and the port works again" "$(client probe)" '^Test_Tarvik 0 Read_D0 0$'

# ---- every output whole, or a failure ---------------------------------------
tool sim trace --clear > /dev/null
client hammer 2000 0x01 0x02 0x04 0x08 0x10 > /dev/null  # a JSON trace of about a megabyte
set +e
timeout 120 "$wine_run" ./tarvik.exe sim trace --json > /dev/full 2> "$work/devfull.err"
rc=$?
set -e
expect "stdout to /dev/full: exit 1" "$rc" '^1$'
expect "one line that says why" "$(tr -d '\r' < "$work/devfull.err")" \
    "^tarvik: cannot write its output: the disk is full \\(error 112, .*$"
set +e
timeout 120 "$wine_run" ./tarvik.exe sim trace --json 2> "$work/pipe.err" | head -c 100 > /dev/null
rc=${PIPESTATUS[0]}
set -e
expect "stdout to a pipe closed early: exit 1" "$rc" '^1$'
expect "one line that says why" "$(tr -d '\r' < "$work/pipe.err")" \
    "^tarvik: cannot write its output: the program reading it closed the pipe \\(error [0-9]+, .*$"
# A file write that a kill left behind is removed by the next write there;
# a write into a folder that does not exist says so.
mkdir -p "$work/partial"
: > "$work/partial/~trace.vcd.7ffffff0.tarvik-partial"
tool sim trace --vcd "Z:$work/partial/trace.vcd" > /dev/null
expect "a killed writer's partial file is gone, the new file whole" "$(ls -A "$work/partial" | tr '\n' ' ')" '^trace\.vcd $'
# ... and a writer that still runs keeps its own: its process id, in hex,
# names a process that runs (a program of ours, found by the id it printed).
lock_started live 20
live_pid=$(tr -d '\r' < "$work/lock.out" | sed -n 's/^ready \([0-9a-f]*\)$/\1/p')
[[ -n $live_pid ]] || fail "the live writer gave no process id: $(cat "$work/lock.out")"
: > "$work/partial/~run.vcd.$live_pid.tarvik-partial"
tool sim trace --vcd "Z:$work/partial/trace.vcd" > /dev/null
kill $locker 2>/dev/null; wait $locker 2>/dev/null || true
expect "a running writer's partial file is left to it" "$(ls -A "$work/partial" | LC_ALL=C sort | tr '\n' ' ')" \
    "^trace\\.vcd ~run\\.vcd\\.$live_pid\\.tarvik-partial \$"
tool sim trace --vcd "Z:$work/partial/trace.vcd" > /dev/null
expect "and removed once that writer has ended" "$(ls -A "$work/partial" | tr '\n' ' ')" '^trace\.vcd $'
# A Windows named pipe, read once to its end: the writer's closing (the pipe
# broken, to the reader) is the end of the dump, never an error.
from_file=$(tool codes --all --json "Z:$work/toggles.vcd" | python3 -c "import json, sys; print([c['code'] for c in json.load(sys.stdin)['codes']])")
rm -f "$work/lock.out"
"$wine_run" "$work/app/lock_client.exe" pipe "tarvik-codes-$$" "Z:$work/toggles.vcd" > "$work/lock.out" &
pipe_writer=$!
for _ in $(seq 1 200); do grep -q ready "$work/lock.out" 2>/dev/null && break; sleep 0.1; done
set +e
from_pipe=$(timeout 60 "$wine_run" ./tarvik.exe codes --all --json "\\\\.\\pipe\\tarvik-codes-$$" 2> "$work/pipe.err" | tr -d '\r')
rc=$?
set -e
wait $pipe_writer || fail "the pipe's writer failed: $(cat "$work/lock.out")"
check "a named pipe read to its end: exit 0" "$rc" 0
check "and its codes, the file's" "$(python3 -c "import json, sys; print([c['code'] for c in json.loads(sys.argv[1])['codes']])" "$from_pipe")" "$from_file"
set +e
timeout 120 "$wine_run" ./tarvik.exe sim trace --vcd "Z:$work/no-such-folder/trace.vcd" > /dev/null 2> "$work/nofolder.err"
rc=$?
set -e
expect "a missing folder: exit 1" "$rc" '^1$'
expect "named a missing folder" "$(tr -d '\r' < "$work/nofolder.err")" "the folder does not exist \\(error 3"

# A VCD written to a nearly full filesystem leaves no file, and says why.
full=$work/full
mkdir -p "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
    trap 'umount "$full" 2>/dev/null || true; busy_stop' EXIT
    client hammer 2000 0x01 0x02 0x04 0x08 0x10 > /dev/null  # a trace whose dump is far larger than 64 KiB
    set +e
    timeout 120 "$wine_run" ./tarvik.exe sim trace --vcd "Z:$full/trace.vcd" > "$work/full.out" 2> "$work/full.err"
    rc=$?
    set -e
    expect "a full disk: exit 1" "$rc" '^1$'
    expect "it names the path and the cause" "$(tr -d '\r' < "$work/full.err")" \
        "^tarvik: cannot write the trace to 'Z:$full/trace.vcd': the disk is full \\(error 112"
    expect "no file is left, under any name" "$(ls -A "$full" | wc -l)" '^0$'
    # Over a file already there: it is as it was, and the message says so.
    printf 'the old file\n' > "$full/kept.vcd"
    set +e
    timeout 120 "$wine_run" ./tarvik.exe sim trace --vcd "Z:$full/kept.vcd" > /dev/null 2> "$work/full.err"
    set -e
    expect "over a file already there: said to be as it was" "$(tr -d '\r' < "$work/full.err")" \
        "the disk is full \\(error 112.*\\); the file already there is as it was$"
    check "and it is whole" "$(cat "$full/kept.vcd")" "the old file"
    umount "$full"
    trap busy_stop EXIT
else
    echo "skipped: a small tmpfs cannot be mounted here (not root?)"
fi

# A device name is not a file: refused as a usage error, nothing written.
for name in aux.vcd nul.vcd COM1.vcd NUL; do
    set +e
    timeout 120 "$wine_run" ./tarvik.exe sim trace --vcd "$name" > "$work/device.out" 2> "$work/device.err"
    rc=$?
    set -e
    expect "--vcd $name: exit 2" "$rc" '^2$'
    expect "--vcd $name: named as a device" "$(tr -d '\r' < "$work/device.err")" "names the device [A-Z0-9]+, not a file"
done

tool sim reset > /dev/null
echo "all simulated-port checks passed"
