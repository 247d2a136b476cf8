#!/bin/bash
# Two builds of one commit give the same bytes: each file of the release
# (both zips, both wheels, the installer package), and every program and
# DLL in them.  The builds are made from two clones of the commit, in
# folders of different names and depths, one after the other, under
# different umasks, time zones and locales.  Where they differ, diffoscope
# says where.  (It builds the committed tree: what is not committed is not
# in the clones.)
#   reproducible.sh SOURCE_DIR WORK
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
commit=$(git -C "$source_dir" rev-parse HEAD)

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

first=$work/a
(
    git clone -q --no-hardlinks "$source_dir" "$first"
    git -C "$first" checkout -q "$commit"
    cd "$first"
    umask 022
    export TZ=UTC LC_ALL=C.UTF-8
    cmake --preset win32 -DTARVIK_BUILD_TESTS=OFF > "$first.log" 2>&1
    cmake --build --preset win32 --target package >> "$first.log" 2>&1
) || { tail -40 "$first.log"; fail "the build in $first failed"; }
# The second build is scripts/verify-release.sh's, against the first's
# SHA256SUMS, in a folder of another name and depth.
second_work=$work/another/folder
second=$second_work/tarvik-$commit
verify() {  # verify SHA256SUMS: verify-release.sh's exit code; its output in $work/verify.out
    set +e
    (umask 077; export TZ=Asia/Kathmandu LC_ALL=C
     bash "$source_dir/scripts/verify-release.sh" --source "$source_dir" --keep "$second_work" "$commit" "$1") \
        > "$work/verify.out" 2>&1
    local rc=$?
    set -e
    echo "$rc"
}
out_a=$first/build/win32
out_b=$second/build/win32
[[ -s $out_a/SHA256SUMS ]] || fail "no SHA256SUMS made"
files=$(cut -d' ' -f3 "$out_a/SHA256SUMS" | sort)
check "SHA256SUMS lists every file of the release" "$(echo "$files" | tr '\n' ' ')" \
    "$(cd "$out_a" && ls tarvik-*.zip tarvik-*.whl tarvik-*.msi 2>/dev/null | sort | tr '\n' ' ')"
for kind in win32.zip win32-debug.zip win32.whl win_amd64.whl x86.msi; do
    echo "$files" | grep -q -- "$kind\$" || fail "SHA256SUMS has no file ending $kind"
done
rc=$(verify "$out_a/SHA256SUMS")
cat "$work/verify.out"
[[ -s $out_b/SHA256SUMS ]] || fail "verify-release.sh made no build in $second"

# Every file of the release, and every PE file the zips hold: where they
# differ, diffoscope says where.
differ=0
compare() {  # compare RELATIVE_PATH A B
    if cmp -s "$2" "$3"; then
        return 0
    fi
    differ=$((differ + 1))
    echo "DIFFERS: $1"
    if command -v diffoscope > /dev/null; then
        diffoscope --text - "$2" "$3" 2>&1 | head -120 || true
    fi
}
for f in $files; do
    compare "$f" "$out_a/$f" "$out_b/$f"
done
unpack() {  # the zips unpacked into one tree
    rm -rf "$2"
    mkdir -p "$2"
    for z in "$1"/tarvik-*.zip; do python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])" "$z" "$2"; done
}
unpack "$out_a" "$work/unpacked-a"
unpack "$out_b" "$work/unpacked-b"
pe=$(cd "$work/unpacked-a" && find . -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.debug' \) | sort)
[[ $(echo "$pe" | wc -l) -ge 10 ]] || fail "the zips hold too few programs and DLLs: $pe"
for f in $pe; do
    compare "$f" "$work/unpacked-a/$f" "$work/unpacked-b/$f"
done
(( differ == 0 )) || fail "$differ files differ between the two builds"

# A build folder outside the source tree, as a distribution builds: the
# same bytes again, every program, DLL and debug file included.
third=$work/outside/distribution-build
(
    cd "$first"
    export TZ=Europe/Helsinki LC_ALL=C.UTF-8
    cmake -S . -B "$third" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$first/cmake/toolchain-mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF > "$work/third.log" 2>&1
    cmake --build "$third" --target package >> "$work/third.log" 2>&1
) || { tail -40 "$work/third.log"; fail "the build outside the source tree failed"; }
for f in $files; do
    compare "$f" "$out_a/$f" "$third/$f"
done
unpack "$third" "$work/unpacked-c"
for f in $pe; do
    compare "$f" "$work/unpacked-a/$f" "$work/unpacked-c/$f"
done
(( differ == 0 )) || fail "$differ files differ between the build in the source tree and the one outside it"
echo "ok: a build outside the source tree gives the same bytes"
check "verify-release.sh: exit 0 on the first build's SHA256SUMS" "$rc" 0
expect "verify-release.sh: each file the same" "$(grep -c '^same ' "$work/verify.out")" "^$(echo $files | wc -w)\$"

# verify-release.sh refuses a release that is not what the commit builds:
# one checksum changed, one file the build does not make.  (Built again in
# the kept folder: nothing to do but the packages.)
sed '1s/^./'"$(head -c1 "$out_a/SHA256SUMS" | tr 0-9a-f 1-9a-f0)"'/' "$out_a/SHA256SUMS" > "$work/changed.sums"
echo "$(printf '0%.0s' {1..64})  tarvik-0.0.0-win32.zip" >> "$work/changed.sums"
check "verify-release.sh: exit 1 on a changed list" "$(verify "$work/changed.sums")" 1
expect "it names the file that differs" "$(cat "$work/verify.out")" "DIFFERS  $(sed -n '1s/.*  //p' "$out_a/SHA256SUMS"): listed "
expect "and the one not built" "$(cat "$work/verify.out")" 'MISSING  tarvik-0.0.0-win32.zip \(the build made no such file\)'
expect "and counts them" "$(cat "$work/verify.out")" "2 of $(( $(echo $files | wc -w) + 1 )) files are not as listed"
# The last line without its newline is checked too: a list whose last line
# names the MSI under a checksum of zeros is no pass.
head -c -1 "$out_a/SHA256SUMS" | sed '$s/^[0-9a-f]\{64\}/'"$(printf '0%.0s' {1..64})"'/' > "$work/last.sums"
[[ $(tail -c 1 "$work/last.sums" | od -An -c | tr -d ' ') != '\n' ]] || fail "the list still ends with a newline"
check "verify-release.sh: exit 1 when the last line, with no newline, is wrong" "$(verify "$work/last.sums")" 1
expect "it names that file" "$(cat "$work/verify.out")" "DIFFERS  $(tail -n 1 "$out_a/SHA256SUMS" | sed 's/.*  //'): listed 0{64}"
expect "and counts every line" "$(cat "$work/verify.out")" "1 of $(echo $files | wc -w) files are not as listed"
printf 'not a list\n' > "$work/bad.sums"
check "verify-release.sh: exit 2 on a file that is no list" "$(verify "$work/bad.sums")" 2
echo "ok: two builds of $commit give the same bytes: $(echo $files | wc -w) release files, $(echo "$pe" | wc -l) programs, DLLs and debug files"
echo "figure: $(cat "$out_a/SHA256SUMS" | tr '\n' ';')"
