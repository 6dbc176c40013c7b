#!/usr/bin/env bash
# The connect -> ping -> disconnect loop through the real service and client
# core to the openvpn server fixture, run as long as asked (root). Prints the
# cycles, the failures and, at the end, the service's descriptors, threads
# and RSS after the first cycle and at the end, the tun devices before and
# after, and any openvpn process left.
#
#   bash scripts/stress-loop.sh [cycles=1000]
#
# Uses the build in build/ (TESSAL_BUILD overrides); CI runs the same test
# with 5 cycles through ctest (tst_connectloop).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSAL_BUILD:-$top/build}
cycles=${1:-1000}
[ "$(id -u)" = 0 ] || { echo "stress-loop: needs root (network namespaces, tun devices)" >&2; exit 1; }
cmake --build "$build" --target tst_connectloop tessal-client-service >/dev/null
export TESSAL_STRESS_CYCLES=$cycles TESSAL_SOURCE_DIR=$top TESSAL_BUILD_DIR=$build
export TESSAL_SERVICE_BIN=$build/service/tessal-client-service
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=${QT_LOGGING_RULES:-*.debug=false}
exec "$build/tests/e2e/resilience/tst_connectloop" -maxwarnings 0
