#!/usr/bin/env bash
# The Windows build: cross-builds build-win32/ with mingw-w64 (32-bit) -- the
# DLL, the reference host (build-win32/bin/sreq-report.exe beside the module
# and the host DLLs) and its zip -- runs the tests under wine and compares
# the rows of the shared end-to-end scenarios and what sreq-report.exe prints
# with those of the Linux build in build-wincmp/. Installs the cross
# compiler, mingw zlib, GoogleTest's sources, 32-bit wine and npm when
# missing (as root; otherwise it prints what to install), and fetches
# SQLite's pinned amalgamation (scripts/sqlite-amalgamation.sh). Exits
# non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"
cd "$root"

WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev googletest wine wine32:i386)

# wine32 is an i386 package: the architecture must be known to dpkg before
# ensure_packages updates the package lists.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "32-bit packages are not enabled; enable them with:" >&2
        echo "  sudo dpkg --add-architecture i386" >&2
        exit 1
    fi
    dpkg --add-architecture i386
fi
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
sqlite_sources="$("$root/scripts/sqlite-amalgamation.sh" "$root/build-win32-sqlite")"

linux_dir="$root/build-wincmp"
windows_dir="$root/build-win32"
prefix="$windows_dir/wineprefix"

# The Linux side of the comparison: the module, the scenario program,
# sreq-report and the plant generator.
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$linux_dir" -G Ninja -DTOVSREQ_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$linux_dir" --parallel --target tovsreqcompliance scenario_rows sreq-report plant-store

# The DLL, the test host's DLLs, the Windows test programs, the reference
# host and its zip.
cmake -S "$root" -B "$windows_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DTOVSREQ_LINUX_BUILD_DIR="$linux_dir" -DTOVSREQ_WINEPREFIX="$prefix" \
    -DTOVSREQ_SQLITE_AMALGAMATION="$sqlite_sources" >/dev/null
cmake --build "$windows_dir" --parallel
(cd "$windows_dir" && cpack -G ZIP >/dev/null)
echo "package: $(ls "$windows_dir"/sreq-report-*-win32.zip)"

# The whole tree also with CMake's default generator (Unix Makefiles), which
# links the test host differently from Ninja: it must link as well.
make_dir="$root/build-win32-make"
cmake -S "$root" -B "$make_dir" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DTOVSREQ_SQLITE_AMALGAMATION="$sqlite_sources" >/dev/null
cmake --build "$make_dir" --parallel "$(nproc)" >/dev/null
echo "cross build with Unix Makefiles: linked"

# Stops this prefix's wineserver when done (it would linger a few seconds).
stop_wineserver() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

export WINEDEBUG=-all
"$root/cmake/wine-run.sh" "$prefix"  # the first start of wine, before the tests' timeouts run
# One wine process at a time: wine programs started side by side in one
# prefix now and then crash on the way out after their tests passed.
ctest --test-dir "$windows_dir" --output-on-failure --parallel 1
