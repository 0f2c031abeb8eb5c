#!/usr/bin/env bash
# make web: the game as a web page in WEB_BUILD/site (index.html, the game's files under hashed names,
# its service worker and manifest; see web/scripts/package.py).
#
#   web/scripts/build.sh WEB_BUILD HOST_BUILD JOBS LIB_JOBS
#
# Everything comes from Debian's archive: emscripten and Chromium as packages, the libraries as
# source packages built here (see build-libs.sh). The desktop build in HOST_BUILD packs the sprite
# sheets, which the page loads as the desktop does.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WEB_BUILD=$(realpath -m "${1:-build-web}")
HOST_BUILD=$(realpath -m "${2:-build}")
JOBS=${3:-2}
LIB_JOBS=${4:-$JOBS}

"$ROOT/scripts/deps.sh" emscripten chromium dpkg-dev ninja-build brotli pngquant
"$ROOT/web/scripts/enable-sources.sh"
"$ROOT/web/scripts/build-libs.sh" "$WEB_BUILD" "$LIB_JOBS"

# The packed sheets (and texpack, which packs them) and the phrase breaks of the texts (found with
# the desktop's ICU) from the desktop build.
if [ ! -f "$HOST_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$HOST_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSAGI_TESTS=OFF -DUSAGI_BENCH=OFF >/dev/null
fi
cmake --build "$HOST_BUILD" -j "$JOBS" --target usagi_sheets usagi_line_breaks

WEB_BUILD="$WEB_BUILD" . "$ROOT/web/scripts/emenv.sh"
# Objects compiled against another configuration of the toolchain (see emenv.sh) are not reused.
if [ "$(cat "$WEB_BUILD/game/toolchain.key" 2>/dev/null)" != "$USAGI_TOOLCHAIN_KEY" ]; then
    rm -rf "$WEB_BUILD/game"
    mkdir -p "$WEB_BUILD/game"
    echo "$USAGI_TOOLCHAIN_KEY" >"$WEB_BUILD/game/toolchain.key"
fi
emcmake cmake -S "$ROOT/web" -B "$WEB_BUILD/game" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DUSAGI_WEB_LIBS="$WEB_BUILD/libs" -DUSAGI_HOST_RESOURCES="$HOST_BUILD/Resources" \
    -DUSAGI_WEB_SITE="$WEB_BUILD/site" >"$WEB_BUILD/game-configure.log" 2>&1 ||
    { tail -40 "$WEB_BUILD/game-configure.log"; exit 1; }
cmake --build "$WEB_BUILD/game" -j "$JOBS"
echo "web: the page is in $WEB_BUILD/site; 'make web-serve' serves it"
