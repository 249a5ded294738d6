#!/usr/bin/env bash
# Sets up the machine, builds and starts Voxtrel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a "$BUILD_DIR/bin/Voxtrel" "$@"
fi
exec "$BUILD_DIR/bin/Voxtrel" "$@"
