"""The two heroes: a jointed figure posed frame by frame, drawn with the bundler's ops.

Frames are 100 x 100 points; the feet stand on y = 90 (the sprite's anchor is
(0.5, 0.1)), the figure faces right (+x)."""
import math

from artlib import (INK, alpha, circle, ellipse, frame, group, line, outlined, path, polar, poly, r2, rect, star,
                    write_json)

GROUND = 90.0
TORSO, UARM, FARM, THIGH, SHIN = 17.0, 9.5, 9.0, 12.0, 12.5

STYLES = {
    # The second hero: a boy in a knitted cap and a long scarf.
    "GB": dict(skin="#f4c39a", cheek="#f0907a", top="#3c6fd6", topdark="#2b52a8", pants="#2d4a8c",
               shoe="#e8413b", sole="#fff6e8", hat="#f07a2a", hatband="#c85318", pom="#fff3dc",
               scarf="#22b8a5", scarfdark="#17897b", hair="#5a3420", kind="cap"),
    # The first hero: a girl with two pigtails in a yellow rain coat.
    "kk": dict(skin="#fcdcc0", cheek="#f59a8a", top="#ffcf2e", topdark="#e0a70f", pants="#4a3b8f",
               shoe="#d93a4a", sole="#ffe9ee", hat=None, hatband=None, pom=None,
               scarf=None, scarfdark=None, hair="#7a3318", kind="tails"),
}

BASE = dict(px=50.0, py=None, lean=8.0, hd=0.0, fa=(-20, 40), ba=(20, 40), fl=(0, 0), bl=(0, 0), face="smile",
            spin=0.0, fx=(), scarf=0.0, squash=1.0)


def pose(**kw):
    p = dict(BASE)
    p.update(kw)
    return p


def leg_points(hip, a, k):
    knee = polar(hip, THIGH, a)
    foot = polar(knee, SHIN, a - k)
    return knee, foot


def ground_y(p):
    """The pelvis height that stands the lower foot on the ground."""
    low = 0.0
    for a, k in (p["fl"], p["bl"]):
        knee, foot = leg_points((0, 0), a, k)
        low = max(low, foot[1] + 3.0)
    return GROUND - low


def face(style, kind, hx, hy, tilt):
    ops = []
    ex, ey = hx + 5.0, hy - 0.5
    if kind in ("hurt",):
        for dx in (0, 6.5):
            ops.append(line([(ex - 2 + dx, ey - 2), (ex + 2 + dx, ey + 2)], 1.6, INK))
            ops.append(line([(ex - 2 + dx, ey + 2), (ex + 2 + dx, ey - 2)], 1.6, INK))
    elif kind == "dizzy":
        for dx in (0, 6.5):
            ops.append(path("M %s %s q 2 -2 3 0 q 0 3 -3 2.5 q -2 -1 -0.5 -2.5" % (r2(ex - 1.5 + dx), r2(ey)),
                            INK, line=1.2))
    elif kind == "closed":
        for dx in (0, 6.5):
            ops.append(path("M %s %s q 2 -2.4 4 0" % (r2(ex - 2 + dx), r2(ey + 0.5)), INK, line=1.4))
    else:
        for dx in (0, 6.5):
            ops.append(ellipse(ex + dx, ey, 2.2, 2.8, "#ffffff"))
            ops.append(ellipse(ex + dx + 0.7, ey + 0.3, 1.4, 1.9, INK))
            ops.append(circle(ex + dx + 1.1, ey - 0.6, 0.55, "#ffffff"))
    ops.append(ellipse(hx + 2.5, hy + 4.5, 2.2, 1.3, alpha(style["cheek"], 0.7)))
    ops.append(ellipse(hx + 13.0, hy + 4.5, 1.6, 1.2, alpha(style["cheek"], 0.7)))
    mx, my = hx + 8.5, hy + 6.0
    if kind in ("open", "hurt", "o"):
        ops.append(ellipse(mx, my + 0.6, 2.0 if kind == "o" else 2.6, 2.4, "#7a2420"))
        ops.append(ellipse(mx, my + 1.8, 1.5, 0.9, "#e36a6a"))
    elif kind == "grit":
        ops.append(rect(mx - 3, my - 0.5, 6, 2.6, "#ffffff", radius=1))
        ops.append(rect(mx - 3, my - 0.5, 6, 2.6, INK, radius=1, line=0.8))
    elif kind == "dizzy":
        ops.append(path("M %s %s q 1.5 -1.5 3 0 q 1.5 1.5 3 0" % (r2(mx - 3), r2(my + 1)), INK, line=1.1))
    else:
        ops.append(path("M %s %s q 3 3.6 6 0" % (r2(mx - 3), r2(my)), INK, line=1.3))
    return group(ops, rotate=tilt, translate=None) if False else ops


def head(style, hc, tilt, p):
    hx, hy = hc
    ops = []
    s = style
    # Hair behind the head.
    if s["kind"] == "tails":
        sway = math.sin(p["scarf"]) * 4
        for side, dx in ((-1, -10.0), (1, 8.0)):
            tx, ty = hx + dx - 4, hy - 2
            tail = path("M %s %s q %s 8 %s 14 q 5 -2 6 -9 z" % (r2(tx), r2(ty), r2(-6 + sway), r2(-3 + sway)),
                        s["hair"])
            ops += outlined(tail, width=1.6)
            ops += outlined(circle(tx + 1, ty, 2.6, "#e34a6a"), width=1.2)
    ops += outlined(circle(hx, hy, 13.0, s["skin"]), width=2.0)
    if s["kind"] == "cap":
        hat = path("M %s %s C %s %s %s %s %s %s Z" % (r2(hx - 13.5), r2(hy - 1), r2(hx - 14), r2(hy - 19),
                                                     r2(hx + 14), r2(hy - 19), r2(hx + 13.5), r2(hy - 1)),
                   grad=((hx, hy - 14), (hx, hy), [s["hat"], s["hatband"]]))
        ops += outlined(hat, width=2.0)
        ops += outlined(rect(hx - 14.5, hy - 5, 29, 5.5, s["hatband"], radius=2.5), width=1.6)
        for i in range(5):
            ops.append(line([(hx - 9 + i * 4.5, hy - 14 + abs(i - 2) * 1.2), (hx - 9 + i * 4.5, hy - 6)], 1.0,
                            alpha("#ffffff", 0.35)))
        ops += outlined(circle(hx - 5, hy - 18.5, 4.2, s["pom"]), width=1.6)
        ops.append(path("M %s %s q 4 4 9 3" % (r2(hx + 2), r2(hy - 1)), s["hair"], line=2.2))
    else:
        fringe = path("M %s %s C %s %s %s %s %s %s q -6 -3 -11 4 q -4 -5 -12 -3 q -3 3 -3 9 Z" % (
            r2(hx - 13.3), r2(hy + 1), r2(hx - 14), r2(hy - 17), r2(hx + 13), r2(hy - 18), r2(hx + 13.6),
            r2(hy - 1)), s["hair"])
        ops += outlined(fringe, width=1.8)
        ops.append(path("M %s %s q 5 -5 11 -4" % (r2(hx - 7), r2(hy - 8)), alpha("#ffffff", 0.35), line=1.4))
    ops += face(s, p["face"], hx - 3, hy + 1, tilt)
    return ops


def limb(a, b, c, width, color, ink=INK):
    return [line([a, b, c], width + 2.2, ink), line([a, b, c], width, color)]


def shoe(foot, ang, style):
    body = [ellipse(2.5, 0, 6.2, 3.4, style["shoe"]), ellipse(2.5, 0, 6.2, 3.4, INK, line=1.6),
            rect(-3.5, 1.0, 12.5, 2.2, style["sole"], radius=1.1)]
    return [group(body, translate=foot, rotate=-ang)]


def figure(style, p):
    s = style
    py = p["py"] if p["py"] is not None else ground_y(p)
    pelvis = (p["px"], py)
    lean = p["lean"]
    neck = polar(pelvis, TORSO, 180 - lean)
    shoulder_f = polar(pelvis, TORSO - 3, 180 - lean)
    shoulder_b = polar((pelvis[0] - 2.5, pelvis[1]), TORSO - 3.5, 180 - lean)
    hc = polar(neck, 11.0, 180 - lean - p["hd"])
    ops = []
    # Scarf tail behind everything.
    if s["scarf"]:
        w = p["scarf"]
        sx, sy = neck[0] - 2, neck[1] + 1
        tail = "M %s %s C %s %s %s %s %s %s L %s %s C %s %s %s %s %s %s Z" % (
            r2(sx), r2(sy - 2), r2(sx - 8), r2(sy - 3 + math.sin(w) * 3), r2(sx - 14), r2(sy + math.sin(w + 1) * 5),
            r2(sx - 22), r2(sy - 1 + math.sin(w + 2) * 6), r2(sx - 21), r2(sy + 5 + math.sin(w + 2) * 6),
            r2(sx - 13), r2(sy + 5 + math.sin(w + 1) * 5), r2(sx - 7), r2(sy + 4 + math.sin(w) * 3), r2(sx),
            r2(sy + 3))
        ops += outlined(path(tail, s["scarf"]), width=1.6)
    # Back arm and leg, darker.
    a, e = p["ba"]
    el = polar(shoulder_b, UARM, a)
    hand = polar(el, FARM, a + e)
    ops += limb(shoulder_b, el, hand, 4.6, s["topdark"])
    ops += outlined(circle(hand[0], hand[1], 2.7, s["skin"]), width=1.4)
    for (la, lk), dark in ((p["bl"], True), ):
        hip = (pelvis[0] - 2, pelvis[1])
        knee, foot = leg_points(hip, la, lk)
        ops += limb(hip, knee, foot, 6.0, s["pants"] if not dark else mix_dark(s["pants"]))
        ops += shoe(foot, la - lk, dict(s, shoe=mix_dark(s["shoe"])))
    # Body.
    mid = ((pelvis[0] + neck[0]) / 2, (pelvis[1] + neck[1]) / 2)
    if s["kind"] == "cap":
        body = [ellipse(0, 1, 9.5, 12.0, s["top"]), ellipse(0, 1, 9.5, 12.0, INK, line=2.0),
                rect(-9, 7.5, 18, 5, s["pants"], radius=2.5),
                line([(-1, -9), (-1, 9)], 1.0, alpha("#ffffff", 0.3)),
                circle(3.5, -2, 1.2, "#ffd84a"), circle(3.5, 3, 1.2, "#ffd84a")]
    else:
        body = [path("M -8 -11 Q 0 -15 8 -11 L 12 12 Q 0 16 -12 12 Z", s["top"]),
                path("M -8 -11 Q 0 -15 8 -11 L 12 12 Q 0 16 -12 12 Z", INK, line=2.0),
                line([(1, -11), (2, 12)], 1.2, s["topdark"]),
                circle(4, -4, 1.3, "#ffffff"), circle(4.5, 2, 1.3, "#ffffff"),
                path("M -7 -10 q 7 4 14 0", s["topdark"], line=2.2)]
    ops.append(group(body, translate=mid, rotate=lean))
    # Scarf knot at the neck.
    if s["scarf"]:
        ops.append(group(outlined(ellipse(0, 0, 8.5, 3.6, s["scarf"]), width=1.6) +
                         [line([(-5, 0.5), (5, 0.5)], 1.0, s["scarfdark"])], translate=neck, rotate=lean))
    # Front leg.
    la, lk = p["fl"]
    hip = (pelvis[0] + 2, pelvis[1])
    knee, foot = leg_points(hip, la, lk)
    ops += limb(hip, knee, foot, 6.0, s["pants"])
    ops += shoe(foot, la - lk, s)
    # Head.
    ops += head(s, hc, p["hd"], p)
    # Front arm over the body.
    a, e = p["fa"]
    el = polar(shoulder_f, UARM, a)
    hand = polar(el, FARM, a + e)
    ops += limb(shoulder_f, el, hand, 4.8, s["top"])
    ops += outlined(circle(hand[0], hand[1], 2.8, s["skin"]), width=1.4)
    if p["squash"] != 1.0:
        sq = p["squash"]
        ops = [group([group(ops, translate=(-50, -GROUND))], translate=(50, GROUND), scale=[1 / sq, sq])]
    if p["spin"]:
        ops = [group([group(ops, translate=(-pelvis[0], -pelvis[1]))], translate=pelvis, rotate=p["spin"])]
    return effects(p, pelvis, hc) + ops + effects_front(p, pelvis, hc)


def mix_dark(c):
    from artlib import mix
    return mix(c, "#1a1030", 0.25)


def effects(p, pelvis, hc):
    ops = []
    for fx in p["fx"]:
        kind = fx[0]
        if kind == "speed":
            k = fx[1]
            for i, y in enumerate((60, 70, 80, 52)):
                x0 = 4 + ((i * 7 + k * 5) % 14)
                ops.append(line([(x0, y), (x0 + 16 + (i % 2) * 6, y)], 2.2, alpha("#ffffff", 0.85)))
                ops.append(line([(x0, y), (x0 + 16 + (i % 2) * 6, y)], 0.8, alpha("#7fd8ff", 0.9)))
        if kind == "dust":
            k = fx[1]
            for i in range(3):
                r = 3 + i * 1.5 + k * 0.8
                ops.append(circle(pelvis[0] - 18 - i * 7 - k * 2, GROUND - 3 - i * 1.5, r,
                                  alpha("#f5e6c8", max(0.15, 0.85 - 0.2 * i - 0.1 * k))))
        if kind == "puff":
            k = fx[1]
            for dx in (-14, 14):
                ops.append(ellipse(50 + dx * (1 + k * 0.3), GROUND - 2, 5 + k, 3 + k * 0.5,
                                   alpha("#f5e6c8", max(0.1, 0.8 - 0.25 * k))))
    return ops


def effects_front(p, pelvis, hc):
    ops = []
    for fx in p["fx"]:
        kind = fx[0]
        if kind == "stars":
            k = fx[1]
            for i in range(3):
                a = math.radians(k * 40 + i * 120)
                x, y = hc[0] + 15 * math.cos(a), hc[1] - 14 + 4 * math.sin(a)
                ops.append(poly(star(x, y, 4.2, 1.8), "#ffe14a"))
                ops.append(poly(star(x, y, 4.2, 1.8), INK, line=0.8))
        if kind == "sweat":
            ops.append(path("M %s %s q 3 4 0 6 q -3 -2 0 -6 Z" % (r2(hc[0] - 12), r2(hc[1] - 10)), "#8fd6ff"))
        if kind == "boom":
            k = fx[1]
            ops.append(poly(star(hc[0] + 14, hc[1] - 6, 9 + k * 2, 4 + k, 8), alpha("#fff27a", 0.9)))
            ops.append(poly(star(hc[0] + 14, hc[1] - 6, 9 + k * 2, 4 + k, 8), alpha("#ff8a2a", 0.9), line=1.2))
        if kind == "hearts":
            k = fx[1]
            for i, (dx, dy) in enumerate(((-18, -30), (18, -36), (0, -44))):
                y = hc[1] + dy - k * 2
                x = hc[0] + dx
                ops.append(path("M %s %s c -4 -4 -8 0 -4 4 l 4 4 l 4 -4 c 4 -4 0 -8 -4 -4 Z" % (r2(x), r2(y)),
                                alpha("#ff5a7a", max(0.0, 1 - k * 0.08))))
        if kind == "notes":
            k = fx[1]
            x, y = hc[0] + 16, hc[1] - 12 - k * 2
            ops.append(ellipse(x, y + 6, 2.4, 1.8, alpha(INK, 0.8)))
            ops.append(line([(x + 2.2, y + 6), (x + 2.2, y - 2), (x + 5, y)], 1.0, alpha(INK, 0.8)))
    return ops


# ---------------------------------------------------------------- poses

def run_cycle(i, n=8, speed=1.0, lean=12.0, arm=1.0):
    th = 2 * math.pi * i / n
    def leg(ph):
        hip = 40 * math.sin(ph)
        knee = 12 + 62 * max(0.0, math.sin(ph - 1.2)) ** 1.2 + 10 * max(0.0, -math.cos(ph))
        return (hip, knee)
    return pose(lean=lean, fl=leg(th), bl=leg(th + math.pi), fa=(-45 * math.sin(th) * arm, 75),
                ba=(45 * math.sin(th) * arm, 75), scarf=th, hd=-2 + 3 * math.sin(2 * th), face="smile")


def jump_air(i):
    w = math.sin(i * math.pi / 2)
    return pose(py=66, lean=4, fl=(65 + 5 * w, 95), bl=(-20 + 5 * w, 70), fa=(150 + 10 * w, 10),
                ba=(-120 - 10 * w, 20), face="open", scarf=i * 1.3)


def takeoff(i):
    t = i / 2
    return pose(lean=14 - 8 * t, fl=(30 + 30 * t, 60 + 30 * t), bl=(-10 - 10 * t, 40 + 30 * t),
                fa=(40 + 100 * t, 30), ba=(-40 - 70 * t, 30), face="open", scarf=i)


def landing(i):
    t = i / 2
    return pose(lean=18 - 6 * t, fl=(35 - 20 * t, 80 - 50 * t), bl=(-30 + 20 * t, 80 - 50 * t),
                fa=(-60 + 30 * t, 60), ba=(60 - 30 * t, 60), face="smile", squash=0.88 + 0.12 * t, scarf=i,
                fx=(("puff", i),))


def slide(i, phase):
    # phase 0: going down, 1: sliding, 2: getting up
    if phase == 1:
        return pose(py=82, lean=-62, fl=(86, 8), bl=(70, 60), fa=(-150 + 10 * (i % 2), 20), ba=(-110, 40),
                    hd=48, face="grit", scarf=i * 1.5, fx=(("dust", i % 3),))
    t = (i + 1) / 4 if phase == 0 else 1 - (i + 1) / 4
    return pose(py=66 + 16 * t, lean=12 - 74 * t, fl=(10 + 76 * t, 40 * (1 - t) + 8 * t),
                bl=(-10 + 80 * t, 40 + 20 * t), fa=(-30 - 120 * t, 40 - 20 * t), ba=(20 - 130 * t, 40),
                hd=48 * t, face="grit", scarf=i)


def hook(i):
    # catch, hang 0.3 s, flung up
    if i < 2:
        t = (i + 1) / 2
        return pose(py=70 - 8 * t, lean=4, fa=(120 + 55 * t, 10 * (1 - t)), ba=(-40, 30),
                    fl=(20, 40), bl=(-10, 50), face="open", scarf=i)
    if i < 6:
        sw = math.sin((i - 2) * math.pi / 2)
        return pose(py=62, lean=-6 + 8 * sw, fa=(178, 0), ba=(-70 + 20 * sw, 40), fl=(25 * sw + 10, 30),
                    bl=(-25 * sw, 40), face="smile", scarf=i * 1.2)
    t = (i - 5) / 3
    return pose(py=64, lean=10 + 20 * t, fa=(150 - 40 * t, 20), ba=(-150 + 40 * t, 20), fl=(70, 100),
                bl=(10, 90), face="open", spin=-25 * t, scarf=i)


def flail(i, face="o"):
    w = math.sin(i * math.pi / 2)
    return pose(py=64, lean=-4, fa=(160 + 25 * w, 30), ba=(-160 + 25 * w, -30), fl=(30 + 25 * w, 50),
                bl=(-20 - 25 * w, 40), face=face, fx=(("sweat",),) if i % 2 else (), scarf=i * 1.6, hd=6 * w)


def fall(i):
    w = math.sin(i * math.pi / 2)
    return pose(py=60, lean=-14, fa=(170 + 10 * w, -20), ba=(-170 + 10 * w, 20), fl=(40 + 10 * w, 70),
                bl=(-30 - 10 * w, 70), face="open", hd=-10, scarf=i * 2)


def hit(i, n):
    # Knocked backwards onto the ground.
    t = min(1.0, i / (n - 2))
    return pose(py=66 + 10 * t, lean=-10 - 70 * t, fa=(-90 - 60 * t, 30), ba=(-60 - 80 * t, 20),
                fl=(40 + 30 * t, 40), bl=(20 + 40 * t, 60), face="hurt", spin=8 * t, hd=10,
                fx=(("boom", i),) if i < 2 else (("stars", i),), scarf=i)


def knocked(i):
    return pose(py=76, lean=-80, fa=(-150, 20), ba=(-120, 30), fl=(75, 20), bl=(60, 50), face="dizzy", spin=8,
                hd=12, fx=(("stars", i * 2),), scarf=i)


def recover(i, n):
    t = i / (n - 1)
    return pose(py=76 - 10 * t, lean=-70 + 80 * t, fa=(-90 + 80 * t, 60), ba=(-60 + 80 * t, 60),
                fl=(60 - 60 * t, 70 - 60 * t), bl=(40 - 50 * t, 80 - 70 * t), face="grit", spin=8 * (1 - t),
                fx=(("stars", i * 2),) if t < 0.5 else (), scarf=i)


def crouch(i):
    t = [0.6, 1.0, 0.2][i]
    return pose(lean=20 - 10 * t, fl=(40 * t + 10, 90 * t), bl=(-10, 80 * t), fa=(-70 * t, 50), ba=(70 * t, 50),
                face="grit", squash=1 - 0.12 * t, scarf=i)


def trudge(i):
    p = run_cycle(i, n=8, lean=22, arm=0.4)
    p["fl"] = (p["fl"][0] * 0.5, p["fl"][1] * 0.6 + 10)
    p["bl"] = (p["bl"][0] * 0.5, p["bl"][1] * 0.6 + 10)
    p["fa"], p["ba"] = (-20, 20), (10, 30)
    p["face"] = "grit"
    p["fx"] = (("sweat",),) if i % 4 < 2 else ()
    p["hd"] = 8
    return p


def ready(i, n):
    # Idle bounce, a stretch with both arms up, then a crouch ready to run.
    t = i / (n - 1)
    if t < 0.35:
        b = math.sin(i * math.pi / 2)
        return pose(lean=0, fa=(-12 + 6 * b, 20), ba=(12 - 6 * b, 20), fl=(6, 8), bl=(-6, 8), hd=3 * b,
                    face="smile", scarf=i, squash=1 - 0.03 * abs(b))
    if t < 0.7:
        u = (t - 0.35) / 0.35
        return pose(lean=-4, fa=(170 * min(1, u * 1.6), 0), ba=(-170 * min(1, u * 1.6), 0), fl=(6, 4),
                    bl=(-6, 4), face="closed" if u > 0.4 else "smile", scarf=i, hd=-8 * u)
    u = (t - 0.7) / 0.3
    return pose(lean=10 + 14 * u, fa=(-40 * u, 80), ba=(50 * u, 80), fl=(30 * u, 60 * u), bl=(-20 * u, 40 * u),
                face="grit", scarf=i)


def walk(i, n=8):
    p = run_cycle(i, n=n, lean=4, arm=0.5)
    p["fl"] = (p["fl"][0] * 0.6, p["fl"][1] * 0.5)
    p["bl"] = (p["bl"][0] * 0.6, p["bl"][1] * 0.5)
    p["face"] = "smile"
    return p


def wave(i):
    w = math.sin(i * math.pi / 2)
    return pose(lean=-2, fa=(160 + 15 * w, -40 + 30 * w), ba=(-20, 30), fl=(4, 4), bl=(-6, 4), face="open",
                hd=-6, scarf=i * 0.8, fx=(("notes", i % 4),))


def cheer_jump(i, n):
    t = (i % 8) / 8
    h = math.sin(t * math.pi) * 16
    return pose(py=ground_y(pose(fl=(10, 30), bl=(-10, 30))) - h, lean=0, fa=(165, -20), ba=(-165, 20),
                fl=(20 * (h > 4), 40), bl=(-20 * (h > 4), 40), face="open", fx=(("hearts", i % 8),) if h > 8 else (),
                scarf=i)


def salute(i):
    w = math.sin(i * math.pi / 4)
    return pose(lean=0, fa=(170, -120), ba=(-15, 20), fl=(5, 5), bl=(-5, 5), face="smile" if i % 6 else "closed",
                hd=-4 + 2 * w, scarf=i)


def bow(i, n):
    t = math.sin(min(1.0, i / (n * 0.5)) * math.pi)
    return pose(lean=-2 + 50 * t, fa=(-30 - 40 * t, 90), ba=(30 + 20 * t, 60), fl=(4, 4), bl=(-4, 4), hd=20 * t,
                face="closed" if t > 0.5 else "smile", scarf=i)


def spin_jump(i, n):
    t = i / (n - 1)
    h = math.sin(t * math.pi) * 26
    return pose(py=62 - h, lean=0, fa=(150, 10), ba=(-150, -10), fl=(40, 90), bl=(-10, 80), face="open",
                spin=-360 * t, fx=(("stars", i),) if t > 0.5 else (), scarf=i * 2)


def peek(i, n):
    # The first hero's opening: a sleepy stretch, a look around, a crouch and a leap.
    t = i / (n - 1)
    if t < 0.3:
        u = t / 0.3
        return pose(lean=-6, fa=(170 * u, 0), ba=(-170 * u, 0), fl=(4, 4), bl=(-4, 4), face="closed", hd=-10 * u)
    if t < 0.55:
        u = (t - 0.3) / 0.25
        return pose(lean=0, fa=(-10, 20), ba=(10, 20), fl=(4, 4), bl=(-4, 4), face="smile", hd=12 * math.sin(u * 6))
    if t < 0.62:
        return pose(lean=24, fa=(-60, 80), ba=(60, 80), fl=(40, 90), bl=(-10, 80), face="grit", squash=0.88)
    u = (t - 0.62) / 0.38
    h = math.sin(u * math.pi) * 28
    return pose(py=60 - h, lean=6, fa=(150, 10), ba=(-130, 20), fl=(60, 90), bl=(-20, 70), face="open")


# ---------------------------------------------------------------- atlases

def animation_frames(prefix, anims):
    """anims: list of (animation name, delay, list of poses). Frames are named by pose; identical
    poses are stored once."""
    frames, names, seen = [], {}, {}
    out = []
    for anim, delay, poses in anims:
        fl = []
        for p in poses:
            key = repr(sorted(p.items()))
            if key not in seen:
                name = "%s_%03d.png" % (prefix, len(frames))
                seen[key] = name
                frames.append((name, p))
            fl.append(seen[key])
        out.append((anim, delay, fl))
    return frames, out


def build(style_name, prefix, sets, extra_frames=()):
    style = STYLES[style_name]
    all_anims = [a for s in sets for a in s[2]]
    frames, anims = animation_frames(prefix, all_anims)
    fr = [frame(name, 100, 100, figure(style, p)) for name, p in frames] + list(extra_frames)
    descs, k = [], 0
    for file, base, lst in sets:
        entries = []
        for _ in lst:
            anim, delay, fl = anims[k]
            k += 1
            entries.append({"delay": delay, "frames": fl})
        descs.append({"name": base, "file": file, "list": entries})
    return {"format": 2, "frames": fr, "animations": descs}


def rocket():
    ops = []
    body = path("M 30 4 C 44 14 48 40 44 70 L 16 70 C 12 40 16 14 30 4 Z",
                grad=((12, 0), (48, 0), ["#f2f2f7", "#ffffff", "#b9bdd0"]))
    ops += outlined(path("M 16 52 L 4 78 L 18 72 Z", "#e84a3c"), width=2)
    ops += outlined(path("M 44 52 L 56 78 L 42 72 Z", "#e84a3c"), width=2)
    ops += outlined(body, width=2.2)
    ops += outlined(path("M 30 4 C 38 10 42 18 43 24 L 17 24 C 18 18 22 10 30 4 Z", "#e84a3c"), width=2)
    ops += outlined(circle(30, 40, 7, radial=((28, 38), 7, ["#bfe9ff", "#3a7bd5"])), width=2)
    ops.append(circle(27.5, 37.5, 2, alpha("#ffffff", 0.8)))
    ops += outlined(rect(18, 70, 24, 6, "#6b6f80", radius=2), width=1.6)
    for i, c in enumerate(("#ffe066", "#ff9f1c", "#ff5a36")):
        ops.append(path("M %s 76 Q 30 %s %s 76 Z" % (20 + i * 3, 96 - i * 5, 40 - i * 3), c))
    return frame("sGB_roket.png", 60, 100, ops)


def main():
    gb_run = [
        ("GB_run_2", "GB_run_2", [
            ("GB_run_20", 0.1, [ready(i, 12) for i in range(12)]),
            ("GB_run_21", 0.05, [run_cycle(i) for i in range(8)]),
            ("GB_run_22", 0.05, [takeoff(i) for i in range(3)]),
            ("GB_run_23", 0.08, [jump_air(i) for i in range(4)]),
            ("GB_run_24", 0.05, [landing(i) for i in range(3)]),
            ("GB_run_25", 0.04, [slide(i, 0) for i in range(3)]),
            ("GB_run_26", 0.06, [slide(i, 1) for i in range(4)]),
            ("GB_run_27", 0.04, [slide(i, 2) for i in range(3)]),
            ("GB_run_28", 0.06, [hook(i) for i in range(9)]),
            ("GB_run_29", 0.07, [flail(i) for i in range(4)]),
            ("GB_run_210", 0.06, [fall(i) for i in range(4)]),
            ("GB_run_211", 0.07, [hit(i, 6) for i in range(6)]),
            ("GB_run_212", 0.15, [knocked(i) for i in range(4)]),
        ]),
        ("GB_bump", "GB_bump", [
            ("GB_bump0", 0.08, [hit(i, 6) for i in range(2)]),
            ("GB_bump1", 0.07, [hit(i, 6) for i in range(6)]),
            ("GB_bump2", 0.07, [recover(i, 5) for i in range(5)]),
            ("GB_bump3", 0.035, [dict(run_cycle(i, lean=22, arm=1.3), fx=(("speed", i),)) for i in range(8)]),
            ("GB_bump4", 0.06, [crouch(i) for i in range(3)]),
            ("GB_bump5", 0.09, [trudge(i) for i in range(8)]),
        ]),
    ]
    sets = [(f, b, [(a, d, poses) for a, d, poses in lst]) for f, b, lst in gb_run]
    write_json("atlases/GB_run.json", build("GB", "gb", sets))

    gb_end = [
        ("stop_start", "stop_start", [("stop_start0", 0.08, [run_cycle(i, lean=8, arm=0.7) for i in (0, 2, 4)])]),
        ("stop_loop", "stop_loop", [("stop_loop0", 0.1, [walk(i) for i in range(8)])]),
        ("stop_stop", "stop_stop", [("stop_stop0", 0.08, [landing(i) for i in range(3)] + [pose(lean=0, face="smile")])]),
        ("stop_end1", "stop_end1", [("stop_end10", 0.1, [wave(i) for i in range(16)])]),
        ("stop_end2", "stop_end2", [("stop_end20", 0.1, [salute(i) for i in range(16)])]),
        ("stop_end3", "stop_end3", [("stop_end30", 0.1, [cheer_jump(i, 16) for i in range(16)])]),
        ("stop_end4", "stop_end4", [("stop_end40", 0.1, [bow(i, 16) for i in range(16)])]),
    ]
    write_json("atlases/GB_end.json", build("GB", "gbe", gb_end, extra_frames=[rocket()]))

    kk = [("kk_run", "kk_run", [
        ("kk_run0", 0.1, [ready(i, 10) for i in range(10)]),
        ("kk_run1", 0.05, [run_cycle(i) for i in range(8)]),
        ("kk_run2", 0.05, [takeoff(i) for i in range(3)]),
        ("kk_run3", 0.08, [jump_air(i) for i in range(4)]),
        ("kk_run4", 0.05, [landing(i) for i in range(3)]),
        ("kk_run5", 0.04, [slide(i, 0) for i in range(3)]),
        ("kk_run6", 0.06, [slide(i, 1) for i in range(4)]),
        ("kk_run7", 0.04, [slide(i, 2) for i in range(3)]),
        ("kk_run8", 0.08, [hit(i, 8) for i in range(8)] + [knocked(i) for i in range(2)]),
        ("kk_run9", 0.06, [hook(i) for i in range(9)]),
        ("kk_run10", 0.06, [fall(i % 4) for i in range(14)]),
        ("kk_run11", 0.07, [flail(i) for i in range(4)]),
    ])]
    write_json("atlases/kk_run.json", build("kk", "kk", kk))
    kki = [("kk_runIntro", "kk_runIntro", [
        ("kk_runIntro0", 0.08, [peek(i, 16) for i in range(16)]),
        ("kk_runIntro1", 0.08, [landing(i) for i in range(3)] + [pose(lean=0, face="smile"), wave(0)]),
        ("kk_runIntro2", 0.1, [spin_jump(i, 8) for i in range(8)]),
    ])]
    write_json("atlases/kk_runIntro.json", build("kk", "kki", kki))


if __name__ == "__main__":
    main()
