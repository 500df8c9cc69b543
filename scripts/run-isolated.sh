#!/usr/bin/env bash
# Runs a command in a network namespace of its own when the system allows one, so the tray
# companion's fixed loopback port cannot meet a copy that runs outside the test (a developer's
# own tray, another checkout's tests). Without one, the command runs as it is.
set -euo pipefail
inner='ip link set lo up && exec "$@"'
if command -v ip >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
        exec unshare --net -- bash -c "$inner" run-isolated "$@"
    fi
    if unshare --user --map-root-user --net true 2>/dev/null; then
        exec unshare --user --map-root-user --net -- bash -c "$inner" run-isolated "$@"
    fi
fi
echo "run-isolated: no network namespace available; sharing the loopback port with the host" >&2
exec "$@"
