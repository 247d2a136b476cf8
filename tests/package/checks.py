"""The pass/fail lines of the package checks: each check prints one line,
and finish() exits 1 when any failed."""
import sys

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def finish():
    if failures:
        print("%d check(s) failed" % len(failures))
    sys.exit(1 if failures else 0)
