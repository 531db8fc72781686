#!/usr/bin/env bash
# The user guide's command reference equals the program's help, and the
# check catches a difference: an edited option line and a missing command
# block in a copy of the guide must both fail it.
#   readme_help_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir="$1"
program="$2"
checker="$source_dir/scripts/readme-help.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

guide="$source_dir/docs/user-guide.md"
"$checker" --check "$program" || { echo "FAIL: docs/user-guide.md and the help differ" >&2; exit 1; }

sed 's/^  --from TIME .*/  --from TIME  something else/' "$guide" >"$work/edited.md"
if GUIDE="$work/edited.md" "$checker" --check "$program" >/dev/null 2>&1; then
    echo "FAIL: an edited option line passed the check" >&2; exit 1
fi
grep -vx '<!-- sreq-report help import -->' "$guide" >"$work/missing.md"
if GUIDE="$work/missing.md" "$checker" --check "$program" >/dev/null 2>&1; then
    echo "FAIL: a guide without the import block passed the check" >&2; exit 1
fi
echo "the user guide's command reference: same as the help"
