"""The rabbit's ten forms and the two foods, drawn from shared parts.

Every character is drawn in its own coordinates: the point between its feet on the ground is
(0, 0), up is negative y, and it faces left. A pose is one of "t" (standing), "a" (walking),
"o" (eating), "n" (patted) with frame 0 or 1. The frame pictures place it at the bottom centre.
"""
from svgkit import (BLUSH, CREAM, EAR_PINK, HEART, LINE, OUTLINE, SKIN, WHITE, circle, ellipse, fmt,
                    group, heart, line, path, rect, star)

FRAME_W = 220
FRAME_H = 170


# ---------------------------------------------------------------- faces


def eyes(pts, style, r=1.0, grumpy=False):
    """Eyes at pts; style open / closed (blink) / happy (squint)."""
    out = []
    for (x, y) in pts:
        if style == "open":
            out.append(ellipse(x, y, 5.2 * r, 7.2 * r, fill=OUTLINE, stroke=None))
            out.append(circle(x - 1.4 * r, y - 2.6 * r, 2.1 * r, fill=WHITE, stroke=None))
            if grumpy:
                # a heavy lid across the top half: the look of someone who has had enough
                out.append(path(f"M{fmt(x - 8 * r)},{fmt(y - 8.5 * r)} L{fmt(x + 8 * r)},{fmt(y - 5.5 * r)} "
                                f"L{fmt(x + 8 * r)},{fmt(y - 0.5 * r)} L{fmt(x - 8 * r)},{fmt(y - 1.5 * r)}Z",
                                fill=WHITE, stroke=None))
                out.append(line(f"M{fmt(x - 7 * r)},{fmt(y - 1.5 * r)} L{fmt(x + 7 * r)},{fmt(y - 0.5 * r)}",
                                width=3 * r))
        elif style == "closed":
            out.append(line(f"M{fmt(x - 6 * r)},{fmt(y)} Q{fmt(x)},{fmt(y + 5 * r)} {fmt(x + 6 * r)},{fmt(y)}",
                            width=3.2 * r))
        else:  # happy squint
            out.append(line(f"M{fmt(x - 6 * r)},{fmt(y + 2 * r)} Q{fmt(x)},{fmt(y - 7 * r)} "
                            f"{fmt(x + 6 * r)},{fmt(y + 2 * r)}", width=3.4 * r))
    return out


def mouth(x, y, style, r=1.0):
    if style == "open":
        return [path(f"M{fmt(x - 6 * r)},{fmt(y - 1 * r)} Q{fmt(x)},{fmt(y - 4 * r)} {fmt(x + 6 * r)},{fmt(y - 1 * r)} "
                     f"Q{fmt(x + 6 * r)},{fmt(y + 10 * r)} {fmt(x)},{fmt(y + 10 * r)} "
                     f"Q{fmt(x - 6 * r)},{fmt(y + 10 * r)} {fmt(x - 6 * r)},{fmt(y - 1 * r)}Z",
                     fill="#c8485f", width=2.6 * r),
                ellipse(x, y + 6 * r, 3.4 * r, 2.4 * r, fill="#ff8fa3", stroke=None)]
    if style == "chew":
        return [line(f"M{fmt(x - 6 * r)},{fmt(y + 1 * r)} Q{fmt(x - 3 * r)},{fmt(y + 4 * r)} {fmt(x)},{fmt(y + 1 * r)} "
                     f"Q{fmt(x + 3 * r)},{fmt(y + 4 * r)} {fmt(x + 6 * r)},{fmt(y + 1 * r)}", width=2.6 * r)]
    if style == "smile":
        return [path(f"M{fmt(x - 6 * r)},{fmt(y)} Q{fmt(x)},{fmt(y + 9 * r)} {fmt(x + 6 * r)},{fmt(y)}Z",
                     fill="#c8485f", width=2.6 * r)]
    if style == "frown":
        return [line(f"M{fmt(x - 6 * r)},{fmt(y + 4 * r)} Q{fmt(x)},{fmt(y - 1 * r)} {fmt(x + 6 * r)},{fmt(y + 3 * r)}",
                     width=2.6 * r)]
    # the rabbit's little "w" mouth
    return [line(f"M{fmt(x - 6 * r)},{fmt(y)} Q{fmt(x - 3 * r)},{fmt(y + 4 * r)} {fmt(x)},{fmt(y)} "
                 f"Q{fmt(x + 3 * r)},{fmt(y + 4 * r)} {fmt(x + 6 * r)},{fmt(y)}", width=2.6 * r)]


def blush(pts, big=False, r=1.0):
    k = 1.35 if big else 1.0
    return [ellipse(x, y, 7.5 * k * r, 4.2 * k * r, fill=BLUSH, stroke=None, opacity=0.6) for x, y in pts]


def hand(x, y, s=1.0, rot=-20):
    """A patting hand seen from above, fingers pointing left, its palm centred at (x, y)."""
    d = ("M14,-10 C4,-14 -10,-14 -22,-12 C-30,-11 -31,-4 -24,-3 C-30,-1 -31,6 -23,6 "
         "C-28,9 -27,15 -19,14 C-22,18 -18,22 -11,20 C-2,20 10,18 16,14 C26,10 26,-6 14,-10Z")
    thumb = "M4,-11 C2,-20 -6,-24 -10,-20 C-13,-17 -8,-13 -4,-11"
    return group([path(d, fill=SKIN, width=3.6), path(thumb, fill=SKIN, width=3.6),
                  line("M-18,-2 L-6,-1", width=2), line("M-16,8 L-5,7", width=2)],
                 transform=f"translate({fmt(x)} {fmt(y)}) rotate({fmt(rot)}) scale({fmt(s)})")


def munch(pose, f, x, y, r=1.0):
    """A bite of green leaf at the mouth, then crumbs flying off while chewing."""
    if pose != "o":
        return []
    if f == 0:
        return [path(f"M{fmt(x - 4 * r)},{fmt(y + 2 * r)} C{fmt(x - 20 * r)},{fmt(y - 6 * r)} {fmt(x - 26 * r)},{fmt(y + 10 * r)} "
                     f"{fmt(x - 14 * r)},{fmt(y + 14 * r)} C{fmt(x - 8 * r)},{fmt(y + 16 * r)} {fmt(x - 2 * r)},{fmt(y + 10 * r)} "
                     f"{fmt(x - 4 * r)},{fmt(y + 2 * r)}Z", fill="#9ce07a", width=2.6 * r),
                line(f"M{fmt(x - 6 * r)},{fmt(y + 5 * r)} Q{fmt(x - 14 * r)},{fmt(y + 6 * r)} {fmt(x - 18 * r)},{fmt(y + 10 * r)}",
                     width=1.8 * r, color="#5fa845")]
    return [ellipse(x - 18 * r, y + 2 * r, 3.2 * r, 2.4 * r, fill="#9ce07a", width=1.8 * r),
            ellipse(x - 24 * r, y + 12 * r, 2.6 * r, 2 * r, fill="#9ce07a", width=1.8 * r),
            ellipse(x + 16 * r, y + 8 * r, 2.4 * r, 1.8 * r, fill="#9ce07a", width=1.8 * r)]


def hearts(pose, f, pts, s=7):
    if pose != "n":
        return []
    rise = 6 if f else 0
    return [heart(x, y - rise * (1 + i % 2), s * (1.0 if (i + f) % 2 == 0 else 0.8)) for i, (x, y) in enumerate(pts)]


# ---------------------------------------------------------------- rabbit


class Look:
    """The colours and proportions that make one rabbit form."""

    def __init__(self, **kw):
        self.fur = WHITE
        self.belly = CREAM
        self.ear_inner = EAR_PINK
        self.body = (50, 41)
        self.head = (42, 37)
        self.ear = 30
        self.eye_scale = 1.0
        self.grumpy = False
        self.mouth = None  # None: the pose decides
        self.tail = True
        self.arm = True
        self.__dict__.update(kw)


def pose_state(pose, f):
    """What a pose does to the shared body: lift, ear swing, eyes, mouth, feet, head drop."""
    st = dict(lift=0, ear_rot=0, eyes="open", mouth="w", front_foot=0, back_foot=0, tuck=0,
              head_dx=0, head_dy=0, squash=1.0, big_blush=False, lean=0)
    if pose == "t" and f == 1:
        st.update(eyes="closed", ear_rot=5)
    elif pose == "a" and f == 0:
        st.update(front_foot=-9, back_foot=8, lean=-4, ear_rot=4)
    elif pose == "a" and f == 1:
        st.update(lift=-6, tuck=-4, ear_rot=14, lean=-2)
    elif pose == "o":
        st.update(head_dx=-3, head_dy=5, mouth="open" if f == 0 else "chew",
                  eyes="open" if f == 0 else "happy", big_blush=f == 1)
    elif pose == "n":
        st.update(eyes="happy", mouth="smile", big_blush=True, squash=0.95 if f else 1.0, ear_rot=-6 if f else 8)
    return st


def bunny(look, pose, f, behind=(), over=()):
    """One rabbit in its own coordinates. behind/over are callables (look, st, geo) -> [svg]."""
    st = pose_state(pose, f)
    bx, by = look.body
    hx, hy = look.head
    body_c = (8, -4 - by)
    head_c = (-14 + st["head_dx"], body_c[1] - by * 0.55 - hy * 0.75 + st["head_dy"])
    geo = dict(body=body_c, head=head_c, head_r=(hx, hy), top=head_c[1] - hy)
    fx, fy = head_c
    face = (fx - 8, fy + 2)  # the middle of the face sits left of the head's centre
    geo["face"] = face
    eye_pts = [(face[0] - 12 * look.eye_scale, face[1] - 3), (face[0] + 14 * look.eye_scale, face[1] - 5)]
    geo["eyes"] = eye_pts
    mouth_pt = (face[0] + 0.5, face[1] + 13)
    geo["mouth"] = mouth_pt

    parts = []
    for fn in behind:
        parts += fn(look, st, geo)
    if look.tail:
        parts.append(circle(body_c[0] + bx - 6, body_c[1] + 4, 13, fill=look.fur))
    # ears behind the head, swinging back as the rabbit hops
    ear_len = look.ear
    for i, (ex, lean) in enumerate(((hx * 0.45, 20), (hx * 0.02, 6))):
        rot = lean + st["ear_rot"] * (1.0 if i == 0 else 0.7)
        cx, cy = fx + ex, fy - hy - ear_len * 0.3
        pivot = f"rotate({fmt(rot)} {fmt(fx + ex)} {fmt(fy - hy * 0.6)})"
        parts.append(group([ellipse(cx, cy, 12.5, ear_len, fill=look.fur),
                            ellipse(cx, cy + 3, 6, ear_len * 0.68, fill=look.ear_inner, stroke=None)],
                           transform=pivot))
    # feet
    parts.append(ellipse(body_c[0] + 24 + st["back_foot"], -7 + st["tuck"], 21, 8, fill=look.fur))
    parts.append(ellipse(body_c[0], body_c[1], bx, by, fill=look.fur))
    parts.append(ellipse(body_c[0] - bx * 0.3, body_c[1] + by * 0.15, bx * 0.5, by * 0.55, fill=look.belly,
                         stroke=None))
    parts.append(ellipse(body_c[0] - 32 + st["front_foot"], -6 + st["tuck"], 15, 7, fill=look.fur))
    if look.arm:
        parts.append(ellipse(body_c[0] - bx * 0.62, body_c[1] + 4, 9.5, 13, fill=look.fur, rot=15))
    # head, squashed a little when patted
    head = [ellipse(fx, fy, hx, hy, fill=look.fur)]
    head += blush([(eye_pts[0][0] - 6, eye_pts[0][1] + 13), (eye_pts[1][0] + 7, eye_pts[1][1] + 13)],
                  st["big_blush"])
    head += eyes(eye_pts, st["eyes"], look.eye_scale, grumpy=look.grumpy and st["eyes"] == "open")
    head.append(ellipse(face[0] + 1, face[1] + 7, 4.2, 3.2, fill="#ff9fb4", width=2.2))
    head += mouth(mouth_pt[0], mouth_pt[1], look.mouth or st["mouth"])
    head += munch(pose, f, mouth_pt[0], mouth_pt[1])
    if st["squash"] != 1.0:
        base = fy + hy * 0.6
        head = [group(head, transform=f"translate(0 {fmt(base)}) scale(1.03 {fmt(st['squash'])}) "
                                       f"translate(0 {fmt(-base)})")]
    parts += head
    for fn in over:
        parts += fn(look, st, geo)
    lean = f" rotate({fmt(st['lean'])} 0 0)" if st["lean"] else ""
    return group(parts, transform=f"translate(0 {fmt(st['lift'])}){lean}")


def patting(look, st, geo, hand_dx=0):
    """The player's hand on the head and hearts around it: the patted pose of every rabbit."""
    del look
    return []


def pat_extras(pose, f, geo, s=1.0):
    if pose != "n":
        return []
    hx, hy = geo["head"]
    top = geo["top"]
    out = [hand(hx + 6, top + 4 + (4 if f else -4), s=s, rot=-12 if f else -22)]
    out += hearts(pose, f, [(hx - 58 * s, top + 10), (hx + 56 * s, top + 24), (hx - 48 * s, top - 22)], s=8 * s)
    return out


# ---------------------------------------------------------------- form extras


def muscle_arm(look, st, geo):
    """A flexed front arm held out beside the face; frame 1 of standing and patting pumps it higher."""
    bx, by = geo["body"]
    pump = -5 if (st["eyes"] == "closed" or st["squash"] != 1.0) else 0
    ex, ey = bx - 88, by - 10  # the elbow
    fist = (ex - 2, ey - 44 + pump)
    return [
        ellipse((bx - 40 + ex) / 2, ey, 26, 13, fill=look.fur, rot=-6),
        ellipse((bx - 40 + ex) / 2 + 2, ey - 12, 15, 12, fill=look.fur),
        ellipse(ex, (ey + fist[1]) / 2, 11, 22, fill=look.fur, rot=4),
        circle(fist[0], fist[1], 12.5, fill=look.fur),
        line(f"M{fmt(fist[0] - 6)},{fmt(fist[1] - 4)} L{fmt(fist[0] + 5)},{fmt(fist[1] - 4)}", width=2.2),
        line(f"M{fmt(fist[0] - 6)},{fmt(fist[1] + 2)} L{fmt(fist[0] + 5)},{fmt(fist[1] + 2)}", width=2.2),
        # a sparkle of effort above the biceps
        line(f"M{fmt(ex + 14)},{fmt(ey - 36)} l-4,-9 M{fmt(ex + 22)},{fmt(ey - 32)} l2,-10", width=2.6),
    ]


def muscle_over(look, st, geo):
    hx, hy = geo["head"]
    rx, ry = geo["head_r"]
    bx, by = geo["body"]
    out = []
    # the determined brows and a red headband with its knot flying behind
    for (ex, ey), k in zip(geo["eyes"], (1, -1)):
        out.append(line(f"M{fmt(ex - 7)},{fmt(ey - 12 - 3 * k)} L{fmt(ex + 7)},{fmt(ey - 12 + 3 * k)}", width=4.5))
    band_y = hy - ry * 0.62
    out.append(path(f"M{fmt(hx - rx * 0.75)},{fmt(band_y + 2)} Q{fmt(hx)},{fmt(band_y - 8)} "
                    f"{fmt(hx + rx * 0.78)},{fmt(band_y - 2)} L{fmt(hx + rx * 0.86)},{fmt(band_y + 8)} "
                    f"Q{fmt(hx)},{fmt(band_y + 3)} {fmt(hx - rx * 0.86)},{fmt(band_y + 12)}Z",
                    fill="#ff5d6c", width=3.5))
    kx, ky = hx + rx * 0.85, band_y + 3
    flap = 4 if st["lift"] else 0
    out.append(path(f"M{fmt(kx)},{fmt(ky)} L{fmt(kx + 24)},{fmt(ky - 10 - flap)} L{fmt(kx + 20)},{fmt(ky + 2)}Z",
                    fill="#ff5d6c", width=3))
    out.append(path(f"M{fmt(kx)},{fmt(ky)} L{fmt(kx + 22)},{fmt(ky + 14 - flap)} L{fmt(kx + 12)},{fmt(ky + 16)}Z",
                    fill="#ff5d6c", width=3))
    # a neat pack of abs on the belly
    for dx in (-27, -13):
        for dy in (-12, 2):
            out.append(rect(bx + dx, by + dy, 12, 12, rx=5, fill="#fff0dc", width=2.4))
    return out


def wings(look, st, geo):
    bx, by = geo["body"]
    flap = {"t": 0, "a": 14, "o": -4, "n": 10}
    up = st.get("wing", 0)
    del up
    ang = -10 - (flap["a"] if st["lift"] else 0) - (8 if st["eyes"] == "closed" else 0) - (
        8 if st["squash"] != 1.0 else 0)
    ox, oy = bx + 26, by - 26
    d = ("M0,0 C10,-30 40,-56 78,-60 C84,-50 78,-40 70,-36 C80,-32 80,-20 68,-16 "
         "C76,-10 72,2 58,2 C62,10 52,18 40,14 C30,20 10,16 0,0Z")
    feathers = [line("M18,-8 C34,-20 50,-30 66,-34", width=2.4), line("M14,2 C30,-4 44,-10 58,-14", width=2.4)]
    wing = group([path(d, fill="#f4fbff")] + feathers, transform=f"translate({fmt(ox)} {fmt(oy)}) rotate({fmt(ang)})")
    back = group([path(d, fill="#deefff")], transform=f"translate({fmt(ox - 14)} {fmt(oy - 8)}) rotate({fmt(ang - 22)}) scale(0.85)")
    return [back, wing]


def yankee_coat(look, st, geo):
    bx, by = geo["body"]
    rx, ry = look.body
    # a long dark school-style coat with gold buttons, worn over the shoulders
    coat = path(f"M{fmt(bx - rx * 0.9)},{fmt(by - ry * 0.3)} C{fmt(bx - rx * 0.7)},{fmt(by - ry * 1.05)} "
                f"{fmt(bx + rx * 0.7)},{fmt(by - ry * 1.05)} {fmt(bx + rx * 0.95)},{fmt(by - ry * 0.2)} "
                f"C{fmt(bx + rx * 1.02)},{fmt(by + ry * 0.6)} {fmt(bx + rx * 0.7)},{fmt(by + ry * 0.95)} "
                f"{fmt(bx + rx * 0.3)},{fmt(by + ry * 0.95)} L{fmt(bx - rx * 0.2)},{fmt(by + ry * 0.95)} "
                f"C{fmt(bx - rx * 0.6)},{fmt(by + ry * 0.9)} {fmt(bx - rx * 1.0)},{fmt(by + ry * 0.4)} "
                f"{fmt(bx - rx * 0.9)},{fmt(by - ry * 0.3)}Z", fill="#4a4f7a")
    collar = path(f"M{fmt(bx - rx * 0.62)},{fmt(by - ry * 0.72)} L{fmt(bx - rx * 0.3)},{fmt(by - ry * 0.35)} "
                  f"L{fmt(bx + rx * 0.1)},{fmt(by - ry * 0.78)} Z", fill="#ffffff", width=3)
    out = [coat, collar]
    for dy in (-8, 8, 24):
        out.append(circle(bx - rx * 0.35, by + dy, 3.6, fill="#ffd84d", width=2))
    return out


def yankee_over(look, st, geo):
    hx, hy = geo["head"]
    rx, ry = geo["head_r"]
    out = []
    # the pompadour: a big glossy quiff jutting forward over the brow
    qx, qy = hx - rx * 0.2, hy - ry * 0.92
    d = (f"M{fmt(qx + rx * 0.85)},{fmt(qy + ry * 0.3)} C{fmt(qx + rx * 0.8)},{fmt(qy - ry * 0.55)} "
         f"{fmt(qx - rx * 0.5)},{fmt(qy - ry * 0.75)} {fmt(qx - rx * 1.05)},{fmt(qy - ry * 0.35)} "
         f"C{fmt(qx - rx * 1.35)},{fmt(qy - ry * 0.1)} {fmt(qx - rx * 1.25)},{fmt(qy + ry * 0.3)} "
         f"{fmt(qx - rx * 0.95)},{fmt(qy + ry * 0.28)} C{fmt(qx - rx * 0.8)},{fmt(qy + ry * 0.1)} "
         f"{fmt(qx - rx * 0.6)},{fmt(qy + ry * 0.1)} {fmt(qx - rx * 0.5)},{fmt(qy + ry * 0.35)} "
         f"C{fmt(qx)},{fmt(qy + ry * 0.2)} {fmt(qx + rx * 0.5)},{fmt(qy + ry * 0.45)} {fmt(qx + rx * 0.85)},{fmt(qy + ry * 0.3)}Z")
    out.append(path(d, fill="#3b2c25"))
    out.append(line(f"M{fmt(qx - rx * 0.95)},{fmt(qy - ry * 0.15)} Q{fmt(qx - rx * 0.3)},{fmt(qy - ry * 0.6)} "
                    f"{fmt(qx + rx * 0.5)},{fmt(qy - ry * 0.2)}", width=2.6, color="#9a7b6a"))
    out.append(line(f"M{fmt(qx - rx * 0.7)},{fmt(qy + ry * 0.05)} Q{fmt(qx - rx * 0.1)},{fmt(qy - ry * 0.3)} "
                    f"{fmt(qx + rx * 0.4)},{fmt(qy)}", width=2.2, color="#9a7b6a"))
    # angry brows unless he is enjoying himself
    if st["eyes"] == "open":
        for (ex, ey), k in zip(geo["eyes"], (1, -1)):
            out.append(line(f"M{fmt(ex - 7)},{fmt(ey - 11 - 3 * k)} L{fmt(ex + 7)},{fmt(ey - 11 + 3 * k)}", width=4.2))
    # a sticking plaster on the cheek and a grass stalk in the mouth
    px, py = geo["eyes"][1][0] + 10, geo["eyes"][1][1] + 15
    out.append(group([path("M-9,-4 L9,-4 L9,4 L-9,4Z", fill="#ffd9b0", width=2.4),
                      line("M-3,-4 L-3,4", width=1.6), line("M3,-4 L3,4", width=1.6)],
                     transform=f"translate({fmt(px)} {fmt(py)}) rotate(-25)"))
    if st["mouth"] in ("w",):
        mx, my = geo["mouth"]
        out.append(line(f"M{fmt(mx - 4)},{fmt(my + 2)} L{fmt(mx - 26)},{fmt(my - 6)}", width=3.2, color="#6aa84f"))
        out.append(path(f"M{fmt(mx - 26)},{fmt(my - 6)} l-7,-5 l3,7Z", fill="#8fd16a", width=2))
    return out


def group_of_three(pose, f):
    """Three rabbits in a huddle: two behind, a bigger one in front."""
    members = []
    plain = Look()
    offs = [(-52, -6, 0.56, 1), (54, -8, 0.56, 0), (0, 0, 0.72, 0)]
    for i, (dx, dy, s, shift) in enumerate(offs):
        ff = (f + shift) % 2 if pose in ("a", "t") else f
        g = bunny(plain, pose, ff)
        members.append(group([g], transform=f"translate({fmt(dx)} {fmt(dy)}) scale({fmt(s)})"))
    if pose == "n":
        # one hand for the rabbit in front; the hearts float above the huddle, clear of the faces
        top = -128 * 0.72
        members.append(hand(-14 * 0.72 + 6, top + 4 + (4 if f else -4), s=0.8, rot=-12 if f else -22))
        members += hearts(pose, f, [(-86, -112), (84, -118), (-40, -150)], s=6.5)
    return members


# ---------------------------------------------------------------- non-rabbit bodies


def cat(pose, f):
    st = pose_state(pose, f)
    fur, stripe = "#ffd39a", "#f2a65a"
    bx, by = 10, -40
    hx, hy = -22 + st["head_dx"], -84 + st["head_dy"]
    out = []
    # a long tail curling up behind
    sway = 8 if (f and pose in ("t", "a")) else 0
    out.append(path(f"M{fmt(bx + 40)},{fmt(by + 14)} C{fmt(bx + 80)},{fmt(by + 8)} {fmt(bx + 84 + sway)},{fmt(by - 40)} "
                    f"{fmt(bx + 70 + sway)},{fmt(by - 62)}", fill="none", stroke=OUTLINE, width=19))
    out.append(path(f"M{fmt(bx + 40)},{fmt(by + 14)} C{fmt(bx + 80)},{fmt(by + 8)} {fmt(bx + 84 + sway)},{fmt(by - 40)} "
                    f"{fmt(bx + 70 + sway)},{fmt(by - 62)}", fill="none", stroke=fur, width=10))
    out.append(ellipse(bx + 30 + st["back_foot"], -7 + st["tuck"], 18, 8, fill=fur))
    out.append(ellipse(bx, by, 46, 34, fill=fur))
    out.append(ellipse(bx - 16, by + 8, 22, 20, fill="#fff3dc", stroke=None))
    for dx in (10, 24, 36):
        out.append(line(f"M{fmt(bx + dx)},{fmt(by - 33)} Q{fmt(bx + dx + 6)},{fmt(by - 18)} {fmt(bx + dx)},{fmt(by - 8)}",
                        width=4, color=stripe))
    out.append(ellipse(bx - 26 + st["front_foot"], -6 + st["tuck"], 14, 7, fill=fur))
    out.append(ellipse(bx + 2 + st["front_foot"] * 0.5, -6 + st["tuck"], 13, 7, fill=fur))
    # pointed ears
    tilt = st["ear_rot"] * 0.4
    for ex, k in ((-26, -1), (22, 1)):
        tip = (hx + ex + k * 6, hy - 58)
        ear = group([path(f"M{fmt(hx + ex - 17)},{fmt(hy - 20)} L{fmt(tip[0])},{fmt(tip[1])} "
                          f"L{fmt(hx + ex + 17)},{fmt(hy - 24)}Z", fill=fur),
                     path(f"M{fmt(hx + ex - 9)},{fmt(hy - 26)} L{fmt(tip[0])},{fmt(tip[1] + 13)} "
                          f"L{fmt(hx + ex + 9)},{fmt(hy - 28)}Z", fill=EAR_PINK, stroke=None)],
                    transform=f"rotate({fmt(tilt * k)} {fmt(hx + ex)} {fmt(hy - 22)})")
        out.append(ear)
    head = [ellipse(hx, hy, 44, 36, fill=fur)]
    for dx in (-8, 4, 16):
        head.append(line(f"M{fmt(hx + dx)},{fmt(hy - 35)} L{fmt(hx + dx + 2)},{fmt(hy - 24)}", width=4, color=stripe))
    ep = [(hx - 20, hy - 2), (hx + 8, hy - 4)]
    head += blush([(ep[0][0] - 6, ep[0][1] + 14), (ep[1][0] + 9, ep[1][1] + 14)], st["big_blush"])
    if st["eyes"] == "open":
        for x, y in ep:  # cat eyes: tall with a slit of light
            head.append(ellipse(x, y, 5.5, 8.5, fill="#6b8f3a", width=2.5))
            head.append(ellipse(x, y, 2, 6, fill=OUTLINE, stroke=None))
            head.append(circle(x - 1.8, y - 3.5, 1.8, fill=WHITE, stroke=None))
    else:
        head += eyes(ep, st["eyes"])
    mx, my = hx - 6, hy + 10
    head.append(path(f"M{fmt(mx - 4)},{fmt(my - 4)} L{fmt(mx + 4)},{fmt(my - 4)} L{fmt(mx)},{fmt(my)}Z",
                     fill="#ff8fa3", width=2))
    head += mouth(mx, my + 2, st["mouth"])
    head += munch(pose, f, mx, my + 2)
    for k in (-1, 1):  # whiskers
        head.append(line(f"M{fmt(mx - 22)},{fmt(my + 2 + k * 4)} L{fmt(mx - 46)},{fmt(my + k * 8)}", width=2))
        head.append(line(f"M{fmt(mx + 26)},{fmt(my + 1 + k * 4)} L{fmt(mx + 50)},{fmt(my - 2 + k * 8)}", width=2))
    if st["squash"] != 1.0:
        head = [group(head, transform=f"translate(0 {fmt(hy + 30)}) scale(1.03 0.95) translate(0 {fmt(-hy - 30)})")]
    out += head
    out += pat_extras(pose, f, dict(head=(hx, hy), top=hy - 36))
    return group(out, transform=f"translate(0 {fmt(st['lift'])})")


def cannon(pose, f):
    """A rabbit riding a wheeled cannon that points up and to the left."""
    out = []
    wheel_rot = {("a", 0): 0, ("a", 1): 30}.get((pose, f), 0)
    boom = pose == "a" and f == 1
    # barrel
    barrel = group([
        path("M-70,-14 L40,-22 Q56,-22 56,-4 Q56,14 40,14 L-70,10 Z", fill="#8e9dba"),
        rect_path(-86, -22, 20, 40, "#76859f"),
        line("M-40,-16 L-40,12", width=3), line("M10,-20 L10,14", width=3),
        ellipse(-86, -2, 6, 18, fill="#4b5570", width=4),
        circle(62, -4, 9, fill="#76859f", width=4),
        path("M62,-13 Q70,-30 84,-32", fill="none", stroke=OUTLINE, width=3.5)],
        transform="translate(8 -66) rotate(18)")
    if boom:
        for (x, y, r) in ((-92, -100, 13), (-104, -114, 10), (-84, -118, 8)):
            out.append(circle(x, y, r, fill="#f4f4f4", width=3))
    # carriage and wheel
    out.append(path("M-34,-52 L52,-46 L66,-8 L-20,-8 Z", fill="#d9a066"))
    rider = bunny(Look(arm=False), pose if pose != "a" else "t", f if pose != "a" else 0)
    out.append(group([rider], transform="translate(34 -60) scale(0.6)"))
    out.append(barrel)
    spokes = [line(f"M0,-22 L0,22", width=3), line(f"M-22,0 L22,0", width=3),
              line("M-15,-15 L15,15", width=3), line("M-15,15 L15,-15", width=3)]
    for wx in (-18, 42):
        out.append(group([circle(0, 0, 25, fill="#c98a4b"), *spokes, circle(0, 0, 6, fill="#8a5a2b", width=3)],
                         transform=f"translate({wx} -26) rotate({wheel_rot})"))
    if pose == "n":
        out += pat_extras(pose, f, dict(head=(34 - 14 * 0.6 - 8, -60 - 92 * 0.6), top=-60 - 128 * 0.6), s=0.8)
    return group(out)


def rect_path(x, y, w, h, fill):
    return path(f"M{fmt(x)},{fmt(y)} h{fmt(w)} v{fmt(h)} h{fmt(-w)}Z", fill=fill, width=4)


def giant(pose, f):
    """A rabbit so big that hills, houses and clouds stand about its feet."""
    look = Look(body=(62, 44), head=(52, 44), ear=30, eye_scale=0.8)
    out = []
    # tiny world at its feet, drawn behind the giant
    out.append(path("M-110,0 Q-92,-34 -66,-22 Q-54,-40 -34,-14 L-34,0Z", fill="#9ad77d", width=3.5))
    out.append(path("M110,0 Q96,-30 76,-20 Q66,-30 54,-10 L54,0Z", fill="#9ad77d", width=3.5))
    body = bunny(look, pose, f, over=[lambda lk, st, g: pat_extras(pose, f, g)])
    out.append(group([body], transform="translate(4 0) scale(0.9 0.88)"))
    # little houses and trees in front of the feet keep the scale readable
    for x in (-96, 84):
        out.append(group([path("M-8,0 L-8,-12 L0,-20 L8,-12 L8,0Z", fill="#fff1c9", width=2.4),
                          path("M-11,-11 L0,-22 L11,-11Z", fill="#ff7e6b", width=2.4)],
                         transform=f"translate({x} -2)"))
    for x in (-76, 100):
        out.append(group([line("M0,0 L0,-8", width=3), circle(0, -14, 8, fill="#6fc16d", width=2.4)],
                         transform=f"translate({x} -1)"))
    # a cloud drifting past the ears
    dx = 6 if f else 0
    out.append(group([path("M0,0 Q-4,-12 8,-12 Q12,-22 24,-16 Q34,-22 38,-10 Q48,-8 44,0Z",
                           fill="#ffffff", width=3)], transform=f"translate({40 + dx} -136)", opacity=0.95))
    out.append(group([path("M0,0 Q-4,-10 6,-10 Q10,-18 20,-13 Q30,-16 32,-6 Q40,-4 36,0Z",
                           fill="#ffffff", width=3)], transform=f"translate({-104 - dx} -120)", opacity=0.95))
    return group(out)


def crescent(pose, f):
    """A rabbit sitting in a crescent moon like a cradle, with a few stars."""
    out = []
    rock = {("t", 1): 4, ("a", 0): -6, ("a", 1): 6}.get((pose, f), 0)
    moon = path("M-92,-70 C-84,-10 -30,2 6,0 C46,-2 90,-30 96,-78 C74,-42 44,-26 4,-26 C-40,-26 -76,-44 -92,-70Z",
                fill="#ffe27a")
    craters = [ellipse(-30, -14, 7, 4, fill="#f5c94e", stroke=None), ellipse(30, -15, 5, 3, fill="#f5c94e", stroke=None)]
    out.append(group([moon] + craters, transform=f"rotate({rock} 0 -30)"))
    rider = bunny(Look(ear_inner="#ffc2d6"), pose, f)
    out.insert(0, group([rider], transform=f"rotate({rock} 0 -30) translate(0 -22) scale(0.78)"))
    tw = 1.0 if f else 0.75
    out.append(star(-86, -130, 9 * tw, width=2.6))
    out.append(star(84, -144, 7 * (1.75 - tw), width=2.6))
    out.append(star(92, -100, 5, width=2.2))
    return group(out)


def full_moon(pose, f):
    """The rabbit become the full moon: a round glowing face with ears. It rolls, so it is centred."""
    st = pose_state(pose, f)
    cy = -(FRAME_H - 3) + FRAME_H / 2  # the frame's centre: the roll turns about it
    cx = 0
    r = 54
    out = [circle(cx, cy, 78, fill="url(#glow)", stroke=None)]
    for i, (ex, lean) in enumerate(((18, 18), (-14, -8))):
        rot = lean + st["ear_rot"] * (1 if i == 0 else 0.6)
        ecx, ecy = cx + ex, cy - r - 6
        out.append(group([ellipse(ecx, ecy, 11, 20, fill="#fff0a6"),
                          ellipse(ecx, ecy + 3, 5.5, 13, fill="#ffc2b0", stroke=None)],
                         transform=f"rotate({rot} {cx + ex} {cy - r + 6})"))
    # feet that patter below the moon
    ff = {("a", 0): (-8, 8), ("a", 1): (8, -8)}.get((pose, f), (0, 0))
    out.append(ellipse(cx - 22 + ff[0], cy + r + 2, 14, 7, fill="#fff0a6"))
    out.append(ellipse(cx + 22 + ff[1], cy + r + 2, 14, 7, fill="#fff0a6"))
    out.append(circle(cx, cy, r, fill="#ffe36e"))
    out.append(path(f"M{cx + r * 0.2},{cy - r * 0.98} A{r},{r} 0 0 1 {cx + r * 0.2},{cy + r * 0.98} "
                    f"A{r * 1.1},{r * 1.1} 0 0 0 {cx + r * 0.2},{cy - r * 0.98}Z", fill="#f7cd45", stroke=None,
                    opacity=0.7))
    for (x, y, rx) in ((22, -30, 9), (30, 14, 7), (-34, 28, 6), (8, 36, 5)):
        out.append(ellipse(cx + x, cy + y, rx, rx * 0.8, fill="#f2c444", stroke=None))
    face = (cx - 10, cy + 2)
    ep = [(face[0] - 14, face[1] - 6), (face[0] + 14, face[1] - 8)]
    out += blush([(ep[0][0] - 6, ep[0][1] + 15), (ep[1][0] + 8, ep[1][1] + 15)], st["big_blush"])
    out += eyes(ep, st["eyes"])
    out.append(ellipse(face[0], face[1] + 4, 4.2, 3.2, fill="#ff9fb4", width=2.2))
    out += mouth(face[0] + 0.5, face[1] + 10, st["mouth"])
    out += munch(pose, f, face[0] + 0.5, face[1] + 10)
    for (x, y, s) in ((-74, -150, 6), (76, -26, 5)):
        out.append(star(x, y, s * (1.2 if f else 0.9), width=2.2))
    out += pat_extras(pose, f, dict(head=(cx - 6, cy), top=cy - r + 2), s=0.9)
    return group(out)


# ---------------------------------------------------------------- the ten forms


def form_picture(form, pose, f):
    """The group for one form in one pose, in character coordinates."""
    if form == 1:
        look = Look()
        return group([bunny(look, pose, f, over=[lambda lk, st, g: pat_extras(pose, f, g)])],
                     transform="scale(0.95)")
    if form == 2:
        look = Look(body=(54, 42), arm=False)
        return group([bunny(look, pose, f, over=[muscle_arm, muscle_over, lambda lk, st, g: pat_extras(pose, f, g)])],
                     transform="translate(10 0) scale(0.92)")
    if form == 3:
        return group(group_of_three(pose, f))
    if form == 4:
        look = Look()
        return group([bunny(look, pose, f, behind=[wings], over=[lambda lk, st, g: pat_extras(pose, f, g)])],
                     transform="translate(-8 0) scale(0.9)")
    if form == 5:
        look = Look(grumpy=True)
        return group([bunny(look, pose, f, over=[yankee_coat, yankee_over, lambda lk, st, g: pat_extras(pose, f, g)])],
                     transform="translate(8 0) scale(0.9)")
    if form == 6:
        return cat(pose, f)
    if form == 7:
        return cannon(pose, f)
    if form == 8:
        return giant(pose, f)
    if form == 9:
        return crescent(pose, f)
    return full_moon(pose, f)


def frame_svg(form, pose, f):
    from svgkit import radial_gradient, svg
    defs = radial_gradient("glow", [(0.55, "#fff3a8", 0.85), (1.0, "#fff3a8", 0.0)])
    body = group([form_picture(form, pose, f)], transform=f"translate({FRAME_W // 2} {FRAME_H - 3})")
    return svg(FRAME_W, FRAME_H, body, defs if form == 10 else "")


# ---------------------------------------------------------------- foods

FOOD_W = 76
FOOD_H = 90


def food_face(x, y, r=0.8, happy=False):
    ep = [(x - 9, y), (x + 7, y - 1)]
    out = blush([(ep[0][0] - 4, ep[0][1] + 9), (ep[1][0] + 5, ep[1][1] + 9)], r=0.6)
    out += eyes(ep, "happy" if happy else "open", r)
    out += mouth(x - 1, y + 7, "w", r=0.7)
    return out


def food_pose(i):
    """Squash and stretch of the four hop frames: (scale x, scale y, foot spread, happy face)."""
    return [(1.0, 1.0, 0, False), (1.14, 0.82, 4, False), (0.88, 1.14, -3, True), (1.08, 0.9, 6, False)][i]


def cabbage(i):
    sx, sy, spread, happy = food_pose(i)
    green, light, vein = "#8fd36f", "#c8f0a0", "#5fa845"
    feet = [ellipse(-11 - spread, -4, 8, 4.5, fill="#ffcf9e", width=3.2),
            ellipse(11 + spread, -4, 8, 4.5, fill="#ffcf9e", width=3.2)]
    if i == 2:
        feet = [line("M-8,-16 L-10,-4", width=3.2), line("M8,-16 L10,-4", width=3.2)] + feet
    wavy = ("M-30,-28 C-38,-36 -34,-50 -26,-50 C-26,-60 -14,-66 -6,-60 C0,-68 12,-66 14,-58 "
            "C24,-62 34,-52 30,-44 C38,-38 36,-24 28,-20 C30,-8 18,-2 8,-6 C0,-2 -10,-2 -16,-6 "
            "C-28,-4 -36,-16 -30,-28Z")
    head = [
        path(wavy, fill=green, width=4),
        path("M-20,-24 C-24,-40 -14,-50 -4,-48 C2,-56 16,-52 18,-42 C26,-36 24,-22 16,-16 "
             "C10,-10 -8,-10 -14,-14 C-20,-16 -22,-20 -20,-24Z", fill=light, width=3),
        line("M-26,-44 Q-18,-36 -22,-24", width=2.6, color=vein),
        line("M24,-48 Q18,-36 22,-24", width=2.6, color=vein),
        line("M-2,-48 Q2,-54 -2,-58", width=2.6, color=vein),
    ]
    head += food_face(-3, -28, 0.75, happy)
    lift = -12 if i == 2 else 0
    body = group(head, transform=f"translate(0 {lift}) scale({sx} {sy})")
    return group(feet + [body] + dust(i))


def carrot(i):
    sx, sy, spread, happy = food_pose(i)
    orange, dark = "#ffa24c", "#e07b2a"
    feet = [ellipse(-9 - spread, -4, 7, 4, fill="#ffd8b0", width=3.2),
            ellipse(9 + spread, -4, 7, 4, fill="#ffd8b0", width=3.2)]
    if i == 2:
        feet = [line("M-6,-16 L-8,-4", width=3.2), line("M6,-16 L8,-4", width=3.2)] + feet
    leaves = [path("M-2,-56 C-14,-70 -18,-80 -10,-82 C-4,-80 -2,-70 -2,-56Z", fill="#7ccc5e", width=3.2),
              path("M2,-56 C6,-72 16,-82 22,-76 C22,-68 10,-62 2,-56Z", fill="#7ccc5e", width=3.2),
              path("M0,-56 C-2,-70 2,-84 8,-84 C12,-76 6,-64 0,-56Z", fill="#9ce07a", width=3.2)]
    root = path("M-20,-48 C-22,-58 20,-58 20,-48 C20,-28 8,-8 0,-4 C-8,-8 -20,-28 -20,-48Z", fill=orange, width=4)
    ridges = [line("M-14,-36 L-6,-35", width=2.4, color=dark), line("M6,-26 L13,-27", width=2.4, color=dark),
              line("M-10,-18 L-4,-18", width=2.4, color=dark)]
    face = food_face(-3, -42, 0.7, happy)
    lift = -12 if i == 2 else 0
    body = group(leaves + [root] + ridges + face, transform=f"translate(0 {lift}) scale({sx} {sy})")
    return group(feet + [body] + dust(i))


def dust(i):
    if i != 3:
        return []
    return [ellipse(-30, -4, 6, 3.5, fill="#f3ead8", width=2.4), ellipse(30, -4, 6, 3.5, fill="#f3ead8", width=2.4)]


def food_svg(kind, i):
    from svgkit import svg
    pic = cabbage(i) if kind == "cabbage" else carrot(i)
    # the food's feet rest on the bottom edge; the hop frame stands on its stretched legs
    return svg(FOOD_W, FOOD_H, group([pic], transform=f"translate({FOOD_W // 2} {FOOD_H - 2})"))


__all__ = ["form_picture", "frame_svg", "food_svg", "FRAME_W", "FRAME_H", "HEART", "LINE"]
