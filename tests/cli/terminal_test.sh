#!/usr/bin/env bash
# sreq-report demo on a real terminal (tmux): the progress line shows while
# the report runs and is gone afterwards, the table stands aligned on the
# screen, and with -q no progress line shows at all. Usage: terminal_test.sh PATH/TO/sreq-report
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
root="$(cd "$(dirname "$0")/../.." && pwd)"

# tmux is among the build packages scripts/test.sh installs; a tree run by
# hand installs it here, and without it the test fails rather than passing.
if ! command -v tmux >/dev/null 2>&1; then
    # shellcheck source=../../scripts/lib.sh
    source "$root/scripts/lib.sh"
    ensure_packages tmux || { echo "FAIL: tmux is missing and could not be installed"; exit 1; }
    command -v tmux >/dev/null 2>&1 || { echo "FAIL: tmux is not on PATH after its install"; exit 1; }
fi

work="$(mktemp -d)"
socket="$work/tmux.socket"
tmx() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmx kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen.txt" 2>/dev/null || true; exit 1; }

# demo_on_terminal SESSION [OPTION]: runs `sreq-report demo [OPTION]` in a
# new tmux session, its output logged to SESSION.log from the first byte (the
# session waits for the log before the demo starts), and polls the screen
# into screen.txt until the demo has ended or 60 s have passed. The session
# is wide enough for the table with its names beside the ids.
demo_on_terminal() {
    local session="$1" option="${2:-}"
    tmx new-session -d -s "$session" -x 300 -y 100 -c "$work" \
        "while [ ! -e go-$session ]; do sleep 0.05; done; '$program' demo $option; echo \"exit=\$?\"; sleep 120"
    tmx pipe-pane -o -t "$session" "cat >> '$work/$session.log'"
    touch "$work/go-$session"
    for _ in $(seq 1 600); do
        tmx capture-pane -p -t "$session" > "$work/screen.txt"
        grep -q '^exit=' "$work/screen.txt" && return 0
        sleep 0.1
    done
}

demo_on_terminal plain
grep -q '^exit=0$' "$work/screen.txt" || fail "the demo did not finish with exit 0"

grep -q 'running the report' "$work/plain.log" || fail "no progress line was shown"
if grep -q 'running the report' "$work/screen.txt"; then fail "the progress line was left on the screen"; fi

header="$(grep -m1 '^kind ' "$work/screen.txt")" || fail "no table header on the screen"
rows="$(grep -cE '^(total|characteristic|scope|item|detail) ' "$work/screen.txt")"
[ "$rows" -ge 30 ] || fail "only $rows table rows on the screen"
# Each right-aligned column ends under the end of its title on every row.
for title in due taken missed compliance values; do
    prefix="${header%%" $title"*}"
    end=$(( ${#prefix} + ${#title} + 1 ))
    misaligned="$(grep -E '^(total|characteristic|scope|item|detail) ' "$work/screen.txt" |
        awk -v end="$end" '{ c = substr($0, end, 1); n = substr($0, end + 1, 1);
                             if (c !~ /[0-9%]/ || (n != "" && n != " ")) print }')"
    [ -z "$misaligned" ] || fail "column '$title' is not aligned: $misaligned"
done

# The same quiet: the report, and not a byte of progress.
demo_on_terminal quiet -q
grep -q '^exit=0$' "$work/screen.txt" || fail "the quiet demo did not finish with exit 0"
grep -q '^total ' "$work/screen.txt" || fail "the quiet demo showed no report"
if grep -q 'running the report' "$work/quiet.log"; then fail "-q showed the progress line"; fi
echo "ok: $rows rows aligned, progress line shown and cleared, none with -q"
