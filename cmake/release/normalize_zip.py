"""Rewrites zip archives so that the same files give the same bytes: the
entries in order of name, each with the release's one date, fixed modes
and the same compression, whatever the build's clock, umask or file order.
Usage: normalize_zip.py SOURCE_DATE_EPOCH ZIP...
"""
import os
import sys
import time
import zipfile


def normalize(path, epoch):
    # A zip's time has no zone and starts in 1980.
    when = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as archive:
        entries = [(info.filename, archive.read(info)) for info in archive.infolist()]
    partial = path + ".normalizing"
    with zipfile.ZipFile(partial, "w") as out:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 3  # Unix, so that the modes below are read
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                out.writestr(info, b"")
            else:
                executable = name.lower().endswith((".exe", ".dll"))
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                out.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(partial, path)


if __name__ == "__main__":
    for zip_path in sys.argv[2:]:
        normalize(zip_path, int(sys.argv[1]))
