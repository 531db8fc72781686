#!/usr/bin/env bash
# The project's scripts and its installation, as a user meets them:
#  - scripts/demo.sh called from another directory, by a relative and by an
#    absolute path, builds only the module, the host library and the program
#    (a fresh tree without tests or benchmarks) and writes the demo database
#    and its -o file into the caller's directory, nothing into the project;
#  - lib.sh's paths stay right after the caller changes directory;
#  - `cmake --install` into a temporary prefix installs the program, the
#    module, the host library and the header, and the installed program runs
#    the demo from there with the build tree gone, also with TOVSREQ_MODULE.
#   scripts_install_test.sh SOURCE_DIR EXPECTED_DEMO
set -euo pipefail
source_dir="$1"
expected="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What the project holds besides its build trees, ignored files among it (a
# stray sreq-demo.db is one: *.db is ignored); without git, every file's name.
project_state() {
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source_dir" status --porcelain --untracked-files=all --ignored=matching | grep -v '^!! build[^/]*/$' || true
    else
        find "$source_dir" -path "$source_dir/build*" -prune -o -print | sort
    fi
}
before="$(project_state)"

# demo.sh from elsewhere, by a relative path, into a fresh build tree.
build="$work/build"
mkdir -p "$work/caller/sub"
cd "$work/caller/sub"
relative="$(realpath --relative-to="$PWD" "$source_dir")"
TOVSREQ_BUILD_DIR="$build" "$relative/scripts/demo.sh" >"$work/demo.out" 2>"$work/demo.err" ||
    { cat "$work/demo.err" >&2; fail "demo.sh by a relative path failed"; }
cmp -s "$work/demo.out" "$expected" || fail "demo.sh printed another report than $expected"
[ -f "$work/caller/sub/sreq-demo.db" ] || fail "the demo database is not in the caller's directory"
[ -x "$build/bin/sreq-report" ] && [ -f "$build/lib/libtovsreqcompliance.so" ] && [ -f "$build/lib/libsreqhost.so" ] ||
    fail "demo.sh did not build the program, the module and the host library"
built="$(cd "$build/bin" && ls)"
[ "$built" = "sreq-report" ] || fail "demo.sh built more than the program: $built"
grep -q '^TOVSREQ_TESTS:BOOL=OFF' "$build/CMakeCache.txt" || fail "the demo's tree was configured with tests"
if grep -qi '^GTest_DIR\|^benchmark_DIR' "$build/CMakeCache.txt"; then fail "the demo's tree looked for test packages"; fi

# By an absolute path from another directory, with an output file.
mkdir -p "$work/other"
cd "$work/other"
TOVSREQ_BUILD_DIR="$build" "$source_dir/scripts/demo.sh" --format csv -o report.csv 2>"$work/demo2.err" ||
    { cat "$work/demo2.err" >&2; fail "demo.sh by an absolute path failed"; }
[ -s "$work/other/report.csv" ] && [ -f "$work/other/sreq-demo.db" ] || fail "the -o file or the database is not in the caller's directory"

# lib.sh keeps its root when the caller moves on.
root="$(cd / && source "$work/caller/sub/$relative/scripts/lib.sh" && cd /tmp && project_root)"
[ "$root" = "$(cd "$source_dir" && pwd)" ] || fail "project_root gave '$root'"

[ "$(project_state)" = "$before" ] || fail "the scripts wrote into the project: $(project_state)"

# The installation, with the build tree gone.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/sreq-report lib/libtovsreqcompliance.so lib/libsreqhost.so include/tovsreqcompliance.h; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
rm -rf "$build"
mkdir -p "$work/installed"
cd "$work/installed"
"$prefix/bin/sreq-report" demo >"$work/installed.out" 2>"$work/installed.err" ||
    { cat "$work/installed.err" >&2; fail "the installed program's demo failed"; }
cmp -s "$work/installed.out" "$expected" || fail "the installed demo differs from $expected"
"$prefix/bin/sreq-report" --version | grep -qF "($prefix/lib/libtovsreqcompliance.so)" ||
    fail "the installed program does not load the installed module"
cp "$prefix/lib/libtovsreqcompliance.so" "$work/elsewhere.so"
TOVSREQ_MODULE="$work/elsewhere.so" "$prefix/bin/sreq-report" --version | grep -qF "($work/elsewhere.so)" ||
    fail "TOVSREQ_MODULE is not followed"
TOVSREQ_MODULE="$work/elsewhere.so" "$prefix/bin/sreq-report" demo -q >"$work/env.out" ||
    fail "the demo with TOVSREQ_MODULE failed"
cmp -s "$work/env.out" "$expected" || fail "the demo with TOVSREQ_MODULE differs"
set +e
TOVSREQ_MODULE="$work/none.so" "$prefix/bin/sreq-report" demo -q >/dev/null 2>"$work/none.err"
code=$?
set -e
[ "$code" -eq 1 ] && grep -q "cannot load the module" "$work/none.err" || fail "a missing module gave exit $code"
echo "scripts and installation: ok"
