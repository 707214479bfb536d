"""The juice of the juice stage: the atlas "tm11scene" with the two juice surfaces, the
droplets that leap out of them, the fruit that floats by, and the large bubble "bub" that
rises where a hotdog or hamburger sinks (its description "bub_aniinfo.plist")."""
import math

from artlib import INK, alpha, circle, ellipse, frame, group, line, mix, outlined, path, poly, r2, rect, write_json

JUICE_TOP = "#ffd23a"
JUICE = "#ffa41c"
JUICE_DEEP = "#e2600c"
FOAM = "#fff4c0"

SURFACE_W = 520


def wave(w, base, amp, waves, phase, step=8):
    """The points of a wavy line across the frame."""
    pts = []
    for x in range(0, w + step, step):
        y = base
        for k, n in enumerate(waves):
            y += amp / (k + 1) * math.sin(2 * math.pi * n * x / w + phase * (k + 1))
        pts.append((x, y))
    return pts


def band(pts, bottom):
    d = "M 0 %s " % r2(bottom) + " ".join("L %s %s" % (r2(x), r2(y)) for x, y in pts)
    return d + " L %s %s Z" % (r2(pts[-1][0]), r2(bottom))


def front_surface():
    """The juice in front of the course: a wavy top 10 points down, deep orange below.
    Its height sets where the juice stands: the fruit floats 120 points up the drawing."""
    W, H = SURFACE_W, 120
    top = wave(W, 10, 4, (5, 9), 0.3)
    ops = [path(band(top, H), grad=((0, 4), (0, H), [JUICE_TOP, JUICE, JUICE_DEEP]))]
    # Pulp and small bubbles suspended in the juice.
    for i in range(46):
        x = (i * 53.7) % W
        y = 24 + (i * 37.3) % 90
        if i % 3 == 0:
            ops.append(circle(x, y, 1.6 + (i % 4) * 0.7, alpha("#ffffff", 0.45), line=0.7))
        else:
            ops.append(ellipse(x, y, 3 + (i % 3), 1.1, alpha("#fff0a0", 0.35)))
    ops.append(line(top, 3.2, alpha(FOAM, 0.9)))
    ops.append(line([(x, y + 5) for x, y in top], 1.4, alpha("#ffffff", 0.35)))
    for i in range(12):
        x, y = top[(i * 5 + 2) % len(top)]
        ops.append(circle(x, y - 1, 2.6 + (i % 3), alpha("#ffffff", 0.8)))
    return frame("tm11s1.png", W, H, ops)


def back_surface():
    """A lighter crest that sways against the front one; its body fades out below."""
    W, H = SURFACE_W, 124
    top = wave(W, 8, 5, (4, 7), 2.1)
    ops = [path(band(top, H), grad=((0, 4), (0, 48), [alpha(JUICE_TOP, 0.85), alpha(JUICE, 0.45), alpha(JUICE, 0)]))]
    ops.append(line(top, 2.4, alpha("#ffffff", 0.7)))
    return frame("tm11s2.png", W, H, ops)


def droplet(name, w, h, lean=0):
    """A drop of juice thrown up from the surface."""
    cx, cy, r = w / 2, h * 0.64, min(w, h * 0.7) / 2 - 1.5
    tip = path("M %s %s Q %s %s %s %s Q %s %s %s %s Z" % (
        r2(cx - r * 0.8), r2(cy - r * 0.55), r2(cx - r * 0.2), r2(cy - r * 1.2), r2(cx + lean), r2(1.5),
        r2(cx + r * 0.2), r2(cy - r * 1.2), r2(cx + r * 0.8), r2(cy - r * 0.55)), JUICE_TOP)
    body = circle(cx, cy, r, grad=((0, cy - r), (0, h), [JUICE_TOP, JUICE, JUICE_DEEP]))
    ink = mix(JUICE_DEEP, INK, 0.4)
    ops = [dict(tip, lineWidth=2.8, color=ink), dict(body, lineWidth=2.8, color=ink)]
    ops[1].pop("gradient", None)
    ops += [tip, body]
    ops.append(ellipse(cx - r * 0.35, cy - r * 0.2, r * 0.22, r * 0.38, alpha("#ffffff", 0.8)))
    return frame(name, w, h, ops)


def splash():
    """A crown of juice with drops flying off it."""
    W, H = 40, 42
    ops = []
    crown = "M 4 40 Q 6 24 10 30 Q 12 12 17 26 Q 20 6 23 26 Q 28 12 30 30 Q 34 24 36 40 Z"
    ops += outlined(path(crown, grad=((0, 8), (0, 40), [JUICE_TOP, JUICE, JUICE_DEEP])),
                    ink=mix(JUICE_DEEP, INK, 0.4), width=1.4)
    for x, y, r in ((8, 14, 2.6), (20, 3.5, 2.4), (32, 13, 2.2)):
        ops.append(circle(x, y, r, JUICE))
        ops.append(circle(x - 0.7, y - 0.7, r * 0.4, alpha("#ffffff", 0.85)))
    ops.append(path("M 11 36 Q 20 32 29 36", alpha("#ffffff", 0.55), line=1.4))
    return frame("tm11b1-1.png", W, H, ops)


def half_disc(cx, cy, r, n=16):
    return [(cx + r * math.cos(math.pi * (1 - i / n)), cy - r * math.sin(math.pi * (1 - i / n))) for i in range(n + 1)]


def orange_slice():
    W, H = 46, 28
    cx, cy, r = 23, 25, 21
    ops = outlined(poly(half_disc(cx, cy, r), "#ff8a12"), width=1.6)
    ops.append(poly(half_disc(cx, cy, r - 3), "#fff0c8"))
    for k in range(5):
        a0, a1 = math.pi * (1 - k / 5) - 0.08, math.pi * (1 - (k + 1) / 5) + 0.08
        pts = [(cx, cy - 1)]
        for t in range(5):
            a = a0 + (a1 - a0) * t / 4
            pts.append((cx + (r - 5) * math.cos(a), cy - 1 - (r - 5) * math.sin(a)))
        ops.append(poly(pts, "#ffb43a"))
    ops.append(circle(cx, cy - 1, 2, "#fff0c8"))
    return frame("tm11m1.png", W, H, ops)


def lemon_wheel():
    W, H = 34, 34
    cx, cy, r = 17, 17, 15
    ops = outlined(circle(cx, cy, r, "#f6e03a"), width=1.6)
    ops.append(circle(cx, cy, r - 2.5, "#fffbd8"))
    for k in range(8):
        a0 = 2 * math.pi * k / 8 + 0.1
        a1 = 2 * math.pi * (k + 1) / 8 - 0.1
        pts = [(cx, cy)] + [(cx + (r - 4.5) * math.cos(a0 + (a1 - a0) * t / 3),
                             cy + (r - 4.5) * math.sin(a0 + (a1 - a0) * t / 3)) for t in range(4)]
        ops.append(poly(pts, "#ffe864"))
    ops.append(circle(cx, cy, 1.6, "#fffbd8"))
    return frame("tm11m2.png", W, H, ops)


def cherries():
    W, H = 36, 36
    ops = [path("M 11 24 Q 14 10 22 4 Q 24 14 26 22", "#4a8a2a", line=1.8)]
    ops.append(path("M 22 4 q 8 -3 10 3 q -6 3 -10 -3 Z", "#6ac43a"))
    for x, y in ((11, 26), (25, 25)):
        ops += outlined(circle(x, y, 8, radial=((x - 3, y - 3), 11, ["#ff6a6a", "#e0142a", "#9a0a1a"])), width=1.4)
        ops.append(ellipse(x - 3, y - 3, 2, 1.3, alpha("#ffffff", 0.85)))
    return frame("tm11m3.png", W, H, ops)


def bubble_frame(k):
    """Frame k of the large bubble: it swells up out of the juice, wobbles and bursts."""
    W, H = 64, 64
    cx = W / 2
    ops = []
    rim = alpha("#ffffff", 0.9)
    if k <= 3:
        r = (9, 15, 21, 25)[k]
        sq = (1.0, 0.92, 1.06, 0.97)[k]
        cy = H - 6 - r * sq
        ops.append(ellipse(cx, cy, r / sq, r * sq, radial=((cx, cy), r, [alpha(JUICE_TOP, 0.1), alpha(JUICE, 0.35)])))
        ops.append(ellipse(cx, cy, r / sq, r * sq, rim, line=1.8))
        ops.append(ellipse(cx - r * 0.4, cy - r * 0.45, r * 0.28, r * 0.18, alpha("#ffffff", 0.9)))
        ops.append(circle(cx + r * 0.45, cy + r * 0.35, r * 0.08 + 0.6, alpha("#ffffff", 0.7)))
    elif k == 4:
        cy = H - 32
        for i in range(10):
            a = 2 * math.pi * i / 10
            x0, y0 = cx + 17 * math.cos(a), cy + 17 * math.sin(a)
            x1, y1 = cx + 26 * math.cos(a), cy + 26 * math.sin(a)
            ops.append(line([(x0, y0), (x1, y1)], 2.2, rim))
        ops.append(circle(cx, cy, 12, alpha("#ffffff", 0.35), line=1.4))
    else:
        cy = H - 30
        for i in range(8):
            a = 2 * math.pi * i / 8 + 0.3
            ops.append(circle(cx + 27 * math.cos(a), cy + 25 * math.sin(a), 2.4, JUICE))
            ops.append(circle(cx + 27 * math.cos(a) - 0.6, cy + 25 * math.sin(a) - 0.6, 0.9, alpha("#ffffff", 0.9)))
    return frame("tm11bub%d.png" % k, W, H, ops)


def main():
    bubbles = [bubble_frame(k) for k in range(6)]
    frames = [front_surface(), back_surface(), splash(), droplet("tm11b2-1.png", 20, 26, lean=2),
              droplet("tm11b2-2.png", 16, 22, lean=-2), orange_slice(), lemon_wheel(), cherries()] + bubbles
    write_json("atlases/tm11scene.json", {
        "format": 2,
        "frames": frames,
        "animations": {"name": "bub", "file": "bub", "list": [
            {"delay": 0.08, "frames": [f["name"] for f in bubbles]}]},
    })


if __name__ == "__main__":
    main()
