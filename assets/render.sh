#!/usr/bin/env bash
# Renders every art, sound and font source under assets/ into the files the game loads.
# Deterministic and re-runnable: the same sources give byte-identical outputs.
#   assets/render.sh            everything
#   assets/render.sh pictures   only the SVG pictures and sprite frames
#   assets/render.sh text       only the two story scrolls
#   assets/render.sh sounds     only the sounds
#   assets/render.sh font       only the font subset
#   assets/render.sh icons      only the page's icons (web/page/icons)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SETO=${SETO_FONT:-/usr/share/fonts/truetype/seto/setofont.ttf}
SETO_COPYRIGHT=${SETO_COPYRIGHT:-/usr/share/doc/fonts-seto/copyright}
JOBS=$(nproc 2>/dev/null || echo 2)
what=${1:-all}

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "render.sh: $tool is missing (make asset-deps)" >&2; exit 1; }
    done
}

# ImageMagick would stamp the time into PNG and JPEG files; these options keep outputs stable.
IM_STABLE=(-strip -define png:exclude-chunks=date,time,tIME +set date:create +set date:modify)

render_one() {
    local svg=$1 out=$2 w=$3 h=$4
    mkdir -p "$(dirname "$out")"
    case "$out" in
    *.jpg)
        rsvg-convert -w "$w" -h "$h" -b white "$svg" | convert png:- -quality 88 -sampling-factor 2x2 \
            -strip "$out" ;;
    *.png)
        rsvg-convert -w "$w" -h "$h" "$svg" -o "$out.tmp.png"
        # always 8-bit RGBA: a palette or grey PNG would load in another pixel format
        convert "$out.tmp.png" "${IM_STABLE[@]}" PNG32:"$out"
        rm -f "$out.tmp.png" ;;
    esac
}
export -f render_one
export IM_STABLE_STR="${IM_STABLE[*]}"

pictures() {
    need python3 rsvg-convert convert fc-list
    # The SVG captions name the Seto font; without it librsvg would quietly pick another one.
    fc-list : family | grep -i 'setofont' >/dev/null || { echo "render.sh: the Seto font is not installed (fonts-seto)" >&2; exit 1; }
    # frames that are no longer generated must not linger in a sheet
    rm -rf assets/svg/rabbit* assets/svg/parts assets/svg/pictures assets/frames
    python3 assets/tools/gen_art.py
    # shellcheck disable=SC2016
    tr '\t' ' ' <assets/svg/render_list.tsv |
        xargs -P "$JOBS" -n 4 bash -c 'IM_STABLE=($IM_STABLE_STR); render_one "$@"' _
    recompress $(awk '$2 ~ /^Resources\/.*\.png$/ {print $2}' assets/svg/render_list.tsv)
}

# ImageMagick writes PNGs with its default compression; zopfli packs the same pixels about a third
# smaller, which is what a phone downloads. Every file must decode to exactly the pixels it had:
# the digests of what ImageMagick wrote go to assets/pixels.txt (the unit test ResourcePixels decodes
# the committed files with the engine and compares), and a file that zopfli changed is an error.
recompress() {
    need zopflipng convert identify python3
    [ $# -gt 0 ] || return 0
    local before after f
    before=$(python3 assets/tools/pixel_digest.py "$ROOT" "$@")
    printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c 'zopflipng -y -q "{}" "{}.z.png" >/dev/null && mv "{}.z.png" "{}"'
    after=$(python3 assets/tools/pixel_digest.py "$ROOT" "$@")
    if [ "$before" != "$after" ]; then
        echo "render.sh: recompression changed pixels:" >&2
        diff <(echo "$before") <(echo "$after") >&2 || true
        exit 1
    fi
    # the digest lines of these files replace their old ones; the others stay
    local table=assets/pixels.txt
    touch "$table"
    { grep -v -F -f <(printf '%s \n' "$@") "$table" || true; echo "$after"; } | sort >"$table.new"
    mv "$table.new" "$table"
}

# The page's icons (home screen, install prompt, maskable launchers, Apple's touch icon and the tab's
# favicon), from the splash's rabbit.
icons() {
    need python3 rsvg-convert convert
    python3 assets/tools/gen_icons.py
    local out=web/page/icons src=assets/svg/icons
    mkdir -p "$out"
    rsvg-convert -w 192 -h 192 "$src/icon.svg" | convert png:- "${IM_STABLE[@]}" PNG32:"$out/icon-192.png"
    rsvg-convert -w 512 -h 512 "$src/icon.svg" | convert png:- "${IM_STABLE[@]}" PNG32:"$out/icon-512.png"
    rsvg-convert -w 512 -h 512 "$src/maskable.svg" | convert png:- "${IM_STABLE[@]}" PNG32:"$out/maskable-512.png"
    rsvg-convert -w 180 -h 180 "$src/touch.svg" | convert png:- "${IM_STABLE[@]}" PNG32:"$out/apple-touch-icon.png"
    local tmp
    tmp=$(mktemp -d)
    for s in 16 32 48; do
        rsvg-convert -w $s -h $s "$src/favicon.svg" -o "$tmp/$s.png"
    done
    convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "${IM_STABLE[@]}" "$out/favicon.ico"
    rm -rf "$tmp"
    recompress "$out/icon-192.png" "$out/icon-512.png" "$out/maskable-512.png" "$out/apple-touch-icon.png"
}

# A story scroll: white text with a dark outline on transparency, 640 wide. Each line is set on
# its own (a long multi-line label trips ImageMagick's size checks) and the lines are stacked at a
# fixed pitch, so blank lines keep their height.
story() {
    local src=$1 out=$2
    local tmp
    tmp=$(mktemp -d)
    local labels=()
    while IFS= read -r text || [ -n "$text" ]; do
        # % and \ are ImageMagick escapes; a leading @ would name a file
        text=${text//\\/\\\\}
        text=${text//%/%%}
        # an empty line is set as an ideographic space: a label of nothing (or of " ") fails
        labels+=("label:${text:-　}")
    done <"$src"
    local opts=(-background none -font "$SETO" -pointsize 36)
    local pitch=(-gravity center -extent 640x56)
    convert "${opts[@]}" -fill '#3a2410' -stroke '#3a2410' -strokewidth 9 "${labels[@]}" "${pitch[@]}" -append \
        "$tmp/outline.png"
    convert "${opts[@]}" -fill white -stroke none "${labels[@]}" "${pitch[@]}" -append "$tmp/fill.png"
    convert "$tmp/outline.png" "$tmp/fill.png" -compose over -composite \
        -gravity center -background none -extent 640x"$(($(identify -format %h "$tmp/outline.png") + 120))" \
        "${IM_STABLE[@]}" PNG32:"$out"
    rm -rf "$tmp"
    recompress "$out"
}

texts() {
    need convert identify
    story assets/story/opening.txt Resources/op_txt.png
    story assets/story/ending.txt Resources/ed_2.png
}

sounds() {
    need sox lame
    assets/sounds/make_sounds.sh Resources
}

font() {
    need python3 pyftsubset
    mkdir -p Resources/fonts
    local chars
    chars=$(mktemp)
    python3 assets/tools/font_chars.py "$ROOT" >"$chars"
    # Besides the texts: ASCII, the ellipsis, both kana sets, CJK punctuation and full-width forms,
    # so that names and numbers typed later still show.
    pyftsubset "$SETO" --text-file="$chars" \
        --unicodes='U+0020-007E,U+00A0,U+2026,U+3000-30FF,U+FF00-FFEF' \
        --layout-features='*' --output-file=Resources/fonts/m_setofont.ttf 2>/dev/null
    rm -f "$chars"
    # the font's licence travels with it (the Debian copyright file's stanza for the font itself)
    awk '/^Files: \*/{on=1} /^Files: debian/{on=0} on' "$SETO_COPYRIGHT" | sed 's/^ \.$//; s/^ //' \
        >Resources/fonts/LICENSE-setofont.txt
}

case "$what" in
all) pictures; texts; sounds; font; icons ;;
pictures) pictures ;;
text) texts ;;
sounds) sounds ;;
font) font ;;
icons) icons ;;
*) echo "usage: $0 [all|pictures|text|sounds|font|icons]" >&2; exit 2 ;;
esac
