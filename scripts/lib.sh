# Shared shell helpers of the project's scripts. Every path they use is
# absolute, so the scripts work from any directory.

# The folder that holds this scripts/ folder, fixed when this file is read.
TOVSREQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ensure_packages PKG...: installs the Debian packages that are missing. As
# root it runs apt-get; otherwise it prints the one command that is needed.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 || return 1
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# What the module, the host library and the program need (scripts/demo.sh).
PROGRAM_PACKAGES=(g++ cmake ninja-build pkg-config libsqlite3-dev zlib1g-dev libpq-dev tzdata)
# The packages every full build with tests and benchmarks needs.
BUILD_PACKAGES=("${PROGRAM_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev tmux)
# The server the PostgreSQL store's tests and benchmark start a throwaway cluster of.
SERVER_PACKAGES=(postgresql)

# The page tests: Debian's Chromium, driven from Node.js.
BROWSER_PACKAGES=(chromium nodejs)

# ensure_npm: npm comes with some builds of nodejs and is a package of its
# own in Debian's.
ensure_npm() {
    command -v npm >/dev/null 2>&1 || ensure_packages npm
}

# project_root: the absolute path of the project.
project_root() { echo "$TOVSREQ_ROOT"; }

# build_tree DIR [CMAKE ARGS...]: configures DIR (on every call, so that the
# arguments hold also for a tree made before) and builds all of it.
build_tree() {
    local dir="$1"
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$TOVSREQ_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
    elif [ $# -gt 0 ]; then
        cmake -S "$TOVSREQ_ROOT" -B "$dir" "$@" >/dev/null || return 1
    fi
    cmake --build "$dir" --parallel || return 1
}

# build_program DIR: only the module, the host library and sreq-report. A
# new tree is configured without tests and benchmarks, so it needs none of
# their packages; an existing tree keeps its settings.
build_program() {
    local dir="$1"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$TOVSREQ_ROOT" -B "$dir" -G Ninja -DTOVSREQ_TESTS=OFF -DTOVSREQ_BENCHMARKS=OFF >/dev/null || return 1
    fi
    cmake --build "$dir" --parallel --target sreq-report || return 1
}
