#!/bin/bash
# tarvik.exe in a prefix that says it is Windows XP, then 7, 8 and 10:
# it starts, runs the simulated port, and `driver status --json` reports
# the version and only the policies that this Windows has.  (Wine answers
# every call alike whatever version it reports, so the decisions themselves
# are tested on the host: tests/host/test_windows_versions.cpp.)
#   windows_versions.sh BIN_DIR WINE_RUN WINE_ROOT VERSION
set -euo pipefail
bin=$1
wine_run=$2
export TARVIK_WINE_ROOT=$3
version=$4
export TARVIK_WINE_PREFIX=fresh-versions
cd "$bin"

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
tool() { timeout 120 "$wine_run" ./tarvik.exe "$@" 2>/dev/null | tr -d '\r'; }

# One fresh prefix for the four versions, made once; each run sets its version.
(
    flock 9
    if [ ! -f "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX/.tarvik-ready" ]; then
        rm -rf "$TARVIK_WINE_ROOT/$TARVIK_WINE_PREFIX"
    fi
    timeout 120 "$wine_run" reg add 'HKCU\Software\Wine' /v Version /d "$version" /f > /dev/null 2>&1

    # What each version reports, and which policies it has: memory integrity
    # and the blocklist from 10, Secure Boot from 8 (each "unknown" where the
    # system has it and nothing in the registry says).
    case $version in
        winxp) expected="5.1 n/a n/a n/a" ;;
        win7)  expected="6.1 n/a n/a n/a" ;;
        win8)  expected="6.2 n/a n/a unknown" ;;
        win10) expected="10.0 unknown unknown unknown" ;;
        *) fail "unknown version $version" ;;
    esac

    check "$version: --version" "$(tool --version)" "tarvik 1.0.0"
    set +e
    tool --simulate status > /dev/null
    rc=${PIPESTATUS[0]}
    set -e
    check "$version: --simulate status exits 0" "$rc" 0
    json=$(tool driver status --json || true)
    check "$version: driver status --json" "$(python3 -c '
import json, sys
s = json.loads(sys.argv[1])
p = s["policy"]
print(s["windows"]["version"], p["hvci"], p["vulnerable_driver_blocklist"], p["secure_boot"])
' "$json")" "$expected"
    check "$version: no finding about a feature this Windows lacks" "$(python3 -c '
import json, sys
s = json.loads(sys.argv[1])
print([f["id"] for f in s["findings"] if f["id"] in ("hvci-on", "blocklist-on")])
' "$json")" "[]"
) 9> "$TARVIK_WINE_ROOT/versions.lock"
echo "all checks passed for $version"
