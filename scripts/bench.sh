#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release) and runs them, then prints
# the ratios they are held to. The SQLite stores they report on are generated
# once into build-bench/bench-data/ and reused.
#   scripts/bench.sh                   every benchmark program and the command line (cli)
#   scripts/bench.sh memory            the whole run over the in-memory store
#   scripts/bench.sh sqlite            the report through the SQLite store, the bare and the
#                                      ordered scan, and the engine floor on the same plants
#   scripts/bench.sh pg                the PostgreSQL report, on a throwaway local cluster
#                                      started here and stopped at the end
#   scripts/bench.sh import            importing 1 M and 4 M samples in arrival order beside
#                                      the sqlite3 program's .import into the same schema
#   scripts/bench.sh cli               sreq-report itself: its time beside the sqlite3 program's
#                                      scan, and the peak memory of every output format
#   scripts/bench.sh page [ITEMS [RUNS]]  the HTML report of a generated plant
#                                      (default 12000 items) in headless Chromium
#   scripts/bench.sh all ARGS...       ARGS go to the programs, e.g. --benchmark_repetitions=5
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"
cd "$root"

which="${1:-all}"
[ $# -gt 0 ] && shift
case "$which" in
    all|memory|sqlite|pg|import|cli|page) ;;
    *) echo "usage: scripts/bench.sh [all|memory|sqlite|pg|import|cli|page] [benchmark arguments...]" >&2; exit 2 ;;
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

# Each program writes its own log; a run replaces only the logs it writes,
# so the ratios over several programs can be printed after any of them.
args=(--benchmark_repetitions=3 --benchmark_color=false "$@")
memory_log="$dir/bench-memory.txt"
floor_log="$dir/bench-floor.txt"
sqlite_log="$dir/bench-sqlite.txt"
pg_log="$dir/bench-pg.txt"
import_log="$dir/bench-import.txt"
cli_log="$dir/bench-cli.txt"

need_sqlite_benchmark() {
    if [ ! -x "$dir/bin/bench_sqlite_report" ]; then
        echo "bench_sqlite_report was not built (the tree was configured with -DTOVSREQ_REFERENCE_HOST=OFF)" >&2
        exit 1
    fi
}

# The shortest of five runs of a command, in seconds; fails when a run
# fails (a command substitution does not stop on errors by itself, so a
# failed run would otherwise be timed as a fast one).
best_of_five() {
    local best="" t timing
    timing=$(mktemp)
    for _ in 1 2 3 4 5; do
        if ! /usr/bin/time -f "%e" -o "$timing" "$@" >/dev/null; then
            echo "bench.sh: failed: $*" >&2
            rm -f "$timing"
            return 1
        fi
        t=$(tail -n 1 "$timing")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    rm -f "$timing"
    echo "$best"
}

# cli: whole processes on plant store files. sreq-report run (the table
# written to a file) on the 10,000 and 64,000 items x 5 characteristics x 20
# samples plants, with its default threads and with --threads 1 (the same
# bytes), beside the sqlite3 program summing the eight sample columns a fetch
# reads; the peak memory (max RSS) of both; and that of every format on a
# plant of 600,049 rows (100,000 items x 5 characteristics x 2 samples).
run_cli() {
    need_sqlite_benchmark
    ensure_packages sqlite3 time
    local data="$dir/bench-data" out store window report one scan format peak
    # The reports go inside the build tree, so a failed run leaves nothing in /tmp.
    out="$dir/cli-reports"
    rm -rf "$out"
    mkdir -p "$data" "$out"
    local items
    for items in 10000 64000; do  # 1,000,000 and 6,400,000 samples
        store="$data/cli-${items}x5x20.sqlite"
        read -ra window < <("$dir/bin/plant-store" "$store" "$items" 5 20)
        report=$(best_of_five "$dir/bin/sreq-report" run -q --db "$store" "${window[@]}" -o "$out/report.txt")
        one=$(best_of_five "$dir/bin/sreq-report" run -q --threads 1 --db "$store" "${window[@]}" -o "$out/report-1.txt")
        cmp -s "$out/report.txt" "$out/report-1.txt" || { echo "bench.sh: the report with --threads 1 differs" >&2; exit 1; }
        scan=$(best_of_five sqlite3 "$store" "SELECT sum(subgroup_id), sum(sample_id), sum(sample_time), sum(tag), sum(flag), sum(value), sum(state), sum(kind) FROM samples")
        echo "cli report ${items}x5x20 = $report s"
        echo "cli report --threads 1 ${items}x5x20 = $one s"
        echo "cli sqlite3 scan ${items}x5x20 = $scan s"
        awk -v r="$report" -v s="$scan" -v p="${items}x5x20" 'BEGIN { printf "ratio cli report/sqlite3 scan %s = %.2f  (target <= 2.0: %s)\n", p, r / s, r / s <= 2.0 ? "met" : "NOT MET" }'
        awk -v r="$one" -v s="$scan" -v p="${items}x5x20" 'BEGIN { printf "ratio cli report --threads 1/sqlite3 scan %s = %.2f\n", p, r / s }'
        local threads
        for threads in default 1; do  # default: as many threads as the machine has cores, at most three
            local given=()
            [ "$threads" = default ] || given=(--threads "$threads")
            peak=$( { /usr/bin/time -f "%M" "$dir/bin/sreq-report" run -q "${given[@]}" --db "$store" \
                      "${window[@]}" -o "$out/report.txt"; } 2>&1 | tail -1 )
            echo "cli peak rss ${items}x5x20 threads $threads = $peak KB"
        done
    done
    store="$data/cli-100000x5x2.sqlite"
    read -ra window < <("$dir/bin/plant-store" "$store" 100000 5 2)
    for format in table csv json html; do
        peak=$( { /usr/bin/time -f "%M" "$dir/bin/sreq-report" run -q --db "$store" "${window[@]}" \
                  --format "$format" -o "$out/report.$format"; } 2>&1 | tail -1 )
        echo "cli peak rss 600049 rows $format = $peak KB"
    done
    rm -rf "$out"
}

if [ "$which" = all ] || [ "$which" = memory ]; then
    "$dir/bin/bench_memory_run" "${args[@]}" | tee "$memory_log"
fi
if [ "$which" = all ] || [ "$which" = sqlite ]; then
    need_sqlite_benchmark
    # The engine's own time on the SQLite benchmark's plants, in the same run.
    if [ "$which" = sqlite ]; then
        "$dir/bin/bench_memory_run" "${args[@]}" --benchmark_filter='^EngineFloor/' | tee "$floor_log"
    else
        rm -f "$floor_log"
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
if [ "$which" = all ] || [ "$which" = import ]; then
    need_sqlite_benchmark
    ensure_packages sqlite3
    "$dir/bin/bench_import" "${args[@]}" | tee "$import_log"
fi
if [ "$which" = all ] || [ "$which" = cli ]; then
    run_cli | tee "$cli_log"
fi

echo
echo "== ratios"
for log in "$memory_log" "$floor_log" "$sqlite_log" "$pg_log" "$import_log" "$cli_log"; do
    [ -f "$log" ] && grep -E '^(ratio|summaries share|engine floor|bare scan|ordered scan|report|cli) ' "$log"
done
# The engine's own time on the same plants, over the bare scan (no store can
# bring the report below this), and the report over the ordered scan of its
# sample columns plus the engine: how close the store comes to what its
# layout allows.
floors="$memory_log"
[ -f "$floor_log" ] && floors="$floor_log"
if [ -f "$floors" ] && [ -f "$sqlite_log" ]; then
    awk '/^engine floor / { floor[$3] = $5 } /^bare scan / { scan[$3] = $5 }
         /^ordered scan / { ordered[$3] = $5 } /^report / { report[$2] = $4 }
         END { for (s in floor) {
                   if (s in scan && scan[s] > 0) printf "ratio engine floor/scan %s = %.3f\n", s, floor[s] / scan[s]
                   if (s in ordered && s in report && ordered[s] + floor[s] > 0)
                       printf "ratio report/(ordered scan + engine floor) %s = %.3f\n", s, report[s] / (ordered[s] + floor[s])
               } }' "$floors" "$sqlite_log"
fi
