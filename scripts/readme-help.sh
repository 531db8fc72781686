#!/usr/bin/env bash
# The user guide's command reference is the program's own help: between the
# lines
#   <!-- sreq-report help [COMMAND] -->   and   <!-- end of help -->
# stands the output of `sreq-report help [COMMAND]` in a text block, and
# every command the help lists has such a block.
#   scripts/readme-help.sh [PROGRAM]          rewrites the blocks in docs/user-guide.md
#   scripts/readme-help.sh --check [PROGRAM]  only compares; exits 1 and shows
#                                             the difference when they differ
# PROGRAM defaults to build/bin/sreq-report; GUIDE names another file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root="$(project_root)"
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
program="${1:-$root/build/bin/sreq-report}"
guide="${GUIDE:-$root/docs/user-guide.md}"

generated="$(mktemp)"
trap 'rm -f "$generated"' EXIT
skipping=0
while IFS= read -r line || [ -n "$line" ]; do
    if [ "$skipping" -eq 1 ]; then  # the old block, up to and with its end line
        [ "$line" = "<!-- end of help -->" ] && skipping=0
        continue
    fi
    printf '%s\n' "$line"
    if [[ "$line" =~ ^"<!-- sreq-report help"( ([a-z-]+))?" -->"$ ]]; then
        topic="${BASH_REMATCH[2]}"
        echo '```text'
        "$program" help $topic
        echo '```'
        echo "<!-- end of help -->"
        skipping=1
    fi
done <"$guide" >"$generated"
[ "$skipping" -eq 0 ] || { echo "$guide: a help block has no '<!-- end of help -->'" >&2; exit 1; }

missing=0
for command in $("$program" help | sed -n 's/^  sreq-report \([a-z][a-z-]*\).*/\1/p'); do
    [ "$command" = help ] && continue
    if ! grep -qx "<!-- sreq-report help $command -->" "$guide"; then
        echo "$guide: no help block for the command '$command'" >&2
        missing=1
    fi
done
grep -qx "<!-- sreq-report help -->" "$guide" || { echo "$guide: no block of the whole help" >&2; missing=1; }

if [ "$check" -eq 1 ]; then
    if ! diff -u "$guide" "$generated" >&2; then
        echo "the user guide's command reference differs from the program's help: run scripts/readme-help.sh" >&2
        exit 1
    fi
    exit "$missing"
fi
cp "$generated" "$guide"
exit "$missing"
