#!/usr/bin/env bash
# The README's example host for the hosting test: nginx and its brotli module, unpacked from Debian's
# packages into WEB_BUILD/nginx rather than installed, so that no web server is set up on this machine.
#
#   web/scripts/fetch-nginx.sh WEB_BUILD
set -euo pipefail
WEB_BUILD=$(realpath -m "${1:?usage: fetch-nginx.sh WEB_BUILD}")
DEST="$WEB_BUILD/nginx"
PACKAGES=(nginx libnginx-mod-http-brotli-static)
want=""
for p in "${PACKAGES[@]}"; do
    want="$want $p=$(apt-cache policy "$p" 2>/dev/null | awk '/Candidate:/{print $2}')"
done
if [ -x "$DEST/root/usr/sbin/nginx" ] && [ "$(cat "$DEST/.stamp" 2>/dev/null)" = "$want" ]; then
    exit 0
fi
rm -rf "$DEST"
mkdir -p "$DEST/debs"
. "$(dirname "$0")/apt-dir.sh"
fetched=$(apt_dir)
(cd "$fetched" && apt-get download -qq "${PACKAGES[@]}") || true
apt_move_out "$fetched" "$DEST/debs"
if ! ls "$DEST"/debs/*.deb >/dev/null 2>&1 || [ "$(ls "$DEST"/debs/*.deb | wc -l)" -ne "${#PACKAGES[@]}" ]; then
    echo "web: could not download ${PACKAGES[*]} from the archive; the hosting test will be skipped" >&2
    rm -rf "$DEST"
    exit 0
fi
for deb in "$DEST"/debs/*.deb; do
    dpkg-deb -x "$deb" "$DEST/root"
done
echo "$want" >"$DEST/.stamp"
echo "web: nginx for the hosting test unpacked in $DEST"
