#!/usr/bin/env bash
# Sets up and runs the suite: installs the packages, builds, installs the
# programs into a prefix (default /opt/tessal, or the first argument) and
# starts the service in the console on the loopback ports. Ctrl-C stops it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:-${TESSAL_PREFIX:-/opt/tessal}}
build=${TESSAL_BUILD:-$top/build-run}

bash "$top/scripts/deps.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTESSAL_BUILD_TESTS=OFF -DTESSAL_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
cmake --install "$build"

# Members of this group may drive the service and read downloaded keys.
if [ "$(id -u)" = 0 ] && ! getent group tessal >/dev/null; then
    groupadd --system tessal
fi

echo "run: installed into $prefix"
exec "$prefix/bin/tessal-client-service" -e
