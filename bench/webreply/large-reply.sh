#!/usr/bin/env bash
# Peak memory and time of the window (tavlo) and the tray (tavlo-systray) when the service
# answers the signed-in start with a huge body: 500 MB by default, sent as fast as the program
# reads it, chunked (so that its size is not known in advance) unless ANNOUNCED=1.
#   bench/webreply/large-reply.sh BIN_DIR [REFERENCE_BIN_DIR]
# Each program runs in a private session (scripts/test-session.sh) with a stored token, against
# a scripted server on a loopback port. "time" runs from the start until the requests have ended
# and the program's memory has settled; "peak" is the process's VmHWM. A run past MEMORY_CAP_MB
# (10240) of resident memory is stopped there and shows its peak as a negative figure. Prints a table and, for
# bench/run, RATIO rows (ours against the reference build when one is given, against the reply
# size otherwise).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${1:?usage: large-reply.sh BIN_DIR [REFERENCE_BIN_DIR]}"
reference="${2:-}"
megabytes="${MEGABYTES:-500}"
announced="${ANNOUNCED:-0}"
memory_cap="${MEMORY_CAP_MB:-10240}"
work="$(mktemp -d /tmp/tavlo-large-reply.XXXXXX)"
trap 'rm -rf "$work"' EXIT

cat >"$work/server.py" <<'PY'
import socket, sys, threading, time
size, announced, log = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
piece = b"x" * 65536

def serve(conn):
    sent, start = 0, time.time()
    try:
        conn.recv(65536)
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        head += b"Content-Length: %d\r\n\r\n" % size if announced else b"Transfer-Encoding: chunked\r\n\r\n"
        conn.sendall(head)
        while sent < size:
            n = min(len(piece), size - sent)
            conn.sendall((b"%x\r\n" % n + piece[:n] + b"\r\n") if not announced else piece[:n])
            sent += n
        if not announced:
            conn.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    finally:
        conn.close()
        with open(log, "a") as f:
            f.write("%d %.3f\n" % (sent, time.time() - start))

while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY

# One program against the server: prints "seconds peak_MB sent_MB".
measure() {
    local program="$1" home
    home="$(mktemp -d "$work/home.XXXXXX")"
    mkdir -p "$home/Oakline"
    # A legacy clear token is read as stored; enough for the start to ask for the settings.
    printf '[auth]\ntoken\\token_type=Bearer\ntoken\\access_token=bench-access\ntoken\\refresh_token=bench-refresh\ntoken\\expires_in=3600\n' \
        >"$home/Oakline/Tavlo.conf"
    : >"$work/served"
    : >"$work/port"
    python3 "$work/server.py" "$((megabytes * 1024 * 1024))" "$announced" "$work/served" >"$work/port" &
    local server=$!
    while [ ! -s "$work/port" ]; do sleep 0.05; done
    BENCH_HOME="$home" BENCH_CAP_KB="$((memory_cap * 1024))" BENCH_SERVED="$work/served" \
        TAVLO_SERVICE_URL="http://127.0.0.1:$(cat "$work/port")/" \
        dbus-run-session -- "$root/scripts/test-session.sh" bash -c '
            export XDG_CONFIG_HOME="$BENCH_HOME"
            start=$(date +%s.%N)
            "$0" >/dev/null 2>&1 &
            pid=$!
            # Done when the server has seen no request end and the memory has not moved by 2 MB
            # for three seconds; stopped when past the memory cap; at most 180 s.
            end=$start; peak=0; last=0; served=-1; calm=0
            for _ in $(seq 1 360); do
                kill -0 $pid 2>/dev/null || break
                rss=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
                hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
                [ "${hwm:-0}" -gt "$peak" ] && peak=$hwm
                if [ "${rss:-0}" -gt "$BENCH_CAP_KB" ]; then end=$(date +%s.%N); peak=-$peak; break; fi
                now=$(wc -l <"$BENCH_SERVED")
                if [ "$now" -gt 0 ] && [ "$now" = "$served" ] && [ $(( rss - last < 2048 && last - rss < 2048 )) = 1 ]; then
                    calm=$((calm + 1)); [ $calm -ge 6 ] && break
                else
                    calm=0; end=$(date +%s.%N)
                fi
                served=$now; last=$rss
                sleep 0.5
            done
            # Everything this run started (the window may have started a tray), and nothing else.
            for proc in /proc/[0-9]*; do
                if tr "\0" "\n" <"$proc/environ" 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$BENCH_HOME"; then
                    [ "${proc#/proc/}" = "$$" ] || kill -9 "${proc#/proc/}" 2>/dev/null || true
                fi
            done
            echo "$(echo "$end - $start" | bc) $((peak / 1024))"
        ' "$program" 2>/dev/null | tail -n 1 | tr '\n' ' '
    kill $server 2>/dev/null || true
    wait $server 2>/dev/null || true
    awk '{ s += $1 } END { printf "%d\n", s / 1048576 }' "$work/served"
}

printf '%-14s %-10s %10s %10s %10s\n' program build seconds peak_MB sent_MB
declare -A results
for program in tavlo tavlo-systray; do
    for build in ours reference; do
        dir="$bin"
        [ "$build" = reference ] && dir="$reference"
        [ -n "$dir" ] || continue
        read -r seconds peak sent < <(measure "$dir/$program")
        results[$program,$build]="$seconds $peak"
        printf '%-14s %-10s %10.1f %10s %10s\n' "$program" "$build" "$seconds" "$peak" "$sent"
    done
done

for program in tavlo tavlo-systray; do
    read -r seconds peak <<<"${results[$program,ours]}"
    if [ -n "$reference" ]; then
        read -r rseconds rpeak <<<"${results[$program,reference]}"
        printf 'RATIO\t%s %s MB reply: peak memory (MB)\t%s\t%s\t%s\t<=0.5\n' "$program" "$megabytes" "$peak" "$rpeak" \
            "$(echo "scale=3; $peak / $rpeak" | bc)"
        printf 'RATIO\t%s %s MB reply: time (s)\t%s\t%s\t%s\t-\n' "$program" "$megabytes" "$seconds" "$rseconds" \
            "$(echo "scale=3; $seconds / $rseconds" | bc)"
    else
        printf 'RATIO\t%s %s MB reply: peak memory vs reply size (MB)\t%s\t%s\t%s\t<=0.5\n' "$program" "$megabytes" \
            "$peak" "$megabytes" "$(echo "scale=3; $peak / $megabytes" | bc)"
    fi
done
