#!/usr/bin/env bash
# sreq-report.exe under wine against the Linux sreq-report built from the same
# sources: what each prints must be the same bytes, and a store either makes
# must read the same in the other.
#   sreq_report_exe_test.sh CASE LINUX_BIN WINDOWS_BIN WINE_RUN WINEPREFIX OBJDUMP SOURCE_ROOT
# LINUX_BIN holds sreq-report and plant-store; WINDOWS_BIN sreq-report.exe
# beside the module and the host DLLs.
set -euo pipefail
case_name="$1" linux_bin="$2" windows_bin="$3" wine_run="$4" prefix="$5" objdump="$6" root="$7"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# linux DIR ARGS... / windows DIR ARGS...: the program run in DIR (relative
# paths the same on both), stdout to DIR/out, stderr to DIR/err; the exit
# status in $status.
linux() {
    local dir="$1"; shift
    status=0
    (cd "$dir" && "$linux_bin/sreq-report" "$@" > out 2> err) || status=$?
}
windows() {
    local dir="$1"; shift
    status=0
    (cd "$dir" && "$wine_run" "$prefix" "$windows_bin/sreq-report.exe" "$@" > out 2> err) || status=$?
}

# same_output WHAT ARGS...: both programs, each in its own folder, print the
# same bytes on stdout and end with the same status.
same_output() {
    local what="$1"; shift
    linux "$work/linux" "$@"; local linux_status=$status
    cp "$work/linux/out" "$work/linux.out"
    windows "$work/windows" "$@"
    if [ "$status" -ne "$linux_status" ]; then
        fail "$what: exit $status under wine, $linux_status on Linux"; cat "$work/windows/err"
    elif ! cmp -s "$work/linux.out" "$work/windows/out"; then
        fail "$what: the output differs"; diff "$work/linux.out" "$work/windows/out" | head -20 || true
    else
        echo "ok: $what"
    fi
}

# Demo output: the demo database is built by each program in its own folder.
demo() {
    same_output "demo, table" demo --db demo.db
    for format in csv json html; do same_output "demo, $format" demo --db demo.db --format "$format"; done
    same_output "demo, in a time zone" demo --db demo.db --time-zone Europe/Berlin
    same_output "demo, explain" explain --db demo.db --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z \
        --now 2026-01-26T08:00:00Z --item 1 --format json
}

# Stores made on Linux from generated plants (several seeds), read by both.
linux_stores() {
    local seed
    for seed in 11 4242 900001; do
        local options
        options="$("$linux_bin/plant-store" "$work/plant-$seed.db" 12 4 40 "$seed")"
        cp "$work/plant-$seed.db" "$work/linux/plant.db"
        cp "$work/plant-$seed.db" "$work/windows/plant.db"
        # shellcheck disable=SC2086  # the options are words
        same_output "seed $seed: run, json" run --db plant.db $options --format json
        local item
        for item in 1 7; do
            # shellcheck disable=SC2086
            same_output "seed $seed: explain item $item, json" explain --db plant.db $options --item "$item" --format json
            # shellcheck disable=SC2086
            same_output "seed $seed: explain item $item, table" explain --db plant.db $options --item "$item"
        done
    done
}

# The example plant imported under wine, then reported on Linux.
windows_import() {
    cp -r "$root/examples" "$work/windows/examples"
    windows "$work/windows" init --db plant.db
    [ "$status" -eq 0 ] || fail "init under wine: exit $status"
    local table
    for table in items scopes characteristics requirement_sets assignments requirements \
                 characteristic_links spec_limits samples; do
        windows "$work/windows" import --db plant.db "$table" "examples/plant/$table.csv"
        [ "$status" -eq 0 ] || { fail "import of $table under wine: exit $status"; cat "$work/windows/err"; }
    done
    linux "$work/windows" run --db plant.db --from 2026-03-02T06:00:00Z --to 2026-03-03T06:00:00Z \
        --now 2026-03-03T08:00:00Z
    if [ "$status" -ne 0 ] || ! diff -u "$root/tests/cli/expected/example.txt" "$work/windows/out"; then
        fail "the store imported under wine does not give the example's report on Linux (exit $status)"
    else
        echo "ok: imported under wine, reported on Linux"
    fi
}

# Bad input: the same exit status, and one line on stderr, under wine as on
# Linux. Each case is one command line, run in a folder holding the demo
# database and a file that is no store.
bad_input() {
    local dir
    for dir in "$work/linux" "$work/windows"; do
        printf 'not a store\n' > "$dir/text.db"
        printf 'item_id,name\n1,a\n1,b\n' > "$dir/twice.csv"
    done
    linux "$work/linux" demo --db demo.db -q
    windows "$work/windows" demo --db demo.db -q
    local cases=(
        "no-such-command"
        "run"
        "run --db missing.db --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z"
        "run --db text.db --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z"
        "run --db demo.db --from yesterday --to 2026-01-26T00:00:00Z"
        "run --db demo.db --from 2026-01-26T00:00:00Z --to 2026-01-19T00:00:00Z"
        "run --db demo.db --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z --format xml"
        "run --db demo.db --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z --output ."
        "init --db demo.db"
        "import --db demo.db nowhere twice.csv"
        "import --db demo.db items missing.csv"
        "recover --db missing.db"
    )
    local line
    for line in "${cases[@]}"; do
        # shellcheck disable=SC2086  # each case is a list of words
        linux "$work/linux" $line; local linux_status=$status
        # shellcheck disable=SC2086
        windows "$work/windows" $line
        if [ "$linux_status" -eq 0 ]; then
            fail "'$line' is no bad input on Linux"
        elif [ "$status" -ne "$linux_status" ]; then
            fail "'$line': exit $status under wine, $linux_status on Linux"; cat "$work/windows/err"
        elif [ "$(wc -l < "$work/windows/err")" -ne 1 ]; then
            fail "'$line': not one line on stderr under wine"; cat "$work/windows/err"
        else
            echo "ok: '$line' exits $status"
        fi
    done
    # The one platform difference: no PostgreSQL store on Windows.
    windows "$work/windows" run --db postgresql://localhost/plant --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z
    if [ "$status" -ne 2 ] || [ "$(cat "$work/windows/err")" != "sreq-report: this build has no PostgreSQL store" ]; then
        fail "a postgresql:// store under wine: exit $status"; cat "$work/windows/err"
    else
        echo "ok: a postgresql:// store under wine is refused in one line, exit 2"
    fi
}

# A cancelled run: exit 3, and the partial report says so, the same under
# wine as on Linux.
cancelled_run() {
    linux "$work/linux" demo --db demo.db -q
    windows "$work/windows" demo --db demo.db -q
    same_output "cancelled run" run --db demo.db --from 2026-01-19T00:00:00Z --to 2026-01-26T00:00:00Z \
        --now 2026-01-26T08:00:00Z --cancel-after-polls 3
    [ "$status" -eq 3 ] || fail "the cancelled run under wine exits $status, not 3"
    grep -q "the run was cancelled" "$work/windows/out" || fail "the partial report under wine is not marked as cancelled"
    grep -q "cancelled: the report is incomplete" "$work/windows/err" || fail "no cancel message under wine"
}

# Ctrl-C pressed in the console while the module runs: the run is
# cancelled, exit 3, and the partial report goes to report.csv.partial,
# marked incomplete, as on Linux. The
# console is a terminal of its own (script), on which wine gives the program
# a real console; console_interrupt.exe presses Ctrl-C once the report's
# trace shows the module running.
console_ctrl_c() {
    "$linux_bin/plant-store" "$work/windows/plant.db" 2000 5 1 > "$work/options"
    local options
    options="$(cat "$work/options")"
    local interrupt
    interrupt="$(dirname "$windows_bin")/test-bin/console_interrupt.exe"
    status=0
    (cd "$work/windows" && script -qec "'$wine_run' '$prefix' '$interrupt' trace.txt '$windows_bin/sreq-report.exe' \
        run --db plant.db $options --format csv --output report.csv --trace trace.txt" /dev/null \
        < /dev/null > console.txt) || status=$?
    if [ "$status" -ne 3 ]; then
        fail "Ctrl-C in the console: exit $status, not 3"; tr -d '\r' < "$work/windows/console.txt" | tail -5
    elif [ -e "$work/windows/report.csv" ] ||
         ! grep -q '^# incomplete: the run was cancelled' "$work/windows/report.csv.partial"; then
        fail "Ctrl-C in the console: the partial report is not written as report.csv.partial, marked as cancelled"
    else
        echo "ok: Ctrl-C in the console cancels the run, exit 3, the report marked"
    fi
}

# The module that sreq-report.exe loads: the checked DLL, bound to the five
# host DLLs beside the program, and no test double in the process.
module_binding() {
    local imports
    imports="$("$objdump" -p "$windows_bin/tovSReqCompliance.dll" | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')"
    local wanted="Clock.dll KERNEL32.dll RecordStore.dll StatsEngine.dll TraceSink.dll USER32.dll UiShell.dll msvcrt.dll "
    [ "$imports" = "$wanted" ] || fail "the module imports from: $imports"
    local host
    for host in RecordStore UiShell StatsEngine TraceSink Clock; do
        # Every function the module takes from a host DLL is one that DLL exports.
        local needed exported
        needed="$("$objdump" -p "$windows_bin/tovSReqCompliance.dll" |
            awk -v dll="$host.dll" '/DLL Name:/ { inside = ($3 == dll); next } inside && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' | sort)"
        exported="$("$objdump" -p "$windows_bin/$host.dll" |
            awk '/\[Ordinal\/Name Pointer\] Table/ { inside = 1; next } inside && /^[ \t]*\[/ { print $NF } inside && /^$/ { inside = 0 }' | sort)"
        [ -n "$needed" ] && [ "$needed" = "$exported" ] || fail "$host.dll exports [$exported], the module needs [$needed]"
    done
    # The DLLs wine loads into a report's process (its trace doubles each backslash).
    status=0
    (cd "$work/windows" && WINEDEBUG=+loaddll "$wine_run" "$prefix" "$windows_bin/sreq-report.exe" demo --db demo.db -q \
        > out 2> trace) || status=$?
    sed 's/\\\\/\\/g' "$work/windows/trace" > "$work/windows/loaded"
    [ "$status" -eq 0 ] || fail "demo under wine: exit $status"
    local windows_bin_dos
    windows_bin_dos="$(printf 'Z:%s' "$windows_bin" | tr '/' '\\')"
    for host in tovSReqCompliance RecordStore UiShell StatsEngine TraceSink Clock sreqhost; do
        grep -qiF "$windows_bin_dos\\$host.dll" "$work/windows/loaded" || fail "$host.dll was not loaded from $windows_bin_dos"
    done
    if grep -qi 'TestHost' "$work/windows/loaded"; then fail "a test double was loaded"; fi
    [ "$failures" -eq 0 ] && echo "ok: the module binds to the host DLLs beside the program"
}

# The zip unpacked into an empty folder: demo and --version work there.
zip_package() {
    local zip
    zip="$(ls "$windows_bin"/../sreq-report-*-win32.zip 2>/dev/null | head -n 1)"
    [ -n "$zip" ] || { fail "no sreq-report-VERSION-win32.zip in $(dirname "$windows_bin") (cpack -G ZIP)"; return; }
    mkdir -p "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$zip")
    local program
    program="$(find "$work/unpacked" -name sreq-report.exe | head -n 1)"
    [ -n "$program" ] || { fail "the zip holds no sreq-report.exe"; return; }
    local unpacked_bin="$(dirname "$program")"
    windows_bin="$unpacked_bin"
    windows "$work/windows" --version
    [ "$status" -eq 0 ] && grep -q "^tovSReqCompliance module " "$work/windows/out" ||
        fail "--version from the zip: exit $status"
    linux "$work/linux" --version
    [ "$(head -n 1 "$work/linux/out")" = "$(head -n 1 "$work/windows/out")" ] || fail "--version from the zip differs"
    same_output "demo from the zip" demo --db demo.db
    same_output "demo from the zip, in a time zone (its zone files)" demo --db demo.db --time-zone America/New_York
    local file
    for file in README.md examples/plant/samples.csv; do
        [ -n "$(find "$work/unpacked" -path "*/$file")" ] || fail "the zip holds no $file"
    done
}

"$case_name"
[ "$failures" -eq 0 ]
