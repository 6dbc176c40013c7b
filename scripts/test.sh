#!/usr/bin/env bash
# Sets up and runs every test: installs the packages, builds the suite, runs
# all tests (those needing root or namespaces skip themselves elsewhere), then
# runs the unit tests once more under AddressSanitizer (leak detection on) +
# UBSan, then runs each fuzz harness briefly (libFuzzer, clang;
# TESSAL_FUZZ_SECONDS each, default 4).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSAL_BUILD:-$top/build}
jobs=$(nproc)

bash "$top/scripts/deps.sh" --test

# Line tables are debug information enough for the failures a test run
# prints, and compile markedly faster than full -g.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)

if [ "${TESSAL_SKIP_SANITIZE:-0}" != 1 ]; then
    cmake -S "$top" -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTESSAL_SANITIZE=ON -DTESSAL_BUILD_BENCH=OFF
    cmake --build "$build-asan" -j "$jobs" --target unit-tests
    # Leak detection is on; tests/lsan.supp names the leaks of Qt and the
    # system libraries it loads, never our own.
    (cd "$build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0" \
        ctest --output-on-failure -j "$jobs" -L unit --timeout 600)
fi

if [ "${TESSAL_SKIP_FUZZ:-0}" != 1 ]; then
    TESSAL_FUZZ_BUILD="$build-fuzz" bash "$top/scripts/fuzz.sh" --seconds "${TESSAL_FUZZ_SECONDS:-4}"
fi
