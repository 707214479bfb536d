"""Helpers that build the bundler's drawing ops (see assets/README.md) from Python."""
import json
import math
import os

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
ASSETS = os.path.join(ROOT, "assets")

INK = "#2a1c16"  # outline colour of characters and items

# What the player reads for each stage, everywhere it is named (stage select,
# loading picture, collection room, messages): stage number -> (tag line, name).
STAGE_NAMES = {
    1: ("STAGE 1", "PROLOGUE"),
    2: ("STAGE 2", "TRAINING"),
    3: ("STAGE 3", "CHALLENGE"),
    4: ("STAGE 4", "UNIVERSE"),
    5: ("SPECIAL", "WINTER"),
    6: ("NO FINISH LINE", "ENDLESS"),
    7: ("STAGE 5", "GUT INSTINCT"),
    8: ("STAGE 6", "BROKEN HEARTS"),
    9: ("ENDLESS LOOP", "WITCH'S LOOP"),
    10: ("ENDLESS SPECIAL", "RAINBOW"),
}

# The bonus word whose letters a run collects, one per slot of the interface.
BONUS_WORD = "CANDIES"


def r2(v):
    return round(v, 2)


def pt(p):
    return [r2(p[0]), r2(p[1])]


def paint(color=None, grad=None, radial=None):
    if grad:
        return {"gradient": {"from": pt(grad[0]), "to": pt(grad[1]), "colors": grad[2]}}
    if radial:
        return {"radial": {"center": pt(radial[0]), "radius": r2(radial[1]), "colors": radial[2]}}
    return {"color": color}


def rect(x, y, w, h, color=None, radius=0, line=0, grad=None, radial=None):
    op = {"op": "rect", "x": r2(x), "y": r2(y), "w": r2(w), "h": r2(h)}
    if radius:
        op["radius"] = r2(radius)
    if line:
        op["lineWidth"] = r2(line)
    op.update(paint(color, grad, radial))
    return op


def circle(cx, cy, r, color=None, line=0, grad=None, radial=None):
    op = {"op": "circle", "cx": r2(cx), "cy": r2(cy), "r": r2(r)}
    if line:
        op["lineWidth"] = r2(line)
    op.update(paint(color, grad, radial))
    return op


def ellipse(cx, cy, rx, ry, color=None, line=0, grad=None, radial=None):
    op = {"op": "ellipse", "cx": r2(cx), "cy": r2(cy), "rx": r2(rx), "ry": r2(ry)}
    if line:
        op["lineWidth"] = r2(line)
    op.update(paint(color, grad, radial))
    return op


def line(points, width, color):
    return {"op": "line", "points": [pt(p) for p in points], "lineWidth": r2(width), "color": color}


def poly(points, color=None, line=0, grad=None, radial=None):
    op = {"op": "polygon", "points": [pt(p) for p in points]}
    if line:
        op["lineWidth"] = r2(line)
    op.update(paint(color, grad, radial))
    return op


def path(d, color=None, line=0, grad=None, radial=None):
    op = {"op": "path", "d": d}
    if line:
        op["lineWidth"] = r2(line)
    op.update(paint(color, grad, radial))
    return op


def text(s, size, x, y, color, align="center", font="Helvetica-Bold"):
    return {"op": "text", "text": s, "size": size, "x": r2(x), "y": r2(y), "align": align, "font": font,
            "color": color}


def _placed(op, translate, rotate, scale):
    if translate:
        op["translate"] = pt(translate)
    if rotate:
        op["rotate"] = r2(rotate)
    if scale is not None:
        op["scale"] = scale if isinstance(scale, (int, float)) else pt(scale)
    return op


def group(ops, translate=None, rotate=None, scale=None, clip=None):
    op = _placed({"op": "group"}, translate, rotate, scale)
    if clip:
        op["clip"] = clip
    op["ops"] = ops
    return op


def repeat(count, step, ops):
    return {"op": "repeat", "count": count, "step": pt(step), "ops": ops}


def use(name, translate=None, rotate=None, scale=None):
    return _placed({"op": "use", "def": name}, translate, rotate, scale)


def shape(op):
    """The op without its paint, for clip lists."""
    return {k: v for k, v in op.items() if k not in ("color", "gradient", "radial")}


def outlined(op, ink=INK, width=2.0):
    """An outline under a filled shape: the same shape stroked, then the fill."""
    o = dict(op)
    for k in ("color", "gradient", "radial"):
        o.pop(k, None)
    o["color"] = ink
    if o["op"] == "line":
        o["lineWidth"] = r2(op["lineWidth"] + width)
        return [o, op]
    o["lineWidth"] = width
    return [op, o]


def mix(c1, c2, t):
    a = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c2[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join("%02x" % round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def alpha(c, a):
    return c[:7] + "%02x" % round(a * 255)


def frame(name, w, h, ops):
    return {"name": name, "size": [w, h], "ops": ops}


def write_json(rel, obj):
    """Writes one frame (or scene node) per line so that diffs stay readable."""
    full = os.path.join(ASSETS, rel)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    sep = (",", ":")
    parts = []
    for key, value in obj.items():
        if key == "frames":
            body = ",\n  ".join(json.dumps(f, separators=sep) for f in value)
            parts.append('"frames": [\n  ' + body + "\n ]")
        elif key == "animations":
            items = value if isinstance(value, list) else [value]
            body = ",\n  ".join(json.dumps(a, separators=sep) for a in items)
            parts.append('"animations": [\n  ' + body + "\n ]")
        else:
            parts.append(json.dumps(key) + ": " + json.dumps(value, separators=sep))
    with open(full, "w") as f:
        f.write("{\n " + ",\n ".join(parts) + "\n}\n")


def rot(p, deg):
    a = math.radians(deg)
    return (p[0] * math.cos(a) - p[1] * math.sin(a), p[0] * math.sin(a) + p[1] * math.cos(a))


def add(p, q):
    return (p[0] + q[0], p[1] + q[1])


def polar(origin, length, deg):
    """A point `length` from origin, at `deg` from straight down (positive: towards +x)."""
    a = math.radians(deg)
    return (origin[0] + length * math.sin(a), origin[1] + length * math.cos(a))


def lerp(a, b, t):
    return a + (b - a) * t


def star(cx, cy, r_out, r_in, n=5, rot_deg=-90):
    pts = []
    for i in range(n * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot_deg + i * 180 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def burst(cx, cy, rx, ry, n=14, inner=0.8):
    """A spiky oval: points out to (rx, ry), dips in to `inner` of that."""
    pts = []
    for i in range(n * 2):
        k = 1 if i % 2 == 0 else inner
        a = math.radians(-90 + i * 180 / n)
        pts.append((cx + rx * k * math.cos(a), cy + ry * k * math.sin(a)))
    return pts
