"""The chase stage's own look, drawn into the hearts theme: the hooded brute that runs
behind the hero ("tm12zz.png"), its arm with the eyed axe ("doqui2.png" and the swing
frames), the strike spark ("doqui7.png" ...), and the background of the heart chamber
with its beat ("tm12bg.png", "tm12hb1.png", "tm12hb2.png").

themes.py adds these frames and animations to the atlases "tm12" and "tm12b"."""
import math
import random

from artlib import INK, alpha, circle, ellipse, frame, group, line, mix, outlined, path, poly, r2, rect

# The chase background is shown at scale 1: a full screen, 484 x 323 points, the
# floor line at screen y 80 (243 from the top).
BG_W, BG_H = 484, 323
HORIZON = 243

BODY_W, BODY_H = 150, 200
ARM_W, ARM_H = 240, 120
PIVOT = (0.142 * ARM_W, (1 - 0.903) * ARM_H)  # the shoulder, in the arm frame (y down)
SPARK_W, SPARK_H = 96, 64

PURPLE, PURPLE_DARK, PURPLE_LIGHT = "#6a2f7a", "#3a1a48", "#8e58a0"
HOOD, HOOD_DARK = "#9e1238", "#5e0820"
METAL, METAL_DARK = "#e4e8f2", "#7a809a"
WOOD, WOOD_DARK = "#8a5228", "#5a3014"


def heart_path(cx, cy, s):
    """A heart s wide centred on (cx, cy), its tip down."""
    def p(x, y):
        return "%s %s" % (r2(cx + x * s), r2(cy + y * s))
    return ("M %s C %s %s %s C %s %s %s C %s %s %s C %s %s %s Z" % (
        p(0, -0.2), p(0, -0.45), p(-0.5, -0.5), p(-0.5, -0.15), p(-0.5, 0.1), p(-0.2, 0.25), p(0, 0.5),
        p(0.2, 0.25), p(0.5, 0.1), p(0.5, -0.15), p(0.5, -0.5), p(0, -0.45), p(0, -0.2)))


# ---------------------------------------------------------------- background


def heart_background(beat):
    """The heart chamber; beat 0 is the resting picture, 1 and 2 the heart swelling."""
    R = random.Random(812)
    ops = [rect(0, 0, BG_W, HORIZON + 2, grad=((0, 0), (0, HORIZON), ["#4a0a26", "#a8204c", "#ff8fb0"]))]
    glow = [0.35, 0.55, 0.8][beat]
    ops.append(circle(242, 118, 170, radial=((242, 118), 170, [alpha("#ffd0dc", glow), alpha("#ff6a8a", glow * 0.4),
                                                               alpha("#ff6a8a", 0)])))
    # Vessels that feed the heart from above.
    for x0, x1, w in ((120, 205, 9), (360, 280, 9), (60, 225, 6), (430, 262, 6)):
        ops.append(path("M %s -4 C %s 40 %s 60 %s 92" % (x0, x0, x1, x1), "#6e0a2a", line=w + 3))
        ops.append(path("M %s -4 C %s 40 %s 60 %s 92" % (x0, x0, x1, x1), "#c2184a", line=w))
    # Floating hearts.
    for i in range(22):
        x, y, s = R.uniform(0, BG_W), R.uniform(10, 200), R.uniform(8, 18)
        ops.append(path(heart_path(x, y, s), alpha("#ffffff", R.uniform(0.25, 0.55))))
    # Castles with heart spires on both sides.
    for x0, flip in ((8, 1), (BG_W - 8, -1)):
        for dx, w, h in ((0, 34, 120), (36, 26, 84), (64, 40, 150), (106, 24, 70)):
            x = x0 + flip * dx - (w if flip < 0 else 0)
            top = HORIZON - h
            ops.append(rect(x, top, w, h + 2, "#7a1238"))
            ops.append(poly([(x - 3, top), (x + w / 2, top - w * 0.9), (x + w + 3, top)], "#5e0820"))
            ops.append(path(heart_path(x + w / 2, top - w * 0.9 - 6, 12), "#ff5a8a"))
            for wy in range(int(top + 14), HORIZON - 20, 26):
                ops.append(rect(x + w / 2 - 4, wy, 8, 12, "#ffd26a", radius=4))
    # The great heart.
    s = [150, 166, 182][beat]
    cy = 124
    ops.append(path(heart_path(242, cy + 4, s + 8), alpha("#4a0418", 0.6)))
    ops += outlined(path(heart_path(242, cy, s), radial=((220, cy - s * 0.2), s * 0.75,
                                                         ["#ff8aa6", "#e8234f", "#8e0a30"])), ink="#4a0418", width=4)
    ops.append(ellipse(242 - s * 0.22, cy - s * 0.22, s * 0.1, s * 0.06, alpha("#ffffff", 0.7)))
    ops.append(path("M %s %s q %s %s %s %s" % (r2(242 + s * 0.05), r2(cy - s * 0.1), r2(s * 0.1), r2(s * 0.15),
                                                 r2(s * 0.02), r2(s * 0.32)), alpha("#5e0820", 0.7), line=3))
    if beat:
        for k in range(beat):
            r = s * (0.75 + 0.2 * k)
            ops.append(path(heart_path(242, cy, r * 1.3), alpha("#ffffff", 0.35 - 0.12 * k), line=3))
    # Pink hills at the floor line.
    hill = "M 0 %s " % HORIZON
    for x in range(0, BG_W + 22, 22):
        hill += "L %s %s " % (x, r2(HORIZON - 14 - 8 * ((x // 22) % 3)))
    ops.append(path(hill + "L %s %s Z" % (BG_W, HORIZON), "#e86a90"))
    # The deep below the floor line, seen through pits.
    ops.append(rect(0, HORIZON - 2, BG_W, BG_H - HORIZON + 2,
                    grad=((0, HORIZON), (0, BG_H), ["#6e0a2a", "#1e0210"])))
    name = "tm12bg.png" if beat == 0 else "tm12hb%d.png" % beat
    return frame(name, BG_W, BG_H, ops)


# ---------------------------------------------------------------- the brute


def enemy_body():
    ops = []
    ground = BODY_H - 2
    # Legs and boots.
    for x in (42, 86):
        ops += outlined(rect(x, 150, 26, ground - 156, PURPLE_DARK, radius=6), width=2.4)
        ops += outlined(rect(x - 4, ground - 14, 36, 14, "#1c0f24", radius=6), width=2.4)
    # The hunched torso.
    ops += outlined(ellipse(76, 112, 64, 56, grad=((0, 56), (0, 168), [PURPLE_LIGHT, PURPLE, PURPLE_DARK])),
                    width=3)
    ops.append(ellipse(92, 122, 34, 30, alpha("#b07ac0", 0.5)))
    # Belt with a heart buckle.
    ops += outlined(path("M 16 140 Q 76 160 138 140 L 136 152 Q 76 172 18 152 Z", "#2a1414"), width=2)
    ops += outlined(path(heart_path(84, 155, 20), "#e8234f"), width=1.6)
    # The hooded head, leaning forward.
    ops += outlined(path("M 70 74 C 62 30 90 6 118 22 L 126 10 L 130 30 C 146 44 146 74 128 86 C 110 96 84 92 70 74 Z",
                         grad=((80, 10), (120, 90), [HOOD, HOOD_DARK])), width=3)
    for ex in (112, 130):
        ops.append(ellipse(ex, 52, 6, 4.5, "#1a0008"))
        ops.append(ellipse(ex + 1, 52, 3, 2.2, "#ffd84a"))
    ops.append(line([(104, 44), (118, 48)], 2.4, INK))
    ops.append(line([(124, 48), (138, 43)], 2.4, INK))
    # A jagged grin under the hood.
    ops.append(path("M 108 70 L 114 76 L 119 70 L 124 76 L 129 70 L 134 74 Q 122 86 108 70 Z", "#ffffff"))
    ops.append(path("M 108 70 L 114 76 L 119 70 L 124 76 L 129 70 L 134 74 Q 122 86 108 70 Z", INK, line=1.4))
    # The spiked shoulder guard the axe arm turns on.
    sx, sy = 14, BODY_H - 85
    for a in (-60, -20, 20):
        spike = [(-5, 0), (0, -24), (5, 0)]
        ops.append(group([poly(spike, METAL_DARK), poly(spike, INK, line=1.6)], translate=(sx + 8, sy), rotate=a))
    ops += outlined(circle(sx + 8, sy, 20, radial=((sx + 2, sy - 6), 22, [METAL, METAL_DARK])), width=2.6)
    return frame("tm12zz.png", BODY_W, BODY_H, ops)


def axe_head(glow):
    """The eyed axe head around (175, 78), its cutting edge along the bottom (the
    spark's place, (175, 102) in the arm frame)."""
    ops = []
    if glow:
        ops.append(ellipse(176, 80, 54 + 6 * glow, 40 + 5 * glow, alpha("#ff2a5a", 0.18 * glow)))
    blade = "M 140 50 L 212 50 Q 226 78 218 100 Q 176 118 134 100 Q 126 78 140 50 Z"
    ops += outlined(path(blade, grad=((0, 50), (0, 112), [METAL, "#c0c6d8", METAL_DARK])), width=3)
    ops.append(path("M 138 99 Q 176 115 216 99", alpha("#ffffff", 0.9), line=2.2))
    ops += outlined(rect(146, 44, 62, 12, HOOD, radius=4), width=2)
    for ex in (150, 190):
        ops.append(ellipse(ex, 74, 8, 6, "#2a0a14"))
        ops.append(ellipse(ex, 75, 3.5, 2.5, "#ff3a5a" if glow else "#7a1a2a"))
    ops.append(line([(142, 64), (158, 68)], 2.2, INK))
    ops.append(line([(198, 68), (214, 64)], 2.2, INK))
    return ops


def axe_arm(name, wind, glow):
    """The arm from the shoulder (the frame's anchor) with the axe; wind shakes it a
    few degrees about the shoulder as the axe charges."""
    px, py = PIVOT
    arm = []
    arm += outlined(line([(px, py), (92, 36)], 20, PURPLE), width=3)
    arm += outlined(line([(78, 28), (184, 76)], 8, WOOD), width=2.4)
    arm.append(line([(80, 27), (182, 73)], 2, alpha("#ffffff", 0.35)))
    arm += axe_head(glow)
    arm += outlined(circle(96, 38, 13, "#3a2430"), width=2.4)
    arm.append(circle(92, 34, 4, alpha("#ffffff", 0.3)))
    ops = [group([group(arm, translate=(-px, -py))], translate=(px, py), rotate=-wind)]
    if glow >= 2:
        for k in range(3):
            r = 150 + 12 * k
            ops.append(group([path("M %s 0 Q %s %s %s %s" % (
                r2(r), r2(r * 0.95), r2(r * 0.35), r2(r * 0.75), r2(r * 0.65)), alpha("#ffffff", 0.5 - 0.12 * k),
                line=3)], translate=(px, py), rotate=-wind))
    return frame(name, ARM_W, ARM_H, ops)


def spark(name, k):
    cx, cy = SPARK_W / 2, SPARK_H / 2
    ops = []
    size = [0.55, 1.0, 0.8][k]
    if k < 2:
        ops.append(circle(cx, cy, 26 * size, radial=((cx, cy), 28 * size, ["#ffffff", "#ffe14a", alpha("#ff5a2a", 0)])))
        pts = []
        for i in range(16):
            r = (30 if i % 2 == 0 else 11) * size
            a = math.radians(i * 22.5 - 90)
            pts.append((cx + r * math.cos(a) * 1.4, cy + r * math.sin(a)))
        ops.append(poly(pts, "#fff4a0"))
        ops.append(poly(pts, "#ff7a2a", line=1.6))
    R = random.Random(70 + k)
    for i in range(10 + 4 * k):
        a = math.radians(R.uniform(-170, -10))
        r0, r1 = R.uniform(8, 14) * size * (1 + k), R.uniform(22, 34) * size * (1 + 0.5 * k)
        ops.append(line([(cx + r0 * math.cos(a) * 1.3, cy + r0 * math.sin(a)),
                         (cx + r1 * math.cos(a) * 1.3, cy + r1 * math.sin(a))], 2.4 - 0.4 * k,
                        ["#ffffff", "#ffd84a", "#ff8a2a"][i % 3]))
    # Chips of the floor thrown up.
    for i in range(4 + 2 * k):
        x, y = cx + R.uniform(-40, 40) * size, cy - R.uniform(0, 24) * size * (1 + k * 0.5)
        ops.append(rect(x, y, 5, 4, "#8e2a4a", radius=1))
    return frame(name, SPARK_W, SPARK_H, ops)


def platform_frames():
    """Frames and animation descriptions added to the atlas "tm12"."""
    frames = [enemy_body(),
              axe_arm("doqui2.png", 0, 0), axe_arm("doqui3.png", -3, 1), axe_arm("doqui4.png", 3, 2),
              axe_arm("doqui5.png", -4, 3),
              spark("doqui7.png", 0), spark("doqui8.png", 1), spark("doqui9.png", 2)]
    animations = {"name": "doqui", "file": "doqui", "list": [
        {"delay": 0.1, "frames": ["doqui2.png"]},
        {"delay": 0.07, "frames": ["doqui2.png", "doqui3.png", "doqui4.png", "doqui5.png", "doqui5.png", "doqui4.png",
                                   "doqui2.png"]},
        {"delay": 0.06, "frames": ["doqui7.png", "doqui8.png", "doqui9.png"]}]}
    return frames, animations


def background_frames():
    """Frames and the heartbeat description of the atlas "tm12b"."""
    frames = [heart_background(0), heart_background(1), heart_background(2)]
    animations = {"name": "heart", "file": "heart", "list": [
        {"delay": 0.07, "frames": ["tm12hb1.png", "tm12hb2.png", "tm12hb1.png", "tm12bg.png"]}]}
    return frames, animations
