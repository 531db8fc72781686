#!/usr/bin/env bash
# The demo report: installs what is missing on a fresh Debian machine (as
# root), builds everything into build/ and prints a compliance report on a
# generated demo plant. Arguments go to `sreq-report demo`, for example
#   scripts/demo.sh --format html -o demo.html
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"
cd "$root"

ensure_packages "${BUILD_PACKAGES[@]}"
build_tree build >&2  # stdout carries the report only
exec build/bin/sreq-report demo "$@"
