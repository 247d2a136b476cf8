"""The installer package against Windows Installer's own rules, from its
tables as msitools exports them (the checks Orca's validation runs, the
ones that concern a package of this kind):
  schema    the package needs no more than Windows Installer 2.0 (XP SP2)
  ICE03     every file, folder and shortcut name is 8.3, or "SHORT|long"
  ICE18/38/43/57/64  the shortcut component: keyed by an HKCU value, holds
            nothing per-machine, and removes its Start-menu folder
  features  the programs may not be left out, and every other feature is
            theirs, so no choice installs a shortcut or PATH entry alone
  versions  every PE file is versioned (a repair replaces a damaged one)
  secure    ADDTOPATH and INSTALLFOLDER pass to an elevated install
  code      the package code names one package: a property's text changed
            gives another
Usage: msi_rules.py MSI MAKE_MSI STAGE VERSION
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def export(msi, table):
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, row.split("\t"))) for row in lines[3:]]


def summary(msi):
    return subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True, text=True).stdout


def short_ok(name):
    return re.fullmatch(r"[A-Za-z0-9_\-~]{1,8}(\.[A-Za-z0-9_\-~]{1,3})?", name) is not None


def name_ok(value):
    """A name column as ICE03 takes it: SHORT, or SHORT|long."""
    if "|" in value:
        short, long_name = value.split("|", 1)
        return short_ok(short) and long_name != ""
    return short_ok(value) or value in (".", "SourceDir")


def main():
    msi, make_msi, stage, version = sys.argv[1:5]
    failures = []

    def check(what, ok, detail=""):
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok else ": " + str(detail)))
        if not ok:
            failures.append(what)

    check("schema 200 (Windows Installer 2.0, XP SP2's 3.0 included)", "Version: 200 " in summary(msi),
          re.findall(r"Version: .*", summary(msi)))
    files = export(msi, "File")
    bad = [f["FileName"] for f in files if not name_ok(f["FileName"])]
    check("ICE03: every file has a short name", not bad, bad[:5])
    dirs = export(msi, "Directory")
    bad = [d["DefaultDir"] for d in dirs if not all(name_ok(part) for part in d["DefaultDir"].split(":"))]
    check("ICE03: every folder has a short name", not bad, bad[:5])
    shortcuts = export(msi, "Shortcut")
    bad = [s["Name"] for s in shortcuts if not name_ok(s["Name"])]
    check("ICE03: every shortcut has a short name", not bad, bad)
    # The shortcuts' component, in the Start menu (a profile's folder).
    components = {c["Component"]: c for c in export(msi, "Component")}
    registry = {r["Registry"]: r for r in export(msi, "Registry")}
    profile = {"ProgramMenuFolder"}
    parents = {d["Directory"]: d["Directory_Parent"] for d in dirs}
    changed = True
    while changed:
        changed = False
        for d, parent in parents.items():
            if parent in profile and d not in profile:
                profile.add(d)
                changed = True
    for s in shortcuts:
        c = components[s["Component_"]]
        key = registry.get(c["KeyPath"])
        check("ICE38/ICE43: %s's component is keyed by an HKCU value" % s["Shortcut"],
              key is not None and key["Root"] == "1", (c["KeyPath"], key))
        per_machine = [f["File"] for f in files if f["Component_"] == c["Component"]] + \
                      [r for r, row in registry.items() if row["Component_"] == c["Component"] and row["Root"] != "1"]
        check("ICE57: %s's component holds nothing per-machine" % s["Shortcut"], not per_machine, per_machine)
        check("ICE18: %s's component has a key path" % s["Shortcut"], c["KeyPath"] != "", c)
    removed = {r["DirProperty"] for r in export(msi, "RemoveFile")}
    bad = [d for d in profile - {"ProgramMenuFolder"} if d not in removed]
    check("ICE64: every folder made in a profile is removed", not bad, bad)
    features = {f["Feature"]: f for f in export(msi, "Feature")}
    check("the programs may not be left out", int(features["Tools"]["Attributes"]) & 16 == 16, features["Tools"])
    others = [f for f in features if f != "Tools"]
    check("every other feature is the programs'", others and all(features[f]["Feature_Parent"] == "Tools" for f in others),
          [(f, features[f]["Feature_Parent"]) for f in others])
    # What each feature holds, and what each shortcut opens.
    feature_of = {}
    for row in export(msi, "FeatureComponents"):
        feature_of.setdefault(row["Component_"], set()).add(row["Feature_"])
    dev = [f for f in files if re.search(r"\.(a|lib|h|cmake)$", f["FileName"].split("|")[-1])]
    check("the import libraries, the header and the CMake package are the development files' (%d)" % len(dev),
          len(dev) >= 4 and all(feature_of.get(f["Component_"]) == {"Development"} for f in dev),
          [(f["FileName"], feature_of.get(f["Component_"])) for f in dev if feature_of.get(f["Component_"]) != {"Development"}][:5])
    libs = [f for f in dev if f["FileName"].split("|")[-1].endswith(".dll.a")]
    check("the import libraries are among them", len(libs) >= 2, [f["FileName"] for f in dev])
    by_name = {s["Name"].split("|")[-1]: s for s in shortcuts}
    check("the simulated port's shortcut opens the board on the simulated port",
          by_name["tarvik pin board (simulated port)"]["Arguments"] == "--sim", by_name.get("tarvik pin board (simulated port)"))
    check("the real port's shortcut opens it on the real port", by_name["tarvik pin board"]["Arguments"] == "",
          by_name.get("tarvik pin board"))
    pe = [f for f in files if re.search(r"\.(exe|dll|pyd)$", f["FileName"].split("|")[-1], re.I)]
    check("every PE file is versioned, as the release (%s.0)" % version,
          pe and all(f["Version"] == version + ".0" for f in pe), [(f["FileName"], f["Version"]) for f in pe][:5])
    secure = [p["Value"] for p in export(msi, "Property") if p["Property"] == "SecureCustomProperties"]
    check("ADDTOPATH and INSTALLFOLDER are secure", secure and {"ADDTOPATH", "INSTALLFOLDER"} <= set(secure[0].split(";")),
          secure)
    # Two packages of the same files, one property's text apart: two codes.
    work = tempfile.mkdtemp()
    try:
        changed_make = os.path.join(work, "make_msi.py")
        text = open(make_msi).read()
        assert "is installed apart, and stays when tarvik is uninstalled." in text
        open(changed_make, "w").write(text.replace("is installed apart, and stays", "is installed apart; it stays"))
        copy = os.path.join(work, "stage")
        shutil.copytree(stage, copy)
        epoch = "1700000000"
        subprocess.run([sys.executable, make_msi, copy, os.path.join(work, "a.msi"), version, epoch], check=True)
        subprocess.run([sys.executable, changed_make, copy, os.path.join(work, "b.msi"), version, epoch], check=True)
        code = lambda m: re.search(r"Revision number \(UUID\): (\S+)", summary(m)).group(1)
        a, b = code(os.path.join(work, "a.msi")), code(os.path.join(work, "b.msi"))
        check("a property's text changed: another package code", a != b, (a, b))
        subprocess.run([sys.executable, make_msi, copy, os.path.join(work, "c.msi"), version, epoch], check=True)
        check("the same package: the same code", code(os.path.join(work, "c.msi")) == a)
    finally:
        shutil.rmtree(work)
    if failures:
        sys.exit("%d of the installer package's rules broken" % len(failures))
    print("all installer package rules hold")


if __name__ == "__main__":
    main()
