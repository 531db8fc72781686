#!/usr/bin/env bash
# Takes the guides' screenshots of the HTML page again (docs/*.png), in
# Debian's Chromium, headless, after a change to the page. Installs what is
# missing (as root), builds the program into build/, and puts the page
# tests' playwright-core into build/browser/.
#   scripts/screenshots.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root="$(project_root)"

ensure_packages "${PROGRAM_PACKAGES[@]}" "${BROWSER_PACKAGES[@]}"
ensure_npm
build_program "$root/build"
bash "$root/tests/browser/install_node_modules.sh" "$root/build/browser"
SREQ_REPORT="$root/build/bin/sreq-report" SREQ_NODE_MODULES="$root/build/browser/node_modules" \
    node "$root/scripts/screenshots.cjs" "$root/docs"
echo "written: $root/docs/demo-page.png, $root/docs/trend.png, $root/docs/drill-down.png"
