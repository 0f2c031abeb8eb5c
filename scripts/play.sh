#!/usr/bin/env bash
# Windowed with a display; otherwise a short headless demo whose screenshots land in the build dir.
set -euo pipefail
build=${1:-build}
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/usagi"
fi
echo "No display: running the headless demo; screenshots go to $build/demo/"
mkdir -p "$build/demo"
exec "$build/usagi" --headless --data-dir "$build/demo/data" --script scripts/demo.script
