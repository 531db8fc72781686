#!/usr/bin/env bash
# The example plant of examples/ as the README tells a user to load and
# report it: the README's own commands run in a scratch directory, and what
# they print must be the reviewed report. Usage:
#   example_plant_test.sh PATH/TO/sreq-report EXPECTED.txt
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
expected="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The shell block between the README's example-plant marks.
awk '/<!-- example plant: begin -->/ { inside = 1; next }
     /<!-- example plant: end -->/ { inside = 0 }
     inside && /^```/ { fence = !fence; next }
     inside && fence { print }' "$root/README.md" > "$work/commands.sh"
[ -s "$work/commands.sh" ] || { echo "FAIL: no example-plant commands in README.md"; exit 1; }

# The commands name build/bin/sreq-report and examples/ from the repository's
# root; the scratch directory stands in for it.
mkdir -p "$work/build/bin"
ln -s "$program" "$work/build/bin/sreq-report"
ln -s "$root/examples" "$work/examples"
(cd "$work" && bash -eu commands.sh > out.txt 2> err.txt) || {
    echo "FAIL: the README's commands failed"; cat "$work/err.txt"; exit 1; }

if grep -v -E '^sreq-report: (created the empty store|imported [0-9]+ rows? into) ' "$work/err.txt"; then
    echo "FAIL: messages on stderr besides the success messages (above)"; exit 1
fi
if ! diff -u "$expected" "$work/out.txt"; then
    echo "FAIL: the example plant's output differs from $expected"
    exit 1
fi
echo "ok: the example plant imports and reports as reviewed"
