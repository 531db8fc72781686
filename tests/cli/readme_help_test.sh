#!/usr/bin/env bash
# The README's command reference equals the program's help, and the check
# catches a difference: an edited option line and a missing command block
# in a copy of the README must both fail it.
#   readme_help_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir="$1"
program="$2"
checker="$source_dir/scripts/readme-help.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$checker" --check "$program" || { echo "FAIL: README.md and the help differ" >&2; exit 1; }

sed 's/^  --from TIME .*/  --from TIME  something else/' "$source_dir/README.md" >"$work/edited.md"
if README="$work/edited.md" "$checker" --check "$program" >/dev/null 2>&1; then
    echo "FAIL: an edited option line passed the check" >&2; exit 1
fi
grep -vx '<!-- sreq-report help import -->' "$source_dir/README.md" >"$work/missing.md"
if README="$work/missing.md" "$checker" --check "$program" >/dev/null 2>&1; then
    echo "FAIL: a README without the import block passed the check" >&2; exit 1
fi
echo "README command reference: same as the help"
