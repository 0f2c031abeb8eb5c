# Sourced by the web build scripts: Debian's emscripten with a configuration of our own.
# Debian ships emscripten with a frozen, read-only cache; the build needs to add to it (the
# libraries it links are generated on first use), so it works on a writable copy under build-web/.
#
# That copy also carries the one change we make to the toolchain: a 64-bit time_t (and
# suseconds_t), so that no time in the page wraps in 2038. Only the sysroot's headers are copied
# and changed; the toolchain's own libraries (libc, libc++ and the rest) and its table of C
# structures are then built again from its sources on first use, against those headers, by
# emscripten itself. web/src/time64.js gives the toolchain's JavaScript functions that pass times
# their 64-bit form (linked into the game). The key below names the toolchain and this script: when
# it differs from the copy's, the copy is made again, and build-libs.sh rebuilds every library (the
# key is part of their recipe).
# Expects WEB_BUILD (the build-web folder, absolute).
: "${WEB_BUILD:?}"
EM_ROOT=/usr/share/emscripten
EM_HOME="$WEB_BUILD/emscripten"
_em_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
USAGI_TOOLCHAIN_KEY=$(cat "$EM_ROOT/emscripten-version.txt" "$_em_here/emenv.sh" | sha256sum | cut -c1-16)
export USAGI_TOOLCHAIN_KEY

# time_t and suseconds_t as 64-bit types in the copy's musl headers; fails unless both changed.
_usagi_time64_headers() {
    local types="$1/bits/alltypes.h"
    sed -i -e 's/^typedef long time_t;$/typedef _Int64 time_t;/' \
        -e 's/^typedef long suseconds_t;$/typedef _Int64 suseconds_t;/' "$types"
    [ "$(grep -c -e '^typedef _Int64 time_t;$' -e '^typedef _Int64 suseconds_t;$' "$types")" = 2 ] || {
        echo "web: $types does not define time_t and suseconds_t as this build expects;" \
            "a 64-bit time_t cannot be set up for this emscripten" >&2
        return 1
    }
}

if [ ! -f "$EM_HOME/config" ] || [ ! -d "$EM_HOME/cache/sysroot" ] ||
    [ "$(cat "$EM_HOME/toolchain.key" 2>/dev/null)" != "$USAGI_TOOLCHAIN_KEY" ]; then
    echo "web: setting up emscripten's configuration and a writable cache with a 64-bit time_t in $EM_HOME"
    rm -rf "$EM_HOME"
    mkdir -p "$EM_HOME/cache/sysroot/lib"
    # The headers and the sysroot's small files only: every library is built again against the
    # changed headers, and so is struct_info.json (the layout of struct stat and the like).
    cp -a "$EM_ROOT/cache/sysroot/include" "$EM_ROOT/cache/sysroot/bin" "$EM_HOME/cache/sysroot/"
    cp -a "$EM_ROOT/cache/sysroot/lib/pkgconfig" "$EM_ROOT/cache/sysroot/lib/cmake" "$EM_HOME/cache/sysroot/lib/"
    cp -a "$EM_ROOT/cache/sysroot_install.stamp" "$EM_HOME/cache/"
    _usagi_time64_headers "$EM_HOME/cache/sysroot/include" || { rm -rf "$EM_HOME"; return 1 2>/dev/null || exit 1; }
    sed -e 's/^FROZEN_CACHE *=.*/FROZEN_CACHE = False/' "$EM_ROOT/.emscripten" >"$EM_HOME/config.new"
    printf "\nCACHE = '%s'\n" "$EM_HOME/cache" >>"$EM_HOME/config.new"
    mv "$EM_HOME/config.new" "$EM_HOME/config"
    echo "$USAGI_TOOLCHAIN_KEY" >"$EM_HOME/toolchain.key"
fi
export EM_CONFIG="$EM_HOME/config"
export EM_CACHE="$EM_HOME/cache"
# emscripten's JavaScript tools find acorn and the other Debian node modules here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# When emscripten builds its own libraries, as many processes as the build was given, not every core.
[ -z "${JOBS:-}" ] || export EMCC_CORES="${EMCC_CORES:-$JOBS}"
