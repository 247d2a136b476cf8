#!/bin/bash
# The installer package under Wine's msiexec, as IT deploys it, each time in
# a fresh prefix: a silent install (files in the zip's layout, the Uninstall
# entry, the shortcuts, tarvik.exe on the PATH of a new shell), the public
# properties, an upgrade from an older version leaving one entry and no
# stale file, a downgrade refused, and an uninstall that takes away all it
# put there and leaves a driver service it did not make.
#   msi.sh BUILD_DIR WINE_RUN MAKE_MSI VERSION
set -euo pipefail
build=$1
wine_run=$2
make_msi=$3
version=$4
msi=$build/tarvik-$version-x86.msi
work=$build/tests/package/msi
rm -rf "$work"
mkdir -p "$work"
export TARVIK_WINE_ROOT=$build/wine
# No menu entries of the prefix's in the user's own desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
[[ -f $msi ]] || fail "no $msi: the build makes it (wixl and msitools)"
# The release zip, as CPack makes it, to hold the installed files against.
cpack --config "$build/CPackConfig.cmake" -B "$work/zip" > /dev/null
zip=$work/zip/tarvik-$version-win32.zip

fresh() {  # a new prefix for the next step
    export TARVIK_WINE_PREFIX=fresh-msi
    "$wine_run" wineserver -k 2> /dev/null || true
    rm -rf "$TARVIK_WINE_ROOT/fresh-msi"
}
run() { timeout 300 "$wine_run" "$@" 2> /dev/null | tr -d '\r'; }
msiexec() {  # msiexec ARGS...: its exit code
    set +e
    timeout 300 "$wine_run" msiexec "$@" > /dev/null 2>&1
    local rc=$?
    set -e
    echo "$rc"
}
drive_c() { echo "$TARVIK_WINE_ROOT/fresh-msi/drive_c"; }
uninstall_keys() {  # the Uninstall entries that name tarvik: "DisplayName DisplayVersion"
    run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | python3 -c "
import re, sys
text = sys.stdin.read()
for block in text.split('\n\n'):
    name = re.search(r'DisplayName\s+REG_SZ\s+(.*)', block)
    if name and name.group(1).startswith('tarvik'):
        fields = dict(re.findall(r'^[ \t]+(\w+)[ \t]+REG_\w+[ \t]*(.*)$', block, re.M))
        print(fields.get('DisplayName'), fields.get('DisplayVersion'), fields.get('Publisher'), '|',
              fields.get('HelpLink', '').endswith('guide.md'), fields.get('Size', '0') not in ('', '0'))"
}
system_path() { run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH | sed -n 's/.*REG_EXPAND_SZ *//p'; }
winpath() { echo "Z:$1" | tr / '\\'; }

# The PATH as Windows keeps it, compared after a removal with what it was
# before the install.  Wine's msiexec leaves the separator it added: a PATH
# equal but for a trailing ";" is Wine's, said as such (Windows Installer
# takes the separator away with the value).
same_path() {  # same_path WHAT BEFORE
    local after
    after=$(system_path)
    if [[ $after == "$2" ]]; then
        echo "ok: $1: the PATH as it was"
    elif [[ ${after%;} == "$2" || ${after%;;} == "$2" ]]; then
        echo "ok: $1: the PATH as it was, but for the separator Wine's msiexec leaves ('$after')"
    else
        fail "$1: the PATH was '$2' before the install, and is '$after' after the removal"
    fi
}
# What a removal must leave of tarvik's: no file in its folder, no key, no entry.
nothing_left() {  # nothing_left WHAT FOLDER
    check "$1: no file left" "$(find "$2" -type f 2>/dev/null | wc -l)" "0"
    check "$1: no Uninstall entry" "$(uninstall_keys)" ""
    check "$1: no key under Software\\tarvik" "$(run reg query 'HKLM\Software\tarvik' > /dev/null 2>&1 && echo left || echo gone)" "gone"
    check "$1: no shortcut" "$(find "$(drive_c)" -path '*Start Menu/Programs/tarvik*' 2>/dev/null | wc -l)" "0"
    [[ $(system_path) != *tarvik* ]] || fail "$1: the PATH still names tarvik: $(system_path)"
}

# ---- a silent install -------------------------------------------------------
fresh
run cmd /c exit > /dev/null  # the prefix made
path_before=$(system_path)
check "msiexec /i /qn: exit 0" "$(msiexec /i "$(winpath "$msi")" /qn)" 0
installed=$(drive_c)/"Program Files/tarvik"
python3 - "$installed" "$zip" <<'PY' || fail "the installed files are not the zip's"
import os, sys, zipfile
root, zip_path = sys.argv[1], sys.argv[2]
got = sorted(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/") for d, _, fs in os.walk(root) for f in fs)
with zipfile.ZipFile(zip_path) as z:
    want = sorted(n for n in z.namelist() if not n.endswith("/"))
    assert got == want, (sorted(set(got) - set(want))[:10], sorted(set(want) - set(got))[:10])
    for n in want:  # and the same bytes
        assert z.read(n) == open(os.path.join(root, *n.split("/")), "rb").read(), n
PY
echo "ok: the installed files are the zip's, byte for byte, in its layout"
check "one Uninstall entry, with its version, publisher, help link and size" "$(uninstall_keys)" \
    "tarvik $version $version tarvik developers | True True"
shortcuts=$(find "$(drive_c)" -path '*Start Menu/Programs/tarvik/*.lnk' -printf '%f\n' | sort | tr '\n' ';')
check "the Start-menu shortcuts" "$shortcuts" "tarvik guide.lnk;tarvik pin board (simulated port).lnk;tarvik pin board.lnk;"
expect "the system PATH ends with its bin folder" "$(system_path)" ';C:\\Program Files\\tarvik\\bin$'
check "tarvik --version by name, in a new shell" "$(run cmd /c tarvik --version)" "tarvik $version"
# A driver service that the package did not make, as tarvik driver install leaves one.
run sc create giveio type= kernel start= demand binPath= 'C:\windows\system32\drivers\giveio.sys' > /dev/null
check "uninstall, /x /qn: exit 0" "$(msiexec /x "$(winpath "$msi")" /qn /l*v "$(winpath "$work/uninstall.log")")" 0
expect "its log says the driver stays, and how to remove it" "$(tr -d '\0\r' < "$work/uninstall.log")" \
    'the giveio driver stays: .*"tarvik driver uninstall".*"sc delete giveio"'
nothing_left "uninstall" "$installed"
same_path "uninstall" "$path_before"
expect "the driver service it did not make is still there" \
    "$(run reg query 'HKLM\System\CurrentControlSet\Services\giveio' /v ImagePath)" 'ImagePath +REG_(EXPAND_)?SZ +C:\\windows\\system32\\drivers\\giveio.sys'

# ---- the public properties ---------------------------------------------------
fresh
check "INSTALLFOLDER and ADDTOPATH=0: exit 0" \
    "$(msiexec /i "$(winpath "$msi")" /qn 'INSTALLFOLDER=C:\lab tools\tarvik' ADDTOPATH=0)" 0
check "the files where asked" "$(ls "$(drive_c)/lab tools/tarvik/bin/tarvik.exe" > /dev/null && echo there)" "there"
[[ $(system_path) != *tarvik* ]] || fail "ADDTOPATH=0 changed the PATH: $(system_path)"
echo "ok: ADDTOPATH=0 leaves the PATH alone"
check "its removal: exit 0" "$(msiexec /x "$(winpath "$msi")" /qn)" 0
# The package keeps the folder it was installed to, and finds it again for
# the removal (Wine's msiexec would otherwise remove from the default one).
nothing_left "removal after INSTALLFOLDER" "$(drive_c)/lab tools/tarvik"

# ---- the features: none without the programs --------------------------------
fresh
check "ADDLOCAL=Shortcuts,OnPath: exit 0" "$(msiexec /i "$(winpath "$msi")" /qn ADDLOCAL=Shortcuts,OnPath)" 0
check "the shortcuts and the PATH come with the programs they name" \
    "$(ls "$(drive_c)/Program Files/tarvik/bin/tarvik-board.exe" > /dev/null 2>&1 && echo there)" "there"
check "REMOVE=Tools: exit 0" "$(msiexec /i "$(winpath "$msi")" /qn REMOVE=Tools)" 0
check "the programs' removal takes their shortcuts" \
    "$(find "$(drive_c)" -path '*Start Menu/Programs/tarvik/*.lnk' 2>/dev/null | wc -l)" "0"
[[ $(system_path) != *tarvik* ]] || fail "REMOVE=Tools left tarvik on the PATH: $(system_path)"
echo "ok: the PATH entry goes with the programs"

# ---- upgrade and downgrade ---------------------------------------------------
# The same files as an older version, with one more file that the newer
# version no longer has.
older=0.9.0
cp -r "$build/msi-stage" "$work/stage-old"
echo "only in $older" > "$work/stage-old/bin/gone-in-$version.txt"
python3 "$make_msi" "$work/stage-old" "$work/tarvik-$older-x86.msi" "$older" 315532800
fresh
check "the older version installs" "$(msiexec /i "$(winpath "$work/tarvik-$older-x86.msi")" /qn)" 0
check "its entry" "$(uninstall_keys | cut -d' ' -f1-3)" "tarvik $older $older"
check "the newer one over it: exit 0" "$(msiexec /i "$(winpath "$msi")" /qn)" 0
check "one entry, the newer" "$(uninstall_keys | cut -d' ' -f1-3)" "tarvik $version $version"
check "no stale file" "$(ls "$(drive_c)/Program Files/tarvik/bin/gone-in-$version.txt" 2>/dev/null | wc -l)" "0"
expect "the older over the newer: refused" \
    "$(msiexec /i "$(winpath "$work/tarvik-$older-x86.msi")" /qn /l*v "$(winpath "$work/downgrade.log")")" '^[1-9][0-9]*$'
# (Wine's quiet msiexec logs no launch condition's message: the package's own table holds it.)
expect "by its launch condition, with a message" "$(msiinfo export "$msi" LaunchCondition | tr -d '\r')" \
    $'\nNOT WIX_DOWNGRADE_DETECTED\tA newer version of tarvik is already installed: uninstall it first'
expect "which the log shows it met" "$(tr -d '\0\r' < "$work/downgrade.log")" 'WIX_DOWNGRADE_DETECTED = \{'
check "and the newer stays" "$(uninstall_keys | cut -d' ' -f1-3)" "tarvik $version $version"
check "the upgraded one's removal: exit 0" "$(msiexec /x "$(winpath "$msi")" /qn)" 0
nothing_left "removal after an upgrade" "$(drive_c)/Program Files/tarvik"
"$wine_run" wineserver -k 2> /dev/null || true
rm -rf "$TARVIK_WINE_ROOT/fresh-msi"
echo "all installer package checks passed"
