#!/bin/bash
# Ctrl+C (SIGINT, which Wine delivers as a console Ctrl+C) stops watch at
# once, whatever its interval, and it exits 0.
#   interrupt.sh BIN_DIR WINE_RUN
set -uo pipefail
cd "$1"
out=interrupt-$$.out
"$2" ./tarvik.exe --simulate watch --interval 3600000 > $out 2>&1 &
watcher=$!
# Wait for the first sample (a new Wine prefix is made on first use, which
# can take a while), so that the signal reaches watch itself.
for _ in $(seq 1200); do grep -q "Busy=" $out 2>/dev/null && break; sleep 0.1; done
grep -q "Busy=" $out || { kill -9 $watcher; echo "FAIL: watch never sampled"; exit 1; }
kill -INT $watcher
# An hour-long sleep must not hold it up: give it 20 s at most.
for _ in $(seq 200); do kill -0 $watcher 2>/dev/null || break; sleep 0.1; done
if kill -0 $watcher 2>/dev/null; then kill -9 $watcher; echo "FAIL: watch did not stop on Ctrl+C"; exit 1; fi
wait $watcher
rc=$?
[[ $rc == 0 ]] || { echo "FAIL: exit code $rc"; exit 1; }
# Wine's default handling would end watch with 0 too: the line that only
# the handler's path prints shows that the handler ran.
tr -d '\r' < $out | tail -n 1 | grep -qx "stopped by Ctrl+C after 1 sample" \
    || { echo "FAIL: watch did not stop through its Ctrl+C handler: $(cat $out)"; exit 1; }
echo "ok: watch stopped on Ctrl+C and exited 0"
