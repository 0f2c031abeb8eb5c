#!/usr/bin/env python3
"""The page's icons: the splash's rabbit on the splash's sky and meadow, as SVG sources under
assets/svg/icons/ (render.sh icons turns them into web/page/icons/). One picture for the home screen
and the browser, one with room to spare for the launchers that cut their own shape out of it
(maskable: everything that matters within the middle 80 % circle), and the head alone for the tab's
tiny favicon, where a whole rabbit would be a blur."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from characters import form_picture  # noqa: E402
from svgkit import fmt, group, linear_gradient, svg  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKY = linear_gradient("sky", [(0, "#bfe6ff"), (1, "#fff1f6")])
GRASS = linear_gradient("grass", [(0, "#a8e08e"), (1, "#7fcf6e")])


def picture(size, feet_y, scale, x_shift=0, corner=0):
    """The rabbit standing with its feet at feet_y on a meadow under the sky, size x size."""
    horizon = size * 0.62
    body = (f'<rect x="0" y="0" width="{size}" height="{size}" rx="{fmt(corner)}" fill="url(#sky)"/>'
            f'<path d="M0,{fmt(horizon)} Q{fmt(size * 0.5)},{fmt(horizon - size * 0.12)} {size},{fmt(horizon)} '
            f'L{size},{size} L0,{size}Z" fill="url(#grass)"/>')
    rabbit = group([form_picture(1, "t", 0)],
                   transform=f"translate({fmt(size / 2 + x_shift)} {fmt(feet_y)}) scale({fmt(scale)})")
    if corner:
        # A rounded tile: the meadow is cut to the same corners as the sky.
        clip = f'<clipPath id="tile"><rect x="0" y="0" width="{size}" height="{size}" rx="{fmt(corner)}"/></clipPath>'
        return svg(size, size, f'<g clip-path="url(#tile)">{body}{rabbit}</g>', SKY + GRASS + clip)
    return svg(size, size, body + rabbit, SKY + GRASS)


def main():
    out = os.path.join(ROOT, "assets", "svg", "icons")
    os.makedirs(out, exist_ok=True)
    pictures = {
        "icon.svg": picture(512, 480, 2.45, x_shift=30, corner=96),
        # The safe circle of a maskable icon has a radius of 40 % of its side.
        "maskable.svg": picture(512, 432, 1.95, x_shift=22),
        # Full bleed for the home screens that round the corners themselves.
        "touch.svg": picture(512, 480, 2.45, x_shift=30),
        # The head alone, larger than the tile.
        "favicon.svg": picture(64, 98, 0.66, x_shift=7),
    }
    for name, content in pictures.items():
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(content)


if __name__ == "__main__":
    main()
