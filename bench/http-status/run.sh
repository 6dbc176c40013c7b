#!/usr/bin/env bash
# GET /status of the service's HTTP JSON API under load (wrk, one thread),
# next to nginx (one worker) answering the same body from a file on the same
# machine. Prints requests per second, latency percentiles and the ratio
# service / nginx. The service runs twice: with its default log level
# (Debug: two log lines per request) and with log_level=Error. The three
# take turns for some rounds (seconds each), so that a busy moment of the
# machine falls on all alike; the ratios are of the mean rates.
#
#   run.sh <tessal-client-service binary> [seconds=10] [connections=16] [rounds=3]
set -euo pipefail
bin=$(readlink -f "${1:?usage: run.sh <tessal-client-service> [seconds] [connections] [rounds]}")
secs=${2:-10}
conns=${3:-16}
rounds=${4:-3}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

bash "$top/scripts/deps.sh" --bench >/dev/null
work=$(mktemp -d /tmp/tessal-bench-http.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_http() {
    for _ in $(seq 100); do
        curl -sf -o /dev/null "http://127.0.0.1:$1/status" && return 0
        sleep 0.05
    done
    echo "bench: nothing answers on port $1" >&2
    return 1
}

# Starts the service in a prefix of its own; its HTTP port goes to $port.
start_service() {
    local level=$1 prefix=$work/service-$1 tcp
    port=$(free_port)
    tcp=$(free_port)
    mkdir -p "$prefix/bin" "$prefix/etc/Kervale" "$prefix/run"
    cp "$bin" "$prefix/bin/tessal-client-service"
    printf '[General]\nhttp_api_port=%s\ntcp_server_port=%s\nlog_level=%s\n' "$port" "$tcp" "$level" \
        >"$prefix/etc/Kervale/tessal_sys.ini"
    XDG_CONFIG_DIRS=$prefix/etc XDG_CONFIG_HOME=$prefix/home TESSAL_RUNTIME_DIR=$prefix/run \
        "$prefix/bin/tessal-client-service" -e >"$prefix/service.out" 2>&1 &
    pids+=($!)
    wait_http "$port"
}

start_nginx() {
    local dir=$work/nginx port=$1
    mkdir -p "$dir/www" "$dir/tmp"
    cp "$2" "$dir/www/status"
    cat >"$dir/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $dir/tmp;
    proxy_temp_path $dir/tmp;
    fastcgi_temp_path $dir/tmp;
    uwsgi_temp_path $dir/tmp;
    scgi_temp_path $dir/tmp;
    server {
        listen 127.0.0.1:$port;
        root $dir/www;
        location = /status {
            default_type application/json;
            add_header Access-Control-Allow-Methods "POST, GET";
        }
    }
}
CONF
    nginx -p "$dir" -c "$dir/nginx.conf" &
    pids+=($!)
    wait_http "$port"
}

# Runs wrk; prints "rps p50 p90 p99".
measure() {
    local out
    out=$(wrk -t1 -c"$conns" -d"${secs}s" --latency "http://127.0.0.1:$1/status")
    local rps p50 p90 p99
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
    p90=$(awk '$1 == "90%" {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    if grep -q 'Non-2xx' <<<"$out"; then
        echo "bench: non-2xx answers from port $1" >&2
        echo "$out" >&2
        return 1
    fi
    echo "$rps $p50 $p90 $p99"
}

start_service Debug
debug_port=$port
start_service Error
error_port=$port
curl -sf "http://127.0.0.1:$debug_port/status" >"$work/status.json"
nginx_port=$(free_port)
start_nginx "$nginx_port" "$work/status.json"

printf '\nGET /status, %s s per round, %s rounds, %s connections, one client thread, %s bytes of body\n\n' \
    "$secs" "$rounds" "$conns" "$(wc -c <"$work/status.json")"
printf '%-7s %-28s %12s %9s %9s %9s\n' round server req/s p50 p90 p99
names=("nginx (1 worker, static)" "service, log_level Debug" "service, log_level Error")
ports=("$nginx_port" "$debug_port" "$error_port")
sums=(0 0 0)
for r in $(seq "$rounds"); do
    for k in 0 1 2; do
        i=$(( (k + r - 1) % 3 ))
        read -r rps p50 p90 p99 < <(measure "${ports[$i]}")
        printf '%-7s %-28s %12s %9s %9s %9s\n' "$r" "${names[$i]}" "$rps" "$p50" "$p90" "$p99"
        sums[$i]=$(awk -v a="${sums[$i]}" -v b="$rps" 'BEGIN { print a + b }')
    done
done
printf '\n%-28s %12s %8s\n' server "mean req/s" ratio
for i in 0 1 2; do
    awk -v n="${names[$i]}" -v a="${sums[$i]}" -v b="${sums[0]}" -v r="$rounds" \
        'BEGIN { printf "%-28s %12.0f %8.2f\n", n, a / r, a / b }'
done
