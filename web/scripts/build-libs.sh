#!/usr/bin/env bash
# Builds the libraries the game links, from Debian's source packages (the versions the desktop
# build links), with emscripten, into a prefix under build-web/. Each library is rebuilt only when
# its source version or its build recipe changes, so a second run takes a moment.
#
#   web/scripts/build-libs.sh BUILD_WEB_DIR [JOBS]
#
# emscripten's own ports (-sUSE_SDL=2 and the like) download their sources and are never used.
set -euo pipefail

WEB_BUILD=$(realpath -m "${1:?usage: build-libs.sh BUILD_WEB_DIR [JOBS]}")
JOBS=${2:-6}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/emenv.sh"
. "$HERE/apt-dir.sh"

SOURCES="$WEB_BUILD/sources"
PREFIX="$WEB_BUILD/libs"
WORK="$WEB_BUILD/libs-build"
mkdir -p "$SOURCES" "$PREFIX" "$WORK"

# The binary package the desktop links, by which its source package is found.
declare -A BINARY=(
    [zlib]=zlib1g-dev [freetype]=libfreetype-dev [sdl2]=libsdl2-dev [sdl2_image]=libsdl2-image-dev
    [sdl2_ttf]=libsdl2-ttf-dev [sdl2_mixer]=libsdl2-mixer-dev [plist]=libplist-dev
)
ORDER=(zlib freetype sdl2 sdl2_image sdl2_ttf sdl2_mixer plist)

# "source=version" of the source package behind a binary package: the installed one when it is
# installed (the desktop's version), or else the archive's candidate.
source_of() {
    local bin=$1 v
    v=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$bin" 2>/dev/null || true)
    if [ -z "$v" ] || [ "${v#*=}" = "" ]; then
        v=$(apt-cache showsrc "$bin" 2>/dev/null | awk '/^Package:/{p=$2} /^Version:/{print p "=" $2; exit}')
    fi
    [ -n "$v" ] || { echo "web: no source package found for $bin" >&2; return 1; }
    echo "$v"
}

# Unpacks a source package (with Debian's patches applied) once; prints its directory.
fetch() {
    local pkg=$1 name=${1%%=*} version=${1#*=} upstream dir
    upstream=${version#*:}
    upstream=${upstream%-*}
    dir="$SOURCES/$name-$upstream"
    if [ ! -f "$dir/.usagi-unpacked" ]; then
        echo "web: fetching the source package $pkg" >&2
        rm -rf "$dir"
        local fetched
        fetched=$(apt_dir)
        (cd "$fetched" && apt-get source -qq "$pkg" >/dev/null) || {
            rm -rf "$fetched"
            echo "web: 'apt-get source $pkg' failed; web/scripts/enable-sources.sh adds the source entries" >&2
            return 1
        }
        apt_move_out "$fetched" "$SOURCES"
        touch "$dir/.usagi-unpacked"
    fi
    echo "$dir"
}

cmake_lib() {
    local src=$1 build=$2
    shift 2
    # A fresh build folder: one configured elsewhere or with other flags is of no use.
    rm -rf "$build"
    # For size and for the program's link-time optimisation, as the game's own code: every player
    # downloads them before the first frame.
    emcmake cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-Oz -flto -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$build.log" 2>&1 ||
        { tail -30 "$build.log"; return 1; }
    cmake --build "$build" -j "$JOBS" >>"$build.log" 2>&1 || { tail -30 "$build.log"; return 1; }
    cmake --install "$build" >>"$build.log" 2>&1 || { tail -30 "$build.log"; return 1; }
}

build_zlib() {
    local src=$1 build=$2
    rm -rf "$build" && cp -a "$src" "$build"
    (cd "$build" && CFLAGS="-Oz -flto" emconfigure ./configure --static --prefix="$PREFIX" &&
        emmake make -j "$JOBS" libz.a && emmake make install) >"$build.log" 2>&1 || { tail -30 "$build.log"; return 1; }
}

build_freetype() {
    # FreeType's own zlib copy would clash with zlib at link time: it uses ours.
    cmake_lib "$1" "$2" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_sdl2() {
    cmake_lib "$1" "$2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
}

build_sdl2_image() {
    # stb's decoders read PNG and JPEG without libpng or libjpeg.
    cmake_lib "$1" "$2" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
        -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_AVIF=OFF \
        -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_SVG=OFF
}

build_sdl2_ttf() {
    cmake_lib "$1" "$2" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
}

build_sdl2_mixer() {
    # The game's sounds are MP3: the built-in decoder reads them; nothing else is needed.
    cmake_lib "$1" "$2" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
        -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
        -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS= -DSDL2MIXER_WAVE=ON -DSDL2MIXER_MP3=ON \
        -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF
}

build_plist() {
    # libplist builds with autotools; its C library is small enough for a recipe of our own.
    cmake_lib "$HERE/../libplist" "$2" -DPLIST_SOURCE="$1"
}

for lib in "${ORDER[@]}"; do
    pkg=$(source_of "${BINARY[$lib]}")
    src=$(fetch "$pkg")
    # The stamp names the source version and the recipe: either changing rebuilds the library.
    recipe=$(declare -f "build_$lib" cmake_lib | sha256sum | cut -c1-16)
    # And the toolchain's configuration (its 64-bit time_t, see emenv.sh): a library built against
    # other headers would pass its times in another layout.
    recipe="$recipe-$USAGI_TOOLCHAIN_KEY"
    if [ "$lib" = plist ]; then
        recipe="$recipe-$(cat "$HERE/../libplist/"* | sha256sum | cut -c1-16)"
    fi
    stamp="$PREFIX/.stamp-$lib"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$pkg $recipe" ]; then
        continue
    fi
    echo "web: building $lib ($pkg) with emscripten"
    start=$(date +%s)
    "build_$lib" "$src" "$WORK/$lib"
    echo "$pkg $recipe" >"$stamp"
    echo "web: $lib built in $(($(date +%s) - start)) s"
done
