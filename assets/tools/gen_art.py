#!/usr/bin/env python3
"""Writes every SVG source of the game's pictures into assets/svg/ and a render list.

Each line of the render list is: svg path, output path, width, height (tab separated, relative
to the repository root). assets/render.sh turns them into PNG and JPEG files. The output is the
same on every run: decorations are placed by a seeded random source.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(__file__))

from characters import FOOD_H, FOOD_W, FRAME_H, FRAME_W, food_svg, form_picture, frame_svg  # noqa: E402
from svgkit import (CREAM, OUTLINE, circle, ellipse, fmt, group, heart, line, linear_gradient, path,  # noqa: E402
                    radial_gradient, rect, star, svg, text)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
W, H = 768, 1024
NAMES = ["うさぎ", "筋力強化うさぎ", "集団うさぎ", "羽うさぎ", "やさぐれうさぎ", "ねこ", "大砲うさぎ", "巨人うさぎ",
         "三日月うさぎ", "満月うさぎ"]
# Which sheet holds which form: about 30 frames of 220 x 170 per sheet keeps each under 2048 x 2048.
SHEET_OF_FORM = {1: "rabbit0", 2: "rabbit0", 3: "rabbit0", 4: "rabbit1", 5: "rabbit1", 6: "rabbit1",
                 7: "rabbit2", 8: "rabbit2", 9: "rabbit3", 10: "rabbit3"}
GLOW = radial_gradient("glow", [(0.55, "#fff3a8", 0.85), (1.0, "#fff3a8", 0.0)])

jobs = []


def emit(rel_svg, rel_out, w, h, content):
    full = os.path.join(ROOT, "assets", "svg", rel_svg)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(content)
    jobs.append((os.path.join("assets", "svg", rel_svg), rel_out, w, h))


def character(form, x, y, s, pose="t", f=0):
    """A form placed with its feet at (x, y), scaled by s."""
    return group([form_picture(form, pose, f)], transform=f"translate({fmt(x)} {fmt(y)}) scale({fmt(s)})")


# ---------------------------------------------------------------- buttons and parts


def pill(w, h, fill, dark, label, size, r=None, text_fill="#ffffff"):
    r = h / 2 if r is None else r
    body = [rect(3, 6, w - 6, h - 9, rx=r, fill=dark, width=4),
            rect(3, 3, w - 6, h - 10, rx=r, fill=fill, width=4),
            rect(12, 8, w - 24, (h - 10) * 0.32, rx=(h - 10) * 0.16, fill="#ffffff", stroke=None, opacity=0.35)]
    body.append(text(w / 2, h / 2 - 2, label, size, fill=text_fill, stroke=OUTLINE, width=size * 0.2))
    return svg(w, h, "".join(body))


def round_button(size, fill, dark, inner):
    c = size / 2
    body = [circle(c, c + 2, c - 4, fill=dark, width=4), circle(c, c - 1, c - 5, fill=fill, width=4),
            ellipse(c, c * 0.55, c * 0.55, c * 0.2, fill="#ffffff", stroke=None, opacity=0.35)]
    return svg(size, size, "".join(body) + inner)


def book_icon(cx, cy, s):
    return group([path("M-24,-16 Q-12,-22 0,-14 Q12,-22 24,-16 L24,18 Q12,12 0,20 Q-12,12 -24,18Z",
                       fill="#fff6e3", width=3.5),
                  line("M0,-14 L0,20", width=3),
                  path("M-24,-16 L-24,18 Q-12,12 0,20 L0,-14 Q-12,-22 -24,-16Z", fill="#ffd1dc", width=3.5),
                  heart(12, 0, 5, width=2)],
                 transform=f"translate({fmt(cx)} {fmt(cy)}) scale({fmt(s)})")


def speaker(cx, cy, on):
    body = [path("M-18,-8 L-8,-8 L4,-18 L4,18 L-8,8 L-18,8Z", fill="#ffffff", width=3.5)]
    if on:
        body += [line("M10,-8 Q16,0 10,8", width=3.5), line("M15,-15 Q26,0 15,15", width=3.5)]
    else:
        body += [line("M10,-9 L24,9", width=4), line("M24,-9 L10,9", width=4)]
    return group(body, transform=f"translate({fmt(cx)} {fmt(cy)})")


def parts():
    out = "assets/frames/parts/"
    emit("parts/collection.svg", out + "collection.png", 110, 110,
         round_button(110, "#ffb0c4", "#e98aa3", book_icon(55, 42, 0.95) + text(55, 76, "図鑑", 20)))
    # Bar and frame are placed at the same top-left point: the fill lies inside the frame's border.
    # Both hang from 32 points below the top of the screen, between the affection label (down to 44
    # points below the top) and the round label (from 80 down): the picture ends at 80 and the bar is
    # drawn in its rows 13-47, so that neither label ever sits under it.
    drop = "translate(0 13)"
    emit("parts/barframe.svg", out + "barframe.png", 300, 48, svg(300, 48, group([
        rect(3, 3, 294, 28, rx=14, fill="none", stroke=OUTLINE, width=5),
        rect(6.5, 6.5, 287, 21, rx=10.5, fill="none", stroke="#ffffff", width=2),
        heart(18, 17, 7, width=2.4)], transform=drop)))
    emit("parts/bar.svg", out + "bar.png", 300, 48, svg(300, 48, group([
        rect(5, 5, 290, 24, rx=12, fill="url(#barfill)", stroke=None),
        rect(12, 8, 276, 6, rx=3, fill="#ffffff", stroke=None, opacity=0.45)], transform=drop),
        linear_gradient("barfill", [(0, "#ffa3bd"), (1, "#ff6f98")])))
    emit("parts/hand.svg", out + "hand.png", 40, 40, svg(40, 40, group([
        path("M-12,14 C-16,4 -16,-4 -14,-8 C-12,-12 -8,-10 -8,-6 L-8,-14 C-8,-18 -3,-18 -3,-14 L-3,-16 "
             "C-3,-20 2,-20 2,-16 L2,-14 C2,-18 7,-18 7,-14 L7,-8 C8,-12 13,-11 12,-6 C12,2 10,10 6,14Z",
             fill="#ffd9bf", width=2.8),
        # drawn right of the middle: the first hand stands just right of the pat label's colon
        ellipse(-1, 6, 5, 3, fill="#ff9fb4", stroke=None, opacity=0.7)], transform="translate(23 21)")))
    emit("parts/soundon.svg", out + "soundon.png", 80, 80, round_button(80, "#a6dcf5", "#7bbfe0", speaker(40, 40, True)))
    emit("parts/soundoff.svg", out + "soundoff.png", 80, 80,
         round_button(80, "#c9c3cf", "#a39cab", speaker(40, 40, False)))
    emit("parts/ok.svg", out + "ok.png", 160, 64, pill(160, 64, "#8fd36f", "#62ad4a", "OK", 30))
    emit("parts/yes.svg", out + "yes.png", 160, 64, pill(160, 64, "#ff9fb8", "#e57a97", "はい", 28))
    emit("parts/no.svg", out + "no.png", 160, 64, pill(160, 64, "#a6c8e8", "#7fa5c9", "いいえ", 28))
    emit("parts/osusume.svg", out + "osusume.png", 110, 110,
         round_button(110, "#ffd966", "#e6b93f", star(55, 42, 20, fill="#ff9f5a", width=3) + text(55, 75, "おすすめ", 16)))
    emit("parts/dl.svg", out + "dl.png", 220, 70, pill(220, 70, "#ffab5c", "#e5863a", "ダウンロード", 28))
    emit("parts/close.svg", out + "close.png", 64, 64, round_button(64, "#ff8f8f", "#e06a6a", group([
        line("M-10,-10 L10,10", width=6, color="#ffffff"), line("M10,-10 L-10,10", width=6, color="#ffffff")],
        transform="translate(32 31)")))
    # the ad window's button to the maker's apps: the recommendation button's yellow, as it leads to the same page
    emit("parts/w_z_b.svg", out + "w_z_b.png", 170, 54, pill(170, 54, "#ffd966", "#e6b93f", "広告", 28))
    emit("parts/h1.svg", out + "h1.png", 400, 80, svg(400, 80, "".join([
        path("M8,22 L44,22 L36,42 L44,62 L8,62 L18,42Z", fill="#e98aa3", width=4),
        path("M392,22 L356,22 L364,42 L356,62 L392,62 L382,42Z", fill="#e98aa3", width=4),
        rect(36, 8, 328, 60, rx=14, fill="#ffb0c4", width=4.5),
        rect(46, 13, 308, 12, rx=6, fill="#ffffff", stroke=None, opacity=0.4),
        star(78, 38, 13, width=2.6), star(322, 38, 13, width=2.6),
        text(200, 38, "図鑑", 40, fill="#ffffff", stroke=OUTLINE, width=8)])))
    emit("parts/moon.svg", out + "moon.png", 30, 30, svg(30, 30, "".join([
        circle(15, 15, 12.5, fill="#ffe14d", width=2.6), circle(18, 10, 2.6, fill="#f5c431", stroke=None),
        circle(10, 18, 2, fill="#f5c431", stroke=None), circle(19, 20, 1.6, fill="#f5c431", stroke=None)])))
    emit("parts/share.svg", out + "share.png", 140, 60, pill(140, 60, "#8cc8f0", "#5fa3d6", "シェア", 26))
    emit("parts/complete.svg", out + "complete.png", 140, 60, pill(140, 60, "#ffd966", "#e6b93f", "コンプリート", 20))
    arrow = "M-14,-26 L16,0 L-14,26 Q-22,30 -22,20 L-22,-20 Q-22,-30 -14,-26Z"
    emit("parts/c_right.svg", out + "c_right.png", 60, 80,
         svg(60, 80, group([path(arrow, fill="#ffb0c4", width=4.5)], transform="translate(32 40)")))
    emit("parts/c_left.svg", out + "c_left.png", 60, 80,
         svg(60, 80, group([path(arrow, fill="#ffb0c4", width=4.5)], transform="translate(28 40) scale(-1 1)")))
    # The two buttons of the completion screen live in a rabbit sheet, which that screen has loaded.
    emit("rabbit2/complete_02.svg", "assets/frames/rabbit2/complete_02.png", 360, 90,
         pill(360, 90, "#ff9fb8", "#e57a97", "エンディングを見る", 36))
    emit("rabbit2/complete_03.svg", "assets/frames/rabbit2/complete_03.png", 360, 90,
         pill(360, 90, "#8fd36f", "#62ad4a", "ゲームに戻る", 36))


def frames():
    for form in range(1, 11):
        sheet = SHEET_OF_FORM[form]
        for pose in "taon":
            for f in (0, 1):
                name = f"usagi_{form}_{pose}_{f}"
                emit(f"{sheet}/{name}.svg", f"assets/frames/{sheet}/{name}.png", FRAME_W, FRAME_H, frame_svg(form, pose, f))
    for kind in ("cabbage", "carrot"):
        for i in range(4):
            emit(f"rabbit0/{kind}_{i}.svg", f"assets/frames/rabbit0/{kind}_{i}.png", FOOD_W, FOOD_H, food_svg(kind, i))


# ---------------------------------------------------------------- scenery

SEASONS = {
    # sky top, sky bottom, far hills, near hills, grass top, grass bottom
    "spring": ("#bfe6ff", "#fff1f6", "#bfe3b0", "#9fd88a", "#a8e08e", "#7fcf6e"),
    "summer": ("#7fd0ff", "#d8f3ff", "#8fd07a", "#6fc25e", "#86d66c", "#5fbd52"),
    "autumn": ("#ffcf9a", "#fff0d8", "#e8c27a", "#d9b062", "#d8c878", "#b9ad5e"),
    "night": ("#1f2a5a", "#45578f", "#2f5a5a", "#2c6450", "#3f7a5a", "#2c5c48"),
}


def hills(y, amp, color, rng, n=4, outline=True):
    pts = [f"M0,{H}", f"L0,{y}"]
    step = W / n
    for i in range(n):
        x0 = i * step
        pts.append(f"Q{fmt(x0 + step / 2)},{fmt(y - amp * rng.uniform(0.6, 1.2))} {fmt(x0 + step)},{fmt(y + rng.uniform(-8, 8))}")
    pts.append(f"L{W},{H}Z")
    return path(" ".join(pts), fill=color, stroke=OUTLINE if outline else None, width=4)


def cloud(x, y, s, opacity=1.0):
    d = "M0,0 Q-8,-26 18,-26 Q26,-48 52,-36 Q74,-50 84,-24 Q108,-22 100,0Z"
    return group([path(d, fill="#ffffff", width=4)], transform=f"translate({fmt(x)} {fmt(y)}) scale({fmt(s)})",
                 opacity=opacity)


def flower(x, y, petal, s=1.0):
    petals = [ellipse(math.cos(a) * 7, math.sin(a) * 7, 5.5, 5.5, fill=petal, width=2.4)
              for a in [i * 2 * math.pi / 5 for i in range(5)]]
    return group(petals + [circle(0, 0, 4, fill="#ffe066", width=2.2)],
                 transform=f"translate({fmt(x)} {fmt(y)}) scale({fmt(s)})")


def tuft(x, y, color, s=1.0):
    return group([path("M-10,0 Q-8,-14 -4,-4 Q0,-20 4,-4 Q8,-14 10,0Z", fill=color, width=2.6)],
                 transform=f"translate({fmt(x)} {fmt(y)}) scale({fmt(s)})")


def tree(x, y, crown, s=1.0):
    return group([rect(-8, -40, 16, 44, rx=4, fill="#b9804a", width=3.5),
                  circle(0, -62, 34, fill=crown, width=4), circle(-22, -44, 22, fill=crown, width=4),
                  circle(22, -46, 22, fill=crown, width=4)],
                 transform=f"translate({fmt(x)} {fmt(y)}) scale({fmt(s)})")


def sunflower(x, y, s=1.0):
    petals = [ellipse(math.cos(a) * 16, math.sin(a) * 16, 9, 5, fill="#ffd43b", width=2.4, rot=math.degrees(a))
              for a in [i * 2 * math.pi / 10 for i in range(10)]]
    return group([line("M0,0 L0,70", width=6, color="#4f9a3c")] + petals +
                 [circle(0, 0, 11, fill="#a0622d", width=2.6)], transform=f"translate({fmt(x)} {fmt(y)}) scale({fmt(s)})")


def leaf(x, y, rot, color):
    return group([path("M0,-12 Q10,0 0,12 Q-10,0 0,-12Z", fill=color, width=2.4), line("M0,-10 L0,10", width=1.6)],
                 transform=f"translate({fmt(x)} {fmt(y)}) rotate({fmt(rot)})")


def meadow(season, seed):
    """A meadow of 768 x 1024. The foods stand between y 416 and 768 (from the top): only grass there."""
    sky_t, sky_b, far, near, grass_t, grass_b = SEASONS[season]
    rng = random.Random(seed)
    defs = (linear_gradient("sky", [(0, sky_t), (1, sky_b)]) + linear_gradient("grass", [(0, grass_t), (1, grass_b)]))
    body = [rect(0, 0, W, H, fill="url(#sky)", stroke=None)]
    if season == "night":
        for _ in range(70):
            body.append(circle(rng.uniform(0, W), rng.uniform(0, 330), rng.uniform(1, 2.6), fill="#fff7c2", stroke=None,
                               opacity=rng.uniform(0.5, 1)))
        for x, y in ((120, 120), (640, 250), (430, 90)):
            body.append(star(x, y, 10, width=2.4))
        body.append(circle(600, 150, 84, fill="url(#moonglow)", stroke=None))
        body.append(circle(600, 150, 56, fill="#fff1a0", width=5))
        body.append(circle(585, 135, 9, fill="#f5d870", stroke=None))
        body.append(circle(620, 170, 6, fill="#f5d870", stroke=None))
        defs += radial_gradient("moonglow", [(0.5, "#fff6c2", 0.6), (1.0, "#fff6c2", 0.0)])
    else:
        if season == "summer":
            body.append(circle(640, 120, 60, fill="#fff07a", width=5))
        for x, y, s in ((90, 140, 1.1), (420, 90, 0.8), (560, 260, 0.9)):
            body.append(cloud(x, y, s))
    body.append(hills(360, 70, far, rng, n=3))
    if season == "autumn":
        for x, s in ((70, 1.1), (700, 1.2), (610, 0.8)):
            body.append(tree(x, 372, "#f09a4a" if x != 610 else "#e8674a", s))
    if season == "spring":
        for x, s in ((80, 1.15), (690, 1.0)):
            body.append(tree(x, 372, "#ffc2d6", s))
    if season == "summer":
        for x, s in ((60, 1.2), (710, 1.1)):
            body.append(tree(x, 372, "#5fbd52", s))
    if season == "night":
        for x, s in ((70, 1.0), (705, 1.15)):
            body.append(tree(x, 372, "#2f6b55", s))
    body.append(hills(390, 30, "url(#grass)", rng, n=2))
    # a soft band where the foods walk: no flowers here, only a few tufts
    tuft_c = {"spring": "#8cd174", "summer": "#4fae45", "autumn": "#a99d50", "night": "#336e52"}[season]
    for _ in range(14):
        body.append(tuft(rng.uniform(30, W - 30), rng.uniform(430, 990), tuft_c, rng.uniform(0.8, 1.3)))
    petal = {"spring": "#ffb7cf", "summer": "#ffffff", "autumn": "#ffcf6e", "night": "#b9c8ff"}[season]
    for _ in range(9):
        x = rng.choice([rng.uniform(10, 80), rng.uniform(688, 758)])
        body.append(flower(x, rng.uniform(420, 760), petal, rng.uniform(0.8, 1.2)))
    for _ in range(10):
        body.append(flower(rng.uniform(20, W - 20), rng.uniform(800, 1000), petal, rng.uniform(0.8, 1.2)))
    if season == "summer":
        for x in (30, 740):
            body.append(sunflower(x, 430, 1.1))
    if season == "autumn":
        for _ in range(8):
            body.append(leaf(rng.uniform(20, W - 20), rng.uniform(60, 330), rng.uniform(0, 360),
                             rng.choice(["#f09a4a", "#e8674a", "#f2c04a"])))
    if season == "spring":
        for _ in range(12):
            body.append(ellipse(rng.uniform(20, W - 20), rng.uniform(40, 340), 6, 4, fill="#ffc2d6", width=2,
                                rot=rng.uniform(0, 180)))
    return svg(W, H, "".join(body), defs)


def night_sky(seed, moon=True, dawn=False):
    rng = random.Random(seed)
    top, bottom = ("#24306a", "#ffc9a8") if dawn else ("#1b2452", "#3d4f8c")
    defs = linear_gradient("sky", [(0, top), (1, bottom)]) + GLOW + radial_gradient(
        "moonglow", [(0.4, "#fff6c2", 0.7), (1.0, "#fff6c2", 0.0)])
    body = [rect(0, 0, W, H, fill="url(#sky)", stroke=None)]
    for _ in range(90):
        body.append(circle(rng.uniform(0, W), rng.uniform(0, 700), rng.uniform(1, 2.8), fill="#fff7c2", stroke=None,
                           opacity=rng.uniform(0.4, 1)))
    for _ in range(6):
        body.append(star(rng.uniform(40, W - 40), rng.uniform(40, 600), rng.uniform(7, 12), width=2.4))
    if moon:
        body.append(circle(384, 300, 220, fill="url(#moonglow)", stroke=None))
    return defs, body


def ground_silhouette(color="#2c5c48"):
    return path(f"M0,{H} L0,860 Q200,800 384,830 Q560,850 768,800 L{W},{H}Z", fill=color, width=5)


def scenes():
    for i, season in enumerate(("spring", "summer", "autumn", "night")):
        emit(f"pictures/background{i}.svg", f"Resources/background{i}.jpg", W, H, meadow(season, 10 + i))

    # splash: the title over a spring meadow with the rabbit looking up at a day moon
    sky = meadow("spring", 3)
    title = "".join([
        rect(84, 150, 600, 170, rx=50, fill="#fff6e3", width=7, opacity=0.94),
        text(384, 220, "うさぎの夢", 104, fill="#ff8fb0", stroke=OUTLINE, width=16),
        text(384, 290, "〜 月になりたいうさぎ 〜", 30, fill="#7a5a34", stroke=None)])
    chars = character(1, 384, 760, 2.3) + character(6, 160, 640, 0.8) + character(3, 620, 660, 0.9)
    emit("pictures/splash.svg", "Resources/splash.png", W, H, sky.replace("</svg>", title + chars + "</svg>"))

    defs, body = night_sky(21)
    body += [circle(384, 300, 120, fill="#fff1a0", width=6), circle(350, 270, 18, fill="#f5d870", stroke=None),
             circle(420, 340, 12, fill="#f5d870", stroke=None), ground_silhouette(), character(1, 384, 900, 1.5)]
    emit("pictures/op.svg", "Resources/op.jpg", W, H, svg(W, H, "".join(body), defs))

    # ending: first the rabbit become the full moon, then the meadow watching it at dawn
    defs, body = night_sky(31)
    body += [character(10, 384, 300 + 85 * 2.6, 2.6, "n", 0), ground_silhouette()]
    for x, s in ((140, 0.8), (620, 0.7)):
        body.append(character(1, x, 930, s, "n", 1))
    emit("pictures/ed_0.svg", "Resources/ed_0.png", W, H, svg(W, H, "".join(body), defs))
    defs, body = night_sky(32, moon=False, dawn=True)
    body += [circle(384, 140 + 40, 130, fill="url(#moonglow)", stroke=None), character(10, 384, 140 + 85 * 1.4, 1.4, "t", 1), ground_silhouette("#3f7a5a"),
             character(3, 384, 920, 1.3, "n", 0), character(6, 120, 940, 0.8, "t", 1), character(4, 650, 940, 0.8, "t", 0)]
    emit("pictures/ed_1.svg", "Resources/ed_1.png", W, H, svg(W, H, "".join(body), defs))

    defs, body = night_sky(41)
    rays = []
    for k in range(16):
        a0 = math.radians(k * 22.5)
        a1 = math.radians(k * 22.5 + 11)
        rays.append(path(f"M384,420 L{fmt(384 + 900 * math.cos(a0))},{fmt(420 + 900 * math.sin(a0))} "
                         f"L{fmt(384 + 900 * math.cos(a1))},{fmt(420 + 900 * math.sin(a1))}Z", fill="#fff6c2",
                         stroke=None, opacity=0.12))
    body += rays + [circle(384, 420, 160, fill="#fff1a0", width=6), circle(340, 380, 22, fill="#f5d870", stroke=None),
                    circle(440, 470, 16, fill="#f5d870", stroke=None), ground_silhouette()]
    emit("pictures/background.svg", "Resources/background.jpg", W, H, svg(W, H, "".join(body), defs))

    confetti = []
    rng = random.Random(51)
    for _ in range(26):
        confetti.append(rect(rng.uniform(10, 580), rng.uniform(10, 280), 10, 6, rx=2,
                             fill=rng.choice(["#ff9fb8", "#8fd36f", "#8cc8f0", "#ffd966"]), width=2))
    emit("pictures/complete_01.svg", "Resources/complete_01.png", 600, 300, svg(600, 300, "".join(confetti + [
        path("M40,150 L10,110 L70,110Z M560,150 L590,110 L530,110Z", fill="#e98aa3", width=4),
        rect(40, 70, 520, 150, rx=40, fill="#fff6e3", width=7),
        star(92, 92, 26, width=4), star(508, 92, 26, width=4), star(300, 58, 30, width=4),
        text(300, 140, "おめでとう！", 76, fill="#ff8fb0", stroke=OUTLINE, width=13),
        text(300, 196, "ついに夢が叶いました", 30, fill="#7a5a34", stroke=None)])))

    # a nine-slice window: corners and border stay inside the 30-point caps
    emit("pictures/frame.svg", "Resources/frame.png", 100, 100, svg(100, 100, "".join([
        rect(3, 5, 94, 92, rx=22, fill="#e8d3b0", stroke=None),
        rect(3, 3, 94, 92, rx=22, fill=CREAM, width=5),
        rect(10, 10, 80, 78, rx=16, fill="none", stroke="#f0dcbc", width=3)])))

    emit("pictures/adwindow.svg", "Resources/adwindow.png", 600, 500, svg(600, 500, "".join([
        rect(4, 10, 592, 486, rx=36, fill="#e8d3b0", stroke=None),
        rect(4, 4, 592, 486, rx=36, fill=CREAM, width=6),
        path("M10,80 L10,40 Q10,10 40,10 L560,10 Q590,10 590,40 L590,80Z", fill="#ffb0c4", stroke=None),
        line("M8,80 L592,80", width=5),
        star(50, 45, 16, width=3), star(550, 45, 16, width=3),
        rect(24, 96, 552, 376, rx=20, fill="none", stroke="#f0dcbc", width=3),
        # Under the icons and beside the button: a strip of meadow with the rabbit sitting on it, so
        # the lower half of the window is part of the game and not an empty card.
        path("M27,420 Q150,380 300,404 Q450,428 573,392 L573,452 Q573,469 556,469 L44,469 Q27,469 27,452Z",
             fill="#bfe6a0", stroke=None),
        path("M27,420 Q150,380 300,404 Q450,428 573,392", fill="none", stroke="#9fd07c", width=4),
        flower(70, 440, "#ffffff", 0.8), flower(150, 452, "#ffd1dc", 0.7), flower(236, 436, "#ffffff", 0.75),
        flower(330, 450, "#ffd1dc", 0.8), tuft(108, 426, "#8cc96a", 0.9), tuft(290, 430, "#8cc96a", 0.8),
        tuft(548, 440, "#8cc96a", 0.8),
        ellipse(470, 448, 64, 10, fill="#000000", stroke=None, opacity=0.10),
        character(1, 470, 450, 0.72, "t", 0)])))

    # one picture per form to share: the form on a pastel card with its name
    pastel = ["#ffe3ec", "#ffe9d6", "#fff4cf", "#e3f4ff", "#e6e2f5", "#ffeedd", "#e4f1e0", "#e3f6ea", "#e8e6ff",
              "#fff7d1"]
    for n in range(1, 11):
        rng = random.Random(60 + n)
        bits = [rect(0, 0, 600, 600, fill=pastel[n - 1], stroke=None)]
        for _ in range(14):
            bits.append(heart(rng.uniform(20, 580), rng.uniform(20, 420), rng.uniform(6, 11), fill="#ffffff", width=0))
        bits.append(ellipse(300, 470, 190, 30, fill="#000000", stroke=None, opacity=0.08))
        bits.append(character(n, 300, 470, 2.2 if n != 10 else 2.0, "t", 0))
        bits += [rect(90, 494, 420, 80, rx=40, fill="#ffffff", width=5),
                 text(300, 534, NAMES[n - 1], 44 if len(NAMES[n - 1]) < 7 else 38, fill="#ff8fb0", stroke=OUTLINE,
                      width=8),
                 text(300, 40, "うさぎの夢", 30, fill="#ffffff", stroke=OUTLINE, width=6)]
        emit(f"pictures/share_{n}.svg", f"Resources/share/share_{n}.jpg", 600, 600,
             svg(600, 600, "".join(bits), GLOW if n == 10 else ""))


def main():
    frames()
    parts()
    scenes()
    with open(os.path.join(ROOT, "assets", "svg", "render_list.tsv"), "w", encoding="utf-8") as f:
        for j in jobs:
            f.write("\t".join(str(x) for x in j) + "\n")


if __name__ == "__main__":
    main()
