# Shared shell helpers of the project's scripts.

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

# The packages every build needs.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libsqlite3-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev tmux)

# The page tests: Debian's Chromium, driven from Node.js.
BROWSER_PACKAGES=(chromium nodejs)

# ensure_npm: npm comes with some builds of nodejs and is a package of its
# own in Debian's.
ensure_npm() {
    command -v npm >/dev/null 2>&1 || ensure_packages npm
}

# project_root: the folder that holds this scripts/ folder.
project_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# build_tree DIR [CMAKE ARGS...]: configures (once) and builds DIR.
build_tree() {
    local dir="$1"
    shift
    local root
    root="$(project_root)"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null || return 1
    fi
    cmake --build "$dir" --parallel || return 1
}
