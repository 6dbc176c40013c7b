#!/usr/bin/env bash
# Sets up and runs the whole suite on this machine (as root):
#
#   run.sh [--demo] [prefix]
#
# installs the packages, builds, installs the programs into the prefix
# (default /opt/tessal), creates the group tessal, starts the service and,
# when a display is available, the desktop client TessalClient. With --demo
# it first starts the local demo (scripts/demo.sh: test backend, MQTT broker
# and an openvpn server, with the settings and certificates pointing at
# them) and prints the demo accounts. Without a display the service (and the
# demo) keep running for the text protocol and the HTTP API. Ctrl-C stops
# everything this script started.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=no
prefix=
for arg in "$@"; do
    case $arg in
        --demo) demo=yes ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

bash "$top/scripts/deps.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTESSAL_BUILD_TESTS=OFF -DTESSAL_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
cmake --install "$build"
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

pids=()
cleanup() {
    trap - EXIT INT TERM
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "$demo" = yes ]; then bash "$top/scripts/demo.sh" stop "$state" || true; fi
    echo "run: stopped"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$demo" = yes ]; then
    echo "run: starting the demo servers (backend, broker, openvpn server)..."
    bash "$top/scripts/demo.sh" start "$prefix" "$state" >/dev/null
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
mkdir -p "$prefix/logs"
"$prefix/bin/tessal-client-service" -e > "$prefix/logs/console.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "${pids[0]}" 2>/dev/null || { echo "run: the service did not start, see $prefix/logs/" >&2; exit 1; }
    sleep 0.1
done
echo "run: the service listens on 127.0.0.1:$port (text protocol) and its HTTP API port"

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
        runuser -u "$desktop_user" -- env HOME="$home" "${env_vars[@]}" "$prefix/bin/TessalClient" &
    else
        env "${env_vars[@]}" "$prefix/bin/TessalClient" &
    fi
    client=$!
    pids+=("$client")
    echo "run: TessalClient started on display $DISPLAY; it lives in the tray (its menu's Quit ends it)"
    wait "$client" || true
    echo "run: TessalClient ended; the service keeps running. Ctrl-C stops it."
else
    echo "run: no display (DISPLAY is not set), so no TessalClient; the service keeps running"
    echo "     for the text protocol and the HTTP API. Ctrl-C stops it."
    echo "     (Through sudo, keep the display: sudo --preserve-env=DISPLAY,XAUTHORITY bash scripts/run.sh ...)"
fi
wait "${pids[0]}"
