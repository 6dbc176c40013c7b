#!/usr/bin/env bash
# Sets up and runs the whole suite on this machine (as root):
#
#   run.sh [--demo] [prefix]
#
# installs the packages, builds in $TESSAL_BUILD (default build-run/ beside
# the sources), installs the programs into the prefix (default /opt/tessal),
# creates the group tessal, starts the service and, when a display is
# available, the desktop client TessalClient. With --demo it first starts the
# local demo (scripts/demo.sh: test backend, MQTT broker and an openvpn server,
# with the settings and certificates pointing at them) and prints the demo
# accounts. Without a display the service (and the demo) keep running for the
# text protocol and the HTTP API. The build's output goes to
# <build>/run-build.log, the console output of the service and the client to
# <prefix>/console/. Ctrl-C or kill stops everything this script started.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=no
prefix=
for arg in "$@"; do
    case $arg in
        --demo) demo=yes ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "run: unknown option $arg" >&2; exit 2 ;;
        *) prefix=$arg ;;
    esac
done
prefix=${prefix:-${TESSAL_PREFIX:-/opt/tessal}}
build=${TESSAL_BUILD:-$top/build-run}
state=${TESSAL_DEMO_DIR:-/tmp/tessal-demo}

if [ "$(id -u)" != 0 ]; then
    echo "run: run it as root (it installs packages, and the service owns the tunnels)" >&2
    exit 1
fi

# The terminal, also for a cleanup that runs while a step's output goes
# elsewhere.
exec 3>&1
pids=()
child=
cleanup() {
    trap - EXIT INT TERM
    local pid
    # A step still running (build, demo start) ends with its children.
    if [ -n "$child" ]; then
        kill -TERM -- "-$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "$demo" = yes ]; then bash "$top/scripts/demo.sh" stop "$state" >/dev/null || true; fi
    echo "run: stopped" >&3
}
trap cleanup EXIT
# Ctrl-C and kill end the same way, also in the middle of a step.
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a step in a session of its own and waits for it; a signal to this
# script interrupts the wait, and cleanup ends the step's whole group.
in_step() {
    local rc=0
    setsid "$@" &
    child=$!
    wait "$child" || rc=$?
    child=
    return "$rc"
}

# The terminal gets what a user needs; the tools' own output goes to the log
# (its end is shown when a step fails).
mkdir -p "$build"
build=$(cd "$build" && pwd)
build_log=$build/run-build.log
: > "$build_log"
step() {
    in_step "$@" >> "$build_log" 2>&1 && return 0
    echo "run: \"$*\" failed; the end of $build_log:" >&2
    tail -n 25 "$build_log" >&2
    exit 1
}
echo "run: checking the Debian packages, then building in $build"
echo "     (the first build takes several minutes; its output: $build_log)"
step bash "$top/scripts/deps.sh"
step cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTESSAL_BUILD_TESTS=OFF -DTESSAL_BUILD_BENCH=OFF
step cmake --build "$build" -j "$(nproc)"
step cmake --install "$build"
prefix=$(cd "$prefix" && pwd)

# Members of this group may drive the service and read downloaded keys.
getent group tessal >/dev/null || groupadd --system tessal
# The desktop user who called sudo runs the client, as a member.
desktop_user=${SUDO_USER:-root}
if [ "$desktop_user" != root ] && ! id -nG "$desktop_user" | tr ' ' '\n' | grep -qx tessal; then
    usermod -aG tessal "$desktop_user"
    echo "run: added $desktop_user to the group tessal"
fi
echo "run: installed into $prefix"

if [ "$demo" = yes ]; then
    echo "run: starting the demo servers (backend, broker, openvpn server)..."
    in_step bash "$top/scripts/demo.sh" start "$prefix" "$state" >/dev/null
    set -a
    # shellcheck disable=SC1091
    . "$state/demo.env"
    set +a
fi

port=$(XDG_CONFIG_DIRS=${XDG_CONFIG_DIRS:-/etc/xdg} python3 - <<'EOF'
import configparser, os
port = "9999"
for d in os.environ["XDG_CONFIG_DIRS"].split(":"):
    p = configparser.ConfigParser(interpolation=None)
    if p.read(os.path.join(d, "Kervale", "tessal_sys.ini")) and p.has_option("General", "tcp_server_port"):
        port = p.get("General", "tcp_server_port")
        break
print(port)
EOF
)
# The console output of the service and the client: not in <prefix>/logs/,
# whose files the client's log window lists as service logs.
console=$prefix/console
mkdir -p "$console"
chgrp tessal "$console"
chmod 750 "$console"
"$prefix/bin/tessal-client-service" -e > "$console/service.out" 2>&1 &
pids+=($!)
# Waits for the port to listen without connecting to it: the service would
# log a connection that ends at once as a refused control client.
for _ in $(seq 100); do
    ss -Hltn "sport = :$port" 2>/dev/null | grep -q . && break
    kill -0 "${pids[0]}" 2>/dev/null || { echo "run: the service did not start, see $console/service.out" >&2; exit 1; }
    sleep 0.1
done
echo "run: the service listens on 127.0.0.1:$port (text protocol) and its HTTP API port"
echo "run: the service log is in $prefix/logs/ (the client's \"Show log\"); the console"
echo "     output of the service and the client goes to $console/"

if [ "$demo" = yes ]; then
    cat <<EOF

Demo accounts (backend $DEMO_BACKEND_URL):
  administrator  $DEMO_ADMIN_USER  password $DEMO_ADMIN_PASSWORD
  user           $DEMO_USER  password $DEMO_PASSWORD
Log in, pick a VPN (PLANT-NORTH), press CONNECT; then a machine behind the
tunnel answers:  ping $DEMO_TARGET
EOF
fi

if [ -n "${DISPLAY:-}" ]; then
    env_vars=(DISPLAY="$DISPLAY")
    [ -n "${XAUTHORITY:-}" ] && env_vars+=(XAUTHORITY="$XAUTHORITY")
    [ -n "${XDG_CONFIG_DIRS:-}" ] && env_vars+=(XDG_CONFIG_DIRS="$XDG_CONFIG_DIRS")
    [ -n "${TESSAL_EXTRA_CA_FILE:-}" ] && env_vars+=(TESSAL_EXTRA_CA_FILE="$TESSAL_EXTRA_CA_FILE")
    if [ "$desktop_user" != root ]; then
        home=$(getent passwd "$desktop_user" | cut -d: -f6)
        runuser -u "$desktop_user" -- env HOME="$home" "${env_vars[@]}" "$prefix/bin/TessalClient" \
            > "$console/client.out" 2>&1 &
    else
        env "${env_vars[@]}" "$prefix/bin/TessalClient" > "$console/client.out" 2>&1 &
    fi
    client=$!
    pids+=("$client")
    echo "run: TessalClient started on display $DISPLAY; it lives in the tray (its menu's Quit ends it)"
    wait "$client" || true
    echo "run: TessalClient ended; the service keeps running. Ctrl-C stops it."
    if [ "$demo" = yes ]; then
        echo "     Start the client again (as $desktop_user) with the demo's settings:"
        echo "     (set -a; . $state/demo.env; exec $prefix/bin/TessalClient)"
    else
        echo "     Start the client again (as $desktop_user) with: $prefix/bin/TessalClient"
    fi
else
    echo "run: no display (DISPLAY is not set), so no TessalClient; the service keeps running"
    echo "     for the text protocol and the HTTP API. Ctrl-C stops it."
    echo "     (Through sudo, keep the display: sudo --preserve-env=DISPLAY,XAUTHORITY bash scripts/run.sh ...)"
fi
wait "${pids[0]}"
