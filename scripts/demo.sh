#!/usr/bin/env bash
# The demo report: installs what is missing on a fresh Debian machine (as
# root), builds the module, the host library and sreq-report into build/ (or
# TOVSREQ_BUILD_DIR) and prints a compliance report on a generated demo plant.
# It runs in the caller's directory: the demo database (sreq-demo.db) and any
# -o file go there. Arguments go to `sreq-report demo`, for example
#   scripts/demo.sh --format html -o demo.html
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
dir="${TOVSREQ_BUILD_DIR:-$(project_root)/build}"

ensure_packages "${PROGRAM_PACKAGES[@]}"
build_program "$dir" >&2  # stdout carries the report only
exec "$dir/bin/sreq-report" demo "$@"
