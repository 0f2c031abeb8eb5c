#!/usr/bin/env bash
# make web-serve: the page of make web and its info document from one server, on 127.0.0.1 unless
# told another address.
#
#   web/scripts/serve.sh SITE HOST_BUILD [PORT] [ADDRESS]
#
# The server is the promotion server (tools/promoserver) of the desktop build, which also answers
# the game's info request: open the address it prints. It needs the HTTP server library, which is
# installed here when it is missing (the desktop build is then configured again to find it).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SITE=${1:?usage: serve.sh SITE HOST_BUILD [PORT] [ADDRESS]}
HOST_BUILD=${2:?usage: serve.sh SITE HOST_BUILD [PORT] [ADDRESS]}
# Given but empty (make web-serve WEB_PORT=) is named as it is, not taken for the default.
PORT=${3-8765}
ADDRESS=${4-127.0.0.1}
case "$PORT" in
'' | *[!0-9]*) port=0 ;;
*) port=$([ "${#PORT}" -le 9 ] && echo $((10#$PORT)) || echo 0) ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "web-serve: WEB_PORT must be a number from 1 to 65535, not '$PORT'" >&2
    exit 2
fi
PORT=$port
if [ -z "$ADDRESS" ]; then
    echo "web-serve: WEB_HOST must be an address of this machine (127.0.0.1, 0.0.0.0 for every one), not ''" >&2
    exit 2
fi
if [ ! -f "$SITE/index.html" ] || [ ! -f "$SITE/sw.js" ]; then
    echo "web-serve: no page in $SITE; 'make web' builds it" >&2
    exit 1
fi
"$ROOT/scripts/deps.sh" libcpp-httplib-dev
if [ ! -f "$HOST_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$HOST_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSAGI_TESTS=OFF -DUSAGI_BENCH=OFF >/dev/null
fi
if ! cmake --build "$HOST_BUILD" --target promoserver >/dev/null 2>&1; then
    # A build folder configured before the library was there has no such target yet.
    cmake "$HOST_BUILD" >/dev/null
    cmake --build "$HOST_BUILD" --target promoserver >/dev/null || {
        echo "web-serve: the promotion server does not build (it needs cpp-httplib: make deps)" >&2
        exit 1
    }
fi
exec "$HOST_BUILD/tools/promoserver/promoserver" --port "$PORT" --bind "$ADDRESS" --web "$SITE"
