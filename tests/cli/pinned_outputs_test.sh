#!/usr/bin/env bash
# The example plant of examples/ in the formats beside the table (which
# example_plant_test.sh pins): the report as CSV and JSON, and explain's
# timelines of item 1 as table, CSV and JSON, each byte for byte as
# reviewed in tests/cli/expected/. A change that moves any output shows
# here; after reviewing the new output, SREQ_UPDATE_PINNED=1 writes it.
#   pinned_outputs_test.sh PATH/TO/sreq-report EXPECTED_DIR
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
expected="$(cd "$2" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$program" init -q --db plant.db
for table in items scopes characteristics requirement_sets assignments requirements \
             characteristic_links spec_limits samples; do
    "$program" import -q --db plant.db "$table" "$root/examples/plant/$table.csv"
done
window=(--db plant.db --from 2026-03-02T06:00:00Z --to 2026-03-03T06:00:00Z --now 2026-03-03T08:00:00Z)
"$program" run -q "${window[@]}" --format csv > example.csv
"$program" run -q "${window[@]}" --format json > example.json
for format in table csv json; do
    "$program" explain -q "${window[@]}" --item 1 --format "$format" > "example_explain.$format"
done

failed=0
for output in example.csv example.json example_explain.table example_explain.csv example_explain.json; do
    if [ "${SREQ_UPDATE_PINNED:-0}" = 1 ]; then
        cp "$output" "$expected/$output"
    elif ! diff -u "$expected/$output" "$output"; then
        echo "FAIL: $output differs from $expected/$output (above)"
        failed=1
    fi
done
if [ "${SREQ_UPDATE_PINNED:-0}" = 1 ]; then
    echo "wrote the example plant's outputs into $expected: review them with git diff"
elif [ "$failed" = 0 ]; then
    echo "ok: every pinned output of the example plant is as reviewed"
fi
exit "$failed"
