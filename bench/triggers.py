"""Trigger timing on the simulated DLL under Wine, measured from the trace:
for each width, 200 event codes through `tarvik sim trigger`, then the
widths the trace holds (`tarvik sim codes`): the median and 99th-percentile
absolute error, the tool's own median against the trace's, and the CPU time
per code against the width (the spin should cover only the last stretch).
Usage: triggers.py WINE_RUN BIN_DIR
"""
import json
import statistics
import subprocess
import sys

WIDTHS_US = [100, 1000, 5000, 20000]
COUNT = 200
GAP_US = 20000  # between codes, as an experiment's trials are
MEDIAN_GOAL_US, P99_GOAL_US, CPU_EXTRA_GOAL_US = 20, 100, 2000
wine_run, bin_dir = sys.argv[1], sys.argv[2]


def tool(*args):
    done = subprocess.run([wine_run, "tarvik.exe"] + list(args), cwd=bin_dir, capture_output=True, text=True)
    return done.returncode, done.stdout


def p99(values):
    ranked = sorted(values)
    return ranked[max(0, -(-99 * len(ranked) // 100) - 1)]


print("trigger codes on the simulated DLL, %d per width, %d us apart, widths from the trace" % (COUNT, GAP_US))
print("%8s %12s %10s %10s %14s %14s" % ("width", "median err", "p99 err", "tool-trace", "CPU per code", "goal"))
met = total = 0
for width in WIDTHS_US:
    tool("sim", "reset")
    code, out = tool("sim", "trigger", "0x55", "--width", str(width), "--count", str(COUNT), "--gap", str(GAP_US),
                     "--json")
    report = json.loads(out)
    _, out = tool("sim", "codes", "--json")
    codes = json.loads(out)["codes"]
    traced = [c["width_us"] for c in codes if c["code"] == 0x55]
    if len(traced) != COUNT:
        sys.exit("triggers.py: %d codes in the trace, not %d" % (len(traced), COUNT))
    errors = [abs(w - width) for w in traced]
    median_error, p99_error = statistics.median(errors), p99(errors)
    agreement = report["widths_us"]["median"] - statistics.median(traced)
    cpu_per_code = report["cpu_time_us"] / COUNT
    checks = [median_error <= MEDIAN_GOAL_US, p99_error <= P99_GOAL_US, abs(agreement) <= 20,
              cpu_per_code <= width + CPU_EXTRA_GOAL_US]
    total += len(checks)
    met += sum(checks)
    print("%6d us %9.1f us %7.1f us %7.1f us %9.0f us (%.2fx) %s" % (
        width, median_error, p99_error, agreement, cpu_per_code, cpu_per_code / width,
        "met" if all(checks) else "over"))
print("goals: median error <= %d us, p99 <= %d us, tool and trace within 20 us at the median, CPU per code"
      " <= width + %d us; %d of %d met" % (MEDIAN_GOAL_US, P99_GOAL_US, CPU_EXTRA_GOAL_US, met, total))
tool("sim", "reset")
