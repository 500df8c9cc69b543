#!/usr/bin/env bash
# The occurrences query for one account with 1 000 repeating reminders over two days, beside the
# plain reminder page of the same account, through wrk on loopback at 1 and 16 connections: the
# same service, account, token and connections for both, each warmed first, measured back to
# back. The occurrences are asked for over one fixed range and over ranges drawn anew for every
# request (occurrences.lua), so that nothing kept per range can answer.
# Usage: run-occurrences-bench.sh path/to/tavlo-service [seconds per run, default 5]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
service_bin="$(realpath "$1")"
duration="${2:-5}"
for tool in wrk curl python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (Debian packages wrk, curl)" >&2; exit 1; }
done

work="$(mktemp -d)"
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

printf 'bench-password\n' | "$service_bin" user add bench --database "$work/tavlo.db"
"$service_bin" serve --port 0 --database "$work/tavlo.db" --time-zone Asia/Tehran \
    --max-connections-per-address 512 >"$work/listen.txt" 2>/dev/null &
service_pid=$!
for _ in $(seq 100); do grep -q Listening "$work/listen.txt" 2>/dev/null && break; sleep 0.05; done
base="$(sed -n 's/^Listening on //p' "$work/listen.txt")"
token="$(curl -sf -X POST "${base}user/fa/oauth2/access/token.json" \
    --data 'grant_type=password&username=bench&password=bench-password&scope=tavlo' |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')"

# 1 000 reminders started a year ago: daily, weekly, Jalali monthly and yearly rules at times
# spread over the day, a third with an hour's notice.
python3 - "$base" "$token" <<'PY'
import json, sys, time, urllib.request
base, token = sys.argv[1], sys.argv[2]
start = int(time.time()) - 365 * 86400
rules = ["FREQ=DAILY", "FREQ=WEEKLY;BYDAY=SA,MO,WE", "RSCALE=PERSIAN;FREQ=MONTHLY;BYMONTHDAY=%d",
         "RSCALE=PERSIAN;FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=10;SKIP=BACKWARD"]
for i in range(1000):
    rule = rules[i % 4]
    if "%d" in rule:
        rule = rule % (i % 12 + 1 if "YEARLY" in rule else i % 29 + 1)
    body = {"title": "reminder %d" % i, "description": "a description of reminder %d" % i,
            "trigger_date": start, "trigger_time": "%02d:%02d:00" % (i % 24, i % 60), "rrule": rule,
            "notice": 3600 if i % 3 == 0 else None}
    request = urllib.request.Request(base + "apps/fa/tavlo-v4/tasks.json", json.dumps(body).encode(),
                                     {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    urllib.request.urlopen(request).read()
PY
now="$(date +%s)"
page_url="${base}apps/fa/tavlo-v4/tasks.json?page=1"
occurrences_url="${base}apps/fa/tavlo-v4/occurrences.json?from=$now&to=$((now + 2 * 86400 - 600))"
items="$(curl -sf "$occurrences_url" -H "Authorization: Bearer $token" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')"
occurrences_size="$(curl -sf "$occurrences_url" -H "Authorization: Bearer $token" | wc -c)"
page_size="$(curl -sf "$page_url" -H "Authorization: Bearer $token" | wc -c)"

to_ms() {
    python3 -c 'import sys,re
v=sys.argv[1]; m=re.match(r"([0-9.]+)(us|ms|s)$", v)
print("%.3f" % (float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)]))' "$1"
}
run_wrk() { # seconds connections wrk-arguments...
    local seconds="$1" connections="$2"
    shift 2
    wrk -t"$((connections < 8 ? connections : 8))" -c"$connections" -d"${seconds}s" --latency \
        -H "Authorization: Bearer $token" "$@"
}
measure() { # name connections wrk-arguments...
    local name="$1" connections="$2" out
    shift 2
    out="$(run_wrk "$duration" "$connections" "$@")"
    echo "$name $connections $(awk '/^Requests\/sec:/ {print $2}' <<<"$out") $(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")") $(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")") $(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")"
}
moving=(-s "$here/occurrences.lua" "$base" "$now")
# Warm the service: connections, statements, the kept expansions and answers' text of both.
run_wrk 1 16 "$page_url" >/dev/null
run_wrk 1 16 "$occurrences_url" >/dev/null
run_wrk 1 16 "${moving[@]}" >/dev/null
results="$work/results.txt"
for connections in 1 16; do
    measure page "$connections" "$page_url" >>"$results"
    measure occurrences "$connections" "$occurrences_url" >>"$results"
    measure occurrences-moving "$connections" "${moving[@]}" >>"$results"
done

echo
echo "1 000 repeating reminders, $items occurrences in two days ($occurrences_size bytes), page of 12 ($page_size bytes); ${duration} s per run; $(nproc) CPUs"
python3 - "$results" <<'PY'
import sys
rows = {(r[0], r[1]): r for r in (line.split() for line in open(sys.argv[1]))}
order = {"page": 0, "occurrences": 1, "occurrences-moving": 2}
print("%-19s %5s %10s %9s %9s %7s" % ("query", "conns", "req/s", "p50 ms", "p99 ms", "errors"))
for (name, conns), r in sorted(rows.items(), key=lambda kv: (int(kv[0][1]), order[kv[0][0]])):
    print("%-19s %5s %10s %9s %9s %7s" % (name, conns, r[2], r[3], r[4], r[5] if len(r) > 5 else "0"))
print()
for name, label in (("occurrences", "occurrences"), ("occurrences-moving", "occurrences, ranges drawn anew,")):
    for conns in ("1", "16"):
        page, occ = rows[("page", conns)], rows[(name, conns)]
        print("RATIO\t%s vs page, %s conn (req/s)\t%s\t%s\t%.3f\t>=0.333" %
              (label, conns, occ[2], page[2], float(occ[2]) / float(page[2])))
        print("RATIO\t%s vs page, %s conn (p50 ms)\t%s\t%s\t%.2f\t<=3" %
              (label, conns, occ[3], page[3], float(occ[3]) / max(float(page[3]), 0.001)))
PY
