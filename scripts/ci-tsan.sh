#!/usr/bin/env bash
# ThreadSanitizer in CI: builds the project with -fsanitize=thread in
# build-tsan/ and runs every test labelled `threads` (tests/CMakeLists.txt):
# the SQLite and PostgreSQL store tests, the store differential, the report
# runs inside a test program and the command-line tests, whose sreq-report is
# the instrumented one too. Exits non-zero on a failed test or on any report
# of ThreadSanitizer, in a test program or in a program it started (each
# writes its reports to a log file of its own, read here afterwards).
# The PostgreSQL server, libpq, SQLite and the C library are not
# instrumented; their locks and threads are still seen through the calls
# ThreadSanitizer intercepts.
#   TSAN_TEST_TIMEOUT  time limit of each test in seconds (default 600)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"

dir="$root/build-tsan"
build_tree "$dir" -DTOVSREQ_TESTS=ON -DTOVSREQ_THREAD_SANITIZE=ON -DTOVSREQ_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
# The first report ends the program with exit code 66, so the test fails
# where it happened; the log files catch also a report in a program whose
# exit code the test does not look at.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:log_path=$logs/tsan"

# ThreadSanitizer's runtime maps its shadow memory at fixed addresses; with
# more address randomisation than it expects it fails at start
# ("unexpected memory mapping"), so then the tests run without it.
run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
    run=(setarch "$(uname -m)" --addr-no-randomize)
fi

status=0
"${run[@]}" ctest --test-dir "$dir" -L '^threads$' --output-on-failure --parallel "$(nproc)" \
    --timeout "${TSAN_TEST_TIMEOUT:-600}" || status=1

# One log file per process that reported; the first few are shown whole.
reports=("$logs"/tsan.*)
if [ -e "${reports[0]}" ]; then
    status=1
    echo "ThreadSanitizer reported in ${#reports[@]} process(es):" >&2
    for report in "${reports[@]:0:3}"; do
        echo "== $(basename "$report")" >&2
        cat "$report" >&2
    done
    [ ${#reports[@]} -le 3 ] || echo "(and $((${#reports[@]} - 3)) more processes with reports)" >&2
fi
[ "$status" -eq 0 ] && echo "ThreadSanitizer: no report in the tests labelled threads"
exit "$status"
