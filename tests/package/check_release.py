"""The release as a user receives it: makes both zips with CPack (the
`package` target's command) and checks what they hold.
Usage: check_release.py BUILD_DIR WORK OBJDUMP VERSION
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zipfile
import zlib

from checks import check, finish

build, work, objdump, version = sys.argv[1:5]

shutil.rmtree(work, ignore_errors=True)
subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work],
               check=True, stdout=subprocess.DEVNULL)
main_zip = os.path.join(work, "tarvik-%s-win32.zip" % version)
debug_zip = os.path.join(work, "tarvik-%s-win32-debug.zip" % version)
check(os.path.exists(main_zip) and os.path.exists(debug_zip), "both zips are made")

# Both zips unpack into one tree, as a user who wants the symbols does.
unpacked = os.path.join(work, "unpacked")
for z in (main_zip, debug_zip):
    with zipfile.ZipFile(z) as archive:
        archive.extractall(unpacked)


def find(relative):
    return os.path.join(unpacked, *relative.split("/"))


with zipfile.ZipFile(main_zip) as archive:
    main_names = archive.namelist()
with zipfile.ZipFile(debug_zip) as archive:
    debug_names = archive.namelist()
for entry in ["bin/tarvik.dll", "bin/tarvik.exe", "bin/tarvik-board.exe", "bin/sim/tarvik.dll", "include/tarvik.h",
              "lib/libtarvik.dll.a", "lib/tarvik.lib", "lib/tarvik.def",
              "lib/cmake/tarvik/tarvikConfig.cmake", "share/tarvik/vb/tarvik.bas",
              "share/tarvik/python/tarvik/__init__.py",
              "share/tarvik/python/tarvik/tarvik.dll", "share/tarvik/python/tarvik/sim/tarvik.dll", "share/doc/tarvik/README.md",
              "share/doc/tarvik/CHANGELOG.md", "share/doc/tarvik/LICENSE",
              "share/doc/tarvik/THIRD-PARTY-NOTICES", "share/doc/tarvik/docs/guide.md",
              "share/doc/tarvik/docs/pinout.svg", "share/doc/tarvik/docs/trace-gtkwave.png",
              "share/doc/tarvik/docs/board.png"]:
    check(entry in main_names, "the zip holds " + entry)
check(not any(n.endswith(".debug") for n in main_names), "the zip holds no debug files")
for binary in ["bin/tarvik.dll", "bin/tarvik.exe", "bin/tarvik-board.exe", "bin/sim/tarvik.dll"]:
    check(binary + ".debug" in debug_names, "the debug zip holds " + binary + ".debug")
    shipped, debug = find(binary), find(binary + ".debug")
    sections = subprocess.run([objdump, "-h", shipped], capture_output=True, text=True).stdout
    check(".debug_" not in sections, binary + " is stripped")
    check(".debug_info" in subprocess.run([objdump, "-h", debug], capture_output=True, text=True).stdout,
          binary + ".debug holds the DWARF")
    # .gnu_debuglink: the debug file's name, padding to 4, its CRC-32.
    dump = subprocess.run([objdump, "-s", "-j", ".gnu_debuglink", shipped], capture_output=True,
                          text=True).stdout
    raw = b"".join(bytes.fromhex("".join(re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
                                          .group(1).split()))
                   for line in dump.splitlines() if re.match(r"^ [0-9a-f]+ [0-9a-f]", line))
    name = raw.split(b"\0")[0].decode()
    crc = int.from_bytes(raw[(len(name) + 4) // 4 * 4:][:4], "little")
    with open(debug, "rb") as f:
        actual = zlib.crc32(f.read()) & 0xFFFFFFFF
    check(name == os.path.basename(binary) + ".debug" and crc == actual,
          binary + " links to its debug file (name and CRC-32)")
# No shipped binary carries the C++ exception machinery, the unwinder or
# the name demangler: none of libstdc++'s and libgcc's entry points for
# them is defined or named in the binary's symbol table (the COFF table
# that its debug file keeps).
RUNTIME = ["__gxx_personality_v0", "__gxx_personality_seh0", "__cxa_throw", "__cxa_begin_catch",
           "__cxa_allocate_exception", "__cxa_demangle", "_Unwind_RaiseException", "_Unwind_Resume",
           "_Unwind_Find_FDE", "__cxa_rethrow"]


def coff_symbols(path):
    """The names of a PE file's COFF symbol table (IMAGE_SYMBOL, 18 bytes
    each, then the string table of the longer names)."""
    data = open(path, "rb").read()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    table = int.from_bytes(data[pe + 12:pe + 16], "little")
    count = int.from_bytes(data[pe + 16:pe + 20], "little")
    strings = table + 18 * count
    names, i = set(), 0
    while i < count:
        entry = data[table + 18 * i:table + 18 * (i + 1)]
        if entry[:4] == b"\0\0\0\0":
            offset = strings + int.from_bytes(entry[4:8], "little")
            name = data[offset:data.index(b"\0", offset)]
        else:
            name = entry[:8].rstrip(b"\0")
        names.add(name.decode("latin-1").lstrip("_") if name.startswith(b"__imp") else name.decode("latin-1"))
        i += 1 + entry[17]  # and its auxiliary records
    return names


shipped_pe = sorted(n for n in main_names if re.search(r"^bin/.*\.(dll|exe)$", n))
check(len(shipped_pe) >= 5, "the zip ships %d programs and DLLs under bin/" % len(shipped_pe))
for binary in shipped_pe:
    if binary + ".debug" not in debug_names:
        check(False, binary + " has a debug file, whose symbol table says what it carries")
        continue
    symbols = coff_symbols(find(binary + ".debug"))
    # A name is undecorated, or carries i386's one leading underscore.
    found = sorted(r for r in RUNTIME if r in symbols or "_" + r in symbols)
    check(len(symbols) > 100 and not found,
          "%s carries no exception, unwinder or demangler runtime (%d symbols%s)" %
          (binary, len(symbols), (": " + ", ".join(found)) if found else ""))

packaged_pairs = [("share/tarvik/python/tarvik/tarvik.dll", "bin/tarvik.dll"),
                  ("share/tarvik/python/tarvik/sim/tarvik.dll", "bin/sim/tarvik.dll")]
if "bin/x64/sim/tarvik.dll" in main_names:
    # A 64-bit Python's simulated port, from the same package folder.
    packaged_pairs.append(("share/tarvik/python/tarvik/sim/x64/tarvik.dll", "bin/x64/sim/tarvik.dll"))
    check("share/tarvik/python/tarvik/sim/x64/tarvik.dll" in main_names,
          "the zip holds share/tarvik/python/tarvik/sim/x64/tarvik.dll")
for packaged, shipped in packaged_pairs:
    with open(find(packaged), "rb") as a, open(find(shipped), "rb") as b:
        check(a.read() == b.read(), "the Python package's " + packaged.split("python/")[1] + " is " + shipped)
# The import libraries for MSVC: every member for its own machine
# (IMAGE_FILE_MACHINE_I386 0x14C, AMD64 0x8664), each export imported.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_imports  # noqa: E402

libraries = [("lib/tarvik.lib", 0x14C, "bin/tarvik.dll")]
if "bin/x64/sim/tarvik.dll" in main_names:
    libraries.append(("lib/x64/tarvik.lib", 0x8664, "bin/x64/sim/tarvik.dll"))
for library, machine, dll in libraries:
    check(library in main_names, "the zip holds " + library)
    members = pe_imports.archive_machines(find(library))
    wrong = [(name, hex(m)) for name, m, _ in members if m != machine]
    check(members and not wrong, "%s: each of its %d members is for machine 0x%X %s" % (library, len(members), machine, wrong))
    # i386 names are decorated: one leading underscore and, for stdcall, @N.
    imported = {re.sub(r"@\d+$", "", symbol[1:]) if machine == 0x14C else symbol
                for _, _, symbol in members if symbol}
    exported = set(pe_imports.exports(find(dll)))
    check(exported <= imported, "%s imports every export of %s %s" % (library, dll, sorted(exported - imported)))

size = os.path.getsize(find("bin/tarvik.dll"))
print("figure: stripped tarvik.dll is %d bytes (%.1f KiB; goal 10 KiB or less)" % (size, size / 1024))

# SHA256SUMS beside the zips.
sums = open(os.path.join(work, "SHA256SUMS")).read().split("\n")
listed = dict(reversed(line.split("  ")) for line in sums if line)
for z in (main_zip, debug_zip):
    with open(z, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    check(listed.get(os.path.basename(z)) == digest, "SHA256SUMS lists " + os.path.basename(z))

# Every relative link of the installed Markdown files resolves.
doc = os.path.dirname(find("share/doc/tarvik/README.md"))
for folder, _, files in os.walk(doc):
    for name in files:
        if not name.endswith(".md"):
            continue
        path = os.path.join(folder, name)
        text = open(path, encoding="utf-8").read()
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                continue
            resolved = os.path.normpath(os.path.join(folder, target.split("#")[0]))
            check(os.path.exists(resolved), "link %s in %s resolves" % (target, name))

finish()
