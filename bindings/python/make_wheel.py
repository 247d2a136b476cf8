"""Writes the wheel tarvik-VERSION-py3-none-TAG.whl.

The package is the ctypes binding with the DLLs beside it: for win32 the
real tarvik.dll and the simulated one; for win_amd64 (DLL given as "-")
only the 64-bit simulated one, since the real port needs a 32-bit Python on
32-bit Windows.  The wheel is a plain zip with the metadata pip reads
(METADATA, WHEEL) and a RECORD of every file's SHA-256 and size.  Entries
are sorted and dated 1980-01-01 so that the same inputs give the same bytes.
Usage: make_wheel.py OUTPUT VERSION SUMMARY TAG PACKAGE_INIT DLL|- SIM_DLL README LICENSE NOTICES
"""
import base64
import hashlib
import sys
import zipfile

output, version, summary, tag, init, dll, sim_dll, readme, licence, notices = sys.argv[1:11]
dist_info = "tarvik-%s.dist-info" % version

CLASSIFIERS = [
    "Development Status :: 5 - Production/Stable",
    "Environment :: Win32 (MS Windows)",
    "Intended Audience :: Developers",
    "Intended Audience :: Science/Research",
    "License :: OSI Approved :: MIT License",
    "Operating System :: Microsoft :: Windows",
    "Programming Language :: Python :: 3",
    "Topic :: Scientific/Engineering",
    "Topic :: System :: Hardware",
]


def read(path):
    with open(path, "rb") as f:
        return f.read()


metadata = "".join([
    "Metadata-Version: 2.1\n",
    "Name: tarvik\n",
    "Version: %s\n" % version,
    "Summary: %s\n" % summary,
    "License: MIT\n",
    "Keywords: parallel port,LPT,giveio,trigger,relay\n",
    "Platform: %s\n" % ("Windows (32-bit)" if tag == "win32" else "Windows (64-bit; the simulated port)"),
    "".join("Classifier: %s\n" % c for c in CLASSIFIERS),
    "Requires-Python: >=3.6\n",
    "Description-Content-Type: text/markdown\n",
    "\n",
]).encode() + read(readme)

wheel = ("Wheel-Version: 1.0\n"
         "Generator: tarvik make_wheel.py\n"
         "Root-Is-Purelib: false\n"
         "Tag: py3-none-%s\n" % tag).encode()

files = [("tarvik/__init__.py", read(init))] + ([("tarvik/tarvik.dll", read(dll))] if dll != "-" else []) + [
    ("tarvik/sim/tarvik.dll", read(sim_dll)),
    (dist_info + "/LICENSE", read(licence)),
    (dist_info + "/THIRD-PARTY-NOTICES", read(notices)),
    (dist_info + "/METADATA", metadata),
    (dist_info + "/WHEEL", wheel),
]


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


record = "".join(record_line(name, data) for name, data in files) + dist_info + "/RECORD,,\n"
files.append((dist_info + "/RECORD", record.encode()))

with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as archive:
    for name, data in files:
        entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
        entry.external_attr = 0o644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, data)
