#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release) and runs them, then prints
# the ratios they are held to. The SQLite stores they report on are generated
# once into build-bench/bench-data/ and reused.
#   scripts/bench.sh                   every benchmark program
#   scripts/bench.sh memory|sqlite|pg  one of them (pg: the PostgreSQL report, on a throwaway local
#                                      cluster started here and stopped at the end)
#   scripts/bench.sh page [ITEMS [RUNS]]  the HTML report of a generated plant
#                                    (default 12000 items) in headless Chromium
#   scripts/bench.sh all ARGS...     ARGS go to the programs, e.g. --benchmark_repetitions=5
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"
cd "$root"

which="${1:-all}"
[ $# -gt 0 ] && shift
case "$which" in
    all|memory|sqlite|pg|page) ;;
    *) echo "usage: scripts/bench.sh [all|memory|sqlite|pg|page] [benchmark arguments...]" >&2; exit 2 ;;
esac

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"
dir=build-bench
build_tree "$dir" -DCMAKE_BUILD_TYPE=Release -DTOVSREQ_TESTS=OFF -DTOVSREQ_BENCHMARKS=ON

if [ "$which" = page ]; then
    ensure_packages "${BROWSER_PACKAGES[@]}"
    ensure_npm
    bash tests/browser/install_node_modules.sh "$dir/browser"
    SREQ_REPORT="$root/$dir/bin/sreq-report" SREQ_PLANT_STORE="$root/$dir/bin/plant-store" \
        SREQ_NODE_MODULES="$root/$dir/browser/node_modules" SREQ_WORK_DIR="$root/$dir/bench-data/pages" \
        node bench/page_benchmark.cjs "$@" | tee "$dir/bench-page.txt"
    exit 0
fi

args=(--benchmark_repetitions=3 --benchmark_color=false "$@")
memory_log="$dir/bench-memory.txt"
sqlite_log="$dir/bench-sqlite.txt"
pg_log="$dir/bench-pg.txt"
rm -f "$memory_log" "$sqlite_log" "$pg_log"
if [ "$which" = all ] || [ "$which" = memory ]; then
    "$dir/bin/bench_memory_run" "${args[@]}" | tee "$memory_log"
fi
if [ "$which" = all ] || [ "$which" = sqlite ]; then
    if [ ! -x "$dir/bin/bench_sqlite_report" ]; then
        echo "bench_sqlite_report was not built (the tree was configured with -DTOVSREQ_REFERENCE_HOST=OFF)" >&2
        exit 1
    fi
    "$dir/bin/bench_sqlite_report" "${args[@]}" | tee "$sqlite_log"
fi
if [ "$which" = all ] || [ "$which" = pg ]; then
    # A cluster of the benchmark's own, stopped also when the benchmark fails or is interrupted.
    state="$dir/pg-bench-cluster.state"
    trap 'bash "$root/scripts/pg-test-cluster.sh" stop "$state"' EXIT
    bash "$root/scripts/pg-test-cluster.sh" start "$state"
    TOVSREQ_PG_STATE="$state" PGPASSFILE="$(sed -n 's/^PG_PASSFILE=//p' "$state")" \
        "$dir/bin/bench_pg_report" "${args[@]}" | tee "$pg_log"
fi

echo
echo "== ratios"
for log in "$memory_log" "$sqlite_log" "$pg_log"; do
    [ -f "$log" ] && grep -E '^(ratio|summaries share|engine floor|bare scan|report) ' "$log"
done
# The engine's own time on the same plants, over the bare scan: no store can
# bring the report below this.
if [ -f "$memory_log" ] && [ -f "$sqlite_log" ]; then
    awk '/^engine floor / { floor[$3] = $5 } /^bare scan / { scan[$3] = $5 }
         END { for (s in floor) if (s in scan && scan[s] > 0)
                   printf "ratio engine floor/scan %s = %.3f\n", s, floor[s] / scan[s] }' "$memory_log" "$sqlite_log"
fi
