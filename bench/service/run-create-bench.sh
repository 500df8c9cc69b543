#!/usr/bin/env bash
# Creating reminders (POST, one fsync-backed commit each acknowledged) at 16 and 64 connections:
# this tree's service beside the service as it was before group commit, built from git.
# Usage: run-create-bench.sh path/to/tavlo-service reference-build-dir [seconds per run, default 5]
#   TAVLO_REFERENCE_COMMIT   the reference (default 10b3c65, the last commit without group commit)
#   VAZIRMATN_DIR            the font package the reference's configure step asks for
set -euo pipefail
service_bin="$(realpath "$1")"
reference_dir="$2"
duration="${3:-5}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
commit="${TAVLO_REFERENCE_COMMIT:-10b3c65}"
for tool in wrk curl python3 git; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# The reference is built once per commit and kept.
reference_bin="$reference_dir/$commit/build/service/tavlo-service"
if [ ! -x "$reference_bin" ]; then
    rm -rf "$reference_dir/$commit"
    mkdir -p "$reference_dir/$commit/src"
    git -C "$root" archive "$commit" | tar -x -C "$reference_dir/$commit/src"
    cmake -S "$reference_dir/$commit/src" -B "$reference_dir/$commit/build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DTAVLO_BUILD_TESTS=OFF -DTAVLO_BUILD_BENCHMARKS=OFF \
        -DTAVLO_AUTOMATION=OFF ${VAZIRMATN_DIR:+-DVAZIRMATN_DIR="$VAZIRMATN_DIR"} >/dev/null
    cmake --build "$reference_dir/$commit/build" --target tavlo-service --parallel 6 >/dev/null
fi

work="$(mktemp -d)"
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

results="$work/results.txt"
run() { # name binary extra-serve-arguments...
    local name="$1" bin="$2"
    shift 2
    local db="$work/$name.db"
    printf 'bench-password\n' | "$bin" user add bench --database "$db" >/dev/null
    "$bin" serve --port 0 --database "$db" "$@" >"$work/listen.txt" 2>/dev/null &
    service_pid=$!
    for _ in $(seq 100); do grep -q Listening "$work/listen.txt" 2>/dev/null && break; sleep 0.05; done
    local base token
    base="$(sed -n 's/^Listening on //p' "$work/listen.txt")"
    token="$(curl -sf -X POST "${base}user/fa/oauth2/access/token.json" \
        --data 'grant_type=password&username=bench&password=bench-password&scope=tavlo' |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"
    for connections in 16 64; do
        local out rps errors
        out="$(wrk -t8 -c"$connections" -d"${duration}s" -s "$here/create.lua" \
            -H "Authorization: Bearer $token" "${base}apps/fa/tavlo-v4/tasks.json")"
        rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
        errors="$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")"
        echo "$name $connections $rps ${errors:-0}" >>"$results"
    done
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
}

# A limit high enough for every request of the run. Writes wait for their commit on the worker
# pool, not on the event threads; the reference waits on its own thread per connection.
run ours "$service_bin" --max-reminders 100000000
run reference "$reference_bin" --threads 128

echo "POST create, ${duration} s per run, $(nproc) CPUs, synchronous=FULL in both; reference: $commit"
python3 - "$results" <<'PY'
import sys
rows = {}
for name, conns, rps, errors in (line.split() for line in open(sys.argv[1])):
    rows[name, conns] = (float(rps), int(errors))
print(f"{'case':<17}{'conns':>6}{'req/s':>12}{'non-2xx':>9}")
for (name, conns), (rps, errors) in rows.items():
    print(f"{name:<17}{conns:>6}{rps:>12.0f}{errors:>9}")
for conns in ("16", "64"):
    ours, reference = rows["ours", conns][0], rows["reference", conns][0]
    print(f"RATIO\tPOST create, {conns} connections, vs before group commit (req/s)\t{ours:.0f}\t{reference:.0f}\t{ours / reference:.2f}\t>=5")
PY
