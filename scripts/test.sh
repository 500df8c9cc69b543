#!/usr/bin/env bash
# One command for every test: installs what is missing, builds, and runs CTest inside a
# private session (Xvfb, D-Bus, gnome-keyring). Test pictures land in test-artifacts/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh" -DTAVLO_AUTOMATION=ON

export TAVLO_TEST_ARTIFACTS="${TAVLO_TEST_ARTIFACTS:-$root/test-artifacts}"
mkdir -p "$TAVLO_TEST_ARTIFACTS"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
cd "$build"
dbus-run-session -- "$root/scripts/test-session.sh" \
    ctest --output-on-failure --timeout 600 --parallel "$(nproc)" "$@"
