#!/bin/bash
# Rebuilds a release from its commit and compares it with the release's
# SHA256SUMS, file by file: the zips, the wheels and the installer package.
#
#   scripts/verify-release.sh [--source REPO] [--keep DIR] COMMIT SHA256SUMS
#
#   COMMIT      the commit (or tag) the release was built from
#   SHA256SUMS  the release's list of checksums
#   --source    the repository to clone (default: the one this script is in)
#   --keep DIR  build in DIR and leave it there (default: a temporary folder,
#               removed at the end); a DIR that already holds a clone of
#               COMMIT is built again where it stands
#
# The build is the release's own: the win32 preset without tests, target
# package, with Debian 12's tools as scripts/setup.sh installs them.  Exit 0
# only when every file listed was built and has the listed checksum; 1 when
# one differs or is missing (where the release's file lies beside SHA256SUMS
# and diffoscope is installed, it says where they differ); 2 on bad usage.
set -euo pipefail

usage() { echo "usage: scripts/verify-release.sh [--source REPO] [--keep DIR] COMMIT SHA256SUMS" >&2; exit 2; }
source_repo=$(cd "$(dirname "$0")/.." && pwd)
keep=""
while [[ $# -gt 0 && $1 == --* ]]; do
    case $1 in
        --source) [[ $# -ge 2 ]] || usage; source_repo=$2; shift 2 ;;
        --keep) [[ $# -ge 2 ]] || usage; keep=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $# -eq 2 ]] || usage
commit_name=$1
sums=$(realpath "$2" 2> /dev/null) || { echo "verify-release: no file $2" >&2; exit 2; }
[[ -f $sums ]] || { echo "verify-release: $2 is not a file" >&2; exit 2; }
# Each line: 64 hexadecimal digits, two spaces, a file name with no folder
# (the last line with or without its newline; no carriage return, no NUL).
if ! grep -qE '^[0-9a-f]{64}  [^/ ]+$' "$sums" || grep -vqE '^[0-9a-f]{64}  [^/ ]+$' "$sums" ||
        grep -q $'\r' "$sums" || [[ $(tr -d '\0' < "$sums" | wc -c) -ne $(wc -c < "$sums") ]]; then
    echo "verify-release: $2 is not a list of SHA-256 checksums (lines of 64 hex digits, two spaces, a name)" >&2
    exit 2
fi
commit=$(git -C "$source_repo" rev-parse --verify -q "$commit_name^{commit}") ||
    { echo "verify-release: $source_repo has no commit $commit_name" >&2; exit 2; }

if [[ -n $keep ]]; then
    work=$keep
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
tree=$work/tarvik-$commit
if [[ -d $tree/.git && $(git -C "$tree" rev-parse HEAD) == "$commit" && -z $(git -C "$tree" status --porcelain) ]]; then
    echo "verify-release: building $commit again in $tree"
else
    rm -rf "$tree"
    mkdir -p "$work"
    git clone -q --no-hardlinks "$source_repo" "$tree"
    git -C "$tree" checkout -q "$commit"
    echo "verify-release: building $commit in $tree"
fi
log=$tree.log
if ! (cd "$tree" && cmake --preset win32 -DTARVIK_BUILD_TESTS=OFF && cmake --build --preset win32 --target package) \
        > "$log" 2>&1; then
    tail -30 "$log" >&2
    echo "verify-release: the build failed (its log: $log)" >&2
    exit 1
fi
built=$tree/build/win32

bad=0
checked=0
beside=$(dirname "$sums")
# Every line, the last one too where it has no newline.
while read -r sum name || [[ -n $sum ]]; do
    checked=$((checked + 1))
    if [[ ! -f $built/$name ]]; then
        echo "MISSING  $name (the build made no such file)"
        bad=$((bad + 1))
        continue
    fi
    got=$(sha256sum "$built/$name" | cut -d' ' -f1)
    if [[ $got == "$sum" ]]; then
        echo "same     $name"
        continue
    fi
    echo "DIFFERS  $name: listed $sum, built $got"
    bad=$((bad + 1))
    if [[ -f $beside/$name ]] && command -v diffoscope > /dev/null; then
        diffoscope --text - "$beside/$name" "$built/$name" 2>&1 | head -200 || true
    fi
done < "$sums"
# What the build made that the list leaves out is named, not counted: an
# older release may have listed fewer files.
while read -r _ name; do
    grep -qE "  $(printf '%s' "$name" | sed 's/[.[\*^$]/\\&/g')\$" "$sums" || echo "not listed: $name"
done < "$built/SHA256SUMS"
listed=$(grep -c '' "$sums")  # lines, the last one counted with or without its newline
if (( checked != listed )); then
    echo "verify-release: $checked of the $listed lines of $2 were checked: the list could not be read in full" >&2
    exit 2
fi
if (( bad > 0 )); then
    echo "verify-release: $bad of $listed files are not as listed: the release is not what $commit builds"
    exit 1
fi
echo "verify-release: all $listed files are what $commit builds, byte for byte ($checked lines checked)"
