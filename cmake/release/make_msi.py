"""The installer package, tarvik-VERSION-x86.msi, from the release's files
as `cmake --install` lays them out (the zip's layout), with Debian's
msitools: wixl builds it from a WiX source written here, and msibuild adds
what wixl 0.101 cannot say (the system PATH, the condition on it, the help
link).  The same files and date give the same bytes: every id and GUID is
derived from a file's path or the version, the package code from all that
goes into the package (its tables and every file's bytes), and the times
are the release's one date.  Schema 200: Windows Installer 2.0 and later,
XP SP2's 3.0 among them, install it.
Usage: make_msi.py STAGE OUTPUT VERSION SOURCE_DATE_EPOCH
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import time
import uuid
from xml.sax.saxutils import quoteattr

# Fixed for every version: Windows Installer knows the versions of one
# product by it.
UPGRADE_CODE = "{6C1E5F0A-3B7D-4E2A-9F41-7A2D0C9B8E13}"
NAMESPACE = uuid.UUID("0b6f8f5e-51c4-4b0e-8a77-3f9d2c1e6a40")
MANUFACTURER = "tarvik developers"
# The development files: headers, import libraries, the CMake package.
DEVELOPMENT = ("include/", "lib/")
GUIDE = "share/doc/tarvik/docs/guide.md"
# (At most 255 characters, the width of the custom action's target.)
DRIVER_NOTE = ("the giveio driver stays: this package never installs or removes it. To remove it, run "
               "\"tarvik driver uninstall\" as an administrator before uninstalling tarvik; or \"sc stop giveio\", "
               "\"sc delete giveio\" and delete %SystemRoot%\\System32\\drivers\\giveio.sys.")
assert len(DRIVER_NOTE) <= 255


def guid(*words):
    return "{%s}" % str(uuid.uuid5(NAMESPACE, "\0".join(words))).upper()


def ident(prefix, path):
    return prefix + hashlib.sha1(path.encode()).hexdigest()[:20]


def wxs(stage, version, files, package_code, size_kb):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
           '<Product Id="%s" Name="tarvik %s" Language="1033" Version="%s" Manufacturer=%s UpgradeCode="%s">'
           % (guid("product", version), version, version, quoteattr(MANUFACTURER), UPGRADE_CODE),
           # Schema 200: nothing here needs more than Windows Installer 2.0.
           '<Package Id="%s" InstallerVersion="200" Compressed="yes" InstallScope="perMachine" '
           'Description="tarvik %s: line-by-line control of a PC parallel port" Manufacturer=%s/>'
           % (package_code, version, quoteattr(MANUFACTURER)),
           '<MajorUpgrade DowngradeErrorMessage="A newer version of tarvik is already installed: uninstall it '
           'first to install this older one."/>',
           '<Media Id="1" Cabinet="tarvik.cab" EmbedCab="yes"/>',
           '<Property Id="ADDTOPATH" Value="1"/>',
           '<Property Id="ARPCOMMENTS" Value="Line-by-line control of a PC parallel port; the giveio driver '
           'is installed apart, and stays when tarvik is uninstalled."/>',
           '<Property Id="ARPNOMODIFY" Value="1"/>',
           '<Property Id="ARPSIZE" Value="%d"/>' % size_kb]
    # The folder tree, each file its own component.
    tree = {}
    for path in files:
        node = tree
        for part in path.split("/")[:-1]:
            node = node.setdefault(part, {})
        node.setdefault("", []).append(path)
    components = {"tools": [], "development": []}

    def folder(node, prefix, depth):
        lines = []
        for path in sorted(node.get("", [])):
            cid = ident("c", path)
            components["development" if path.startswith(DEVELOPMENT) else "tools"].append(cid)
            lines.append('<Component Id="%s" Guid="%s"><File Id="%s" Name=%s Source=%s KeyPath="yes"/></Component>'
                         % (cid, guid("component", path), ident("f", path), quoteattr(path.split("/")[-1]),
                            quoteattr(path)))  # from the stage, where wixl runs
        for name in sorted(k for k in node if k):
            sub = prefix + name + "/"
            lines.append('<Directory Id="%s" Name=%s>' % (ident("d", sub), quoteattr(name)))
            lines += folder(node[name], sub, depth + 1)
            lines.append("</Directory>")
        return lines

    out += ['<Directory Id="TARGETDIR" Name="SourceDir">',
            '<Directory Id="ProgramFilesFolder">',
            '<Directory Id="INSTALLFOLDER" Name="tarvik">']
    out += folder(tree, "", 0)
    # tarvik.exe on the system PATH: a component of its own, kept by a
    # registry value; msibuild adds its Environment row.
    out += ['<Component Id="PathEntry" Guid="%s">' % guid("component", "PATH"),
            '<RegistryValue Root="HKLM" Key="Software\\tarvik" Name="OnPath" Type="integer" Value="1" KeyPath="yes"/>',
            "</Component>",
            "</Directory></Directory>",
            '<Directory Id="ProgramMenuFolder"><Directory Id="TarvikMenu" Name="tarvik">',
            '<Component Id="MenuShortcuts" Guid="%s">' % guid("component", "shortcuts"),
            '<Shortcut Id="BoardReal" Name="tarvik pin board" Description="Every pin of the real port, live" '
            'Target="[INSTALLFOLDER]bin\\tarvik-board.exe" WorkingDirectory="INSTALLFOLDER"/>',
            '<Shortcut Id="BoardSimulated" Name="tarvik pin board (simulated port)" '
            'Description="Every pin of the simulated port, live" Target="[INSTALLFOLDER]bin\\tarvik-board.exe" '
            'Arguments="--sim" WorkingDirectory="INSTALLFOLDER"/>',
            '<Shortcut Id="Guide" Name="tarvik guide" Description="Wiring, calling and troubleshooting" '
            'Target="[INSTALLFOLDER]%s"/>' % GUIDE.replace("/", "\\"),
            '<RemoveFolder Id="RemoveTarvikMenu" On="uninstall"/>',
            # Shortcuts in the Start menu, a profile's folder: keyed under HKCU.
            '<RegistryValue Root="HKCU" Key="Software\\tarvik" Name="Shortcuts" Type="integer" Value="1" KeyPath="yes"/>',
            "</Component>",
            "</Directory></Directory>",
            "</Directory>"]
    # The programs are required; the PATH entry, the shortcuts and the
    # development files are its children, so that none of them is ever
    # installed without the programs.
    out.append('<Feature Id="Tools" Title="Tools and library" Level="1" Absent="disallow" AllowAdvertise="no" '
               'Description="tarvik.dll, tarvik.exe, the pin board, the simulated and framework DLLs, the guide">')
    out += ['<ComponentRef Id="%s"/>' % c for c in components["tools"]]
    out.append('<Feature Id="OnPath" Title="tarvik.exe on the PATH" Level="1" AllowAdvertise="no" '
               'Description="The bin folder on the system PATH"><ComponentRef Id="PathEntry"/></Feature>')
    out.append('<Feature Id="Shortcuts" Title="Start menu shortcuts" Level="1" AllowAdvertise="no" '
               'Description="The pin board, on the real and the simulated port, and the guide">'
               '<ComponentRef Id="MenuShortcuts"/></Feature>')
    out.append('<Feature Id="Development" Title="Development files" Level="1" AllowAdvertise="no" '
               'Description="The header, the import libraries and the CMake package">')
    out += ['<ComponentRef Id="%s"/>' % c for c in components["development"]]
    out.append("</Feature>")
    out.append("</Feature>")
    out += ["</Product>", "</Wix>"]
    return "\n".join(out) + "\n"


# What wixl 0.101 cannot say, in SQL for msibuild.
EXTRA = [
    # The system PATH, the bin folder added at its end, taken off again on
    # uninstall: "=-*" (set, remove on uninstall, system-wide), "[~];" (after
    # what is there).
    "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, "
    "`Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)",
    "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
    "VALUES ('TarvikPath', '=-*PATH', '[~];[INSTALLFOLDER]bin', 'PathEntry')",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)",
    # ADDTOPATH=0 leaves the PATH alone.
    "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` CHAR(255) "
    "PRIMARY KEY `Feature_`, `Level`)",
    "INSERT INTO `Condition` (`Feature_`, `Level`, `Condition`) VALUES ('OnPath', 0, 'ADDTOPATH=\"0\"')",
    # Programs and Features' help link: the guide, where it was installed.
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
    "VALUES ('SetHelpLink', 51, 'ARPHELPLINK', '[INSTALLFOLDER]%s')" % GUIDE.replace("/", "\\"),
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetHelpLink', 1001)",
    # ... and where it went.
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
    "VALUES ('SetInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLFOLDER]')",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetInstallLocation', 1002)",
    # The programs may not be left out (UIDisallowAbsent, 16), and no
    # feature is advertised (DisallowAdvertise, 8): wixl 0.101 writes
    # neither attribute.
    "UPDATE `Feature` SET `Attributes` = 24 WHERE `Feature` = 'Tools'",
    "UPDATE `Feature` SET `Attributes` = 8 WHERE `Feature` <> 'Tools'",
    # No choice of features installs a shortcut, the PATH entry or the
    # development files without the programs, whatever the engine makes of
    # the feature tree: ADDLOCAL that names one of them without Tools gets
    # Tools too, and REMOVE that names Tools removes everything.
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
    "VALUES ('AddThePrograms', 51, 'ADDLOCAL', '[ADDLOCAL],Tools')",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
    "VALUES ('AddThePrograms', 'ADDLOCAL AND ADDLOCAL<>\"ALL\" AND NOT ADDLOCAL~><\"Tools\"', 790)",
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
    "VALUES ('RemoveWithThePrograms', 51, 'REMOVE', 'ALL')",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
    "VALUES ('RemoveWithThePrograms', 'REMOVE AND REMOVE<>\"ALL\" AND REMOVE~><\"Tools\"', 791)",
    # An uninstall leaves the giveio driver, which the package never
    # installed: its log says so, and how to remove the driver.
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
    "VALUES ('NoteDriverStays', 51, 'TARVIK_DRIVER_NOTE', '%s')" % DRIVER_NOTE,
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
    "VALUES ('NoteDriverStays', 'REMOVE=\"ALL\"', 1003)",
]


def short_name(name, taken):
    """An 8.3 name for `name` that no other in its folder has: "NAME~N.EXT"."""
    stem, dot, ext = name.rpartition(".")
    if not dot:
        stem, ext = name, ""
    clean = lambda t: re.sub(r"[^A-Z0-9_]", "", t.upper())
    stem, ext = clean(stem) or "F", clean(ext)[:3]
    for n in range(1, 10000):
        tail = "~%d" % n
        candidate = stem[:8 - len(tail)] + tail + ("." + ext if ext else "")
        if candidate not in taken:
            taken.add(candidate)
            return candidate
    raise SystemExit("make_msi.py: no short name for " + name)


def is_short(name):
    """Whether `name` is an 8.3 name already (as Windows Installer takes it)."""
    return re.fullmatch(r"[A-Za-z0-9_\-]{1,8}(\.[A-Za-z0-9_\-]{1,3})?", name) is not None


def file_version(path):
    """A PE file's version from its VS_FIXEDFILEINFO ("1.0.0.0"), or None."""
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        return None
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0 or at + 16 > len(data):
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def sql(text):
    return text.replace("'", "''")


def filetime(seconds):
    return (int(seconds) + 11644473600) * 10000000


def fix_times(path, epoch, made_from, made_to):
    """The summary information's two times (created, last saved) become the
    release's date: each is a VT_FILETIME (0x40) whose value lies within the
    minutes wixl ran."""
    data = bytearray(open(path, "rb").read())
    low, high = filetime(made_from - 60), filetime(made_to + 60)
    fixed = 0
    for m in re.finditer(re.escape(struct.pack("<I", 0x40)), bytes(data)):
        at = m.end()
        if at + 8 <= len(data):
            value = struct.unpack_from("<Q", data, at)[0]
            if low <= value <= high:
                struct.pack_into("<Q", data, at, filetime(epoch))
                fixed += 1
    if fixed != 2:
        sys.exit("make_msi.py: %d summary times found in %s, not 2" % (fixed, path))
    open(path, "wb").write(bytes(data))


def export(partial, table):
    """A table's header and rows, as msitools exports them."""
    lines = subprocess.run(["msiinfo", "export", partial, table], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, row.split("\t"))) for row in lines[3:]]


def names_of(partial):
    """What wixl 0.101 cannot say, read back from its tables: short names
    for the folders and shortcuts it left with long ones alone (ICE03), and
    the public properties that an elevated install started by a user may
    take, beside the ones wixl's upgrade rows secure."""
    fixes = []
    secure = [r["Value"] for r in export(partial, "Property") if r["Property"] == "SecureCustomProperties"]
    value = ";".join([v for v in secure if v] + ["ADDTOPATH", "INSTALLFOLDER"])
    if secure:
        fixes.append("UPDATE `Property` SET `Value` = '%s' WHERE `Property` = 'SecureCustomProperties'" % value)
    else:
        fixes.append("INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', '%s')" % value)
    for table, key, column in (("Directory", "Directory", "DefaultDir"), ("Shortcut", "Shortcut", "Name")):
        taken = set()
        for cells in export(partial, table):
            name = cells.get(column, "")
            if "|" in name or name in (".", "SourceDir") or ":" in name or is_short(name):
                continue
            fixes.append("UPDATE `%s` SET `%s` = '%s|%s' WHERE `%s` = '%s'"
                         % (table, column, short_name(name, taken), sql(name), key, sql(cells[key])))
    return fixes


def main():
    stage, output, version, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    files = []
    for root, dirs, names in os.walk(stage):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(root, name)
            files.append(os.path.relpath(full, stage).replace(os.sep, "/"))
            os.utime(full, (epoch, epoch))  # the cabinet keeps each file's time
    size_kb = (sum(os.path.getsize(os.path.join(stage, *p.split("/"))) for p in files) + 1023) // 1024
    # What wixl cannot say of the files: each long name's short one (ICE03),
    # each PE file's version (a repair then replaces a damaged one).
    fixes = []
    taken = {}
    for path in sorted(files):
        folder, name = path.rpartition("/")[0], path.split("/")[-1]
        fid = ident("f", path)
        if not is_short(name):
            short = short_name(name, taken.setdefault(folder, set()))
            fixes.append("UPDATE `File` SET `FileName` = '%s|%s' WHERE `File` = '%s'" % (short, sql(name), fid))
        version_of = file_version(os.path.join(stage, *path.split("/")))
        if version_of:
            fixes.append("UPDATE `File` SET `Version` = '%s', `Language` = '1033' WHERE `File` = '%s'"
                         % (version_of, fid))
    # The folder it was installed to, kept and found again (AppSearch), so
    # that a repair, an upgrade and a removal work where an INSTALLFOLDER
    # install put the files, whatever the engine remembers of it.
    fixes += [
        "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) VALUES "
        "('InstallFolderKept', 2, 'Software\\tarvik', 'InstallFolder', '[INSTALLFOLDER]', '%s')"
        % ident("c", "bin/tarvik.exe"),
        "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) VALUES "
        "('InstallFolderFound', 2, 'Software\\tarvik', 'InstallFolder', 2)",
        "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('INSTALLFOLDER', 'InstallFolderFound')",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)",
    ]
    # The package code names one package: it is made from every table's
    # source (the WiX source without it, the rows added after) and every
    # file's bytes.
    contents = hashlib.sha256()
    contents.update(wxs(stage, version, sorted(files), "{PACKAGE}", size_kb).encode())
    for query in EXTRA + fixes:
        contents.update(query.encode() + b"\0")
    for path in sorted(files):
        contents.update(path.encode() + b"\0" + open(os.path.join(stage, *path.split("/")), "rb").read())
    package_code = guid("package", version, contents.hexdigest())
    source = output + ".wxs"
    open(source, "w").write(wxs(stage, version, sorted(files), package_code, size_kb))
    partial = output + ".partial"
    made_from = time.time()
    subprocess.run(["wixl", "-a", "x86", "-o", os.path.abspath(partial), os.path.abspath(source)], check=True,
                   cwd=stage)
    for query in EXTRA + fixes + names_of(partial):
        subprocess.run(["msibuild", partial, "-q", query], check=True)
    subprocess.run(["msibuild", partial, "-s", "tarvik %s" % version, MANUFACTURER, "Intel;1033", package_code],
                   check=True)
    fix_times(partial, epoch, made_from, time.time())
    os.replace(partial, output)


if __name__ == "__main__":
    main()
