#!/usr/bin/env bash
# Plays in a window when there is a display; otherwise runs a short headless demo whose pictures,
# state and data land in BUILD/demo/, fresh each time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/usagi"
fi
demo="$build/demo"
echo "No display: running the headless demo instead of a window."
rm -rf "$demo"
mkdir -p "$demo"
# The script writes into demo/ under the directory it runs in.
(cd "$build" && ./usagi --headless --seed 7 --data-dir demo/data --script "$root/scripts/demo.script" 2>demo/demo.log) || {
    status=$?
    echo "The demo failed (status $status); its log is $demo/demo.log:" >&2
    tail -n 5 "$demo/demo.log" >&2
    exit "$status"
}
echo "Demo done: screenshots, state.json and the demo's data are in $demo/ (log: $demo/demo.log)"
