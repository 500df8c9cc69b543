#!/usr/bin/env bash
# One command to try Tavlo: installs what is missing, builds, starts a local tavlo-service on
# loopback with its SQLite database in the user's data folder, creates a demo account on the
# first run, and opens tavlo pointed at that service. Without a display it runs under Xvfb.
#   KEEP_SERVICE=1 scripts/run.sh   leaves the service running after Tavlo closes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
port="${TAVLO_PORT:-38600}"

"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh" -DTAVLO_AUTOMATION=OFF

bin="$build/bin"
service="$bin/tavlo-service"
[ -x "$service" ] || service="$build/service/tavlo-service"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Oakline/tavlo-service"
mkdir -p "$data_dir"
database="$data_dir/tavlo.db"

service_pid=""
cleanup() {
    if [ -n "$service_pid" ] && [ -z "${KEEP_SERVICE:-}" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if [ -x "$service" ]; then
    # serve needs an existing database; user add is what makes one.
    if [ ! -f "$data_dir/demo-account-created" ] || [ ! -f "$database" ]; then
        password="$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | cut -c1-12)"
        printf '%s\n' "$password" | "$service" user add demo --database "$database" >/dev/null
        touch "$data_dir/demo-account-created"
        echo
        echo "  A demo account was created. Sign in with:"
        echo "    user name: demo"
        echo "    password:  $password"
        echo "  (shown only this once)"
        echo
    fi
    if curl -s -o /dev/null "http://127.0.0.1:$port/apps/fa/check/tavlo/400.json" 2>/dev/null; then
        echo "A service already answers on port $port; using it."
    else
        "$service" serve --port "$port" --database "$database" 2>>"$data_dir/service.log" &
        service_pid=$!
        for _ in $(seq 1 100); do
            curl -s -o /dev/null "http://127.0.0.1:$port/apps/fa/check/tavlo/400.json" && break
            sleep 0.1
        done
    fi
    export TAVLO_SERVICE_URL="http://127.0.0.1:$port/"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running Tavlo under Xvfb."
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/tavlo"
else
    "$bin/tavlo"
fi
