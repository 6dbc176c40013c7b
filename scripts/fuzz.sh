#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (ASan + UBSan) in
# build-fuzz/ and runs each on its seed corpus for a given time, then prints
# per harness the executions, their rate and the coverage reached.
#
#   bash scripts/fuzz.sh [--seconds N] [--no-build] [harness...]
#
#   --seconds N   time per harness (default 60); CI runs 4
#   harness       names as in tests/fuzz/fuzz_<name>.cpp (default: all)
#
# New inputs go to build-fuzz/corpus/<name>/ (the checked-in seeds stay as
# they are); a crash, leak, hang or broken invariant leaves its input in
# build-fuzz/artifacts/ and makes the script fail. Reproduce one with
#   build-fuzz/tests/fuzz/fuzz-<name> build-fuzz/artifacts/<file>
# and, once mended, add it to tests/fuzz/corpus/<name>/ and a unit test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSAL_FUZZ_BUILD:-$top/build-fuzz}
seconds=60
do_build=1
names=()
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --no-build) do_build=0; shift ;;
        -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
        *) names+=("$1"); shift ;;
    esac
done
if [ ${#names[@]} -eq 0 ]; then
    for f in "$top"/tests/fuzz/fuzz_*.cpp; do
        n=$(basename "$f" .cpp)
        names+=("${n#fuzz_}")
    done
fi

if [ "$do_build" = 1 ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTESSAL_FUZZ=ON -DTESSAL_BUILD_TESTS=OFF -DTESSAL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target fuzzers
fi

mkdir -p "$build/artifacts"
# Leaks count as findings; a sanitizer report ends the run with the input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
printf '\n%-22s %8s %12s %10s %8s %8s %7s  %s\n' harness seconds executions "exec/s" cov ft corpus result
for name in "${names[@]}"; do
    bin=$build/tests/fuzz/fuzz-$name
    seeds=$top/tests/fuzz/corpus/$name
    work=$build/corpus/$name
    [ -x "$bin" ] || { echo "fuzz: no harness $bin" >&2; exit 2; }
    mkdir -p "$work"
    log=$build/fuzz-$name.log
    opts=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536
          -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
    # The object store keeps every object it handed out, so a long run of the
    # store harness grows: fork mode gives it a fresh process now and then.
    if [ "$name" = store_load ] && [ "$seconds" -ge 120 ]; then
        opts+=(-fork=1 -ignore_crashes=0)
    fi
    status=ok
    if ! "$bin" "${opts[@]}" "$work" "$seeds" >"$log" 2>&1; then
        status=FAILED
        failed+=("$name")
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | awk '{print $2}')
    ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | awk '{print $2}')
    rate=$(awk -v e="${execs:-0}" -v s="$seconds" 'BEGIN { printf "%d", e / (s > 0 ? s : 1) }')
    printf '%-22s %8s %12s %10s %8s %8s %7s  %s\n' "$name" "$seconds" "${execs:-?}" "$rate" \
        "${cov:-?}" "${ft:-?}" "$(find "$work" -type f | wc -l)" "$status"
    if [ "$status" != ok ]; then
        grep -E 'ERROR|==fuzz==|SUMMARY|Test unit written|deadly signal|timeout' "$log" | head -n 20 >&2 || true
        echo "fuzz: full log in $log" >&2
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
