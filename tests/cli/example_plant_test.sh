#!/usr/bin/env bash
# The example plant of examples/ as a page of the documentation tells a user
# to load and report it: the shell block between the page's marks
#   <!-- NAME: begin -->   and   <!-- NAME: end -->
# runs in a scratch directory, and what it prints must be the reviewed
# report. A page it opens with xdg-open must be there, an HTML page. Usage:
#   example_plant_test.sh PATH/TO/sreq-report EXPECTED.txt PAGE.md NAME
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
expected="$2"
page="$3"
name="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

awk -v begin="<!-- $name: begin -->" -v end="<!-- $name: end -->" '
     $0 == begin { inside = 1; next }
     $0 == end { inside = 0 }
     inside && /^```/ { fence = !fence; next }
     inside && fence { print }' "$page" > "$work/commands.sh"
[ -s "$work/commands.sh" ] || { echo "FAIL: no '$name' commands in $page"; exit 1; }

# The commands name build/bin/sreq-report and examples/ from the repository's
# root; the scratch directory stands in for it. xdg-open, which would start a
# browser, only notes the file it was given.
mkdir -p "$work/build/bin" "$work/stand-ins"
ln -s "$program" "$work/build/bin/sreq-report"
ln -s "$root/examples" "$work/examples"
cat > "$work/stand-ins/xdg-open" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >> "$OPENED"
EOF
chmod +x "$work/stand-ins/xdg-open"
(cd "$work" && OPENED="$work/opened.txt" PATH="$work/stand-ins:$PATH" bash -eu commands.sh > out.txt 2> err.txt) || {
    echo "FAIL: the commands of $page failed"; cat "$work/err.txt"; exit 1; }

if grep -v -E '^sreq-report: (created the empty store|imported [0-9]+ rows? into) ' "$work/err.txt"; then
    echo "FAIL: messages on stderr besides the success messages (above)"; exit 1
fi
if ! diff -u "$expected" "$work/out.txt"; then
    echo "FAIL: the example plant's output differs from $expected"
    exit 1
fi
if grep -q '^xdg-open ' "$work/commands.sh"; then
    [ -s "$work/opened.txt" ] || { echo "FAIL: the commands opened no page"; exit 1; }
    while IFS= read -r opened; do
        head -c 15 "$work/$opened" | grep -qx '<!DOCTYPE html>' || {
            echo "FAIL: $opened, which the commands open, is no HTML page"; exit 1; }
    done < "$work/opened.txt"
fi
echo "ok: the example plant of $(basename "$page") imports and reports as reviewed"
