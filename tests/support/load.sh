# Every core of the machine kept busy while a timed test runs, so that what
# it holds is what a loaded lab PC gives: with TARVIK_TEST_LOAD=cores in the
# environment, busy_cores starts one spinning process per core and stops
# them, by the process ids it started them with, when the test ends.
# Sourced, not run.
busy_pids=()
busy_stop() {
    ((${#busy_pids[@]} == 0)) || kill "${busy_pids[@]}" 2>/dev/null || true
    busy_pids=()
}
busy_cores() {
    [[ ${TARVIK_TEST_LOAD:-} == cores ]] || return 0
    local n
    n=$(nproc)
    for ((i = 0; i < n; i++)); do
        (while :; do :; done) &
        busy_pids+=($!)
    done
    trap busy_stop EXIT
    echo "under load: $n spinning processes"
}
