#!/usr/bin/env bash
# One command to try Tavlo: installs what is missing, builds, starts a local tavlo-service on
# loopback with its SQLite database in the user's data folder, creates a demo account on the
# first run, and opens tavlo pointed at that service. Without a display it runs under Xvfb.
#   KEEP_SERVICE=1 scripts/run.sh   leaves the service running after Tavlo closes.
#   RESET_DEMO=1 scripts/run.sh     gives the demo account a new password and prints it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
port="${TAVLO_PORT:-38600}"

fail() {
    echo >&2
    echo "  ERROR: $*" >&2
    echo >&2
    exit 1
}

"$root/scripts/install-deps.sh" || fail "installing the build dependencies failed (see the messages above)."

# The application font comes from the npm registry; say so plainly when it can not be reached.
font_pkg="$build/npm/node_modules/vazirmatn"
if [ ! -d "$font_pkg" ]; then
    mkdir -p "$build/npm"
    if ! npm install --no-audit --no-fund --prefix "$build/npm" vazirmatn@33.0.3; then
        rm -rf "$build/npm/node_modules/vazirmatn"
        fail "could not download the Vazirmatn font (npm package vazirmatn@33.0.3).
  Check the network connection or the npm proxy settings (npm config get registry), then run
  scripts/run.sh again."
    fi
fi

BUILD_DIR="$build" "$root/scripts/build.sh" -DTAVLO_AUTOMATION=OFF || fail "the build failed (see the messages above)."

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

# What to tell the user at the very end, after all build and service output.
demo_notice=""
if [ -x "$service" ]; then
    # The password is never stored: it is shown once, and RESET_DEMO=1 sets a new one.
    # serve needs an existing database; user add is what makes one.
    if [ ! -f "$data_dir/demo-account-created" ] || [ ! -f "$database" ] || [ -n "${RESET_DEMO:-}" ]; then
        password="$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | cut -c1-12)"
        if [ -f "$data_dir/demo-account-created" ] && [ -f "$database" ]; then
            printf '%s\n' "$password" | "$service" user passwd demo --database "$database" >/dev/null \
                || fail "could not set a new password for the demo account."
            what="The demo account has a new password"
        else
            printf '%s\n' "$password" | "$service" user add demo --database "$database" >/dev/null \
                || fail "could not create the demo account."
            touch "$data_dir/demo-account-created"
            what="A demo account was created"
        fi
        demo_notice="$(printf '  %s. Sign in with:\n    user name: demo\n    password:  %s\n  (shown only this once; RESET_DEMO=1 scripts/run.sh sets a new one)' "$what" "$password")"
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

if [ -n "$demo_notice" ]; then
    echo
    echo "$demo_notice"
    echo
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running Tavlo under Xvfb."
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/tavlo"
else
    "$bin/tavlo"
fi
