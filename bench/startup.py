"""tarvik.exe's start-up under Wine against a program that does nothing,
built with the same toolchain: paired rounds, each timing both back to back
(their order alternating), and the median of the rounds' ratios with the
quartiles beside it.
Usage: startup.py WINE_RUN BIN_DIR
"""
import statistics
import subprocess
import sys
import time

ROUNDS = 21
GOAL = 1.2
wine_run, bin_dir = sys.argv[1], sys.argv[2]


def seconds(command):
    start = time.perf_counter()
    subprocess.run([wine_run] + command, cwd=bin_dir, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


empty, tool = ["tarvik_empty.exe"], ["tarvik.exe", "--version"]
for _ in range(2):  # warm-up: the prefix and the page cache
    seconds(empty)
    seconds(tool)
ratios, empty_ms, tool_ms = [], [], []
for round_ in range(ROUNDS):
    if round_ % 2 == 0:
        e, t = seconds(empty), seconds(tool)
    else:
        t, e = seconds(tool), seconds(empty)
    ratios.append(t / e)
    empty_ms.append(1000 * e)
    tool_ms.append(1000 * t)
q1, median, q3 = statistics.quantiles(ratios, n=4)
print("tarvik --version against an empty program under Wine (%d paired rounds)" % ROUNDS)
print("empty %.0f ms, tarvik %.0f ms (medians); ratio %.3f, spread (IQR) %.3f-%.3f; goal <= %.1f  %s"
      % (statistics.median(empty_ms), statistics.median(tool_ms), statistics.median(ratios), q1, q3,
         GOAL, "met" if statistics.median(ratios) <= GOAL else "over"))
