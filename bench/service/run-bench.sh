#!/usr/bin/env bash
# Throughput and latency of tavlo-service on loopback, beside nginx serving a static file of
# the same size as one reminder page (the practical ceiling of this machine).
# Usage: run-bench.sh path/to/tavlo-service [seconds per run, default 5]
set -euo pipefail
service_bin="$(realpath "$1")"
duration="${2:-5}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in wrk nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (Debian packages wrk, nginx, curl)" >&2; exit 1; }
done

work="$(mktemp -d)"
service_pid=""
nginx_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The service, with one account holding a full page of reminders.
printf 'bench-password\n' | "$service_bin" user add bench --database "$work/tavlo.db"
# wrk connects from one address: allow all its connections.
"$service_bin" serve --port 0 --database "$work/tavlo.db" --max-connections-per-address 512 \
    --max-reminders 100000000 \
    >"$work/listen.txt" 2>/dev/null &
service_pid=$!
for _ in $(seq 100); do grep -q Listening "$work/listen.txt" 2>/dev/null && break; sleep 0.05; done
base="$(sed -n 's/^Listening on //p' "$work/listen.txt")"
token="$(curl -sf -X POST "${base}user/fa/oauth2/access/token.json" \
    --data 'grant_type=password&username=bench&password=bench-password&scope=tavlo' |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"
for i in $(seq 12); do
    curl -sf -o /dev/null -X POST "${base}apps/fa/tavlo-v4/tasks.json" -H "Authorization: Bearer $token" \
        -H 'Content-Type: application/json' \
        --data "{\"title\":\"reminder $i\",\"description\":\"a description of reminder $i\",\"trigger_date\":1553459400,\"trigger_time\":\"09:05:00\"}"
done
page_url="${base}apps/fa/tavlo-v4/tasks.json?page=1"
page_size="$(curl -sf "$page_url" -H "Authorization: Bearer $token" | wc -c)"

# nginx with a private configuration on its own port.
nginx_port="$(free_port)"
mkdir -p "$work/www" "$work/nginx"
# nginx workers run as an unprivileged user and must reach the file.
chmod 755 "$work" "$work/www"
head -c "$page_size" /dev/zero | tr '\0' 'x' >"$work/www/page.json"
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
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/page.json" && break; sleep 0.05; done

# wrk prints latencies like 1.23ms, 850.00us or 1.02s; everything in milliseconds.
to_ms() {
    python3 -c 'import sys,re
v=sys.argv[1]; m=re.match(r"([0-9.]+)(us|ms|s)$", v)
print("%.3f" % (float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)]))' "$1"
}
# CPU time in clock ticks of a process and its children (nginx's workers), from /proc.
cpu_ticks() { # pid
    local total=0 pid
    for pid in "$1" $(ps -o pid= --ppid "$1"); do
        [ -r "/proc/$pid/stat" ] || continue
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}
measure() { # name connections server-pid wrk-arguments...
    local name="$1" connections="$2" pid="$3"
    shift 3
    local threads=$((connections < 8 ? connections : 8))
    local out before after
    before="$(cpu_ticks "$pid")"
    out="$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$@")"
    after="$(cpu_ticks "$pid")"
    local rps p50 p99 errors requests cpu
    rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    p50="$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")"
    p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
    errors="$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")"
    requests="$(awk '/requests in/ {print $1}' <<<"$out")"
    cpu="$(python3 -c 'import os,sys; print("%.1f" % ((int(sys.argv[2]) - int(sys.argv[1])) * 1e6 / os.sysconf("SC_CLK_TCK") / max(1, int(sys.argv[3]))))' "$before" "$after" "$requests")"
    echo "$name $connections $rps $p50 $p99 ${errors:-0} $cpu"
}

results="$work/results.txt"
# The machine's speed drifts between runs of a few seconds (other work on it): each pair of
# nginx and the service is measured back to back, three times at the goal's 64 connections, and
# the median pair is the one reported.
for connections in 1 16 64 64 64; do
    measure nginx-static "$connections" "$nginx_pid" "http://127.0.0.1:$nginx_port/page.json" >>"$results"
    measure service-get "$connections" "$service_pid" -H "Authorization: Bearer $token" "$page_url" >>"$results"
done
for connections in 1 16 64; do
    measure service-post "$connections" "$service_pid" -s "$here/create.lua" -H "Authorization: Bearer $token" \
        "${base}apps/fa/tavlo-v4/tasks.json" >>"$results"
done

echo
echo "Page of 12 reminders: $page_size bytes; ${duration} s per run; $(nproc) CPUs; wrk, nginx and the service on one machine"
python3 - "$results" <<'PY'
import sys
measured = [line.split() for line in open(sys.argv[1])]
# Pairs in the order measured: each service-get row follows its nginx row.
pairs = [(measured[i], measured[i + 1]) for i in range(len(measured) - 1)
         if measured[i][0] == "nginx-static" and measured[i + 1][0] == "service-get"]
median_pair = {}
for conns in sorted({n[1] for n, _ in pairs}, key=int):
    rounds = sorted((float(g[2]) / float(n[2]), n, g) for n, g in pairs if n[1] == conns)
    median_pair[conns] = rounds[len(rounds) // 2][1:]
rows = [row for conns in sorted(median_pair, key=int) for row in median_pair[conns]]
rows += [r for r in measured if r[0] == "service-post"]
ceiling = {r[1]: float(r[2]) for r in rows if r[0] == "nginx-static"}
cpu_ceiling = {r[1]: float(r[6]) for r in rows if r[0] == "nginx-static"}
if len([p for p in pairs if p[0][1] == "64"]) > 1:
    print("64 connections, service / nginx in each of the rounds:",
          ", ".join(f"{float(g[2]) / float(n[2]):.2f}" for n, g in pairs if n[1] == "64"))
print(f"{'case':<14}{'connections':>12}{'req/s':>12}{'p50 ms':>10}{'p99 ms':>10}{'vs nginx':>10}{'non-2xx':>9}{'CPU us/req':>12}")
for name, conns, rps, p50, p99, errors, cpu in rows:
    ratio = float(rps) / ceiling[conns]
    print(f"{name:<14}{conns:>12}{float(rps):>12.0f}{float(p50):>10.3f}{float(p99):>10.3f}{ratio:>10.2f}{errors:>9}{float(cpu):>12.1f}")
# Rows for bench/run: name, ours, reference, ours / reference, goal.
for name, conns, rps, p50, p99, errors, cpu in rows:
    if name == "nginx-static":
        continue
    goal = ">=0.6" if (name, conns) == ("service-get", "64") else "-"
    print(f"RATIO\t{name}, {conns} connections, vs nginx (req/s)\t{float(rps):.0f}\t{ceiling[conns]:.0f}\t{float(rps) / ceiling[conns]:.2f}\t{goal}")
    if name == "service-get":
        print(f"RATIO\t{name}, {conns} connections, CPU per request vs nginx (us)\t{cpu}\t{cpu_ceiling[conns]}\t{float(cpu) / max(0.1, cpu_ceiling[conns]):.2f}\t-")
        if conns == "64":
            print(f"RATIO\t{name}, 64 connections, p99 vs 10 ms (ms)\t{p99}\t10\t{float(p99) / 10:.2f}\t<=1")
PY
