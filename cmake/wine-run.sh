#!/usr/bin/env bash
# Runs a Windows program under wine in a throwaway prefix.
#   wine-run.sh PREFIX_DIR PROGRAM.exe [ARGS...]   runs the program, exits with its status
#   wine-run.sh PREFIX_DIR                         only creates the prefix
# The first use creates the prefix (that takes a while); uses that start at
# the same moment wait for it instead of each creating their own.
set -euo pipefail
prefix="$(realpath -m "$1")"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer, no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        wineboot --init >/dev/null 2>&1 || true
        wineserver --wait || true
    fi
) 9>"$prefix.lock"
[ $# -eq 0 ] && exit 0
exec wine "$@"
