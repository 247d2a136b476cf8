"""Trigger timing on the simulated DLL under Wine, measured from the trace:
for each width, 200 event codes through `tarvik sim trigger`, then the
widths the trace holds (`tarvik sim codes`): how far over the width asked
the median and the 99th percentile come, whether any came out under it,
the tool's own median against the trace's, the gaps from each reset to the
next onset, and the CPU time per code; and the set-up of a run (a one-code
trigger) against a plain `sim read`.
Usage: triggers.py WINE_RUN BIN_DIR
"""
import json
import os
import statistics
import subprocess
import sys
import time

WIDTHS_US = [100, 1000, 5000, 20000]
COUNT = 200
GAP_US = 20000  # between codes, as an experiment's trials are
MEDIAN_OVER_GOAL_US, P99_OVER_GOAL_US, AGREEMENT_GOAL_US = 20, 100, 5
CPU_GOALS_US = {100: 500, 20000: 1500}  # per code, at a 20 ms gap
SETUP_GOAL_MS = 3
wine_run, bin_dir = sys.argv[1], sys.argv[2]


def tool(*args):
    done = subprocess.run([wine_run, "tarvik.exe"] + list(args), cwd=bin_dir, capture_output=True, text=True)
    return done.returncode, done.stdout


def tool_cpu_us(*args):
    """The CPU time (user and system) of one tarvik.exe process, from
    Linux: Windows counts it only in timer ticks."""
    child = subprocess.Popen([wine_run, "tarvik.exe"] + list(args), cwd=bin_dir, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0
    return (usage.ru_utime + usage.ru_stime) * 1e6


def p99(values):
    ranked = sorted(values)
    return ranked[max(0, -(-99 * len(ranked) // 100) - 1)]


def seconds(*args):
    start = time.perf_counter()
    tool(*args)
    return time.perf_counter() - start


# The prefix's server, and the service processes it starts, outlive the
# program that started them and hold its standard handles: started by a
# program whose output goes to a pipe, they would keep each tool() waiting
# until they end.  Start them here, on no pipe; the calls below, each within
# seconds of the last, all meet them.
subprocess.run([wine_run, "tarvik.exe", "sim", "reset"], cwd=bin_dir, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
print("trigger codes on the simulated DLL, %d per width, %d us apart, widths from the trace" % (COUNT, GAP_US))
print("%8s %11s %11s %7s %11s %11s %13s  %s" % ("width", "median over", "p99 over", "under", "tool-trace",
                                               "gap over", "CPU per code", "goal"))
met = total = 0
cpu_idle_per_code = {}
for width in WIDTHS_US:
    tool("sim", "reset")
    code, out = tool("sim", "trigger", "0x55", "--width", str(width), "--count", str(COUNT), "--gap", str(GAP_US),
                     "--json")
    report = json.loads(out)
    _, out = tool("sim", "codes", "--all", "--json")
    codes = [c for c in json.loads(out)["codes"] if c["code"] == 0x55]
    if len(codes) != COUNT:
        sys.exit("triggers.py: %d codes in the trace, not %d" % (len(codes), COUNT))
    traced = [c["width_us"] for c in codes]
    over = [w - width for w in traced]
    under = sum(1 for w in traced if w < width)
    gaps = [b["onset_us"] - (a["onset_us"] + a["width_us"]) - GAP_US for a, b in zip(codes, codes[1:])]
    median_over, p99_over = statistics.median(over), p99(over)
    agreement = report["widths_us"]["median"] - statistics.median(traced)
    # The run's CPU less that of a run of one code (the process's start),
    # per code.
    one = tool_cpu_us("sim", "trigger", "0x55", "--width", str(width), "--count", "1")
    many = tool_cpu_us("sim", "trigger", "0x55", "--width", str(width), "--count", str(COUNT), "--gap", str(GAP_US))
    cpu_per_code = max(many - one, 0) / (COUNT - 1)
    cpu_idle_per_code[width] = cpu_per_code
    cpu_goal = CPU_GOALS_US.get(width, width + 1500)
    checks = [median_over <= MEDIAN_OVER_GOAL_US, p99_over <= P99_OVER_GOAL_US, under == 0,
              abs(agreement) <= AGREEMENT_GOAL_US, min(gaps) >= -1 and p99(gaps) <= P99_OVER_GOAL_US,
              cpu_per_code <= cpu_goal]
    total += len(checks)
    met += sum(checks)
    print("%6d us %8.1f us %8.1f us %7d %8.1f us %8.1f us %8.0f us    %s" % (
        width, median_over, p99_over, under, agreement, p99(gaps), cpu_per_code,
        "met" if all(checks) else "over"))
# The same 1000 us codes with the machine busy: 14 spinning processes,
# started and stopped here by their process ids.  What a code's width
# became (median and 99th percentile over the width, none under) and what
# it cost (CPU per code, against 3 times the idle figure), each against its
# goal; where both cannot be met, the row says which one was given up, and
# by how much.
BUSY_WIDTH_US = 1000
BUSY_SPINNERS = 14
BUSY_MEDIAN_OVER_GOAL_US = 100
BUSY_CPU_FACTOR = 3
spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(BUSY_SPINNERS)]
try:
    idle_cpu = cpu_idle_per_code[BUSY_WIDTH_US]
    tool("sim", "reset")
    tool("sim", "trigger", "0x55", "--width", str(BUSY_WIDTH_US), "--count", str(COUNT), "--gap", str(GAP_US))
    _, out = tool("sim", "codes", "--all", "--json")
    traced = [c["width_us"] for c in json.loads(out)["codes"] if c["code"] == 0x55]
    under = sum(1 for w in traced if w < BUSY_WIDTH_US)
    one = tool_cpu_us("sim", "trigger", "0x55", "--width", str(BUSY_WIDTH_US), "--count", "1")
    many = tool_cpu_us("sim", "trigger", "0x55", "--width", str(BUSY_WIDTH_US), "--count", str(COUNT),
                       "--gap", str(GAP_US))
    busy_cpu = max(many - one, 0) / (COUNT - 1)
finally:
    for spinner in spinners:
        spinner.kill()
        spinner.wait()
busy_over = [w - BUSY_WIDTH_US for w in traced]
busy_median_over = statistics.median(busy_over) if busy_over else float("inf")
busy_p99_over = p99(busy_over) if busy_over else float("inf")
cpu_goal = BUSY_CPU_FACTOR * max(idle_cpu, 1)
width_ok = len(traced) == COUNT and under == 0 and busy_median_over <= BUSY_MEDIAN_OVER_GOAL_US
cpu_ok = busy_cpu <= cpu_goal
given_up = ""
if width_ok and not cpu_ok:
    given_up = "; gave up the CPU goal, by %.0f us a code" % (busy_cpu - cpu_goal)
elif cpu_ok and not width_ok:
    given_up = "; gave up the width goal, by %.0f us at the median" % (busy_median_over - BUSY_MEDIAN_OVER_GOAL_US)
elif not cpu_ok and not width_ok:
    given_up = "; met neither"
for ok in (width_ok, cpu_ok):
    total += 1
    met += ok
print("busy machine (%d spinning processes), %d us codes: %d of %d traced, %d under, over the width median %.1f us, "
      "99th percentile %.1f us (goal: none under, median <= %d us)  %s; CPU per code %.0f us (idle %.0f us, goal "
      "<= %dx)  %s%s" % (len(spinners), BUSY_WIDTH_US, len(traced), COUNT, under, busy_median_over, busy_p99_over,
                         BUSY_MEDIAN_OVER_GOAL_US, "met" if width_ok else "over", busy_cpu, idle_cpu,
                         BUSY_CPU_FACTOR, "met" if cpu_ok else "over", given_up))
# The set-up: one code against a plain read, in paired rounds, each pair in
# the other order from the last, so that a drift in the machine's speed
# cancels out; the median of the differences.  A process's start under Wine
# varies by some milliseconds, so it takes many pairs to see a few.
SETUP_PAIRS = 41
tool("sim", "reset")
setup = []
for n in range(SETUP_PAIRS):
    if n % 2 == 0:
        read = seconds("sim", "read", "0x378")
        one = seconds("sim", "trigger", "1", "--width", "1")
    else:
        one = seconds("sim", "trigger", "1", "--width", "1")
        read = seconds("sim", "read", "0x378")
    setup.append((one - read) * 1000)
setup_ms = statistics.median(setup)
total += 1
met += setup_ms <= SETUP_GOAL_MS
print("set-up of a run: %.1f ms over a plain sim read (median of %d pairs)  goal <= %d ms  %s"
      % (setup_ms, SETUP_PAIRS, SETUP_GOAL_MS, "met" if setup_ms <= SETUP_GOAL_MS else "over"))
print("goals: no code under the width asked, median over <= %d us, p99 over <= %d us, tool and trace within %d us"
      " at the median, gaps likewise, CPU per code <= 0.5 ms at 100 us and 1.5 ms at 20 ms; %d of %d met"
      % (MEDIAN_OVER_GOAL_US, P99_OVER_GOAL_US, AGREEMENT_GOAL_US, met, total))
tool("sim", "reset")
