#!/usr/bin/env bash
# The Windows DLL: cross-builds build-win32/ with mingw-w64 (32-bit), runs its
# tests under wine and compares the rows of the shared end-to-end scenarios
# with those of the Linux module, built for that in build-wincmp/. Installs
# the cross compiler, GoogleTest's sources and 32-bit wine when missing (as
# root; otherwise it prints what to install). Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"
cd "$root"

WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386)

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

linux_dir="$root/build-wincmp"
windows_dir="$root/build-win32"
prefix="$windows_dir/wineprefix"

# The Linux side of the comparison: the module and the scenario program only.
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$linux_dir" -G Ninja -DTOVSREQ_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$linux_dir" --parallel --target tovsreqcompliance scenario_rows

# The DLL, the test host's DLLs and the Windows test programs.
cmake -S "$root" -B "$windows_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DTOVSREQ_LINUX_BUILD_DIR="$linux_dir" -DTOVSREQ_WINEPREFIX="$prefix" >/dev/null
cmake --build "$windows_dir" --parallel

# The whole tree also with CMake's default generator (Unix Makefiles), which
# links the test host differently from Ninja: it must link as well.
make_dir="$root/build-win32-make"
cmake -S "$root" -B "$make_dir" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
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
