#!/usr/bin/env bash
# Builds the module, the reference host and every test, then runs the tests.
# On a fresh Debian machine it installs what is missing first (as root),
# Chromium and Node.js for the page tests among it. Works from any
# directory; the build trees are inside the project.
#   scripts/test.sh            the normal build in build/
#   scripts/test.sh --sanitize the AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root="$(project_root)"

ensure_packages "${BUILD_PACKAGES[@]}" "${BROWSER_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"
ensure_npm

dir="$root/build"
# Given on every run: a tree that scripts/demo.sh made holds only the program.
args=(-DTOVSREQ_TESTS=ON -DTOVSREQ_BENCHMARKS=ON)
if [ "${1:-}" = "--sanitize" ]; then
    dir="$root/build-asan"
    args=(-DTOVSREQ_TESTS=ON -DTOVSREQ_SANITIZE=ON -DTOVSREQ_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
build_tree "$dir" "${args[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)"
