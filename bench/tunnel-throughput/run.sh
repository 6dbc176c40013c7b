#!/usr/bin/env bash
# Tunnel throughput through the service beside bare openvpn on the same
# profile and the same server (the openvpn fixture in its namespace): iperf3
# from this side to an iperf3 server on the server's tunnel address, both
# directions, the two clients taking turns for some rounds. Prints the MiB/s
# of each round, the medians and their ratio (service / bare openvpn), and
# the MiB moved per processor second of the openvpn process: on a busy
# machine throughput follows the processor share openvpn gets, while the
# cost per MiB shows what the way of running it adds.
#
#   run.sh <tessal-client-service binary> [seconds=5] [rounds=3]
#
# Needs root (namespaces, tun). Installs iperf3 through scripts/deps.sh --bench.
set -euo pipefail
bin=$(readlink -f "${1:?usage: run.sh <tessal-client-service> [seconds] [rounds]}")
secs=${2:-5}
rounds=${3:-3}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "bench: needs root" >&2; exit 1; }
bash "$top/scripts/deps.sh" --bench >/dev/null

work=$(mktemp -d /tmp/tessal-bench-tunnel.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    [ -n "${iperf_pid:-}" ] && kill "$iperf_pid" 2>/dev/null || true
    bash "$top/tests/fixtures/openvpn-server.sh" stop "$work/server" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

bash "$top/tests/fixtures/openvpn-server.sh" start "$work/server" >/dev/null
# shellcheck disable=SC1091
. "$work/server/server.env"
bash "$top/tests/fixtures/openvpn/client-profile.sh" "$work/server" >"$work/profile.ovpn"
chmod 600 "$work/profile.ovpn"
printf '%s\n%s\n' "$OVPN_USER" "$OVPN_PASSWORD" >"$work/creds"
chmod 600 "$work/creds"

ip netns exec "$OVPN_NETNS" iperf3 -s -B "$OVPN_TUNNEL_SERVER" >/dev/null 2>&1 &
iperf_pid=$!

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The service in a prefix of its own, on free ports.
prefix=$work/service
tcp=$(free_port)
mkdir -p "$prefix/bin" "$prefix/etc/Kervale" "$prefix/run"
cp "$bin" "$prefix/bin/tessal-client-service"
printf '[General]\ntcp_server_port=%s\nhttp_api_port=%s\n' "$tcp" "$(free_port)" >"$prefix/etc/Kervale/tessal_sys.ini"
XDG_CONFIG_DIRS=$prefix/etc XDG_CONFIG_HOME=$prefix/home TESSAL_RUNTIME_DIR=$prefix/run \
    TESSAL_PPP_PEERS_DIR=$prefix/peers "$prefix/bin/tessal-client-service" -e >"$prefix/service.out" 2>&1 &
pids+=($!)
service_pid=$!

# One text-protocol session: sends the commands, waits for each reply, then
# for a state notification when asked. Usage: control <wait-state|-> <cmd>...
control() {
    python3 - "$tcp" "$@" <<'PY'
import socket, sys, time
port, want = int(sys.argv[1]), sys.argv[2]
end = "\n\r\u00b0<END>\u00b0".encode()
s = socket.create_connection(("127.0.0.1", port), timeout=60)
buf = b""
def message():
    global buf
    while end not in buf:
        data = s.recv(65536)
        if not data:
            sys.exit("service closed the connection")
        buf += data
    m, buf = buf.split(end, 1)
    return m.decode("utf-8", "replace")
for cmd in sys.argv[3:]:
    s.sendall(cmd.encode() + b"\n")
    while True:
        m = message()
        if not m.startswith("<<"):
            break
    if not m.startswith("OK"):
        sys.exit("%s: %s" % (cmd.split()[0], m))
deadline = time.time() + 60
while want != "-" and time.time() < deadline:
    m = message()
    if m.startswith("<<STATE, [%s]" % want):
        break
    if m.startswith("<<STATE, [DISCONNECTED]") and want != "DISCONNECTED":
        sys.exit("disconnected while waiting for " + want)
PY
}

for _ in $(seq 100); do
    grep -q "TCP server start!" "$prefix"/logs/* 2>/dev/null && break
    sleep 0.05
done
profile_block="loadcfgdata %
$(grep -v '^username' "$work/profile.ovpn")
%"

# Processor ticks (user + system) an openvpn process has used so far.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One iperf3 run through the tunnel ("up" or "down" as seen from here) with
# openvpn process $2: prints "MiB/s MiB-per-processor-second".
measure() {
    local args=(-c "$OVPN_TUNNEL_SERVER" -t "$secs" -J) t0 t1 out
    [ "$1" = down ] && args+=(-R)
    t0=$(ticks "$2")
    out=$(iperf3 "${args[@]}")
    t1=$(ticks "$2")
    python3 -c 'import json,sys; d=json.load(sys.stdin)["end"]["sum_received"]; t=max(1,int(sys.argv[2])-int(sys.argv[1]))/float(sys.argv[3]); print("%.1f %.1f" % (d["bits_per_second"]/8/1048576, d["bytes"]/1048576/t))' \
        "$t0" "$t1" "$(getconf CLK_TCK)" <<<"$out"
}

wait_tun() {
    for _ in $(seq 200); do
        ip -o route get "$OVPN_TUNNEL_SERVER" 2>/dev/null | grep -q ' dev tun' && return 0
        sleep 0.05
    done
    echo "bench: no route into the tunnel" >&2
    return 1
}

via_service() {
    control CONNECTED "$profile_block" "connect $OVPN_USER $OVPN_PASSWORD bench"
    wait_tun
    local ovpn
    ovpn=$(pgrep -P "$service_pid" -x openvpn)
    read -r up upc < <(measure up "$ovpn"); read -r down downc < <(measure down "$ovpn")
    control DISCONNECTED "disconnect"
}

via_openvpn() {
    /usr/sbin/openvpn --config "$work/profile.ovpn" --auth-user-pass "$work/creds" \
        --script-security 1 --auth-retry none --log "$work/openvpn.log" &
    local pid=$!
    for _ in $(seq 600); do
        grep -q "Initialization Sequence Completed" "$work/openvpn.log" 2>/dev/null && break
        sleep 0.05
    done
    wait_tun
    read -r up upc < <(measure up "$pid"); read -r down downc < <(measure down "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    rm -f "$work/openvpn.log"
}

printf 'iperf3 through the tunnel, %s s per direction, %s rounds\n' "$secs" "$rounds"
printf '(MiB/s, and MiB per processor second of the openvpn process)\n'
printf '%-7s %-14s %10s %10s %10s %10s\n' round client up down "up/cpu-s" "down/cpu-s"
s_up=(); s_down=(); o_up=(); o_down=(); s_upc=(); s_downc=(); o_upc=(); o_downc=()
# The two clients take turns going first, so neither gains from the order.
run_service() {
    via_service; s_up+=("$up"); s_down+=("$down"); s_upc+=("$upc"); s_downc+=("$downc")
    printf '%-7s %-14s %10s %10s %10s %10s\n' "$1" service "$up" "$down" "$upc" "$downc"
}
run_openvpn() {
    via_openvpn; o_up+=("$up"); o_down+=("$down"); o_upc+=("$upc"); o_downc+=("$downc")
    printf '%-7s %-14s %10s %10s %10s %10s\n' "$1" "bare openvpn" "$up" "$down" "$upc" "$downc"
}
for r in $(seq "$rounds"); do
    if [ $((r % 2)) = 1 ]; then run_service "$r"; run_openvpn "$r"; else run_openvpn "$r"; run_service "$r"; fi
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
su=$(median "${s_up[@]}"); sd=$(median "${s_down[@]}"); ou=$(median "${o_up[@]}"); od=$(median "${o_down[@]}")
suc=$(median "${s_upc[@]}"); sdc=$(median "${s_downc[@]}"); ouc=$(median "${o_upc[@]}"); odc=$(median "${o_downc[@]}")
printf '\nmedian: service %s up / %s down, bare openvpn %s up / %s down\n' "$su" "$sd" "$ou" "$od"
awk -v a="$su" -v b="$ou" -v c="$sd" -v d="$od" 'BEGIN { printf "ratio service / bare openvpn: up %.2f, down %.2f\n", a / b, c / d }'
printf 'per processor second: service %s up / %s down, bare openvpn %s up / %s down\n' "$suc" "$sdc" "$ouc" "$odc"
awk -v a="$suc" -v b="$ouc" -v c="$sdc" -v d="$odc" 'BEGIN { printf "ratio of MiB per processor second: up %.2f, down %.2f\n", a / b, c / d }'
