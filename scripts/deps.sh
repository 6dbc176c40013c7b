#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, run and test.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

BUILD_PKGS="build-essential cmake ninja-build pkg-config qtbase5-dev qtdeclarative5-dev
qtpositioning5-dev qtlocation5-dev libqt5svg5-dev libmosquitto-dev libhttp-parser-dev libsodium-dev
libqt5x11extras5-dev libxcb1-dev lld"
RUN_PKGS="openvpn mosquitto mosquitto-clients qml-module-qtquick2 qml-module-qtquick-window2
qml-module-qtlocation qml-module-qtpositioning qml-module-qtquick-controls2
qml-module-qtquick-templates2 libqt5location5-plugins iproute2 iputils-ping openssl ppp pptp-linux"
TEST_PKGS="xvfb xauth python3 imagemagick x11-apps xdotool openbox trayer curl"
# The fuzz stage of the tests: clang with libFuzzer and the sanitizer runtimes,
# llvm-symbolizer for readable reports.
FUZZ_PKGS="clang libclang-rt-14-dev llvm"
# Benchmarks only (bench/): load generators, a reference static server, the
# profilers the figures were taken with.
BENCH_PKGS="wrk nginx-light curl iperf3 linux-perf valgrind heaptrack"
# Families standing in for the Windows fonts the client's forms name (mapped by
# client/resources/fonts/tessal-fonts.conf) and the fontconfig headers that load it.
FONT_PKGS="fonts-crosextra-carlito fonts-liberation fonts-dejavu-core libfontconfig-dev"

want="$BUILD_PKGS $RUN_PKGS"
want="$want $FONT_PKGS"
if [ "${1:-}" = "--test" ]; then want="$want $TEST_PKGS $FUZZ_PKGS"; fi
if [ "${1:-}" = "--bench" ]; then want="$want $BENCH_PKGS"; fi

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "deps: all packages present"
    exit 0
fi

if [ "$(id -u)" != 0 ]; then
    echo "deps: missing packages:$missing" >&2
    echo "deps: run as root to install them" >&2
    exit 1
fi

echo "deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
