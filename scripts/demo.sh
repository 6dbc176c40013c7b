#!/usr/bin/env bash
# The local demo: the test backend, the MQTT broker and an openvpn server
# from tests/fixtures, and the settings and certificates that make an
# installed suite use them.
#
#   demo.sh start <prefix> [state-dir]    (root; state-dir default /tmp/tessal-demo)
#   demo.sh stop [state-dir]
#
# start runs the fixtures on the demo's fixed ports (backend 8443, broker
# 8883; the openvpn server lives in a network namespace of its own), writes
# the shared settings into <state-dir>/etc (backend_api_url, mqtt_update),
# downloads the certificates of the two demo accounts with
# <prefix>/bin/keyfetch into <prefix>/config, and writes <state-dir>/demo.env:
# the environment the service, keyfetch and TessalClient need to use the demo
# (XDG_CONFIG_DIRS for those settings, TESSAL_EXTRA_CA_FILE for the demo CA),
# the demo accounts and the address of a machine behind the tunnel. The
# machine's own settings in /etc/xdg are left alone. It also starts
# scripts/demo-status.py, which publishes the link statuses of every VPN on the
# broker as a real backend does (the demo's gateways, and the account connected
# through the demo's openvpn server with the service of <prefix>); its messages
# go to <state-dir>/status.log.
# stop ends the publisher and the fixtures (also after a killed run) and keeps
# the state folder.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixtures=$top/tests/fixtures
usage="usage: demo.sh start <prefix> [state-dir] | demo.sh stop [state-dir]"
die() { echo "demo.sh: $*" >&2; exit 1; }

cmd=${1:-}
case $cmd in
    start) prefix=${2:?$usage}; state=${3:-/tmp/tessal-demo} ;;
    stop) state=${2:-/tmp/tessal-demo} ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || die "needs root (the openvpn server runs in a network namespace)"

# shellcheck source=../tests/fixtures/pidfile.sh
. "$fixtures/pidfile.sh"
stop_publisher() { stop_pidfile "$state/status.pid" demo-status.py; }

if [ "$cmd" = stop ]; then
    stop_publisher
    [ -d "$state/fixtures" ] && bash "$fixtures/start-all.sh" stop "$state/fixtures"
    exit 0
fi

[ -x "$prefix/bin/keyfetch" ] || die "no keyfetch in $prefix/bin: install the suite first"
mkdir -p "$state"
state=$(cd "$state" && pwd)
prefix=$(cd "$prefix" && pwd)
# Readable by the desktop user who runs the client (settings, CA file).
chmod 755 "$state"

bash "$fixtures/start-all.sh" start "$state/fixtures" \
    --backend-port "${TESSAL_DEMO_BACKEND_PORT:-8443}" --broker-port 8883 > "$state/fixtures.out" 2>&1 \
    || { cat "$state/fixtures.out" >&2; die "the demo servers did not start"; }

value() { python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import envfile; print(envfile.read_env(sys.argv[2]).get(sys.argv[3], ""))' "$fixtures" "$state/fixtures/fixtures.env" "$1"; }
url=$(value BACKEND_URL)
ca=$(value BACKEND_CA)
target=$(value OVPN_PUSHED_TARGET)
[ -n "$target" ] || die "the openvpn server did not start (see $state/fixtures/openvpn.log)"
chmod 755 "$state/fixtures" "$(dirname "$ca")"

etc=$state/etc
mkdir -p "$etc/Kervale"
chmod 755 "$etc" "$etc/Kervale"
cat > "$etc/Kervale/tessal_sys.ini" <<EOF
[General]
backend_api_url=$url
mqtt_update=true
EOF
chmod 644 "$etc/Kervale/tessal_sys.ini"

# Each account's CA, certificate and key, as "download certificates" does;
# the last one becomes the default user of the login form.
for who in USER ADMIN_USER; do
    user=$(value "BACKEND_$who")
    password=$(value "BACKEND_${who%USER}PASSWORD")
    printf '%s\n' "$password" | XDG_CONFIG_DIRS=$etc TESSAL_EXTRA_CA_FILE=$ca \
        "$prefix/bin/keyfetch" -d -u "$user" --password-stdin -a "$url" > "$state/keyfetch.out" 2>&1 \
        || { cat "$state/keyfetch.out" >&2; die "the certificates of $user could not be downloaded"; }
done

stop_publisher
python3 "$top/scripts/demo-status.py" --fixtures "$state/fixtures" --service-logs "$prefix/logs" \
    </dev/null > "$state/status.log" 2>&1 &
echo $! > "$state/status.pid"

{
    line() { printf '%s=%q\n' "$1" "$2"; }
    line XDG_CONFIG_DIRS "$etc"
    line TESSAL_EXTRA_CA_FILE "$ca"
    line DEMO_ADMIN_USER "$(value BACKEND_ADMIN_USER)"
    line DEMO_ADMIN_PASSWORD "$(value BACKEND_ADMIN_PASSWORD)"
    line DEMO_USER "$(value BACKEND_USER)"
    line DEMO_PASSWORD "$(value BACKEND_PASSWORD)"
    line DEMO_BACKEND_URL "$url"
    line DEMO_TARGET "$target"
} > "$state/demo.env"
chmod 644 "$state/demo.env"
cat "$state/demo.env"
