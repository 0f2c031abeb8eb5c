#!/usr/bin/env bash
# make web-serve: the page of make web and its info document from one server on 127.0.0.1.
#
#   web/scripts/serve.sh SITE HOST_BUILD [PORT]
#
# The server is the promotion server (tools/promoserver) of the desktop build, which also answers
# the game's info request: open the address it prints.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SITE=${1:?usage: serve.sh SITE HOST_BUILD [PORT]}
HOST_BUILD=${2:?usage: serve.sh SITE HOST_BUILD [PORT]}
PORT=${3:-8765}
case "$PORT" in
'' | *[!0-9]*) echo "web-serve: the port must be a number from 1 to 65535, not '$PORT'" >&2; exit 2 ;;
esac
if [ ! -f "$SITE/usagi.wasm" ]; then
    echo "web-serve: no page in $SITE; 'make web' builds it" >&2
    exit 1
fi
if [ ! -f "$HOST_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$HOST_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSAGI_TESTS=OFF -DUSAGI_BENCH=OFF >/dev/null
fi
cmake --build "$HOST_BUILD" --target promoserver >/dev/null || {
    echo "web-serve: the promotion server needs cpp-httplib: make deps" >&2
    exit 1
}
exec "$HOST_BUILD/tools/promoserver/promoserver" --port "$PORT" --web "$SITE"
