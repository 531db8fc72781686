#!/usr/bin/env bash
# A server store whose table files were damaged while the server was down:
# for each table of the example plant, the first page of its file is
# overwritten, the server started again, and `check` must exit 1 naming the
# damage while `run --verify` and `explain --verify` must make no report.
# Each table's file is put back before the next, and `check` on the restored
# store must exit 0 again. The test runs a cluster of its own, which it
# stops and starts without touching the other tests' server.
#   damaged_server_store_test.sh PATH/TO/sreq-report PATH/TO/pg-test-cluster.sh
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cluster_script="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"

work="$(mktemp -d)"
state="$work/cluster.state"
cleanup() {
    bash "$cluster_script" stop "$state" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
bash "$cluster_script" start "$state" >/dev/null
value() { sed -n "s/^$1=//p" "$state"; }
dir="$(value PG_CLUSTER_DIR)"
bin="$(value PG_BIN)"
port="$(value PG_PORT)"
uri="$(value PG_SOCKET_URI)"

as_server() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
sql() { as_server "$bin/psql" -X -q -At -h "$dir/socket" -p "$port" -U sreq_admin -d sreq_test -c "$1"; }
server() {
    case "$1" in
        stop) as_server "$bin/pg_ctl" -D "$dir/data" -w -m fast stop >/dev/null ;;
        # On its socket alone: while it was down, another test's cluster may
        # have taken its TCP port.
        start) as_server "$bin/pg_ctl" -D "$dir/data" -w -t 30 -l "$dir/server.log" \
                   -o "-c listen_addresses= -p $port -k $dir/socket -c fsync=off" start >/dev/null ;;
    esac
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

tables=(items scopes characteristics requirement_sets assignments requirements characteristic_links spec_limits samples)
"$program" init -q --db "$uri"
for table in "${tables[@]}"; do
    "$program" import -q --db "$uri" "$table" "$root/examples/plant/$table.csv"
done
window=(--db "$uri" --from 2026-03-02T06:00:00Z --to 2026-03-03T06:00:00Z --now 2026-03-03T08:00:00Z)
clean_report="$("$program" run -q "${window[@]}" --format csv)"
"$program" check -q --db "$uri" >/dev/null || fail "check of the clean store exited $?"

for table in "${tables[@]}"; do
    file="$dir/data/$(sql "SELECT pg_relation_filepath('public.$table')")"
    server stop
    cp -p "$file" "$work/saved"
    # A page header of 0xFF bytes: its free-space pointers lie outside the
    # page, which the server refuses whenever it reads that page.
    head -c 24 /dev/zero | tr '\0' '\377' | dd of="$file" bs=24 count=1 conv=notrunc status=none
    server start

    status=0
    output="$("$program" check -q --db "$uri" 2>&1)" || status=$?
    [ "$status" -eq 1 ] || fail "$table: check exited $status on a damaged page: $output"
    grep -q "$table" <<<"$output" || fail "$table: check did not name the damaged table: $output"
    for command in run explain; do
        extra=()
        [ "$command" = explain ] && extra=(--item 1)
        status=0
        report="$("$program" "$command" -q "${window[@]}" "${extra[@]}" --verify 2>/dev/null)" || status=$?
        [ "$status" -ne 0 ] || fail "$table: $command --verify exited 0 on a damaged page"
        [ -z "$report" ] || fail "$table: $command --verify printed a report of a damaged store"
    done

    server stop
    cp -p "$work/saved" "$file"
    server start
done

"$program" check -q --db "$uri" >/dev/null || fail "check of the restored store exited $?"
[ "$("$program" run -q "${window[@]}" --format csv)" = "$clean_report" ] || fail "the restored store reports otherwise"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "damaged server store: every damaged table found by check and refused by --verify"
