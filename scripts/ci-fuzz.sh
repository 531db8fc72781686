#!/usr/bin/env bash
# Robustness in CI: builds the fuzz targets with clang's libFuzzer and the
# address and undefined-behaviour sanitizers in build-fuzz/, runs each for a
# bounded time from a temporary copy of its seed corpus, then runs the engine
# tests, the allocation-failure sweep and the fuzz regressions under valgrind
# memcheck from a plain build in build-valgrind/. Exits non-zero on any
# finding. Installs clang, its runtime libraries and valgrind when missing.
#   FUZZ_SECONDS      time per fuzz target (default 60)
#   VALGRIND_SECONDS  time limit of each valgrind run (default 240)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(project_root)"
cd "$root"

fuzz_seconds="${FUZZ_SECONDS:-60}"
valgrind_seconds="${VALGRIND_SECONDS:-240}"

ensure_packages "${BUILD_PACKAGES[@]}" clang valgrind
clang_major="$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)"
ensure_packages "libclang-rt-${clang_major}-dev"

echo "== fuzz targets (clang ${clang_major}, libFuzzer, ASan + UBSan)"
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja >/dev/null
fi
cmake --build build-fuzz --parallel

# The corpora are copied, so the runs never change the repository; the
# import target's store files go to memory when the machine has it.
work="$(mktemp -d)"
scratch="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch="$(mktemp -d /dev/shm/tovsreq-fuzz.XXXXXX)"; fi
trap 'rm -rf "$work" "$scratch"' EXIT

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=(report query import store_file)
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
    (cd "$work/$target" && TMPDIR="$scratch" "$root/build-fuzz/bin/${target}_fuzzer" \
        -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$work/$target/artifacts/" corpus >"$work/$target/log" 2>&1) &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")"
        echo "${target}_fuzzer: ${runs:-?} runs in ${fuzz_seconds} s, no finding"
    else
        failed=1
        echo "${target}_fuzzer: FINDING" >&2
        grep -E '^(finding:|==[0-9]+==ERROR|SUMMARY)|runtime error' "$work/$target/log" | head -n 20 >&2 || true
        tail -n 40 "$work/$target/log" >&2
        for artifact in "$work/$target/artifacts"/*; do
            [ -e "$artifact" ] || continue
            echo "input ($(basename "$artifact")), base64:" >&2
            base64 -w 0 "$artifact" >&2
            echo >&2
        done
    fi
done

echo "== valgrind memcheck"
valgrind_programs=(engine_tests sweep_tests regression_tests)
if [ ! -f build-valgrind/CMakeCache.txt ]; then
    cmake -S . -B build-valgrind -G Ninja -DTOVSREQ_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build build-valgrind --parallel --target "${valgrind_programs[@]}"
for program in "${valgrind_programs[@]}"; do
    if timeout "$valgrind_seconds" valgrind --quiet --error-exitcode=1 --leak-check=full \
        "build-valgrind/bin/$program" --gtest_brief=1 >"$work/$program.valgrind" 2>&1; then
        ran="$(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$work/$program.valgrind" | head -n 1)"
        echo "$program: clean under valgrind (${ran})"
    else
        failed=1
        echo "$program: valgrind found errors or timed out" >&2
        tail -n 60 "$work/$program.valgrind" >&2
    fi
done
exit "$failed"
