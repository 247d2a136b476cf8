"""The deterministic half of the benchmark: runs tarvik_instructions under
callgrind and prints, for each export measured, the library's own
instructions per call, the five platform operations excluded.
Usage: instructions.py TARVIK_INSTRUCTIONS_PROGRAM
"""
import os
import re
import subprocess
import sys
import tempfile

CALLS = 1000  # kCalls in instructions.cpp
# (export, kind, goal)
MEASURED = [
    ("Read_Port_Bit", "byte read", 20), ("Write_Port_Bit", "byte write", 20),
    ("Modify_Port_Bit_On", "byte modify", 20), ("Modify_Port_Bit_Off", "byte modify", 20),
    ("Read_D0", "line read", 20), ("Read_Busy", "line read", 20), ("Read_Strobe", "line read", 20),
    ("D0_On", "line set", 45), ("D7_Off", "line set", 45), ("Strobe_On", "line set", 45),
    ("Select_In_Off", "line set", 45), ("Test_Tarvik", "probe", 20),
]

program = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
                    "--toggle-collect=measure_*", "--toggle-collect=tarvik::platform::*", program],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                            check=True, capture_output=True, text=True).stdout

inclusive = {}
for line in report.splitlines():
    m = re.match(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*:measure_(\w+) \[", line)
    if m:
        inclusive[m.group(2)] = int(m.group(1).replace(",", ""))
unlisted = sorted(set(inclusive) - {"baseline"} - {export for export, _, _ in MEASURED})
if unlisted:
    sys.exit("instructions.py: measured but not listed here: " + ", ".join(unlisted))
baseline = inclusive["baseline"]
print("tarvik instructions per call (callgrind; host build at -O2, no sanitizers; the five platform")
print("operations excluded, the calling loop subtracted)")
print()
over = 0
for export, kind, goal in MEASURED:
    count = (inclusive[export] - baseline) / CALLS
    met = count <= goal
    over += not met
    print("%-12s %-20s %5.0f instructions   goal <= %d  %s" % (kind, export, count, goal,
                                                                 "met" if met else "over"))
print()
print("every export within its instruction goal" if over == 0
      else "%d of %d exports over their instruction goal" % (over, len(MEASURED)))
