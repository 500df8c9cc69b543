#!/usr/bin/env bash
# Runs a command inside a private desktop session: a throw-away home, an X server (Xvfb),
# and an unlocked Secret Service (gnome-keyring) on the session bus of dbus-run-session.
# Usage: dbus-run-session -- scripts/test-session.sh COMMAND...
set -euo pipefail

session_home="$(mktemp -d /tmp/tavlo-session.XXXXXX)"
export HOME="$session_home"
export XDG_CONFIG_HOME="$session_home/.config"
export XDG_DATA_HOME="$session_home/.local/share"
export XDG_CACHE_HOME="$session_home/.cache"
export XDG_RUNTIME_DIR="$session_home/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$session_home"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] || [ -n "${TAVLO_FORCE_XVFB:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session_home/display" &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ -s "$session_home/display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(cat "$session_home/display")"
fi

# A new login keyring, created and unlocked with a throw-away password.
eval "$(printf 'tavlo-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

"$@"
