#!/bin/bash
# Ctrl+C (SIGINT, which Wine delivers as a console Ctrl+C) stops watch at
# once, whatever its interval, and it exits 0; it stops a long trigger run
# after the code being held is reset, leaving the reset value on the port.
#   interrupt.sh BIN_DIR WINE_RUN
set -uo pipefail
cd "$1"

# ctrl_c PID WHAT: Ctrl+C to the process started as PID, which must end
# within 20 s (however long it would still run) with exit code 0.
ctrl_c() {
    kill -INT "$1"
    for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$1" 2>/dev/null; then kill -9 "$1"; echo "FAIL: $2 did not stop on Ctrl+C"; exit 1; fi
    wait "$1"
    local rc=$?
    [[ $rc == 0 ]] || { echo "FAIL: $2's exit code $rc"; exit 1; }
}

out=interrupt-$$.out
"$2" ./tarvik.exe --simulate watch --interval 3600000 > $out 2>&1 &
watcher=$!
# Wait for the first sample (a new Wine prefix is made on first use, which
# can take a while), so that the signal reaches watch itself.
for _ in $(seq 1200); do grep -q "Busy=" $out 2>/dev/null && break; sleep 0.1; done
grep -q "Busy=" $out || { kill -9 $watcher; echo "FAIL: watch never sampled"; exit 1; }
# An hour-long sleep must not hold it up.
ctrl_c $watcher watch
# Wine's default handling would end watch with 0 too: the line that only
# the handler's path prints shows that the handler ran.
tr -d '\r' < $out | tail -n 1 | grep -qx "stopped by Ctrl+C after 1 sample" \
    || { echo "FAIL: watch did not stop through its Ctrl+C handler: $(cat $out)"; exit 1; }
echo "ok: watch stopped on Ctrl+C and exited 0"
rm -f $out

# A trigger run of a million codes, stopped after a second or two (the
# prefix exists by now, so the run starts at once).
err=interrupt-$$.err
"$2" ./tarvik.exe --simulate --simulate-dump trigger 0x2A --count 1000000 --width 2000 --gap 2000 \
    > $out 2> $err &
trigger=$!
sleep 2
ctrl_c $trigger trigger
tr -d '\r' < $out | tail -n 1 | grep -qE "^stopped by Ctrl\+C after [0-9]+ codes$" \
    || { echo "FAIL: trigger did not stop through its Ctrl+C handler: $(cat $out)"; exit 1; }
tr -d '\r' < $err | grep -qx "simulated registers: data 0x00 status 0x87 control 0x04" \
    || { echo "FAIL: the port was not left at the reset value: $(cat $err)"; exit 1; }
rm -f $out $err
echo "ok: trigger stopped on Ctrl+C with the reset value on the port, and exited 0"

# A second Ctrl+C ends a timed command at once, in the middle of a long hold
# (a minute here), with the reset written; and a pulse likewise.
for command in "trigger 0x2A --width 60000000" "pulse D3 --width 60000000"; do
    "$2" ./tarvik.exe --simulate --simulate-dump $command > $out 2> $err &
    timed=$!
    sleep 2
    kill -INT $timed
    sleep 0.5
    kill -0 $timed 2>/dev/null || { echo "FAIL: $command ended on the first Ctrl+C, in its hold"; exit 1; }
    started=$(date +%s)
    ctrl_c $timed "$command (second Ctrl+C)"
    (( $(date +%s) - started <= 10 )) || { echo "FAIL: $command took more than 10 s to end"; exit 1; }
    noun=$([[ $command == trigger* ]] && echo code || echo pulse)
    tr -d '\r' < $out | tail -n 1 | grep -qE "^stopped by Ctrl\+C after 1 $noun$" \
        || { echo "FAIL: $command did not stop through its handler: $(cat $out)"; exit 1; }
    tr -d '\r' < $err | grep -qx "simulated registers: data 0x00 status 0x87 control 0x04" \
        || { echo "FAIL: $command did not leave the reset value: $(cat $err)"; exit 1; }
    echo "ok: a second Ctrl+C ended '$command' in its hold, with the reset written"
done
rm -f $out $err
