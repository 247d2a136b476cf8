"""The deterministic half of the benchmark: runs tarvik_instructions_i686
(tarvik.dll's own sources and code options, for i686) under callgrind and
prints, for each export measured, the DLL's own instructions per call on
the success path: the export, its platform code and its port instructions
(each counted as the one instruction it is), without the bodies of
CreateFileA and CloseHandle.
Usage: instructions.py TARVIK_INSTRUCTIONS_I686_PROGRAM
"""
import os
import re
import subprocess
import sys
import tempfile

CALLS = 1000  # kCalls in instructions.cpp
# (export, kind, goal, its number of arguments)
MEASURED = [
    ("Read_Port_Bit", "byte read", 20, 1), ("Write_Port_Bit", "byte write", 20, 2),
    ("Modify_Port_Bit_On", "byte modify", 25, 2), ("Modify_Port_Bit_Off", "byte modify", 25, 2),
    ("Read_D0", "line read", 25, 1), ("Read_Busy", "line read", 25, 1), ("Read_Strobe", "line read", 25, 1),
    ("D0_On", "line set", 45, 1), ("D7_Off", "line set", 45, 1), ("Strobe_On", "line set", 45, 1),
    ("Select_In_Off", "line set", 45, 1), ("Test_Tarvik", "probe", 20, 0),
]

program = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
                    "--toggle-collect=measure_*", "--toggle-collect=CreateFileA",
                    "--toggle-collect=CloseHandle", program],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                            check=True, capture_output=True, text=True).stdout

inclusive = {}
stub = {}  # the baselines' empty callees, bench_nothingN: what each executes
for line in report.splitlines():
    m = re.match(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*:measure_(\w+) \[", line)
    if m:
        inclusive[m.group(2)] = int(m.group(1).replace(",", ""))
    m = re.match(r"^\s*([\d,]+) \([ \d.]+%\)\s+\S*:bench_nothing(\d)\b", line)
    if m:
        stub[int(m.group(2))] = int(m.group(1).replace(",", ""))
if sorted(stub) != [0, 1, 2]:
    sys.exit("instructions.py: the baselines' callees were not counted: %s" % sorted(stub))
baselines = {"baseline0", "baseline1", "baseline2"}
unlisted = sorted(set(inclusive) - baselines - {export for export, _, _, _ in MEASURED})
if unlisted:
    sys.exit("instructions.py: measured but not listed here: " + ", ".join(unlisted))
print("tarvik.dll instructions per call on the success path (callgrind; the DLL's sources and code")
print("options for i686; export, platform code and port instructions counted, kernel32's bodies")
print("left out, the calling loop subtracted)")
print()
over = 0
for export, kind, goal, arguments in MEASURED:
    # The baseline's loop calls an empty callee, whose instructions (as
    # counted, e.g. "xor eax, eax; ret 4") the loop's count includes, and
    # which the export replaces: add them back.
    count = (inclusive[export] - inclusive["baseline%d" % arguments] + stub[arguments]) / CALLS
    met = count <= goal
    over += not met
    print("%-12s %-20s %5.0f instructions   goal <= %d  %s" % (kind, export, count, goal,
                                                                 "met" if met else "over"))
print()
print("every export within its instruction goal" if over == 0
      else "%d of %d exports over their instruction goal" % (over, len(MEASURED)))
