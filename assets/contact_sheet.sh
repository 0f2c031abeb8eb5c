#!/usr/bin/env bash
# One labelled picture of every sprite frame and packaged picture, for reviewing the art at a glance.
#   assets/contact_sheet.sh BUILD_DIR   ->   BUILD_DIR/contact_sheet.png
set -euo pipefail
BUILD=${1:?usage: contact_sheet.sh BUILD_DIR}
cd "$(dirname "$0")/.."
mkdir -p "$BUILD"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
# Transparent frames sit on a meadow green, as in the game, so that white art stays visible.
TILE=(-background '#a8e08e' -fill '#3a2410' -pointsize 11 -geometry '+6+6')
montage -label '%t' assets/frames/rabbit0/usagi_*.png assets/frames/rabbit1/*.png assets/frames/rabbit2/usagi_*.png \
    assets/frames/rabbit3/*.png -tile 8x "${TILE[@]}" "$TMP/rabbits.png"
montage -label '%t' assets/frames/rabbit0/cabbage_*.png assets/frames/rabbit0/carrot_*.png \
    assets/frames/rabbit2/complete_*.png assets/frames/parts/*.png -tile 10x "${TILE[@]}" "$TMP/parts.png"
# Full-screen pictures and the two story scrolls are shown shrunk; the scrolls on a dark ground
# since their text is white.
for f in Resources/op_txt.png Resources/ed_2.png; do
    convert "$f" -background '#2a2440' -flatten "$TMP/$(basename "$f" .png)_on_dark.png"
done
montage -label '%f' Resources/splash.png Resources/op.jpg Resources/ed_0.png Resources/ed_1.png Resources/background.jpg \
    Resources/background0.jpg Resources/background1.jpg Resources/background2.jpg Resources/background3.jpg \
    Resources/complete_01.png Resources/frame.png Resources/adwindow.png Resources/share/share_*.jpg \
    "$TMP/op_txt_on_dark.png" "$TMP/ed_2_on_dark.png" -tile 8x -geometry '240x320>+6+6' -background '#e8e0d0' \
    -pointsize 11 "$TMP/pictures.png"
convert "$TMP/rabbits.png" "$TMP/parts.png" "$TMP/pictures.png" -background '#e8e0d0' -gravity center -append +repage \
    "$BUILD/contact_sheet.png"
echo "wrote $BUILD/contact_sheet.png"
