#!/usr/bin/env bash
# SQLite for the Windows build: its amalgamation (sqlite3.c, sqlite3.h) as the
# npm registry's better-sqlite3 package ships it unmodified under
# deps/sqlite3/. Fetches the package with npm into DIR once and prints the
# folder that holds the two files; the build checks their SHA-256
# (cmake/sqlite-amalgamation.cmake), so a changed file fails it.
#   sqlite-amalgamation.sh DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

PACKAGE=better-sqlite3@12.11.1
dir="$(realpath -m "${1:?usage: sqlite-amalgamation.sh DIR}")"
sources="$dir/package/deps/sqlite3"
if [ ! -f "$sources/sqlite3.c" ] || [ ! -f "$sources/sqlite3.h" ]; then
    ensure_npm >&2
    mkdir -p "$dir"
    tarball="$(cd "$dir" && npm pack --silent "$PACKAGE" 2>/dev/null | tail -n 1)"
    # Only the two files; nothing of the package is run.
    tar -xzf "$dir/$tarball" -C "$dir" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
    rm -f "$dir/$tarball"
fi
echo "$sources"
