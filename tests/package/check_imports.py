"""Every shipped binary imports only what Windows XP SP2 exports, and the
programs load their heavier DLLs only when they need them.

Usage: check_imports.py LISTS_DIR BUILD_DIR WHEEL ADVAPI32_H

LISTS_DIR holds one file per system DLL (xp_exports/<dll>.txt), each the
names XP SP2's DLL exports.  Imports are read from each binary's import
table and from its delay-load table (a delay-loaded function is looked up
when first called, and must exist just the same).  The functions that
the programs load from advapi32.dll at run time are those of the list in
ADVAPI32_H (common/windows/advapi32.h), and are checked the same way.
"""
import os
import re
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_imports  # noqa: E402
from checks import check, finish  # noqa: E402

lists_dir, build_dir, wheel, advapi32_h = sys.argv[1:5]

# What each binary may import at start-up; any other system DLL it uses it
# must load when it needs it (delay-loaded, or by LoadLibrary).
AT_START = {
    "tarvik.dll": {"kernel32.dll", "msvcrt.dll"},
    "sim/tarvik.dll": {"kernel32.dll", "msvcrt.dll"},
    "tarvik.exe": {"kernel32.dll", "msvcrt.dll"},
    "tarvik-board.exe": {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll"},
}


def xp_exports(dll):
    path = os.path.join(lists_dir, dll.replace(".dll", ".txt"))
    if not os.path.exists(path):
        return None
    names = set()
    for line in open(path, encoding="ascii"):
        names.update(line.split("#", 1)[0].split())
    return names


def check_binary(label, path, at_start):
    imported, delayed = pe_imports.imports(path)
    check(set(imported) <= at_start,
          "%s loads at start only %s (it imports %s)" % (label, ", ".join(sorted(at_start)),
                                                         ", ".join(sorted(imported))))
    for dll, names in sorted(list(imported.items()) + list(delayed.items())):
        known = xp_exports(dll)
        if known is None:
            check(False, "%s imports %s, of which no list of XP's exports is kept" % (label, dll))
            continue
        missing = sorted(n for n in names if n not in known)
        check(not missing, "%s: every import from %s is in XP SP2%s" %
              (label, dll, (" (not: " + ", ".join(missing) + ")") if missing else ""))


for name, at_start in sorted(AT_START.items()):
    check_binary(name, os.path.join(build_dir, "bin", name), at_start)

# What the programs load from advapi32.dll when a command needs it.
loaded = re.findall(r"^\s*X\((\w+)\)", open(advapi32_h).read(), re.M)
check(len(loaded) >= 10, "the run-time list of advapi32 functions is read (%d names)" % len(loaded))
missing = sorted(n for n in loaded if n not in xp_exports("advapi32.dll"))
check(not missing, "every advapi32 function loaded at run time is in XP SP2%s" %
      ((" (not: " + ", ".join(missing) + ")") if missing else ""))

# The wheel's copies of the DLLs.
with tempfile.TemporaryDirectory() as work, zipfile.ZipFile(wheel) as z:
    dlls = [n for n in z.namelist() if n.lower().endswith(".dll")]
    check(len(dlls) >= 2, "the wheel carries its DLLs (%s)" % ", ".join(dlls))
    for member in dlls:
        z.extract(member, work)
        check_binary("the wheel's " + member, os.path.join(work, member), {"kernel32.dll", "msvcrt.dll"})

finish()
