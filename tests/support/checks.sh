# The checks the Wine test scripts share; sourced, not run.
#   fail MESSAGE...             ends the test
#   check WHAT ACTUAL EXPECTED  ACTUAL must equal EXPECTED
#   expect WHAT ACTUAL PATTERN  ACTUAL must match the regular expression
fail() { echo "FAIL: $*" >&2; exit 1; }
check() {
    [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"
    echo "ok: $1"
}
expect() {
    [[ $2 =~ $3 ]] || fail "$1: got '$2', expected /$3/"
    echo "ok: $1"
}
