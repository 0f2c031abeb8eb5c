"""Small helpers for writing the game's SVG art by hand in Python.

Every picture shares one palette and one outline so that the forms, the foods and the interface
look like one game. Coordinates are SVG's (y grows downwards).
"""
import math

OUTLINE = "#583d1b"
LINE = 5  # outline width of characters at scale 1
WHITE = "#ffffff"
CREAM = "#fff6e3"
FUR_SHADE = "#f1e8ee"
EAR_PINK = "#ffb7c9"
BLUSH = "#ff8fb0"
HEART = "#ff6f98"
SKIN = "#ffe2c6"
FONT = "SetoFont"


def fmt(v):
    """Numbers with at most two decimals keep the files small and stable."""
    if isinstance(v, float):
        s = f"{v:.2f}".rstrip("0").rstrip(".")
        return "0" if s == "-0" else s
    return str(v)


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        out.append(f'{k.rstrip("_").replace("_", "-")}="{fmt(v)}"')
    return " ".join(out)


def stroke_attrs(fill, stroke, width):
    if stroke is None:
        return attrs(fill=fill)
    return attrs(fill=fill, stroke=stroke, stroke_width=width, stroke_linejoin="round", stroke_linecap="round")


def ellipse(cx, cy, rx, ry, fill=WHITE, stroke=OUTLINE, width=LINE, rot=0, opacity=None):
    tr = f' transform="rotate({fmt(rot)} {fmt(cx)} {fmt(cy)})"' if rot else ""
    op = f' opacity="{fmt(opacity)}"' if opacity is not None else ""
    return (f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(ry)}" '
            f'{stroke_attrs(fill, stroke, width)}{tr}{op}/>')


def circle(cx, cy, r, fill=WHITE, stroke=OUTLINE, width=LINE, opacity=None):
    op = f' opacity="{fmt(opacity)}"' if opacity is not None else ""
    return f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" {stroke_attrs(fill, stroke, width)}{op}/>'


def path(d, fill=WHITE, stroke=OUTLINE, width=LINE, opacity=None, extra=""):
    op = f' opacity="{fmt(opacity)}"' if opacity is not None else ""
    return f'<path d="{d}" {stroke_attrs(fill, stroke, width)}{op}{extra}/>'


def line(d, width=3, color=OUTLINE):
    return path(d, fill="none", stroke=color, width=width)


def rect(x, y, w, h, rx=0, fill=WHITE, stroke=OUTLINE, width=LINE, opacity=None):
    op = f' opacity="{fmt(opacity)}"' if opacity is not None else ""
    return (f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{fmt(w)}" height="{fmt(h)}" rx="{fmt(rx)}" '
            f'{stroke_attrs(fill, stroke, width)}{op}/>')


def group(items, transform=None, opacity=None):
    t = f' transform="{transform}"' if transform else ""
    op = f' opacity="{fmt(opacity)}"' if opacity is not None else ""
    body = "".join(items) if isinstance(items, (list, tuple)) else items
    return f"<g{t}{op}>{body}</g>"


def text(x, y, s, size, fill=WHITE, stroke=OUTLINE, width=None, anchor="middle", weight=None):
    """Text centred on (x, y): the baseline sits a little below the middle of the glyphs."""
    width = size * 0.22 if width is None else width
    base = y + size * 0.36
    st = "" if stroke is None else (f' stroke="{stroke}" stroke-width="{fmt(width)}" '
                                    'stroke-linejoin="round" paint-order="stroke"')
    wt = f' font-weight="{weight}"' if weight else ""
    return (f'<text x="{fmt(x)}" y="{fmt(base)}" font-family="{FONT}" font-size="{fmt(size)}" '
            f'text-anchor="{anchor}" fill="{fill}"{st}{wt}>{s}</text>')


def heart(cx, cy, s, fill=HEART, width=3):
    """A heart of width about 2s centred on (cx, cy)."""
    d = (f"M{fmt(cx)},{fmt(cy + s * 0.9)} "
         f"C{fmt(cx - s * 1.6)},{fmt(cy - s * 0.1)} {fmt(cx - s * 0.9)},{fmt(cy - s * 1.3)} {fmt(cx)},{fmt(cy - s * 0.45)} "
         f"C{fmt(cx + s * 0.9)},{fmt(cy - s * 1.3)} {fmt(cx + s * 1.6)},{fmt(cy - s * 0.1)} {fmt(cx)},{fmt(cy + s * 0.9)}Z")
    return path(d, fill=fill, width=width)


def star(cx, cy, r, fill="#ffe066", width=3, points=5, inner=0.48, rot=0):
    pts = []
    for i in range(points * 2):
        a = math.radians(rot - 90 + i * 180 / points)
        rr = r if i % 2 == 0 else r * inner
        pts.append(f"{fmt(cx + rr * math.cos(a))},{fmt(cy + rr * math.sin(a))}")
    return path("M" + " L".join(pts) + "Z", fill=fill, width=width)


def svg(w, h, body, defs=""):
    d = f"<defs>{defs}</defs>" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{d}{body}</svg>\n')


def linear_gradient(gid, stops, x2=0, y2=1):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}"/>' for o, c in stops)
    return f'<linearGradient id="{gid}" x1="0" y1="0" x2="{fmt(x2)}" y2="{fmt(y2)}">{s}</linearGradient>'


def radial_gradient(gid, stops, cx=0.5, cy=0.5, r=0.5):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}" stop-opacity="{fmt(a)}"/>' for o, c, a in stops)
    return f'<radialGradient id="{gid}" cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}">{s}</radialGradient>'
