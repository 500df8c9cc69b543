#!/usr/bin/env bash
# The two HTTP engines Debian packages, each in a minimal server answering GET with a body of one
# reminder page, beside nginx serving the same bytes: the measurement behind the service's choice.
# Usage: engines-bench.sh minimal_mhd minimal_beast [seconds per run, default 5]
set -euo pipefail
mhd_bin="$(realpath "$1")"
beast_bin="$(realpath "$2")"
duration="${3:-5}"
body_bytes=2098
threads=8
for tool in wrk nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (Debian packages wrk, nginx, curl)" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

start_server() { # binary -> port on stdout
    "$1" "$body_bytes" "$threads" >"$work/$(basename "$1").port" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/$(basename "$1").port" ] && break; sleep 0.05; done
}
start_server "$mhd_bin"
start_server "$beast_bin"
mhd_port="$(cat "$work/minimal_mhd.port")"
beast_port="$(cat "$work/minimal_beast.port")"

nginx_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$work/www" "$work/nginx"
chmod 755 "$work" "$work/www"
head -c "$body_bytes" /dev/zero | tr '\0' 'x' >"$work/www/page.json"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        default_type application/json;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/page.json" && break; sleep 0.05; done

rate() { # connections url
    local threads=$(($1 < 8 ? $1 : 8))
    wrk -t"$threads" -c"$1" -d"${duration}s" "$2" | awk '/^Requests\/sec:/ {print $2}'
}
echo "engine connections req/s nginx-req/s ratio"
for connections in 1 16 64; do
    nginx_rate="$(rate "$connections" "http://127.0.0.1:$nginx_port/page.json")"
    for engine in mhd beast; do
        port_var="${engine}_port"
        ours="$(rate "$connections" "http://127.0.0.1:${!port_var}/page.json")"
        ratio="$(python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$ours" "$nginx_rate")"
        echo "$engine $connections $ours $nginx_rate $ratio"
        printf 'RATIO\tminimal %s server, %s connections, vs nginx (req/s)\t%s\t%s\t%s\t-\n' \
            "$engine" "$connections" "$ours" "$nginx_rate" "$ratio"
    done
done
