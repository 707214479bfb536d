"""Course themes tm01 to tm14: the platform atlas "tmNN" and the background atlas
"tmNNb" ("tm14_BG" for the pixel theme) with the frame slots the stage resources
look up."""
import math
import random

import chase

from artlib import (INK, alpha, circle, ellipse, frame, group, line, mix, outlined, path, poly, r2, rect, repeat,
                    shape, star, write_json)

BG_W, BG_H = 720, 116
HORIZON = 87.3  # where the floor line meets the background (screen y 80)
TILE_W, TILE_H = 106, 100

# name, sky top, sky bottom, far, near, floor top, floor body, floor dark, accent, hazard, motif
THEMES = {
    1: ("meadow", "#5ec8ff", "#c9f1ff", "#8fd47a", "#5fb35a", "#6cc644", "#a8733f", "#7a4f2a", "#ff7aa8", "#9aa3b5", "hills"),
    2: ("candy", "#ff9fd0", "#ffe3f1", "#ffc2e0", "#f78fc4", "#ffffff", "#f0b98a", "#c98b5e", "#ff4f9a", "#ff5aa0", "lollipops"),
    3: ("canyon", "#ff9a4a", "#ffe0a0", "#c8703e", "#9c4f2a", "#f2b04a", "#7a4524", "#552c16", "#ffd66b", "#cfd3dc", "mesas"),
    4: ("clouds", "#7fb4ff", "#e8f2ff", "#ffffff", "#dce9ff", "#ffffff", "#b7cff5", "#8fb0e0", "#ffd84a", "#8f9cb8", "clouds"),
    5: ("snow", "#1b2a5e", "#5a7bc0", "#c8d8f0", "#2f5a4a", "#f4fbff", "#6f8fb0", "#4a6688", "#ff4a4a", "#c3e8ff", "pines"),
    6: ("space", "#0b0830", "#2a1a6a", "#6a4ab0", "#3a2a80", "#b9c3d8", "#5a6480", "#3a4058", "#7affef", "#ffcf3a", "planets"),
    7: ("icecream", "#b8f0e6", "#fff4d6", "#ffd1e6", "#fff0b0", "#9ff0c8", "#e0a860", "#b8803c", "#ff7a9a", "#7ad8ff", "scoops"),
    8: ("lava", "#2a0a0a", "#a0301a", "#4a1e1e", "#2e1212", "#5a4a48", "#3a2a28", "#221615", "#ff8a1a", "#ffcf3a", "volcano"),
    9: ("witch", "#1a0a3a", "#6a3aa0", "#3a2060", "#24143e", "#7ac05a", "#5a4a6a", "#3a2e48", "#c8ff5a", "#d0d0e8", "castle"),
    10: ("rainbow", "#8fd8ff", "#fff6ff", "#ffffff", "#e6f6ff", "#ff6a8a", "#fff3fb", "#e2c6e6", "#ffd84a", "#b090ff", "rainbow"),
    11: ("stomach", "#6a1028", "#f07a8a", "#c8405a", "#a8304a", "#ff9fb0", "#d8506c", "#8a1e38", "#ffd23a", "#9ad040", "stomach"),
    12: ("hearts", "#ff8fb0", "#ffe0ea", "#ffb8cc", "#e86a90", "#ff5a8a", "#c2456a", "#8e2a4a", "#ffffff", "#b8004a", "hearts"),
    13: ("temple", "#ffcf6a", "#fff3cf", "#e8b860", "#c89040", "#f0c860", "#b88a40", "#8a6428", "#3ad0c0", "#d9d0c0", "pyramids"),
    14: ("pixel", "#3a3aa8", "#6a8aff", "#2a2a70", "#1a1a50", "#3ad05a", "#a05a2a", "#703a1a", "#ffd83a", "#e0e0e0", "pixels"),
}


def rng(theme, salt):
    return random.Random(theme * 1000 + salt)


def periodic(x, theme, amp, waves):
    """A height that repeats every BG_W points."""
    v = 0.0
    for k, (n, ph) in enumerate(waves):
        v += amp / (k + 1) * math.sin(2 * math.pi * n * x / BG_W + ph)
    return v


def ridge(theme, base, amp, waves, color, step=12):
    pts = ["M 0 %s" % r2(BG_H)]
    for x in range(0, BG_W + step, step):
        pts.append("L %s %s" % (x, r2(base + periodic(x, theme, amp, waves))))
    pts.append("L %s %s Z" % (BG_W, BG_H))
    return path(" ".join(pts), color)


def background(n):
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    R = rng(n, 1)
    ops = [rect(0, 0, BG_W, BG_H, grad=((0, 0), (0, HORIZON), [sky0, sky1]))]
    if motif in ("space", "planets", "snow", "pines", "witch", "castle", "lava", "volcano", "pixels"):
        for i in range(70):
            x, y = R.uniform(0, BG_W), R.uniform(2, 60)
            ops.append(circle(x, y, R.uniform(0.3, 0.8), alpha("#ffffff", R.uniform(0.4, 0.95))))
    if motif == "hills":
        ops.append(circle(620, 18, 9, radial=((620, 18), 14, ["#fff7b0", "#ffd84a"])))
        for i in range(6):
            cx, cy = 60 + i * 120, 16 + (i % 3) * 8
            for dx, r in ((-7, 5), (0, 7), (8, 5)):
                ops.append(circle(cx + dx, cy, r, alpha("#ffffff", 0.9)))
        ops.append(ridge(n, 62, 8, [(2, 0.3), (5, 1.1)], far))
        ops.append(ridge(n, 74, 6, [(3, 2.0), (7, 0.4)], near))
        for i in range(24):
            x = (i * 30 + 7) % BG_W
            y = 74 + periodic(x, n, 6, [(3, 2.0), (7, 0.4)]) + 3
            ops.append(circle(x, y, 1.3, ["#ff7aa8", "#ffe14a", "#ffffff"][i % 3]))
    elif motif == "lollipops":
        ops.append(ridge(n, 66, 5, [(3, 0.2), (6, 1.0)], far))
        for i in range(9):
            x = 40 + i * 80
            h = 28 + (i % 3) * 6
            ops.append(rect(x - 1.2, 80 - h, 2.4, h, "#ffffff"))
            c = ["#ff4f9a", "#7ad8ff", "#ffd84a"][i % 3]
            ops.append(circle(x, 80 - h, 9, c))
            ops.append(path("M %s %s q 6 -1 5 5 q -1 4 -5 3" % (x - 4, 80 - h - 2), "#ffffff", line=1.4))
        ops.append(ridge(n, 80, 3, [(4, 0.5), (9, 0.2)], near))
    elif motif == "mesas":
        ops.append(circle(360, 58, 16, alpha("#fff3b0", 0.9)))
        for i in range(5):
            x = i * 144 + 30
            w, h = 60 + (i % 2) * 30, 22 + (i % 3) * 8
            ops.append(path("M %s 80 L %s %s L %s %s L %s 80 Z" % (x, x + 8, 80 - h, x + w - 8, 80 - h, x + w), far))
            ops.append(rect(x + 8, 80 - h, w - 16, 3, alpha("#ffd08a", 0.6)))
        ops.append(ridge(n, 80, 3, [(5, 0.2), (11, 0.4)], near))
    elif motif == "clouds":
        for i in range(8):
            cx, cy = 45 + i * 90, 40 + (i % 3) * 14
            for dx, dy, r in ((-14, 4, 8), (-4, -2, 11), (9, 2, 9), (18, 6, 6)):
                ops.append(circle(cx + dx, cy + dy, r, alpha("#ffffff", 0.85)))
        ops.append(ridge(n, 78, 4, [(6, 0.2), (12, 0.9)], near))
    elif motif == "pines":
        ops.append(circle(600, 20, 8, "#fffbe0"))
        ops.append(ridge(n, 64, 6, [(2, 1.0), (4, 0.5)], far))
        for i in range(18):
            x = 20 + i * 40
            h = 20 + (i % 4) * 4
            for k in range(3):
                y0 = 82 - k * h * 0.28
                ops.append(poly([(x - 9 + k * 2, y0), (x, y0 - h * 0.45), (x + 9 - k * 2, y0)], near))
                ops.append(poly([(x - 6 + k * 2, y0 - h * 0.3), (x, y0 - h * 0.45), (x + 6 - k * 2, y0 - h * 0.3)],
                                "#ffffff"))
        # Christmas: a lit tree with presents, and a string of lights across the sky.
        tx = 330
        for k in range(4):
            w, y0 = 30 - k * 6, 82 - k * 13
            ops.append(poly([(tx - w, y0), (tx, y0 - 22), (tx + w, y0)], mix("#1f6a3a", "#000000", k * 0.08)))
            ops.append(path("M %s %s Q %s %s %s %s" % (tx - w + 4, y0 - 3, tx, y0 + 2, tx + w - 4, y0 - 3),
                            "#ffd84a", line=1))
        ops.append(rect(tx - 3, 82, 6, 4, "#6a3a1a"))
        ops.append(poly(star(tx, 27, 5, 2), "#ffe14a"))
        for i in range(14):
            ops.append(circle(tx + R.uniform(-20, 20) * (1 - i / 20), 78 - i * 3.4, 1.4,
                              ["#ff4a4a", "#ffd84a", "#4ab0ff", "#ff8ad8"][i % 4]))
        for dx, w, c, b in ((-34, 12, "#e8413b", "#ffd84a"), (22, 14, "#4ab0ff", "#ffffff"), (38, 9, "#ffd84a", "#e8413b")):
            ops.append(rect(tx + dx, 86 - w * 0.8, w, w * 0.8, c))
            ops.append(rect(tx + dx + w / 2 - 1, 86 - w * 0.8, 2, w * 0.8, b))
        pts = [(x, 8 + 7 * math.sin(math.pi * (x % 180) / 180)) for x in range(0, BG_W + 1, 10)]
        ops.append(line(pts, 0.8, "#2a3a4a"))
        for i, (x, y) in enumerate(pts[1::2]):
            ops.append(circle(x, y + 2, 1.6, ["#ff4a4a", "#ffd84a", "#6ad86a", "#4ab0ff"][i % 4]))
        for i in range(40):
            ops.append(circle(R.uniform(0, BG_W), R.uniform(0, 84), R.uniform(0.6, 1.3), alpha("#ffffff", 0.85)))
    elif motif == "planets":
        for i, (x, y, r, c) in enumerate(((120, 30, 14, "#ff9a6a"), (420, 22, 8, "#7affef"), (610, 45, 20, "#c08aff"))):
            ops.append(circle(x, y, r, radial=((x - r * 0.4, y - r * 0.4), r * 1.3, [mix(c, "#ffffff", 0.4), c, mix(c, "#000000", 0.5)])))
            if i == 2:
                ops.append(ellipse(x, y, r * 1.7, r * 0.35, "#ffe0a0", line=2))
        # A spiral galaxy and a comet.
        for k in range(2):
            ops.append(path("M 260 38 Q %s %s %s %s" % (275 + k * 20, 20 - k * 30, 300, 40 + k * 6),
                            alpha("#c0a0ff", 0.5), line=3 - k))
        ops.append(ellipse(262, 36, 10, 4, radial=((262, 36), 10, ["#ffffff", alpha("#c0a0ff", 0.6), alpha("#6a4ab0", 0)])))
        ops.append(line([(520, 12), (560, 30)], 2.4, alpha("#7affef", 0.35)))
        ops.append(line([(540, 21), (560, 30)], 1.6, alpha("#ffffff", 0.7)))
        ops.append(circle(561, 30.5, 2.4, "#ffffff"))
        ops.append(ridge(n, 80, 4, [(3, 0.1), (8, 1.0)], near))
        for i in range(9):
            x = 40 + i * 80 + R.uniform(-10, 10)
            y = 82 + periodic(x, n, 4, [(3, 0.1), (8, 1.0)]) - 80 + R.uniform(-1, 2)
            ops.append(ellipse(x, 80 + y, R.uniform(4, 7), 1.6, mix(near, "#000000", 0.4)))
    elif motif == "scoops":
        for i in range(7):
            x = 50 + i * 100
            h = 34 + (i % 3) * 8
            ops.append(poly([(x - 14, 84 - h + 10), (x + 14, 84 - h + 10), (x, 84)], "#e0a860"))
            for j, c in enumerate(("#ffd1e6", "#fff0b0", "#b8f0c8")):
                ops.append(circle(x, 84 - h + 8 - j * 11, 13 - j * 2, c))
        ops.append(ridge(n, 82, 3, [(5, 0.3), (9, 0.7)], near))
    elif motif == "volcano":
        ops.append(path("M 200 84 L 330 24 L 360 24 L 490 84 Z", far))
        ops.append(path("M 330 24 L 345 10 L 360 24 Z", alpha("#ff8a1a", 0.8)))
        ops.append(path("M 338 24 q 6 20 -4 40 q 14 -20 12 -40 Z", "#ff6a1a"))
        ops.append(ridge(n, 76, 6, [(4, 0.5), (9, 0.3)], near))
        for i in range(20):
            ops.append(circle(R.uniform(0, BG_W), R.uniform(10, 70), R.uniform(0.5, 1.2), alpha("#ffb04a", 0.8)))
    elif motif == "castle":
        ops.append(circle(560, 24, 14, radial=((560, 24), 16, ["#fffbe0", "#f0e0a0"])))
        ops.append(ridge(n, 70, 6, [(2, 1.5), (5, 0.3)], far))
        x0 = 260
        for k, (dx, w, h) in enumerate(((0, 20, 40), (24, 30, 30), (58, 16, 48), (78, 26, 34))):
            ops.append(rect(x0 + dx, 84 - h, w, h, near))
            ops.append(poly([(x0 + dx - 2, 84 - h), (x0 + dx + w / 2, 84 - h - 14), (x0 + dx + w + 2, 84 - h)], near))
            ops.append(rect(x0 + dx + w / 2 - 2, 84 - h + 8, 4, 6, alpha("#ffe07a", 0.9)))
        # The witch on her broom across the moon, bats, and pumpkins along the hill.
        ops.append(group([line([(-10, 3), (12, -2)], 1.4, "#1a0a20"),
                          poly([(10, -5), (17, -1), (10, 1)], "#1a0a20"),
                          poly([(-2, 0), (2, -10), (4, -1)], "#1a0a20"),
                          poly([(-1, -9), (3, -17), (5, -9)], "#1a0a20"),
                          rect(-3, -10, 9, 1.4, "#1a0a20")], translate=(558, 27)))
        for i in range(7):
            bx, by = 80 + i * 95 + R.uniform(-10, 10), R.uniform(14, 46)
            ops.append(path("M %s %s q 3 -3 5 0 q 2 -3 5 0 q -3 -1 -5 2 q -2 -3 -5 -2 Z" % (bx - 5, by),
                            "#120820"))
        ops.append(ridge(n, 82, 3, [(6, 0.3), (10, 0.2)], near))
        for i in range(6):
            px = 30 + i * 120 + R.uniform(-8, 8)
            ops.append(ellipse(px, 83, 5, 3.6, "#ff8a1a"))
            ops.append(line([(px, 80), (px + 1, 78)], 1, "#3a6a1a"))
            ops.append(poly([(px - 2.5, 82.5), (px - 1, 81), (px + 0.5, 82.5)], alpha("#ffe07a", 0.9)))
    elif motif == "rainbow":
        for k, c in enumerate(("#ff6a8a", "#ffa04a", "#ffe14a", "#6ad86a", "#4ab0ff", "#9a7aff")):
            for cx in (180, 540):
                ops.append(circle(cx, 96, 70 - k * 5, c, line=5))
        for i in range(6):
            cx = 60 + i * 120
            for dx, r in ((-8, 6), (0, 9), (9, 6)):
                ops.append(circle(cx + dx, 80, r, "#ffffff"))
        # Small floating clouds and sparkles in the sky.
        for i in range(8):
            cx, cy = 30 + i * 90 + R.uniform(-10, 10), R.uniform(10, 40)
            for dx, r in ((-5, 3.5), (0, 5), (6, 3.5)):
                ops.append(circle(cx + dx, cy, r, alpha("#ffffff", 0.9)))
        for i in range(24):
            ops.append(poly(star(R.uniform(0, BG_W), R.uniform(4, 70), 2.2, 0.8, 4),
                            ["#ff6a8a", "#ffd84a", "#4ab0ff", "#9a7aff"][i % 4]))
    elif motif == "stomach":
        # Folds of the stomach wall arching across it, a dark passage far off,
        # drips of juice hanging from the roof and bubbles rising.
        ops.append(ellipse(430, 50, 34, 26, radial=((430, 50), 34, ["#2a0410", "#5a0a22", alpha(far, 0)])))
        for k, (base, amp, c) in enumerate(((16, 8, "#8a1c36"), (34, 7, "#a02844"), (52, 6, "#b83652"))):
            pts = [(x, base + periodic(x, n, amp, [(2, k * 1.3), (5, 0.6 + k)])) for x in range(0, BG_W + 12, 12)]
            ops.append(line(pts, 7 - k, alpha(c, 0.9)))
            ops.append(line([(x, y - 2.5) for x, y in pts], 1.4, alpha("#ffb0c0", 0.35)))
        for i in range(24):
            x = 12 + i * 30 + (i % 3) * 5
            h = 6 + (i * 7) % 11
            ops.append(path("M %s 0 L %s %s Q %s %s %s %s L %s 0 Z" % (x - 5, x - 3, h, x, h + 6, x + 3, h, x + 5),
                            mix(sky0, far, 0.5)))
            if i % 4 == 1:
                ops.append(ellipse(x, h + 10, 1.8, 2.6, alpha("#ffd23a", 0.9)))
        ops.append(ridge(n, 72, 5, [(3, 0.8), (7, 0.3)], far))
        for i in range(30):
            x, y, r = R.uniform(0, BG_W), R.uniform(20, 80), R.uniform(1.2, 3.6)
            ops.append(circle(x, y, r, alpha("#ffe0e8", 0.55), line=0.8))
            ops.append(circle(x - r * 0.3, y - r * 0.3, r * 0.25, alpha("#ffffff", 0.7)))
        ops.append(ridge(n, 82, 3, [(5, 0.2), (11, 0.7)], near))
    elif motif == "hearts":
        for i in range(10):
            x, y = 36 + i * 72, 22 + (i % 3) * 12
            ops.append(path("M %s %s c -6 -6 -12 0 -6 6 l 6 6 l 6 -6 c 6 -6 0 -12 -6 -6 Z" % (x, y),
                            alpha("#ffffff", 0.55)))
        ops.append(ridge(n, 72, 5, [(2, 0.2), (6, 1.2)], far))
        x0 = 420
        for dx, w, h in ((0, 22, 36), (26, 34, 28), (64, 22, 40)):
            ops.append(rect(x0 + dx, 84 - h, w, h, near))
            ops.append(poly([(x0 + dx - 2, 84 - h), (x0 + dx + w / 2, 84 - h - 12), (x0 + dx + w + 2, 84 - h)], "#b8004a"))
        ops.append(ridge(n, 82, 3, [(5, 0.4), (8, 0.1)], near))
    elif motif == "pyramids":
        ops.append(circle(150, 22, 12, radial=((150, 22), 18, ["#ffffff", "#fff0a0"])))
        for x, w in ((260, 90), (380, 60), (560, 110)):
            ops.append(poly([(x - w / 2, 84), (x, 84 - w * 0.55), (x + w / 2, 84)], far))
            ops.append(poly([(x, 84 - w * 0.55), (x + w / 2, 84), (x + w * 0.12, 84)], alpha("#000000", 0.12)))
        ops.append(ridge(n, 82, 2, [(4, 0.1), (7, 0.6)], near))
    elif motif == "pixels":
        for i in range(14):
            x, w, h = i * 52, 40 + (i % 3) * 8, 24 + (i * 7) % 30
            ops.append(rect(x, 84 - h, w, h, far))
            for wy in range(int(84 - h + 4), 82, 6):
                for wx in range(int(x + 4), int(x + w - 4), 8):
                    if (wx * 3 + wy) % 5:
                        ops.append(rect(wx, wy, 3, 3, alpha("#ffd83a", 0.8)))
        ops.append(rect(0, 82, BG_W, 6, near))
    # The deep below the floor line, seen through pits.
    ops.append(rect(0, HORIZON - 2, BG_W, BG_H - HORIZON + 2, grad=((0, HORIZON - 2), (0, BG_H), [alpha(dark, 0.9), mix(dark, "#000000", 0.6)])))
    return frame("tm%02dbg.png" % n, BG_W, BG_H, ops)


def floor_body(n, variant=0, topcolor=None, deco=True):
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    R = rng(n, 10 + variant)
    W, H = TILE_W, TILE_H
    ops = [rect(0, 0, W, H, grad=((0, 0), (0, H), [body, dark]))]
    clip = [shape(rect(0, 0, W, H))]
    tex = []
    if motif == "pixels":
        for y in range(14, H, 8):
            for x in range(-(y // 8 % 2) * 4, W, 8):
                tex.append(rect(x, y, 7, 7, mix(body, dark, ((x + y) // 8) % 3 * 0.25)))
    elif variant == 1 or motif in ("castle", "hearts", "temple", "pyramids"):
        for row, y in enumerate(range(14, H, 14)):
            off = 0 if row % 2 == 0 else -17
            for x in range(off, W, 34):
                tex.append(rect(x + 1, y + 1, 32, 12, mix(body, dark, 0.15 + 0.1 * ((x // 34 + row) % 2)), radius=2))
    else:
        for i in range(14):
            x, y = R.uniform(6, W - 6), R.uniform(18, H - 6)
            tex.append(ellipse(x, y, R.uniform(2, 5), R.uniform(1.5, 3.5), mix(body, dark, R.uniform(0.3, 0.7))))
    ops.append(group(tex, clip=clip))
    ops.append(rect(0, 0, W, H, alpha(dark, 0.0)))
    t = topcolor or top
    waves = "M 0 0 L %s 0 L %s 11 " % (W, W)
    for i in range(8, -1, -1):
        x = i * W / 8
        waves += "Q %s %s %s %s " % (r2(x + W / 16), r2(16 if i % 2 else 13), r2(x), 11)
    waves += "Z"
    if motif == "pixels":
        ops.append(rect(0, 0, W, 12, t))
        ops.append(rect(0, 12, W, 2, mix(t, "#000000", 0.3)))
    else:
        ops.append(path(waves, grad=((0, 0), (0, 16), [mix(t, "#ffffff", 0.25), t])))
        ops.append(line([(2, 2.5), (W - 2, 2.5)], 1.6, alpha("#ffffff", 0.5)))
    if deco and motif in ("hills",):
        for i in range(5):
            x = 10 + i * 21
            ops.append(line([(x, 12), (x + 2, 6)], 1.6, mix(t, "#2a6a1a", 0.3)))
    if deco and motif in ("candy", "lollipops"):
        for i in range(7):
            ops.append(rect(8 + i * 14, 5 + (i % 2) * 3, 5, 2, ["#ff4f9a", "#7ad8ff", "#ffd84a"][i % 3], radius=1))
    if deco and motif == "pines":
        for i in range(4):
            ops.append(path("M %s 11 q 2 8 0 12 q -2 -4 0 -12 Z" % (12 + i * 26), "#dff4ff"))
    if deco and motif == "pines":
        # A string of Christmas lights along the snow.
        ops.append(path("M 0 14 Q 26 22 53 14 Q 80 22 106 14", "#2a3a4a", line=0.9))
        for i, x in enumerate((13, 40, 66, 93)):
            ops.append(ellipse(x, 18.5, 2.2, 3, ["#ff4a4a", "#ffd84a", "#6ad86a", "#4ab0ff"][i]))
    if deco and motif == "planets":
        for x, y, r in ((24, 40, 9), (70, 62, 12), (40, 84, 6), (92, 30, 5)):
            ops.append(circle(x, y, r, mix(dark, "#000000", 0.3)))
            ops.append(circle(x - r * 0.2, y - r * 0.2, r * 0.75, mix(body, dark, 0.4)))
    if deco and motif == "castle":
        ops.append(path("M 20 11 q 2 10 -1 16 q -2 -6 -3 -16 Z M 64 11 q 3 14 0 22 q -3 -10 -3 -22 Z "
                        "M 90 11 q 1 7 -1 10 q -2 -4 -1 -10 Z", "#7ac05a"))
    if deco and motif == "rainbow":
        for k, c in enumerate(("#ff6a8a", "#ffa04a", "#ffe14a", "#6ad86a", "#4ab0ff", "#9a7aff")):
            ops.append(rect(0, 15 + k * 3, W, 3, alpha(c, 0.85)))
    if deco and motif in ("volcano", "lava"):
        ops.append(path("M 20 40 L 34 56 L 30 70 L 44 88", alpha("#ff8a1a", 0.9), line=2))
        ops.append(path("M 80 30 L 70 50 L 78 64", alpha("#ff8a1a", 0.9), line=2))
    if deco and motif == "stomach":
        # Soft folds of the stomach lining and a glistening top.
        for i in range(4):
            y = 24 + i * 19
            ops.append(path("M 0 %s Q %s %s %s %s Q %s %s %s %s" % (y, W / 4, y - 6, W / 2, y, W * 3 / 4, y + 6, W, y),
                            alpha(dark, 0.45), line=2.2))
        for i in range(5):
            ops.append(ellipse(10 + i * 22, 7, 4, 1.4, alpha("#ffffff", 0.55)))
    ops.append(line([(0.5, 0), (0.5, H)], 1, alpha(dark, 0.25)))
    return ops


def spike(n, second):
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    W, H = 48, 36
    ops = []
    base = H - 4
    if motif == "hearts":
        # Thorny hearts on a stem.
        for i, x in enumerate((12, 36, 24)):
            y = base - (10 if i < 2 else 20)
            ops += outlined(path("M %s %s c -7 -7 -14 0 -7 7 l 7 8 l 7 -8 c 7 -7 0 -14 -7 -7 Z" % (x, y),
                                 hazard if not second else "#ff2a6a"), width=1.6)
            ops.append(poly([(x - 2, y - 4), (x, y - 13), (x + 2, y - 4)], INK))
        ops += outlined(rect(4, base, 40, 5, mix(hazard, "#000000", 0.3), radius=2), width=1.4)
        return frame("tm%02djp%s.png" % (n, "2" if second else ""), W, H, ops)
    if motif == "pixels":
        for i in range(3):
            x = 4 + i * 14
            for k in range(5):
                ops.append(rect(x + k, base - 4 - k * 5, 14 - 2 * k, 5, hazard if k % 2 == 0 else "#a0a0a0"))
        ops.append(rect(2, base, 44, 4, "#606060"))
        return frame("tm%02djp%s.png" % (n, "2" if second else ""), W, H, ops)
    count = 3 if not second else 4
    w = 44 / count
    metal = hazard
    for i in range(count):
        x = 2 + i * w
        h = 30 if (i % 2 == 0) != second else 24
        tip = (x + w / 2, base - h)
        ops += outlined(poly([(x, base), tip, (x + w, base)], grad=((x, 0), (x + w, 0), [mix(metal, "#ffffff", 0.5), metal, mix(metal, "#000000", 0.4)])), width=1.6)
        ops.append(line([(tip[0] - 1, tip[1] + 5), (x + w * 0.3, base - 3)], 1.2, alpha("#ffffff", 0.7)))
        ops.append(circle(tip[0], tip[1] + 1.5, 1.6, "#e8413b"))
    ops += outlined(rect(1, base, 46, 5, mix(dark, "#000000", 0.2), radius=2), width=1.4)
    return frame("tm%02djp%s.png" % (n, "2" if second else ""), W, H, ops)


def slide_obstacle(n, large):
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    W = 120 if large else 96
    H = 210
    ops = []
    for x in (W * 0.2, W * 0.8):
        ops.append(line([(x, 0), (x, H - 30)], 5.0, INK))
        ops.append(line([(x, 0), (x, H - 30)], 3.0, "#c8b08a"))
        for y in range(6, H - 34, 10):
            ops.append(line([(x - 1.5, y), (x + 1.5, y + 4)], 1.0, "#8a7050"))
    barH = 34 if large else 28
    y0 = H - barH
    ops += outlined(rect(2, y0, W - 4, barH - 2, grad=((0, y0), (0, H), [mix(body, "#ffffff", 0.2), dark]), radius=6),
                    width=2.2)
    stripe = {"pines": "#e8413b", "castle": "#c8ff5a", "planets": "#7affef"}.get(motif, hazard)
    stripes = [poly([(x, y0 + barH - 2), (x + 10, y0), (x + 20, y0), (x + 10, y0 + barH - 2)], alpha(stripe, 0.8))
               for x in range(-10, W, 28)]
    if motif == "rainbow":
        stripes = [rect(0, y0 + k * (barH / 6), W, barH / 6 + 0.5, c) for k, c in enumerate(
            ("#ff6a8a", "#ffa04a", "#ffe14a", "#6ad86a", "#4ab0ff", "#9a7aff"))]
    ops.append(group(stripes, clip=[shape(rect(4, y0 + 2, W - 8, barH - 6, radius=5))]))
    for x in range(10, W - 6, 14):
        ops.append(poly([(x - 4, H - 3), (x, H), (x + 4, H - 3)], INK))
    ops.append(line([(8, y0 + 4), (W - 8, y0 + 4)], 1.6, alpha("#ffffff", 0.6)))
    return frame("tm%02d%s.png" % (n, "sd2" if large else "sd"), W, H, ops)


def hook(n, second):
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    W, H = 40, 110
    ops = []
    ops.append(line([(20, 0), (20, H - 22)], 4.6, INK))
    ops.append(line([(20, 0), (20, H - 22)], 2.6, "#d8c090" if not second else "#b0b8c8"))
    for y in range(4, H - 24, 8):
        ops.append(line([(18.5, y), (21.5, y + 3)], 0.9, "#7a6040"))
    ring = accent if not second else hazard
    ops.append(circle(20, H - 11, 9.5, INK, line=5))
    ops.append(circle(20, H - 11, 9.5, ring, line=3))
    if motif == "pines":
        # A wreath with a bow.
        ops.append(circle(20, H - 11, 9.5, "#1f7a3a", line=3.4))
        for k in range(8):
            a = k * math.pi / 4
            ops.append(circle(20 + 9.5 * math.cos(a), H - 11 + 9.5 * math.sin(a), 1.2, "#ff4a4a"))
        ops.append(poly([(20, H - 20), (14, H - 24), (14, H - 16)], "#e8413b"))
        ops.append(poly([(20, H - 20), (26, H - 24), (26, H - 16)], "#e8413b"))
    ops.append(circle(16, H - 17, 1.6, alpha("#ffffff", 0.9)))
    ops.append(poly(star(20, H - 24, 4, 1.6), alpha("#ffffff", 0.9)))
    return frame("tm%02d%s.png" % (n, "hk2" if second else "hk"), W, H, ops)


def jump_pad(n, k=0):
    """Centred on the floor line: a spring pad above, a floor block below. k > 0: squashed and bouncing."""
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    W, H = TILE_W, 200
    ops = [group(floor_body(n, deco=False), translate=(0, 100))]
    squash = [0, 0.5, 1.0, 0.3][k]
    top_y = 100 - 26 + 12 * squash
    for i in range(4):
        y = 100 - 4 - i * (22 - 12 * squash) / 4
        ops.append(ellipse(53, y, 14, 3, INK, line=3.2))
        ops.append(ellipse(53, y, 14, 3, "#c0c8d8", line=1.6))
    ops += outlined(path("M 25 %s Q 53 %s 81 %s Q 81 %s 53 %s Q 25 %s 25 %s Z" % (
        r2(top_y + 6), r2(top_y - 12 + 6 * squash), r2(top_y + 6), r2(top_y + 10), r2(top_y + 10), r2(top_y + 10),
        r2(top_y + 6)), grad=((0, top_y - 10), (0, top_y + 10), [mix(accent, "#ffffff", 0.4), accent])), width=2.2)
    for dx in (-12, 0, 12):
        ops.append(circle(53 + dx, top_y + 1, 2, alpha("#ffffff", 0.8)))
    if k:
        for dx in (-20, 20):
            ops.append(line([(53 + dx, top_y - 14), (53 + dx * 1.3, top_y - 24)], 2, alpha("#ffffff", 0.9)))
    return frame("tm%02djt%02d.png" % (n, k + 1), W, H, ops)


def strip(n, kind):
    name, sky0, sky1, far, near, top, body, dark, accent, hazard, motif = THEMES[n]
    W = TILE_W
    if kind == "sl":
        goo = "#c98a2a" if motif not in ("juice",) else "#8a5a1a"
        ops = floor_body(n, topcolor=goo, deco=False)
        ops.append(path("M 0 0 L 106 0 L 106 12 Q 98 30 92 14 Q 84 12 76 18 Q 70 36 62 16 Q 50 10 40 20 Q 34 30 28 14 "
                        "Q 16 10 8 22 Q 2 26 0 12 Z", grad=((0, 0), (0, 30), ["#f2c060", goo])))
        for x, y in ((20, 6), (58, 8), (86, 5)):
            ops.append(circle(x, y, 2.5, alpha("#ffffff", 0.7), line=0.8))
        ops.append(line([(4, 3), (100, 3)], 1.4, alpha("#ffffff", 0.6)))
        return frame("tm%02dsl.png" % n, W, TILE_H, ops)
    ops = floor_body(n, topcolor="#3a4a6a", deco=False)
    ops.append(rect(0, 0, W, 14, grad=((0, 0), (0, 14), ["#4a6a9a", "#1e2a44"])))
    chev = []
    for x in range(-8, W + 10, 18):
        chev.append(path("M %s 3 L %s 7 L %s 11 L %s 11 L %s 7 L %s 3 Z" % (x, x + 6, x, x + 5, x + 11, x + 5),
                         "#6affef"))
    ops.append(group(chev, clip=[shape(rect(0, 1, W, 12))]))
    ops.append(line([(0, 1), (W, 1)], 1.6, "#bffcff"))
    if kind == "ftstart":
        ops += outlined(rect(0, -1, 12, 16, "#ffd84a", radius=4), width=1.6)
        ops.append(poly([(3, 4), (9, 7), (3, 10)], INK))
    if kind == "ftfinish":
        ops += outlined(rect(W - 12, -1, 12, 16, "#ff5a5a", radius=4), width=1.6)
        ops.append(rect(W - 9, 4, 6, 6, "#ffffff", radius=1))
    return frame("tm%02d%s.png" % (n, kind), W, TILE_H, ops)


def pit_edge(n):
    """A floor piece whose right side breaks off jaggedly into a pit."""
    edge = "M 0 0 L 74 0 L 78 20 L 92 40 L 82 60 L 96 80 L 88 100 L 0 100 Z"
    return frame("tm%02dpt.png" % n, TILE_W, TILE_H,
                 [group(floor_body(n), clip=[shape(path(edge))]),
                  path("M 74 0 L 78 20 L 92 40 L 82 60 L 96 80 L 88 100", INK, line=2)])


def clouds_extra(n):
    out = []
    for k, (w, h) in enumerate(((90, 40), (130, 50)), start=1):
        ops = []
        for dx, dy, r in ((0.25, 0.6, 0.3), (0.45, 0.45, 0.4), (0.68, 0.55, 0.32), (0.82, 0.7, 0.2)):
            ops.append(circle(w * dx, h * dy, h * r, alpha("#ffffff", 0.95)))
        ops.append(rect(w * 0.1, h * 0.62, w * 0.8, h * 0.3, alpha("#ffffff", 0.95), radius=h * 0.15))
        out.append(frame("tm%02dcl%d.png" % (n, k), w, h, ops))
    return out


def main():
    for n in THEMES:
        frames = [
            frame("tm%02dtb.png" % n, TILE_W, TILE_H, floor_body(n)),
            frame("tm%02dtb2.png" % n, TILE_W, TILE_H, floor_body(n, variant=1)),
            pit_edge(n),
            spike(n, False), spike(n, True),
            slide_obstacle(n, False), slide_obstacle(n, True),
            hook(n, False), hook(n, True),
            jump_pad(n),
            strip(n, "sl"), strip(n, "ft"), strip(n, "ftstart"), strip(n, "ftfinish"),
        ]
        atlas = {"format": 2}
        if n == 4:
            frames += clouds_extra(n)
        bg = {"format": 2, "frames": [background(n)]}
        if n == 12:
            frames += [jump_pad(n, k) for k in (1, 2, 3)]
            enemy, enemy_animations = chase.platform_frames()
            frames += enemy
            atlas["animations"] = [{"name": "tm12jt", "file": "tm12jt", "list": [
                {"delay": 0.05, "frames": ["tm12jt02.png", "tm12jt03.png", "tm12jt04.png", "tm12jt01.png"]}]},
                enemy_animations]
            # The chase stage shows its background at scale 1 and makes it beat.
            bg["frames"], bg["animations"] = chase.background_frames()
        atlas["frames"] = frames
        write_json("atlases/tm%02d.json" % n, atlas)
        bg_atlas = "tm14_BG" if n == 14 else "tm%02db" % n
        write_json("atlases/%s.json" % bg_atlas, bg)


if __name__ == "__main__":
    main()
