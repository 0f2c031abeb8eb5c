# Sourced by the web build scripts: Debian's emscripten with a configuration of our own.
# Debian ships emscripten with a frozen, read-only cache; the build needs to add to it (the
# libraries it links are generated on first use), so it works on a writable copy under build-web/.
# Expects WEB_BUILD (the build-web folder, absolute).
: "${WEB_BUILD:?}"
EM_ROOT=/usr/share/emscripten
EM_HOME="$WEB_BUILD/emscripten"
if [ ! -f "$EM_HOME/config" ] || [ ! -d "$EM_HOME/cache/sysroot" ]; then
    echo "web: setting up emscripten's configuration and a writable copy of its cache in $EM_HOME"
    rm -rf "$EM_HOME"
    mkdir -p "$EM_HOME"
    cp -a "$EM_ROOT/cache" "$EM_HOME/cache"
    sed -e 's/^FROZEN_CACHE *=.*/FROZEN_CACHE = False/' "$EM_ROOT/.emscripten" >"$EM_HOME/config.new"
    printf "\nCACHE = '%s'\n" "$EM_HOME/cache" >>"$EM_HOME/config.new"
    mv "$EM_HOME/config.new" "$EM_HOME/config"
fi
export EM_CONFIG="$EM_HOME/config"
export EM_CACHE="$EM_HOME/cache"
# emscripten's JavaScript tools find acorn and the other Debian node modules here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
