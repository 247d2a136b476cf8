"""The Python wheel as pip and a user meet it: built by the documented
`wheel` target, checked by twine, installed by pip into a folder for
32-bit Windows (and refused for 64-bit), its RECORD verified, and its
package's DLLs the very ones the release zip ships.
Usage: check_wheel.py BUILD_DIR WORK OBJDUMP TWINE VERSION
"""
import base64
import csv
import hashlib
import io
import os
import shutil
import subprocess
import sys
import zipfile

from checks import check, finish

build, work, objdump, twine, version = sys.argv[1:6]

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
subprocess.run(["cmake", "--build", build, "--target", "wheel"], check=True, stdout=subprocess.DEVNULL)
wheel = os.path.join(build, "tarvik-%s-py3-none-win32.whl" % version)
check(os.path.exists(wheel), "the wheel target writes " + os.path.basename(wheel))

twine_run = subprocess.run([twine, "check", "--strict", wheel], capture_output=True, text=True)
check(twine_run.returncode == 0 and "PASSED" in twine_run.stdout,
      "twine check --strict passes: " + (twine_run.stdout + twine_run.stderr).strip().replace("\n", " / "))

with zipfile.ZipFile(wheel) as archive:
    names = archive.namelist()
    contents = {name: archive.read(name) for name in names}
dist_info = "tarvik-%s.dist-info/" % version
for name in ["tarvik/__init__.py", "tarvik/tarvik.dll", "tarvik/sim/tarvik.dll",
             dist_info + "METADATA", dist_info + "WHEEL", dist_info + "RECORD",
             dist_info + "LICENSE", dist_info + "THIRD-PARTY-NOTICES"]:
    check(name in names, "the wheel holds " + name)

metadata = contents[dist_info + "METADATA"].decode()
headers = metadata.split("\n\n", 1)[0].splitlines()
for field in ["Name: tarvik", "Version: " + version, "License: MIT", "Requires-Python: >=3.6",
              "Description-Content-Type: text/markdown",
              "Classifier: Operating System :: Microsoft :: Windows"]:
    check(field in headers, "METADATA says " + field)
check(any(h.startswith("Summary: ") and len(h) > 20 for h in headers), "METADATA has a summary")
check("32-bit" in metadata.split("\n\n", 1)[1], "the long description says it needs a 32-bit Python")
wheel_file = contents[dist_info + "WHEEL"].decode().splitlines()
check("Tag: py3-none-win32" in wheel_file and "Root-Is-Purelib: false" in wheel_file,
      "WHEEL tags it py3-none-win32, platlib")

# RECORD: every other entry once, with its SHA-256 (URL-safe base64, no
# padding) and size; RECORD itself without either.
rows = list(csv.reader(io.StringIO(contents[dist_info + "RECORD"].decode())))
recorded = {row[0]: row[1:] for row in rows}
check(sorted(recorded) == sorted(names) and len(rows) == len(names), "RECORD lists every entry once")
check(recorded.get(dist_info + "RECORD") == ["", ""], "RECORD lists itself with no hash")
for name in names:
    if name == dist_info + "RECORD":
        continue
    data = contents[name]
    digest = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    check(recorded.get(name) == [digest, str(len(data))], "RECORD's hash and size of " + name)

# The package's DLLs are the release's stripped ones.
for packaged, built in (("tarvik/tarvik.dll", "bin/tarvik.dll"), ("tarvik/sim/tarvik.dll", "bin/sim/tarvik.dll")):
    with open(os.path.join(build, built), "rb") as f:
        check(contents[packaged] == f.read(), packaged + " is the built " + built)
    path = os.path.join(work, packaged.replace("/", "_"))
    with open(path, "wb") as f:
        f.write(contents[packaged])
    headers_dump = subprocess.run([objdump, "-f", "-h", path], capture_output=True, text=True).stdout
    check("pei-i386" in headers_dump and ".debug_" not in headers_dump, packaged + " is 32-bit and stripped")

# pip, as a user's 32-bit Windows Python would run it; a 64-bit one refuses.
pip = [sys.executable, "-m", "pip", "install", "--disable-pip-version-check", "--no-index",
       "--only-binary=:all:", "--no-deps", "--target"]
site = os.path.join(work, "site")
run = subprocess.run(pip + [site, "--platform", "win32", wheel], capture_output=True, text=True)
check(run.returncode == 0, "pip installs it for win32: " + run.stderr.strip()[-300:])
for name in ["tarvik/__init__.py", "tarvik/tarvik.dll", "tarvik/sim/tarvik.dll"]:
    check(os.path.isfile(os.path.join(site, *name.split("/"))), "pip installed " + name)
run = subprocess.run(pip + [os.path.join(work, "site64"), "--platform", "win_amd64", wheel],
                     capture_output=True, text=True)
check(run.returncode != 0 and "not a supported wheel" in run.stderr,
      "pip refuses it for a 64-bit Windows Python")

# The installed package looks for its DLL beside itself, and this Python
# (not a 32-bit Windows one) gets the reason in words, not a loader error.
probe = ("import sys, tarvik\n"
         "print(tarvik._library_path(False))\n"
         "print(tarvik._library_path(True))\n"
         "try:\n    tarvik.load()\nexcept tarvik.TarvikError as e:\n    print('refused:', e)\n")
run = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                     env=dict(os.environ, PYTHONPATH=site))
lines = run.stdout.splitlines()
package = os.path.join(os.path.realpath(site), "tarvik")
check(len(lines) == 3 and os.path.realpath(lines[0]) == os.path.join(package, "tarvik.dll")
      and os.path.realpath(lines[1]) == os.path.join(package, "sim", "tarvik.dll"),
      "the installed package loads the DLLs beside it: " + " / ".join(lines[:2]))
check(len(lines) == 3 and lines[2].startswith("refused: tarvik.dll is a"),
      "a Python that cannot load the DLL is told why: " + (lines[2] if len(lines) == 3 else run.stderr))

print("figure: the wheel is %d bytes" % os.path.getsize(wheel))
finish()
