#!/usr/bin/env bash
# Peak memory and time of the tray (tavlo-systray) when every due query of the date is answered
# with RECORDS (100 000) due reminders, the same ones at every poll (3 MB: within what a
# reminders page may weigh).
#   bench/webreply/many-due.sh BIN_DIR [REFERENCE_BIN_DIR]
# The tray runs in a private session (scripts/test-session.sh) with a stored token, polling every
# POLL_MS (200), against a scripted server on a loopback port. "seconds" runs from the end of the
# first such answer until the tray asks for the date again, which it can only do once it has
# handled that answer (it includes up to one poll interval); "peak" is the process's VmHWM;
# "polls" is how many date queries the tray sent in the run. A run that has not asked again
# within LIMIT_S (300) seconds is stopped there and shows its time as a negative figure.
# Prints a table and, for bench/run, RATIO rows (ours against the reference build when given).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${1:?usage: many-due.sh BIN_DIR [REFERENCE_BIN_DIR]}"
reference="${2:-}"
records="${RECORDS:-100000}"
poll="${POLL_MS:-200}"
limit="${LIMIT_S:-300}"
work="$(mktemp -d /tmp/tavlo-many-due.XXXXXX)"
trap 'rm -rf "$work"' EXIT

cat >"$work/server.py" <<'PY'
import socket, sys, threading, time
count, log = int(sys.argv[1]), sys.argv[2]
due = ("[" + ",".join('{"id":%d,"title":"t%d"}' % (i, i) for i in range(1, count + 1)) + "]").encode()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
lock = threading.Lock()

def serve(conn):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = conn.recv(65536)
            if not piece:
                return
            request += piece
        target = request.split(b" ")[1].decode()
        if "/settings/get" in target:
            body = b'{"user":{"name":"bench"}}'
        elif "/task-reminder/date/" in target:
            body = due
        else:
            body = b"[]"
        received = time.time()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(body) + body)
        if body is due:
            with lock, open(log, "a") as f:
                f.write("%.3f %.3f\n" % (received, time.time()))
    except OSError:
        pass
    finally:
        conn.close()

while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY

# The tray against the server: prints "seconds peak_MB polls".
measure() {
    local program="$1" home
    home="$(mktemp -d "$work/home.XXXXXX")"
    mkdir -p "$home/Oakline"
    # A legacy clear token is read as stored; enough for the start to sign in and poll.
    printf '[auth]\ntoken\\token_type=Bearer\ntoken\\access_token=bench-access\ntoken\\refresh_token=bench-refresh\ntoken\\expires_in=3600\n' \
        >"$home/Oakline/Tavlo.conf"
    : >"$work/served"
    : >"$work/port"
    python3 "$work/server.py" "$records" "$work/served" >"$work/port" &
    local server=$!
    while [ ! -s "$work/port" ]; do sleep 0.05; done
    BENCH_HOME="$home" BENCH_SERVED="$work/served" BENCH_LIMIT="$limit" \
        TAVLO_SERVICE_URL="http://127.0.0.1:$(cat "$work/port")/" TAVLO_SYSTRAY_POLL_MS="$poll" \
        dbus-run-session -- "$root/scripts/test-session.sh" bash -c '
            export XDG_CONFIG_HOME="$BENCH_HOME"
            "$0" >/dev/null 2>&1 &
            pid=$!
            seconds=""; peak=0
            for _ in $(seq 1 $((BENCH_LIMIT * 10 + 600))); do
                kill -0 $pid 2>/dev/null || break
                hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
                [ "${hwm:-0}" -gt "$peak" ] && peak=$hwm
                if [ "$(wc -l <"$BENCH_SERVED")" -ge 2 ]; then
                    seconds=$(awk "NR == 1 { sent = \$2 } NR == 2 { printf \"%.2f\", \$1 - sent }" "$BENCH_SERVED")
                    break
                fi
                first=$(awk "NR == 1 { print \$2 }" "$BENCH_SERVED")
                if [ -n "$first" ] && [ "$(echo "$(date +%s.%N) - $first > $BENCH_LIMIT" | bc)" = 1 ]; then
                    seconds=-$BENCH_LIMIT
                    break
                fi
                sleep 0.1
            done
            hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status 2>/dev/null || echo 0)
            [ "${hwm:-0}" -gt "$peak" ] && peak=$hwm
            # Everything this run started, and nothing else.
            for proc in /proc/[0-9]*; do
                if tr "\0" "\n" <"$proc/environ" 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$BENCH_HOME"; then
                    [ "${proc#/proc/}" = "$$" ] || kill -9 "${proc#/proc/}" 2>/dev/null || true
                fi
            done
            echo "${seconds:-nan} $((peak / 1024))"
        ' "$program" 2>/dev/null | tail -n 1 | tr '\n' ' '
    kill $server 2>/dev/null || true
    wait $server 2>/dev/null || true
    wc -l <"$work/served"
}

printf '%-14s %-10s %10s %10s %10s\n' program build seconds peak_MB polls
declare -A results
for build in ours reference; do
    dir="$bin"
    [ "$build" = reference ] && dir="$reference"
    [ -n "$dir" ] || continue
    read -r seconds peak polls < <(measure "$dir/tavlo-systray")
    results[$build]="$seconds $peak"
    printf '%-14s %-10s %10s %10s %10s\n' tavlo-systray "$build" "$seconds" "$peak" "$polls"
done

if [ -n "$reference" ]; then
    read -r seconds peak <<<"${results[ours]}"
    read -r rseconds rpeak <<<"${results[reference]}"
    printf 'RATIO\ttavlo-systray %s due records: peak memory (MB)\t%s\t%s\t%s\t-\n' "$records" "$peak" "$rpeak" \
        "$(echo "scale=3; $peak / $rpeak" | bc)"
    printf 'RATIO\ttavlo-systray %s due records: time (s)\t%s\t%s\t%s\t-\n' "$records" "$seconds" "$rseconds" \
        "$(echo "scale=3; $seconds / $rseconds" | bc)"
else
    read -r seconds peak <<<"${results[ours]}"
    printf 'RATIO\ttavlo-systray %s due records: peak memory (MB)\t%s\t-\t-\t-\n' "$records" "$peak"
    printf 'RATIO\ttavlo-systray %s due records: time (s)\t%s\t-\t-\t-\n' "$records" "$seconds"
fi
