#!/usr/bin/env bash
# Compares what sreq-report writes, in every format, between a revision and
# the working tree: a change meant to keep the outputs as they are shows here
# the first byte it moved. Both programs build their own stores (the demo,
# the example plant of examples/, generated benchmark plants) and report on
# them as table, CSV, JSON and HTML, explain rows as table, CSV and JSON,
# and run a cut and a cancelled report; every output and exit status must
# be byte-identical.
#   scripts/compare-outputs.sh REV     e.g. main, HEAD~3, a commit
# The revision is built in a temporary git worktree, the working tree in
# build-compare/ (kept between runs, so a second run builds only the change).
# Exit status 0 when every output is the same, 1 when any differs (the
# differences are printed), 2 on a usage or build failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root="$(project_root)"

if [ $# -ne 1 ]; then
    echo "usage: $0 REV" >&2
    exit 2
fi
rev="$(git -C "$root" rev-parse --verify --quiet "$1^{commit}")" || {
    echo "compare-outputs: no such revision: $1" >&2
    exit 2
}

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"

work="$(mktemp -d)"
cleanup() {
    git -C "$root" worktree remove --force "$work/source" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# build SOURCE DIR: the program and the plant generator of one source tree.
build() {
    local source="$1" dir="$2"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$source" -B "$dir" -G Ninja -DTOVSREQ_TESTS=OFF -DTOVSREQ_BENCHMARKS=ON >/dev/null
    fi
    cmake --build "$dir" --parallel --target sreq-report plant-store >/dev/null
}

# record OUT NAME COMMAND...: runs COMMAND in the current directory; its
# stdout goes to OUT/NAME, its stderr and exit status to OUT/NAME.status.
record() {
    local out="$1" name="$2"
    shift 2
    local status=0
    "$@" > "$out/$name" 2> "$out/$name.stderr" || status=$?
    echo "exit $status" > "$out/$name.status"
    cat "$out/$name.stderr" >> "$out/$name.status"
    rm "$out/$name.stderr"
}

# report_all OUT PREFIX PROGRAM ARGS...: every format of one report.
report_all() {
    local out="$1" prefix="$2" program="$3"
    shift 3
    local format
    for format in table csv json html; do
        record "$out" "$prefix.$format" "$program" "$@" --format "$format"
    done
}

# explain_all OUT PREFIX PROGRAM ITEM ARGS...: every format of explain.
explain_all() {
    local out="$1" prefix="$2" program="$3" item="$4"
    shift 4
    local format
    for format in table csv json; do
        record "$out" "$prefix.item$item.$format" "$program" explain "$@" --item "$item" --format "$format"
    done
}

# outputs BIN OUT: every output of one build, its stores made in OUT/stores.
outputs() {
    local bin="$1" out="$2"
    local program="$bin/sreq-report"
    mkdir -p "$out/stores"
    cd "$out/stores"

    # The demo, with its fixed clock and window.
    local demo=(--db sreq-demo.db --from 2026-01-19 --to 2026-01-26 --now 2026-01-26T08:00:00Z)
    local format item
    for format in table csv json html; do
        record "$out" "demo.$format" "$program" demo -q --format "$format"
    done
    for item in 1 4 10; do explain_all "$out" demo "$program" "$item" "${demo[@]}" -q; done
    report_all "$out" demo-cut "$program" run -q "${demo[@]}" --max-items 3 --scope-group 1
    report_all "$out" demo-cancelled "$program" run -q "${demo[@]}" --cancel-after-polls 50
    record "$out" demo-explain-cancelled "$program" explain -q "${demo[@]}" --item 10 --cancel-after-polls 2

    # The example plant, loaded as the README loads it.
    "$program" init -q --db plant.db
    local table
    for table in items scopes characteristics requirement_sets assignments requirements \
                 characteristic_links spec_limits samples; do
        "$program" import -q --db plant.db "$table" "$root/examples/plant/$table.csv"
    done
    local plant=(--db plant.db --from 2026-03-02T06:00:00Z --to 2026-03-03T06:00:00Z --now 2026-03-03T08:00:00Z)
    report_all "$out" plant "$program" run -q "${plant[@]}"
    for item in 1 2 3; do explain_all "$out" plant "$program" "$item" "${plant[@]}" -q; done

    # Generated benchmark plants: one whose page holds its rows as JSON, one
    # large enough for the page to pack them.
    local shape window
    for shape in "40 5 20" "1000 5 20"; do
        local name="bench-${shape// /x}"
        # shellcheck disable=SC2086
        read -ra window < <("$bin/plant-store" "$name.db" $shape)
        report_all "$out" "$name" "$program" run -q --db "$name.db" "${window[@]}"
        explain_all "$out" "$name" "$program" 1001 --db "$name.db" "${window[@]}" -q
    done
    cd "$root"
}

echo "compare-outputs: building $1 ($rev)" >&2
git -C "$root" worktree add --detach --quiet "$work/source" "$rev"
build "$work/source" "$work/build" || { echo "compare-outputs: $1 does not build" >&2; exit 2; }
echo "compare-outputs: building the working tree" >&2
build "$root" "$root/build-compare" || { echo "compare-outputs: the working tree does not build" >&2; exit 2; }

outputs "$work/build/bin" "$work/before"
outputs "$root/build-compare/bin" "$work/after"
rm -rf "$work/before/stores" "$work/after/stores"

count=$(find "$work/before" -type f | wc -l)
if diff -r "$work/before" "$work/after" > "$work/differences"; then
    echo "compare-outputs: all $count outputs and exit statuses are byte-identical to $1"
    exit 0
fi
head -c 20000 "$work/differences"
echo
echo "compare-outputs: these outputs differ from $1 (the start of the differences above):" >&2
diff -rq "$work/before" "$work/after" | sed -E "s#^Files $work/before/([^ ]+) and .*#  \1#" >&2 || true
# A page that differs: whether its rows and names and its markup outside the
# scripts are still the same (the rows unpacked where the page packs them).
ensure_packages python3
for page in $(diff -rq "$work/before" "$work/after" | sed -nE "s#^Files $work/before/([^ ]+\.html) and .*#\1#p" || true); do
    python3 - "$work/before/$page" "$work/after/$page" "$page" <<'PYTHON' >&2
import base64, gzip, json, re, sys
def parts(path):
    text = open(path, encoding="utf-8").read()
    found = re.search(r'<script type="[^"]*" id="report-data" data-encoding="([a-z0-9-]+)">(.*?)</script>', text, re.S)
    if not found:
        return None, text
    data = found.group(2)
    if found.group(1) == "gzip-base64":
        data = gzip.decompress(base64.b64decode(data)).decode("utf-8")
    data = json.loads(data)
    data.pop("columns", None)  # the column descriptions the page's script reads
    markup = re.sub(r"<script>.*?</script>", "<script/>", text[: found.start()] + text[found.end():], flags=re.S)
    return data, markup
before, after = parts(sys.argv[1]), parts(sys.argv[2])
print("  %s: rows and names %s, markup outside the scripts %s" % (sys.argv[3],
      "the same" if before[0] == after[0] else "DIFFER", "the same" if before[1] == after[1] else "DIFFERS"))
PYTHON
done
exit 1
