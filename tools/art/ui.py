"""The run's interface and items: the atlas "game_ui" (items, buttons, map, letters, hearts,
goal flags, hotdog gauge) with its animations, the scene "game_ui.ccb", and the single images
"ct_start.png" (start button) and "ks_game_ui_top_n22.png" (score digits)."""
import json
import math
import os

from artlib import (ASSETS, BONUS_WORD, INK, alpha, circle, ellipse, frame, group, line, mix, outlined, path, poly,
                    r2, rect, shape, star, text, write_json)

WORD = BONUS_WORD  # one letter per slot
LETTER_COLORS = ["#ff5a5a", "#ff9f1a", "#ffd21a", "#4cc94c", "#2fb7ff", "#8a6aff", "#ff5ab4"]
# The letters evenly from the first to the last place of the lit-letter
# sparkle (142 to 247); the sparkles between land within a few points.
LETTER_X = [142 + k * 17.5 for k in range(7)]


def jelly(color, name, w=20, h=22, kind="bean"):
    light, dark = mix(color, "#ffffff", 0.55), mix(color, "#000000", 0.35)
    if kind == "drop":
        body = path("M 10 2 C 16 8 19 12 19 15 C 19 19.5 15 21 10 21 C 5 21 1 19.5 1 15 C 1 12 4 8 10 2 Z",
                    radial=((8, 11), 12, [light, color, dark]))
    else:
        body = path("M 6 3 C 12 0 18 4 18 9 C 18 12 15 12.5 15 15 C 15 19 11 22 6.5 20.5 C 1.5 19 0.5 14 1.5 9 "
                    "C 2 6 3.5 4 6 3 Z", radial=((7, 8), 14, [light, color, dark]))
    ops = outlined(body, width=1.6)
    ops.append(ellipse(6.5, 7.5, 2.6, 1.6, alpha("#ffffff", 0.85)))
    ops.append(circle(12.5, 17, 1.0, alpha("#ffffff", 0.6)))
    return frame(name, w, h, ops)


def golden_jelly():
    ops = outlined(circle(11, 12, 9.5, radial=((8, 9), 13, ["#fff6b0", "#ffc21a", "#c87800"])), width=1.6)
    ops.append(poly(star(11, 12.5, 5.5, 2.4), "#fff8d0"))
    ops.append(ellipse(7.5, 7.5, 2.6, 1.5, alpha("#ffffff", 0.9)))
    ops.append(poly(star(18.5, 4, 3, 1), "#ffffff"))
    return frame("ks_game_jelly_0.png", 22, 23, ops)


def rainbow_jelly():
    stripes = [rect(0, i * 4.5, 22, 4.6, c) for i, c in enumerate(LETTER_COLORS[:5])]
    d = "M 11 1.5 C 18 7 20.5 11 20.5 14.5 C 20.5 19 16 21.5 11 21.5 C 6 21.5 1.5 19 1.5 14.5 C 1.5 11 4 7 11 1.5 Z"
    ops = [group(stripes, clip=[{"op": "path", "d": d}]), path(d, INK, line=1.6),
           ellipse(8, 9, 2.4, 1.5, alpha("#ffffff", 0.85))]
    return frame("ks_game_jelly_r.png", 22, 23, ops)


def bear(name, squash=1.0, rainbow=False, wink=False, glow=0.0):
    """A gummy bear, 32 x 38, standing on its feet at the bottom."""
    body = "#ff4a4a"
    parts = [circle(9, 8, 4.2), circle(23, 8, 4.2), circle(16, 13, 9), ellipse(16, 26, 9.5, 9),
             ellipse(7, 22, 3.6, 3), ellipse(25, 22, 3.6, 3), ellipse(10, 34, 4.2, 3.2), ellipse(22, 34, 4.2, 3.2)]
    parts = [shape(p) for p in parts]
    ops = []
    if glow:
        ops.append(circle(16, 21, 17, radial=((16, 21), 17, [alpha("#fff6a0", glow), alpha("#fff6a0", 0)])))
    for p in parts:
        ops.append(dict(p, color=INK, lineWidth=3.2))
    if rainbow:
        stripes = [rect(0, i * 6.5, 32, 6.6, c) for i, c in enumerate(LETTER_COLORS + ["#ff5a5a"])]
        ops.append(group(stripes, clip=[shape(p) for p in parts]))
    else:
        for p in parts:
            ops.append(dict(p, radial={"center": [12, 14], "radius": 24, "colors": ["#ffb0a0", body, "#b8141e"]}))
    ops.append(ellipse(11, 10, 2, 1.4, alpha("#ffffff", 0.8)))
    ops.append(ellipse(12, 22, 2.4, 4, alpha("#ffffff", 0.45)))
    if wink:
        ops.append(path("M 11 13 q 2 -2 4 0", INK, line=1.3))
    else:
        ops.append(circle(13, 12.5, 1.4, INK))
    ops.append(circle(19.5, 12.5, 1.4, INK))
    ops.append(ellipse(16.2, 16, 2.2, 1.6, mix(body, "#000000", 0.45) if not rainbow else INK))
    ops.append(path("M 14 18 q 2.2 2 4.4 0", INK, line=1.1))
    if squash != 1.0:
        ops = [group([group(ops, translate=(-16, -38))], translate=(16, 38), scale=[1 / squash, squash])]
    return frame(name, 32, 40, ops)


def letter(i, lit=True):
    c = LETTER_COLORS[i] if lit else "#b9bcc8"
    ops = []
    if lit:
        ops.append(circle(12, 12, 12, radial=((12, 12), 12, [alpha("#fff8c0", 0.8), alpha("#fff8c0", 0)])))
    ops += outlined(circle(12, 12, 10, radial=((9, 8), 14, [mix(c, "#ffffff", 0.6), c, mix(c, "#000000", 0.35)])),
                    width=1.8)
    ops.append(ellipse(8, 6.5, 3, 1.6, alpha("#ffffff", 0.45)))
    ops.append(text(WORD[i], 13, 12.3, 17.2, alpha(INK, 0.5) if lit else alpha("#ffffff", 0.6)))
    ops.append(text(WORD[i], 13, 12, 16.6, "#ffffff" if lit else "#eef0f6"))
    name = "ks_game_ui_freedom_%d.png" % (i + 1) if lit else "ks_game_ui_freedom_off_%d.png" % (i + 1)
    return frame(name, 24, 24, ops)


def infinity(k):
    ops = []
    glow = 0.35 + 0.25 * math.sin(k * math.pi / 2)
    ops.append(circle(18, 12, 16, radial=((18, 12), 16, [alpha("#b8f0ff", glow), alpha("#b8f0ff", 0)])))
    d = "M 18 12 C 23 4 32 4 32 12 C 32 20 23 20 18 12 C 13 4 4 4 4 12 C 4 20 13 20 18 12 Z"
    ops.append(path(d, INK, line=6.5))
    ops.append(path(d, grad=((0, 0), (36, 0), ["#7affef", "#4a8aff", "#c07aff"]), line=3.8))
    x = 6 + 6 * k
    ops.append(poly(star(x, 6 + (k % 2) * 11, 3.2, 1.1), "#ffffff"))
    return frame("gui_inf_%d.png" % k, 36, 24, ops)


def hotdog():
    ops = outlined(path("M 3 10 C 3 4 23 4 23 10 C 23 15 3 15 3 10 Z", "#f2c27a"), width=1.5)
    ops += outlined(path("M 1 9 C 1 6 25 6 25 9 C 25 12 1 12 1 9 Z", "#d8553a"), width=1.4)
    ops.append(path("M 4 8 q 2 -2 4 0 q 2 2 4 0 q 2 -2 4 0 q 2 2 4 0", "#ffd21a", line=1.4))
    ops += outlined(path("M 3 11 C 3 16 23 16 23 11 C 20 14 6 14 3 11 Z", "#e8a85a"), width=1.2)
    return frame("ks_game_jelly_h3.png", 26, 17, ops)


def hamburger():
    ops = outlined(path("M 2 10 C 2 1 22 1 22 10 Z", radial=((9, 4), 14, ["#ffd89a", "#e8a040"])), width=1.4)
    for x, y in ((7, 5), (12, 4), (16, 6)):
        ops.append(ellipse(x, y, 1, 0.6, "#fff6e0"))
    ops += outlined(rect(1, 10, 22, 3, "#5ac83a", radius=1.5), width=1)
    ops += outlined(rect(2, 12.5, 20, 3.5, "#8a4a22", radius=1.7), width=1)
    ops += outlined(rect(2, 15.5, 20, 2, "#ffcf2a", radius=1), width=0.8)
    ops += outlined(path("M 2 17 L 22 17 C 22 21 2 21 2 17 Z", "#e8a040"), width=1.2)
    return frame("ks_game_jelly_h1.png", 24, 21, ops)


def door():
    ops = []
    ops.append(ellipse(35, 108, 34, 4, alpha("#000000", 0.25)))
    ops += outlined(path("M 4 108 L 4 40 C 4 10 66 10 66 40 L 66 108 Z", grad=((0, 0), (70, 0), ["#7a4ad8", "#b07aff", "#5a2aa8"])), width=2.4)
    ops += outlined(path("M 12 108 L 12 42 C 12 20 58 20 58 42 L 58 108 Z", radial=((35, 60), 50, ["#ffffff", "#b8f0ff", "#3a5ad8"])), width=1.8)
    d = "M 35 62 C 40 54 49 54 49 62 C 49 70 40 70 35 62 C 30 54 21 54 21 62 C 21 70 30 70 35 62 Z"
    ops.append(path(d, INK, line=5))
    ops.append(path(d, "#ffe14a", line=3))
    for x, y in ((18, 34), (52, 30), (30, 90), (48, 84)):
        ops.append(poly(star(x, y, 3.5, 1.2), alpha("#ffffff", 0.9)))
    ops += outlined(circle(54, 84, 2.6, "#ffd21a"), width=1)
    return frame("tm09dr.png", 70, 112, ops)


def button(name, icon, pressed):
    W, H = 112, 74
    top, bottom = ("#ffffff", "#d8e6ff") if not pressed else ("#b8d0ff", "#7aa0e8")
    ops = [rect(4, 6, W - 8, H - 8, alpha("#000000", 0.25), radius=20)]
    dy = 3 if pressed else 0
    ops.append(rect(4, 2 + dy, W - 8, H - 8, alpha(top, 0.9), radius=20, grad=((0, 2 + dy), (0, H - 6 + dy), [alpha(top, 0.92), alpha(bottom, 0.92)])))
    ops.append(rect(4, 2 + dy, W - 8, H - 8, INK, radius=20, line=2.4))
    ops.append(rect(10, 7 + dy, W - 20, 10, alpha("#ffffff", 0.55), radius=5))
    ops.append(group(icon, translate=(W / 2, H / 2 - 2 + dy)))
    return frame(name, W, H, ops)


def icon_jump():
    ops = outlined(poly([(0, -22), (16, -4), (7, -4), (7, 14), (-7, 14), (-7, -4), (-16, -4)],
                        grad=((0, -22), (0, 14), ["#7affb0", "#1aa85a"])), width=2.2)
    ops.append(path("M -28 16 q 8 -10 16 0", alpha("#1aa85a", 0.7), line=2.2))
    ops.append(path("M 12 16 q 8 -10 16 0", alpha("#1aa85a", 0.7), line=2.2))
    return ops


def icon_slide():
    ops = outlined(poly([(-26, -10), (-20, -18), (4, 0), (10, -8), (22, 16), (-6, 14), (0, 6)],
                        grad=((-24, -14), (22, 14), ["#ffd07a", "#ff7a1a"])), width=2.2)
    ops.append(line([(-26, 18), (26, 18)], 2.6, alpha("#ff7a1a", 0.8)))
    return ops


def icon_hook():
    ops = [line([(0, -26), (0, -8)], 4.6, INK), line([(0, -26), (0, -8)], 2.6, "#c8a070")]
    ops.append(circle(0, 0, 8.5, INK, line=5.2))
    ops.append(circle(0, 0, 8.5, "#ff5a5a", line=3))
    ops += outlined(path("M -10 14 C -14 4 -6 2 -4 6 L -2 10 L -1 2 C -1 -2 4 -2 4 2 L 5 12 C 6 18 2 22 -4 21 Z",
                         "#f4c39a"), width=1.6)
    return ops


def pause(pressed):
    c = "#ffffff" if not pressed else "#b8d0ff"
    ops = outlined(circle(15, 15, 13, grad=((0, 2), (0, 28), [c, mix(c, "#7a8ab0", 0.5)])), width=2.2)
    ops += outlined(rect(9.5, 8.5, 4, 13, "#4a5a8a", radius=1.5), width=1)
    ops += outlined(rect(16.5, 8.5, 4, 13, "#4a5a8a", radius=1.5), width=1)
    return frame("ks_game_ui_pause%s.png" % ("_on" if pressed else ""), 30, 30, ops)


def map_bar(name, parts, endless=False):
    W, H = 244, 14
    ops = [rect(0, 2, W, H - 4, alpha("#000000", 0.3), radius=5)]
    if endless:
        ops.append(rect(1, 3, W - 2, H - 6, grad=((0, 0), (W, 0), ["#7affef", "#4a8aff", "#c07aff", "#7affef"]), radius=4))
        for x in range(20, W, 40):
            d = "M %s 7 c 3 -4 7 -4 7 0 c 0 4 -4 4 -7 0 c -3 -4 -7 -4 -7 0 c 0 4 4 4 7 0 Z" % x
            ops.append(path(d, "#ffffff", line=1.2))
    else:
        ops.append(rect(1, 3, W - 2, H - 6, grad=((0, 0), (0, H), ["#fff3c0", "#ffc84a"]), radius=4))
        if parts:
            for k in range(1, parts):
                x = 6 + (W - 12) * k / parts
                ops.append(rect(x - 1, 2, 2, H - 4, INK))
    ops.append(rect(0.5, 2.5, W - 1, H - 5, INK, radius=5, line=1.4))
    return frame(name, W, H, ops)


def marker():
    ops = [circle(9, 9, 9, alpha("#ffffff", 0.5))]
    ops += outlined(circle(9, 9, 6.5, radial=((7, 7), 8, ["#ffd0a0", "#f07a2a"])), width=1.6)
    ops.append(circle(7, 7, 1.6, "#ffffff"))
    return frame("ks_game_ui_marker.png", 18, 18, ops)


def goal_flag(n):
    colors = ["#ff5a5a", "#ff9f1a", "#ffd21a", "#4cc94c", "#2fb7ff", "#8a6aff", "#ff5ab4", "#ff3a6a", "#9a4aff", "#3ad0c0"]
    c = colors[n - 1]
    ops = [line([(4, 4), (4, 30)], 3.4, INK), line([(4, 4), (4, 30)], 1.8, "#e0e0e0")]
    ops += outlined(path("M 5 4 L 24 7 Q 19 11 24 15 L 5 16 Z", c), width=1.4)
    ops.append(text(str(n), 7 if n < 10 else 5.5, 12.5, 13.2 if n < 10 else 12.8, "#ffffff"))
    ops.append(circle(4, 3, 2.2, "#ffd21a"))
    return frame("ks_game_ui_goal_%d.png" % n, 26, 32, ops)


def hearts():
    d = "M 11 19 L 3 11 C -1 7 2 1 7 2 C 9 2.5 10.5 4 11 5.5 C 11.5 4 13 2.5 15 2 C 20 1 23 7 19 11 Z"
    bg = [path(d, alpha("#000000", 0.35)), path(d, INK, line=1.6)]
    full = [path(d, radial=((8, 7), 12, ["#ffb0c0", "#ff3a5a", "#c0102a"])), path(d, INK, line=1.6),
            ellipse(7, 6.5, 2.2, 1.4, alpha("#ffffff", 0.8))]
    return [frame("ks_game_ui_heart_bg.png", 22, 21, bg), frame("ks_game_ui_heart.png", 22, 21, full)]


def hotdog_gauge():
    W = 230
    bg = outlined(rect(0, 0, W, 26, grad=((0, 0), (0, 26), ["#ffffff", "#ffd8a0"]), radius=12), width=2.2)
    bg.append(group(hotdog()["ops"], translate=(-4, 4)))
    grey = [rect(0, 0, W - 40, 14, "#b8b8c0", radius=6)]
    colour = [rect(0, 0, W - 40, 14, grad=((0, 0), (W - 40, 0), ["#ffd21a", "#ff7a1a", "#e8413b"]), radius=6),
              rect(3, 2, W - 46, 3, alpha("#ffffff", 0.6), radius=1.5)]
    return [frame("ks_game_hotdog_bg.png", W, 26, bg), frame("ks_game_hotdog_g.png", W - 40, 14, grey),
            frame("ks_game_hotdog_c.png", W - 40, 14, colour)]


def jelly_icon():
    return frame("ks_game_ui_jelly_icon.png", 20, 22, jelly("#4cc94c", "x")["ops"])


def game_ui():
    frames = [
        golden_jelly(),
        jelly("#ff4a4a", "ks_game_jelly_1.png"),
        jelly("#a04aff", "ks_game_jelly_2.png"),
        jelly("#3ac83a", "ks_game_jelly_3.png"),
        jelly("#ffe01a", "ks_game_jelly_4.png", kind="drop"),
        rainbow_jelly(), hotdog(), hamburger(), door(),
    ]
    frames += [letter(i) for i in range(7)] + [letter(i, lit=False) for i in range(7)]
    frames += [bear("gui_bear_%d.png" % k, squash=s) for k, s in enumerate((1.0, 0.92, 1.06, 1.0))]
    frames += [bear("gui_bear_wink.png", wink=True, glow=0.7)]
    frames += [bear("gui_sbear_%d.png" % k, squash=s, rainbow=True) for k, s in enumerate((1.0, 0.92, 1.06, 1.0))]
    frames += [infinity(k) for k in range(4)]
    frames += [button("ks_game_ui_btn_jump.png", icon_jump(), False), button("ks_game_ui_btn_jump_on.png", icon_jump(), True),
               button("ks_game_ui_btn_slide.png", icon_slide(), False), button("ks_game_ui_btn_slide_on.png", icon_slide(), True),
               button("ks_game_ui_btn_hook.png", icon_hook(), False), button("ks_game_ui_btn_hook_on.png", icon_hook(), True),
               pause(False), pause(True)]
    frames += [map_bar("ks_game_ui_map_%d.png" % p, p) for p in (3, 4, 5)]
    frames += [map_bar("ks_game_ui_map_n.png", 0), map_bar("ks_game_ui_map_inf.png", 0, endless=True), marker()]
    frames += [goal_flag(n) for n in range(1, 11)] + hearts() + hotdog_gauge() + [jelly_icon()]
    anims = {"name": "game_ui", "list": [
        {"delay": 0.12, "frames": ["gui_bear_0.png", "gui_bear_1.png", "gui_bear_2.png", "gui_bear_3.png"]},
        {"delay": 0.2, "frames": ["gui_bear_0.png", "gui_bear_wink.png", "gui_bear_0.png", "gui_bear_0.png"]},
        {"delay": 0.1, "frames": ["gui_inf_0.png", "gui_inf_1.png", "gui_inf_2.png", "gui_inf_3.png"]},
        {"delay": 0.12, "frames": ["gui_sbear_0.png", "gui_sbear_1.png", "gui_sbear_2.png", "gui_sbear_3.png"]},
    ]}
    write_json("atlases/game_ui.json", {"format": 2, "frames": frames, "animations": anims})


# ---------------------------------------------------------------- the scene

def props(pos, tag=-1, visible=True, anchor=(0.5, 0.5), scale=1.0, sprite=False):
    p = {"position": list(pos), "anchorPoint": list(anchor), "scaleX": scale * (0.5 if sprite else 1),
         "scaleY": scale * (0.5 if sprite else 1), "rotation": 0, "visible": visible, "tag": tag,
         "isRelativeAnchorPoint": True}
    return p


def sprite(fr, pos, tag=-1, visible=True, anchor=(0.5, 0.5), scale=1.0):
    # The reader doubles sprite scales (the art is already high-resolution), hence 0.5.
    p = props(pos, tag, visible, anchor, scale, sprite=True)
    p.update({"spriteFile": fr, "opacity": 255, "color": [255, 255, 255], "flipX": False, "flipY": False,
              "blendFunc": [1, 771]})
    return {"class": "CCSprite", "properties": p}


def scene():
    kids = []
    kids.append(sprite("ks_game_ui_jelly_icon.png", (20, 297), tag=912))
    for i, x in enumerate(LETTER_X):
        kids.append(sprite("ks_game_ui_freedom_off_%d.png" % (i + 1), (x, 300), scale=0.62))
    for i, x in enumerate(LETTER_X):
        kids.append(sprite("ks_game_ui_freedom_%d.png" % (i + 1), (x, 300), tag=301 + i, visible=False, scale=0.62))
    for i in range(5):
        kids.append(sprite("ks_game_ui_heart_bg.png", (300 + i * 22, 300), tag=401 + i))
    for i in range(5):
        kids.append(sprite("ks_game_ui_heart.png", (300 + i * 22, 300), tag=411 + i))
    item = {"class": "CCMenuItemImage", "properties": dict(props((456, 298), tag=1, sprite=True), **{
        "isEnabled": True, "spriteFileNormal": "ks_game_ui_pause.png", "spriteFileSelected": "ks_game_ui_pause_on.png",
        "spriteFileDisabled": "ks_game_ui_pause.png", "target": 2, "selector": "showOption"})}
    menu = {"class": "CCMenu", "properties": dict(props((0, 0), tag=0, anchor=(0, 0)), contentSize=[480, 320],
                                                  isRelativeAnchorPoint=False, touchEnabled=True,
                                                  accelerometerEnabled=False), "children": [item]}
    kids.append(menu)
    # Bottom: the two control zones and the course map between them.
    kids.append(sprite("ks_game_ui_btn_jump.png", (60, 40), tag=10))
    kids.append(sprite("ks_game_ui_btn_jump_on.png", (60, 40), tag=11, visible=False))
    kids.append(sprite("ks_game_ui_btn_slide.png", (420, 40), tag=20))
    kids.append(sprite("ks_game_ui_btn_slide_on.png", (420, 40), tag=21, visible=False))
    kids.append(sprite("ks_game_ui_btn_hook.png", (420, 40), tag=22, visible=False))
    kids.append(sprite("ks_game_ui_btn_hook_on.png", (420, 40), tag=23, visible=False))
    for tag, name in ((210, "3"), (211, "4"), (212, "5"), (213, "n")):
        kids.append(sprite("ks_game_ui_map_%s.png" % name, (240, 14), tag=tag, visible=False))
    kids.append(sprite("ks_game_ui_map_inf.png", (240, 14), tag=250, visible=False))
    for n in range(1, 11):
        kids.append(sprite("ks_game_ui_goal_%d.png" % n, (358, 26), tag=1000 + n, visible=False))
    # The marker runs from x 126 (start) to 354 (goal): 228 points.
    kids.append(sprite("ks_game_ui_marker.png", (126, 15), tag=202))
    root = {"class": "CCNode", "properties": dict(props((0, 0), tag=-1, anchor=(0, 0)), contentSize=[480, 320],
                                                   isRelativeAnchorPoint=False), "children": kids}
    full = os.path.join(ASSETS, "scenes", "game_ui.json")
    with open(full, "w") as f:
        f.write('{\n "fileType": "NodeBuilder",\n "fileVersion": 1,\n "nodeGraph": {"class": "CCNode", "properties": ')
        f.write(json.dumps(root["properties"]) + ', "children": [\n  ')
        f.write(",\n  ".join(json.dumps(k) for k in kids))
        f.write("\n ]}\n}\n")


# ---------------------------------------------------------------- single images

def digits():
    ops = [rect(0, 0, 110, 17, "#ffffff01")]
    for d in range(10):
        x = d * 11 + 5.5
        ops.append(text(str(d), 15, x + 0.6, 14.8, INK, font="Helvetica-Bold"))
        ops.append(text(str(d), 15, x, 14, "#ffffff", font="Helvetica-Bold"))
    return frame("ks_game_ui_top_n22.png", 110, 17, ops)


def start_button():
    W, H = 150, 56
    ops = [rect(3, 6, W - 6, H - 8, alpha("#000000", 0.3), radius=24)]
    ops += outlined(rect(3, 2, W - 6, H - 8, grad=((0, 2), (0, H - 6), ["#8affb0", "#1aa85a"]), radius=24), width=2.6)
    ops.append(rect(12, 6, W - 24, 12, alpha("#ffffff", 0.45), radius=6))
    ops += outlined(poly([(22, 14), (40, 25), (22, 36)], "#ffffff"), width=2)
    ops.append(text("START", 22, 88, 34, INK))
    ops.append(text("START", 22, 87, 32.5, "#ffffff"))
    return frame("ct_start.png", W, H, ops)


def main():
    game_ui()
    scene()
    write_json("atlases/run_images.json", {"images": True, "frames": [digits(), start_button()]})


if __name__ == "__main__":
    main()
