#!/usr/bin/env bash
# Runs a command on a private session bus whose Secret Service (gnome-keyring) has no unlocked
# keyring: the first store or lookup puts up a prompt that nobody answers.
# Usage: dbus-run-session -- lockedkeyring.sh COMMAND...
set -euo pipefail

home="$(mktemp -d /tmp/tavlo-locked.XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/data"
export XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$home/display" &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ -s "$home/display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(cat "$home/display")"
fi

# The prompter is started by the bus: it needs the display too.
dbus-update-activation-environment DISPLAY HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR

# Started, never unlocked: no login keyring exists yet.
eval "$(gnome-keyring-daemon --start --components=secrets)"
export GNOME_KEYRING_CONTROL

"$@"
