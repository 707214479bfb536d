"""The menus' art: the maker's logo ("hrl_logo"), the title ("ks_title_ani", "ks_title_ani2" and
"ks_title_ui.ccb"), the stage select ("ks_menu_ui", "ks_menu_ui_new.ccb"), the result
("ks_result_ui", "ks_result_effect", "result_ui.ccb"), the pause and
game-over screens ("ks_option_ui", "option_ui.ccb", "over_ui.ccb"), the credits ("credits_ui",
"credits_ui2", "credits_ui.ccb"), the generic popup ("ks_popup", "ks_popup.ccb"), their single images,
particles and the reader's fallback font."""
import copy
import json
import math
import os
import plistlib
import random

import hero
import themes
from artlib import (ASSETS, INK, STAGE_NAMES, alpha, circle, ellipse, frame, group, line, mix, outlined, path, poly,
                    rect, repeat, star, text, write_json)

CREAM = "#fff6e0"


# ---------------------------------------------------------------- shared pieces

def pill(x, y, w, h, top, bottom, radius=None, ink=INK, width=2.6):
    radius = radius if radius is not None else h / 2
    ops = [rect(x, y + 3, w, h, alpha("#000000", 0.28), radius=radius)]
    ops += outlined(rect(x, y, w, h, grad=((0, y), (0, y + h), [top, bottom]), radius=radius), ink, width)
    ops.append(rect(x + 6, y + 3, w - 12, h * 0.32, alpha("#ffffff", 0.45), radius=h * 0.16))
    return ops


def label(s, size, x, y, color="#ffffff", ink=INK, font="Helvetica-Bold"):
    return [text(s, size, x + 1, y + 1.5, ink, font=font), text(s, size, x, y, color, font=font)]


def button(name, w, h, s, top, bottom, size=18, glow=False):
    ops = []
    if glow:
        ops.append(rect(0, 0, w, h, radial=((w / 2, h / 2), w / 1.6, [alpha("#fff6a0", 0.9), alpha("#fff6a0", 0)])))
    ops += pill(3, 3, w - 6, h - 9, top, bottom)
    ops += label(s, size, w / 2, h / 2 + size * 0.32, font="Helvetica-Bold")
    return frame(name, w, h, ops)


def round_button(name, r, top, bottom, icon):
    d = r * 2 + 8
    ops = [circle(d / 2, d / 2 + 2.5, r, alpha("#000000", 0.3))]
    ops += outlined(circle(d / 2, d / 2, r, grad=((0, 4), (0, d - 4), [top, bottom])), width=2.6)
    ops.append(ellipse(d / 2, d / 2 - r * 0.5, r * 0.65, r * 0.28, alpha("#ffffff", 0.45)))
    ops += icon(d / 2, d / 2)
    return frame(name, d, d, ops)


def sparkle(cx, cy, r, color="#ffffff"):
    return poly(star(cx, cy, r, r * 0.28, n=4, rot_deg=-90), color)


def hero_ops(style, pose, x, y, scale):
    return group(hero.figure(hero.STYLES[style], pose), translate=(x, y), scale=scale)


def scene_props(pos, tag=-1, visible=True, anchor=(0.5, 0.5), scale=1.0, sprite=False, opacity=None):
    p = {"position": list(pos), "anchorPoint": list(anchor), "scaleX": scale * (0.5 if sprite else 1),
         "scaleY": scale * (0.5 if sprite else 1), "rotation": 0, "visible": visible, "tag": tag,
         "isRelativeAnchorPoint": True}
    return p


def sprite(fr, pos, tag=-1, visible=True, anchor=(0.5, 0.5), scale=1.0, opacity=255, children=None):
    # The reader doubles sprite scales (the art is drawn for the high-resolution screen), hence 0.5.
    p = scene_props(pos, tag, visible, anchor, scale, sprite=True)
    p.update({"spriteFile": fr, "opacity": opacity, "color": [255, 255, 255], "flipX": False, "flipY": False,
              "blendFunc": [1, 771]})
    node = {"class": "CCSprite", "properties": p}
    if children:
        node["children"] = children
    return node


def color_layer(rgba, size=(480, 320), tag=-1):
    p = scene_props((0, 0), tag, anchor=(0, 0))
    p.update({"contentSize": list(size), "isRelativeAnchorPoint": False, "color": list(rgba[:3]),
              "opacity": rgba[3], "blendFunc": [770, 771], "touchEnabled": False, "accelerometerEnabled": False})
    return {"class": "CCLayerColor", "properties": p}


def write_scene(name, kids, size=(480, 320)):
    root = scene_props((0, 0), tag=-1, anchor=(0, 0))
    root.update({"contentSize": list(size), "isRelativeAnchorPoint": False})
    full = os.path.join(ASSETS, "scenes", name + ".json")
    with open(full, "w") as f:
        f.write('{\n "fileType": "NodeBuilder",\n "fileVersion": 1,\n "nodeGraph": {"class": "CCNode", "properties": ')
        f.write(json.dumps(root) + ', "children": [\n  ')
        f.write(",\n  ".join(json.dumps(k) for k in kids))
        f.write("\n ]}\n}\n")


def sky(w, h, c0, c1, seed=1, clouds=6):
    R = random.Random(seed)
    ops = [rect(0, 0, w, h, grad=((0, 0), (0, h), [c0, c1]))]
    for i in range(clouds):
        cx, cy = R.uniform(0, w), R.uniform(20, h * 0.45)
        for dx, r in ((-14, 10), (0, 15), (15, 11), (28, 7)):
            ops.append(circle(cx + dx, cy + (15 - r) * 0.6, r, alpha("#ffffff", 0.8)))
    return ops


# ---------------------------------------------------------------- logo

def logo_frame(i):
    W, H = 220, 150
    ops = []
    grow = [0.55, 0.85, 1.0][i]
    # A drop over a lake: the maker's mark.
    g = [ellipse(110, 92, 70, 14, grad=((40, 92), (180, 92), ["#2c8fd6", "#5fd0ff", "#2c8fd6"])),
         ellipse(110, 92, 70, 14, INK, line=2)]
    for k in range(i + 1):
        g.append(ellipse(110, 92, 22 + k * 16, 5 + k * 3, alpha("#ffffff", 0.8 - k * 0.2), line=1.6))
    d = "M 110 18 C 124 38 134 50 134 64 C 134 78 123 86 110 86 C 97 86 86 78 86 64 C 86 50 96 38 110 18 Z"
    drop = outlined(path(d, radial=((102, 55), 40, ["#d8f4ff", "#4cb8ff", "#1d6fc0"])), width=2.6)
    drop.append(ellipse(101, 56, 5, 9, alpha("#ffffff", 0.8)))
    ops.append(group(g))
    ops.append(group(drop, translate=(110 * (1 - grow), 86 * (1 - grow)), scale=grow))
    if i == 2:
        ops += label("HARROWLAKE", 22, 110, 128, "#ffffff")
        ops.append(text("GAMES", 11, 110, 143, "#9fe0ff"))
    return frame("hrl_logo_%d.png" % i, W, H, ops)


def logo():
    write_json("atlases/hrl_logo.json", {"format": 2, "frames": [logo_frame(i) for i in range(3)]})


# ---------------------------------------------------------------- title

def title_background():
    ops = sky(480, 320, "#54c6ff", "#c9f1ff", seed=3, clouds=7)
    # Sun rays behind the logo.
    for k in range(12):
        a0, a1 = math.radians(k * 30), math.radians(k * 30 + 14)
        ops.append(poly([(300, 70), (300 + 600 * math.cos(a0), 70 + 600 * math.sin(a0)),
                         (300 + 600 * math.cos(a1), 70 + 600 * math.sin(a1))], alpha("#ffffff", 0.12)))
    ops.append(path("M 0 220 Q 80 170 170 205 Q 260 235 340 190 Q 420 150 480 185 L 480 320 L 0 320 Z",
                    grad=((0, 170), (0, 320), ["#7fdc6a", "#3c9c3a"])))
    ops.append(path("M 0 250 Q 120 225 240 250 Q 360 275 480 240 L 480 320 L 0 320 Z",
                    grad=((0, 230), (0, 320), ["#5cc24a", "#2f7a2c"])))
    floor = themes.floor_body(1)
    for i in range(6):
        ops.append(group(copy.deepcopy(floor), translate=(i * 104 - 30, 282)))
    R = random.Random(9)
    for i in range(14):
        x, y = R.uniform(20, 460), R.uniform(150, 230)
        c = ["#ff5a5a", "#ffd21a", "#4cc94c", "#2fb7ff", "#ff5ab4"][i % 5]
        ops.append(ellipse(x, y, 5, 6, c))
        ops.append(ellipse(x - 1.5, y - 2, 1.6, 1, alpha("#ffffff", 0.8)))
    return frame("ks_title_bg.png", 480, 320, ops)


def game_logo():
    W, H = 260, 86
    ops = []
    letters = "KESKLUNGE"
    colors = ["#ff5a5a", "#ff9f1a", "#ffd21a", "#4cc94c", "#2fb7ff", "#8a6aff", "#ff5ab4", "#ff9f1a", "#4cc94c"]
    for i, ch in enumerate(letters):
        x = 20 + i * 27.5
        y = 54 + 5 * math.sin(i * 0.9)
        ops.append(text(ch, 38, x + 2, y + 3, INK))
        ops.append(text(ch, 38, x, y, colors[i]))
    ops.append(rect(40, 64, 180, 20, "#ffffff", radius=10))
    ops.append(rect(40, 64, 180, 20, INK, radius=10, line=2))
    ops.append(text("RUN  JUMP  SLIDE", 12, 130, 78, "#ff7a1a"))
    return frame("ks_title_logo.png", W, H, ops)


def more_games_button(name, w, h):
    """The promotion board's pill, small enough to keep clear of the screen's corner."""
    ops = pill(6, 5, w - 12, h - 13, "#ff9ad0", "#d8407a")
    ops += label("MORE GAMES", 10, w / 2, 5 + (h - 13) / 2 + 3.6)
    return frame(name, w, h, ops)


def title_hero(name, face, arm):
    # Room above the head for the hair: the frame reaches 40 points higher (and,
    # to keep its centre, lower) than the figure's old 160-point box.
    p = hero.pose(lean=0, fa=(150 + arm, -30), ba=(-30, 30), fl=(6, 4), bl=(-8, 4), face=face, hd=-4)
    ops = [ellipse(80, 190, 46, 8, alpha("#000000", 0.22)), hero_ops("kk", p, 10, -2, 1.9)]
    if face == "closed":
        ops.append(sparkle(128, 74, 8, "#fff36a"))
    return frame(name, 160, 240, ops)


def title():
    gear = lambda x, y: [circle(x, y, 11, "#ffffff"), circle(x, y, 11, INK, line=2)] + \
        [group([rect(-3, -16, 6, 8, "#ffffff"), rect(-3, -16, 6, 8, INK, line=1.6)], translate=(x, y), rotate=k * 45)
         for k in range(8)] + [circle(x, y, 4.5, "#4a90d9")]
    frames = [
        title_hero("ks_title_hero_0.png", "smile", 0),
        title_hero("ks_title_hero_wink.png", "closed", 10),
        title_hero("ks_title_hero_smile.png", "open", 25),
        button("ks_title_start.png", 136, 62, "START", "#8affb0", "#1aa85a", size=26),
        button("ks_title_start_on.png", 136, 62, "START", "#c8ffd8", "#2fd07a", size=26, glow=True),
        button("ks_title_shop.png", 112, 48, "SHOP", "#ffd58a", "#ff8a1a", size=18),
        button("ks_title_shop_on.png", 112, 48, "SHOP", "#ffe9c0", "#ffae4a", size=18, glow=True),
        button("ks_title_high.png", 112, 48, "RANKING", "#b7a6ff", "#6a4ee0", size=16),
        button("ks_title_high_on.png", 112, 48, "RANKING", "#dcd2ff", "#8d76ff", size=16, glow=True),
        round_button("ks_title_help.png", 20, "#8ad8ff", "#2a8fd6",
                     lambda x, y: label("?", 24, x, y + 8)),
        round_button("ks_title_credits.png", 20, "#ffb0d0", "#e0508a",
                     lambda x, y: label("i", 24, x, y + 8)),
        round_button("ks_title_settings.png", 20, "#d0d8e0", "#7a8a9a", gear),
        more_games_button("ks_title_duv.png", 96, 40),
        frame("ks_title_sale.png", 50, 24, [rect(2, 2, 46, 20, "#ff3a3a", radius=8), rect(2, 2, 46, 20, INK,
                                                                                          radius=8, line=2)]
              + label("SALE", 11, 25, 16)),
        game_logo(),
    ]
    anims = {"name": "ks_title_ani", "list": [
        {"delay": 0.12, "frames": ["ks_title_hero_0.png", "ks_title_hero_wink.png", "ks_title_hero_0.png"]},
        {"delay": 0.15, "frames": ["ks_title_hero_smile.png", "ks_title_hero_0.png"]},
        {"delay": 0.1, "frames": ["ks_title_start_on.png", "ks_title_start.png"]},
        {"delay": 0.1, "frames": ["ks_title_shop_on.png", "ks_title_shop.png"]},
        {"delay": 0.1, "frames": ["ks_title_high_on.png", "ks_title_high.png"]},
    ]}
    write_json("atlases/ks_title_ani.json", {"format": 2, "frames": frames, "animations": anims})
    write_json("atlases/ks_title_ani2.json", {"format": 2, "jpeg": True, "frames": [title_background()]})
    # Buttons start off their places; the entrance moves them in.
    kids = [sprite("ks_title_bg.png", (240, 160)),
            sprite("ks_title_logo.png", (270, 268)),
            sprite("ks_title_hero_0.png", (236, 128), tag=1),
            sprite("ks_title_start.png", (520, 163), tag=2, visible=False),
            sprite("ks_title_shop.png", (-60, 239), tag=3, visible=False,
                   children=[sprite("ks_title_sale.png", (100, 44), tag=3, visible=False)]),
            sprite("ks_title_high.png", (-60, 126), tag=4, visible=False),
            sprite("ks_title_help.png", (38, -30), tag=5, visible=False),
            sprite("ks_title_credits.png", (98, -30), tag=6, visible=False),
            sprite("ks_title_settings.png", (416, -30), tag=7, visible=False),
            sprite("ks_title_duv.png", (430, 298), tag=8, opacity=0)]
    write_scene("ks_title_ui", kids)


# ---------------------------------------------------------------- stage select

# frame, stage, theme, hero style, pose; the names come from STAGE_NAMES
BANNERS = [
    ("ks_menu0_prolog.png", 1, 1, "kk", lambda: hero.peek(12, 16)),
    ("ks_menu1_training.png", 2, 2, "GB", lambda: hero.run_cycle(2)),
    ("ks_menu3_challenge.png", 3, 3, "GB", lambda: hero.jump_air(1)),
    ("ks_menu4_universe.png", 4, 6, "GB", lambda: hero.run_cycle(5)),
    ("ks_menu4_1_univers.png", 6, 9, "GB", lambda: hero.hook(4)),
    ("ks_menu6.png", 7, 11, "GB", lambda: hero.jump_air(2)),
    ("ks_menu7.png", 8, 12, "GB", lambda: hero.run_cycle(1, lean=20)),
    ("ks_menu5_christmas.png", 5, 5, "GB", lambda: hero.slide(1, 1)),
    ("ks_menu_wloop.png", 9, 13, "GB", lambda: hero.cheer_jump(3, 16)),
    ("ks_menu_summerspecial.png", 10, 10, "GB", lambda: hero.spin_jump(3, 8)),
]
BW, BH = 196, 196


def banner_card(ops_inside, title, subtitle, accent):
    clip = [{"op": "rect", "x": 6, "y": 6, "w": BW - 12, "h": BH - 12, "radius": 16}]
    ops = [rect(6, 10, BW - 12, BH - 12, alpha("#000000", 0.3), radius=16)]
    ops.append(group(ops_inside, clip=clip))
    ops.append(rect(6, 6, BW - 12, BH - 12, INK, radius=16, line=3))
    ops.append(rect(10, 10, BW - 20, BH - 20, alpha("#ffffff", 0.6), radius=13, line=1.5))
    ops.append(rect(16, 132, BW - 32, 44, alpha("#ffffff", 0.9), radius=12))
    ops.append(rect(16, 132, BW - 32, 44, INK, radius=12, line=2))
    ops.append(text(subtitle, 10, BW / 2, 147, accent))
    size = 18 if len(title) < 11 else 14
    ops.append(text(title, size, BW / 2, 168, INK))
    return ops


def stage_banner(spec):
    name, stage, theme, style, pose = spec
    subtitle, title = STAGE_NAMES[stage]
    bg = themes.background(theme)
    inside = [group(copy.deepcopy(bg["ops"]), scale=1.75, translate=(-240, -8))]
    floor = themes.floor_body(theme)
    for i in range(3):
        inside.append(group(copy.deepcopy(floor), translate=(i * 104 - 10, 118), scale=0.8))
    inside.append(hero_ops(style, pose(), 34, 14, 1.2))
    return frame(name, BW, BH, banner_card(inside, title, subtitle, readable_accent(themes.THEMES[theme][8])))


def readable_accent(color):
    """The theme's accent, darkened until it reads on the banner's white plate."""
    accent = mix(color, "#000000", 0.2)
    while luminance(accent) > 0.45:
        accent = mix(accent, "#000000", 0.15)
    return accent


def luminance(color):
    r, g, b = (int(color[i:i + 2], 16) / 255 for i in (1, 3, 5))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def link_banner(name, title, subtitle, c0, c1, art):
    inside = [rect(0, 0, BW, BH, grad=((0, 0), (0, BH), [c0, c1]))]
    for k in range(10):
        a0, a1 = math.radians(k * 36), math.radians(k * 36 + 18)
        inside.append(poly([(98, 70), (98 + 300 * math.cos(a0), 70 + 300 * math.sin(a0)),
                            (98 + 300 * math.cos(a1), 70 + 300 * math.sin(a1))], alpha("#ffffff", 0.15)))
    inside += art
    return frame(name, BW, BH, banner_card(inside, title, subtitle, "#d8407a"))


def gift_art():
    ops = outlined(rect(62, 52, 72, 56, grad=((0, 52), (0, 108), ["#ff8a9a", "#e0304a"]), radius=6), width=2.6)
    ops += outlined(rect(56, 40, 84, 18, "#ff5a6a", radius=5), width=2.6)
    ops += [rect(91, 40, 14, 68, "#ffd21a"), rect(91, 40, 14, 68, INK, line=2)]
    ops += outlined(ellipse(84, 34, 14, 8, "#ffd21a"), width=2)
    ops += outlined(ellipse(112, 34, 14, 8, "#ffd21a"), width=2)
    ops.append(sparkle(150, 40, 9, "#fff6a0"))
    ops.append(sparkle(46, 94, 7, "#fff6a0"))
    return ops


def soon_art():
    ops = []
    for i, c in enumerate(["#8a6aff", "#2fb7ff", "#4cc94c"]):
        ops += outlined(rect(46 + i * 38, 50 + (i % 2) * 10, 30, 40, c, radius=6), width=2)
        ops.append(text("?", 26, 61 + i * 38, 80 + (i % 2) * 10, "#ffffff"))
    return ops


def sequel_art():
    p = hero.pose(lean=20, fa=(60, 80), ba=(-60, 80), fl=(40, 60), bl=(-30, 20), face="open")
    return [circle(98, 70, 44, alpha("#ffffff", 0.35)), hero_ops("kk", p, 36, -16, 1.2)] + \
        label("2", 40, 150, 70, "#ffd21a")


def padlock(name, body, shackle, mark):
    # The banner places the lock's centre 30 points above its bottom edge, on the
    # name plate (20 to 64 up); the lock is drawn in the top of a tall frame so
    # that it hangs over the picture above the plate instead.
    W, H = 60, 200
    ops = [path("M 16 32 L 16 20 C 16 6 44 6 44 20 L 44 32", shackle, line=7),
           path("M 16 32 L 16 20 C 16 6 44 6 44 20 L 44 32", INK, line=1.6)]
    ops += outlined(rect(8, 28, 44, 32, grad=((0, 28), (0, 60), [mix(body, "#ffffff", 0.4), body]), radius=7),
                    width=2.6)
    ops += mark
    return frame(name, W, H, ops)


def second_key():
    # Placed with its centre at (180, -20) on the winter banner, under the
    # collection bar: the key is drawn in the frame's top left corner so that
    # it shows on the picture, right of the padlock (x 140 to 180, 70 to 94 up).
    ops = outlined(circle(10, 12, 8, grad=((0, 4), (0, 20), ["#fff07a", "#ffb41a"])), width=2)
    ops += [circle(10, 12, 3, INK)]
    ops += outlined(rect(16, 9, 22, 6, "#ffd21a", radius=2), width=2)
    ops += outlined(rect(30, 14, 4, 6, "#ffd21a"), width=1.6) + outlined(rect(24, 14, 3, 5, "#ffd21a"), width=1.6)
    return frame("ks_menu_key3.png", 80, 228, ops)


def tv_screen(name, top, bottom, picture):
    """A small TV for the stage select's link banners: a dark case and a picture behind rounded glass."""
    glass = {"op": "rect", "x": 6, "y": 6, "w": 60, "h": 44, "radius": 5}
    return frame(name, 72, 56, [rect(0, 0, 72, 56, "#2b2b33", radius=8),
                                group([rect(6, 6, 60, 44, grad=((0, 6), (0, 50), [top, bottom]))] + picture,
                                      clip=[glass]),
                                rect(6, 6, 60, 44, "#00000066", radius=5, line=1.5)])


def tv_screens():
    return [tv_screen("ks_menu_tv_screen_03.png", "#5ec8ff", "#c9f1ff",
                      [circle(36, 26, 12, "#ffd84a"), rect(12, 34, 48, 8, "#5fbf4a")]),
            tv_screen("ks_menu_tv_screen_04.png", "#7b4aa8", "#ff9fd0",
                      [poly([(20, 40), (36, 14), (52, 40)], "#ff7a59"), circle(52, 16, 5, "#fff7b0")]),
            tv_screen("ks_menu_tv_screen_05.png", "#3a3a4a", "#7a7a8a",
                      [repeat(5, (0, 6), [line([(12, 14), (60, 14)], 2, "#ffffff80")]),
                       rect(20, 18, 32, 21, "#3a3a4a", radius=4), text("TV", 14, 36, 34, "#ffffff")])]


def stage_select():
    frames = [stage_banner(b) for b in BANNERS]
    frames.append(link_banner("ks_menu6_coming.png", "COMING SOON", "NEW STAGES", "#6a5acd", "#2a2060", soon_art()))
    frames.append(link_banner("ks_menu_gift.png", "SEND A GIFT", "TO A FRIEND", "#ffb0c8", "#ff6a8a", gift_art()))
    frames.append(link_banner("ks_menu_kesk2_2.png", "KESKLUNGE 2", "OUT NOW", "#7ae0ff", "#2f7ad6",
                              sequel_art()))
    keyhole = [circle(30, 41, 5, INK), poly([(27, 43), (33, 43), (35, 53), (25, 53)], INK)]
    frames.append(padlock("ks_menu_key0.png", "#ffc21a", "#c0c8d0", keyhole))
    heart = [path("M 30 54 C 14 44 18 34 24 34 C 28 34 30 38 30 38 C 30 38 32 34 36 34 C 42 34 46 44 30 54 Z",
                  "#ff4a6a")]
    frames.append(padlock("ks_menu_key2.png", "#4a7ad8", "#c0c8d0", heart))
    frames.append(second_key())
    # Collection bar: a tray, and the yellow fill that the code shortens. The
    # counts hang from 14 points up, either side of x 87, so the word stays left
    # of two-digit counts.
    tray = [rect(2, 2, 176, 45.5, alpha("#000000", 0.3), radius=12),
            rect(2, 0, 176, 46.5, "#ffffff", radius=12), rect(2, 0, 176, 46.5, INK, radius=12, line=2.4),
            rect(13, 4.5, 154, 13, "#e8e0d0", radius=6), rect(13, 4.5, 154, 13, INK, radius=6, line=1.4),
            text("COLLECTION", 7, 11, 40, "#b08a40", align="left")]
    frames.append(frame("ks_menu_collect_0.png", 180, 48, tray))
    frames.append(frame("ks_menu_collect_1.png", 154, 13, [rect(0, 0, 154, 13, grad=((0, 0), (0, 13),
                                                                                    ["#fff07a", "#ffb41a"]))]))
    frames.append(more_games_button("ks_menu_duv.png", 96, 36))
    frames.append(frame("ks_menu_btn_lives.png", 128, 40,
                        pill(4, 6, 120, 30, "#ffd58a", "#ff8a1a", radius=15) +
                        [path("M 22 29 C 12 23 14 15 18 15 C 21 15 22 18 22 18 C 22 18 23 15 26 15 C 30 15 32 23 "
                              "22 29 Z", "#ff3a5a")] + label("LIVES SHOP", 13, 70, 26)))
    frames.append(frame("ks_menu_bg.png", 480, 320, sky(480, 320, "#ffcf8a", "#ff8ab4", seed=5, clouds=5) +
                        [path("M 0 270 Q 120 240 240 262 Q 360 284 480 250 L 480 320 L 0 320 Z",
                              grad=((0, 240), (0, 320), ["#b07ad8", "#6a3aa0"]))] +
                        [circle(40 + i * 45, 300 - (i % 3) * 6, 2, alpha("#ffffff", 0.7)) for i in range(10)]))
    frames += tv_screens()
    write_json("atlases/ks_menu_ui.json", {"format": 2, "frames": frames})
    # Hung from the top edge (placed 30 points above it): the ropes run off the
    # screen, the button itself stays clear of the edge.
    back = frame("ks_menu_btn.png", 72, 84, [line([(20, 0), (20, 42)], 3, INK), line([(52, 0), (52, 42)], 3, INK)]
                 + pill(4, 38, 64, 40, "#8ad8ff", "#2a8fd6", radius=12) + label("BACK", 15, 36, 64))
    slash = frame("ks_menu_n_slash.png", 10, 14, [rect(0, 0, 10, 14, "#ffffff01"),
                                                  text("/", 11, 5, 9.6, "#6a4a20")])
    write_json("atlases/menu_images.json", {"images": True, "frames": [back, slash]})
    write_scene("ks_menu_ui_new", [sprite("ks_menu_bg.png", (240, 160))])


# ---------------------------------------------------------------- result

def burst(name, k, n, size=120):
    c = size / 2
    t = (k + 1) / n
    ops = [circle(c, c, c * 0.9 * t, radial=((c, c), c * 0.9 * t, [alpha("#fffbe0", 0.9), alpha("#ffd21a", 0.5),
                                                                   alpha("#ffd21a", 0)]))]
    for i in range(8):
        a = math.radians(i * 45 + k * 10)
        r = c * (0.3 + 0.6 * t)
        ops.append(sparkle(c + r * math.cos(a), c + r * math.sin(a), 6 + 4 * (1 - t), "#ffffff"))
    return frame(name, size, size, ops)


def twinkle(name, k):
    ops = []
    R = random.Random(40 + k)
    for i in range(5):
        x, y = R.uniform(15, 105), R.uniform(15, 105)
        ops.append(sparkle(x, y, R.uniform(4, 9), ["#ffffff", "#fff36a", "#ffd0f0"][i % 3]))
    return frame(name, 120, 120, ops)


def result_effect():
    frames = [burst("ks_result_burst_%d.png" % k, k, 4) for k in range(4)]
    frames += [twinkle("ks_result_twinkle_%d.png" % k, k) for k in range(3)]
    anims = {"name": "ks_result_effect", "list": [
        {"delay": 0.15, "frames": ["ks_result_twinkle_0.png", "ks_result_twinkle_1.png", "ks_result_twinkle_2.png"]},
        {"delay": 0.08, "frames": ["ks_result_burst_%d.png" % k for k in range(4)]},
        {"delay": 0.1, "frames": ["ks_result_burst_3.png", "ks_result_burst_2.png", "ks_result_twinkle_0.png"]},
    ]}
    write_json("atlases/ks_result_effect.json", {"format": 2, "frames": frames, "animations": anims})


def digits_map(name, cell_w, cell_h, size, fill, ink=INK, pad=0):
    W = cell_w * 10
    ops = [rect(0, 0, W, cell_h, "#ffffff01")]
    # Bold digits are about 0.56 em wide; squeeze them so each keeps a gap
    # inside its cell instead of touching its neighbours.
    squeeze = min(1.0, (cell_w - 1.8) / (0.56 * size))
    for d in range(10):
        x = d * cell_w + cell_w / 2
        ops.append(group([text(str(d), size, 1.2, 1.6, ink), text(str(d), size, 0, 0, fill)],
                         translate=(x, cell_h - 6), scale=(squeeze, 1)))
    return frame(name, W, cell_h, ops)


def result_ui():
    frames = [
        # The score stands above the panel (from 242 up); the panel's top is 20
        # points lower than its frame's.
        frame("ks_result_panel.png", 300, 230, [rect(4, 28, 292, 200, alpha("#000000", 0.3), radius=22),
                                                rect(4, 24, 292, 200, alpha("#fffaf0", 0.95), radius=22),
                                                rect(4, 24, 292, 200, INK, radius=22, line=3),
                                                rect(14, 34, 272, 180, "#ffd58a", radius=16, line=2)]),
        frame("ks_result_itembox.png", 150, 140, [circle(75, 70, 62, radial=((75, 70), 62, ["#ffffff", "#fff2c0",
                                                                                           "#ffd58a"])),
                                                  circle(75, 70, 62, INK, line=2.4)] +
              [sparkle(75 + 66 * math.cos(math.radians(a)), 70 + 66 * math.sin(math.radians(a)), 6, "#ffd21a")
               for a in range(0, 360, 45)]),
        frame("ks_result_clear.png", 200, 44, outlined(path("M 10 6 L 190 6 L 178 22 L 190 38 L 10 38 L 22 22 Z",
                                                            grad=((0, 6), (0, 38), ["#ff8a5a", "#e0402a"])),
                                                       width=2.6) + label("STAGE CLEAR!", 18, 100, 29)),
        frame("ks_result_gotitem.png", 150, 30, [rect(2, 2, 146, 26, "#4cc94c", radius=13),
                                                 rect(2, 2, 146, 26, INK, radius=13, line=2)] +
              label("YOU GOT IT!", 14, 75, 21)),
        # Both banners come to rest in the top left corner, above the score's
        # row: the large one is placed by its left middle at (-10, 260), so its
        # ribbon is drawn at the top of a tall frame, starting on the screen.
        frame("ks_result_new.png", 160, 120, outlined(path("M 14 5 L 148 5 L 156 19 L 148 33 L 14 33 L 22 19 Z",
                                                           grad=((0, 5), (0, 33), ["#ff5ab4", "#c0207a"])),
                                                      width=2.6)
              + label("NEW RECORD!", 14, 85, 24.5) + [sparkle(150, 7, 6, "#fff36a")]),
        frame("ks_result_new_small.png", 110, 30, [rect(4, 4, 102, 24, "#ff5ab4", radius=8),
                                                   rect(4, 4, 102, 24, INK, radius=8, line=2)] +
              label("NEW RECORD!", 11, 55, 20.5)),
        button("ks_result_again.png", 136, 50, "PLAY AGAIN", "#8affb0", "#1aa85a", size=16),
        button("ks_result_menu.png", 136, 50, "STAGES", "#8ad8ff", "#2a8fd6", size=16),
        button("ks_result_collection.png", 136, 50, "COLLECTION", "#ffd58a", "#ff8a1a", size=15),
        button("ks_result_shop.png", 136, 50, "LIVES SHOP", "#ffb0d0", "#e0508a", size=15),
        round_button("ks_result_fb.png", 17, "#7a9ae0", "#3b5998", lambda x, y: label("f", 22, x + 1, y + 8)),
        round_button("ks_result_tw.png", 17, "#8ae0ff", "#2aa0e0", lambda x, y: label("t", 22, x, y + 8)),
        frame("ks_menu7_gift.png", 120, 120, gift_art_scaled()),
    ] + result_extra_frames()
    write_json("atlases/ks_result_ui.json", {"format": 2, "frames": frames})
    bg = frame("ks_result_background.png", 480, 320, sky(480, 320, "#7ad0ff", "#d8f4ff", seed=11, clouds=6) +
               [path("M 0 250 Q 120 220 240 246 Q 360 272 480 236 L 480 320 L 0 320 Z",
                     grad=((0, 220), (0, 320), ["#7fdc6a", "#3c9c3a"]))] +
               [rect(0, 236, 480, 84, alpha("#ffffff", 0.1))] +
               [circle(30 + i * 50, 40 + (i % 3) * 14, 3, alpha("#ffffff", 0.7)) for i in range(10)])
    score_map = digits_map("ks_result_score_34.png", 15, 42, 32, "#ffd21a")
    write_json("atlases/result_images.json", {"images": True, "frames": [bg, score_map]})
    kids = [sprite("ks_result_background.png", (240, 160)),
            sprite("ks_result_panel.png", (180, 150), scale=1.0),
            frame_label("SCORE", (70, 263)),
            sprite("ks_result_itembox.png", (172, 130), tag=15, visible=False),
            sprite("ks_result_clear.png", (172, 216)),
            sprite("ks_result_gotitem.png", (172, 52), tag=18, visible=False),
            sprite("ks_result_again.png", (404, 205), tag=1),
            sprite("ks_result_menu.png", (404, 130), tag=2),
            sprite("ks_result_collection.png", (404, 55), tag=3),
            sprite("ks_result_fb.png", (30, 28), tag=13),
            sprite("ks_result_tw.png", (74, 28), tag=14),
            sprite("ks_result_new.png", (-200, 260), tag=19, anchor=(0, 0.5)),
            sprite("ks_result_new_small.png", (-200, 318), tag=24, anchor=(0, 1))]
    write_scene("result_ui", kids)


def frame_label(s, pos):
    # A text sticker of the result atlas (drawn as part of the panel art).
    return sprite("ks_result_score_label.png", pos)


def gift_art_scaled():
    return [group(gift_art(), translate=(-38, -10), scale=1.0),
            rect(10, 96, 100, 20, "#ffffff", radius=10), rect(10, 96, 100, 20, INK, radius=10, line=2),
            text("FREE GIFT", 11, 60, 110, "#e0304a")]


def result_extra_frames():
    return [frame("ks_result_score_label.png", 80, 30, label("SCORE", 20, 40, 22, "#ffffff"))]


# ---------------------------------------------------------------- pause and game over

def toggle(name, s, on):
    ops = pill(2, 2, 106, 36, "#ffffff", "#e0e0e0", radius=12)
    ops.append(text(s, 13, 40, 26, INK))
    ops += outlined(circle(88, 19, 11, "#c0c0c0"), width=2)
    return frame(name, 112, 44, ops)


def option_ui():
    frames = [
        frame("ks_option_panel.png", 280, 250, [rect(4, 8, 272, 238, alpha("#000000", 0.35), radius=24),
                                                rect(4, 4, 272, 238, grad=((0, 4), (0, 242), ["#fffaf0", "#ffe8c0"]),
                                                     radius=24),
                                                rect(4, 4, 272, 238, INK, radius=24, line=3)]),
        frame("ks_option_title.png", 180, 46, outlined(rect(4, 4, 172, 38, grad=((0, 4), (0, 42), ["#8ad8ff",
                                                                                                    "#2a8fd6"]),
                                                             radius=19), width=2.6) + label("PAUSED", 22, 90, 31)),
        button("ks_option_resume.png", 176, 50, "RESUME", "#8affb0", "#1aa85a", size=18),
        button("ks_option_again.png", 124, 44, "RESTART", "#ffd58a", "#ff8a1a", size=14),
        button("ks_option_menu.png", 124, 44, "STAGES", "#8ad8ff", "#2a8fd6", size=14),
        toggle("ks_option_music.png", "MUSIC", True),
        toggle("ks_option_sound.png", "SOUND", True),
        frame("ks_option_on.png", 26, 26, outlined(circle(13, 13, 10, "#4cc94c"), width=2) +
              [line([(8, 13), (12, 17), (18, 9)], 2.6, "#ffffff")]),
        button("ks_option_sequel.png", 176, 34, "PLAY KESKLUNGE 2", "#ff9ad0", "#d8407a", size=12),
        frame("ks_over_panel.png", 320, 200, [rect(4, 8, 312, 188, alpha("#000000", 0.35), radius=24),
                                              rect(4, 4, 312, 188, grad=((0, 4), (0, 192), ["#fff0f0", "#ffd0d8"]),
                                                   radius=24),
                                              rect(4, 4, 312, 188, INK, radius=24, line=3)]),
        button("ks_over_again.png", 96, 44, "RETRY", "#8affb0", "#1aa85a", size=15),
        button("ks_over_menu.png", 96, 44, "STAGES", "#8ad8ff", "#2a8fd6", size=15),
        button("ks_over_shop.png", 96, 44, "LIVES", "#ffb0d0", "#e0508a", size=15),
    ]
    write_json("atlases/ks_option_ui.json", {"format": 2, "frames": frames})
    kids = [color_layer((0, 0, 0, 150)),
            sprite("ks_option_panel.png", (240, 160)),
            sprite("ks_option_title.png", (240, 276)),
            sprite("ks_option_resume.png", (240, 222), tag=0),
            sprite("ks_option_again.png", (172, 168), tag=1),
            sprite("ks_option_menu.png", (308, 168), tag=2),
            sprite("ks_option_music.png", (182, 118), tag=14),
            sprite("ks_option_sound.png", (298, 118), tag=15),
            sprite("ks_option_on.png", (214, 118), tag=16, visible=False),
            sprite("ks_option_on.png", (330, 118), tag=17, visible=False),
            sprite("ks_option_sequel.png", (240, 66), tag=18)]
    write_scene("option_ui", kids)
    kids = [color_layer((40, 0, 10, 160)),
            sprite("ks_over_panel.png", (240, 165)),
            sprite("ks_over_text.png", (240, 238)),
            sprite("ks_over_again.png", (136, 112), tag=2),
            sprite("ks_over_menu.png", (240, 112), tag=3),
            sprite("ks_over_shop.png", (344, 112), tag=4)]
    write_scene("over_ui", kids)
    over_text = frame("ks_over_text.png", 240, 56, [text("GAME OVER", 38, 122, 45, INK),
                                                    text("GAME OVER", 38, 120, 42, "#ff4a5a")])
    over_caption = frame("ks_over_score.png", 97, 34, [rect(0, 0, 97, 34, "#ffffff01")] +
                         label("SCORE", 20, 48, 25, "#ffffff"))
    over_digits = digits_map("ks_over_score_n26.png", 11, 34, 22, "#ffffff")
    write_json("atlases/over_images.json", {"images": True, "frames": [over_text, over_caption, over_digits]})


# ---------------------------------------------------------------- credits

CREDITS = [
    ("KESKLUNGE", None),
    ("GAME DESIGN", "The Kesklunge Team"),
    ("PROGRAMMING", "Engine, Game and Menus Crew"),
    ("ART", "Jelly Painters Guild"),
    ("MUSIC AND SOUND", "The Square Wave Band"),
    ("STAGES", "Course Builders"),
    ("TESTING", "Everyone Who Fell Into A Pit"),
    ("SPECIAL THANKS", "Gummy Bears Everywhere"),
    ("PUBLISHED BY", "HARROWLAKE GAMES"),
]


def credits_part(name, height, top):
    ops = [rect(0, 0, 480, height, grad=((0, -top), (0, 1025 - top), ["#2a2060", "#6a3aa0", "#ff8ab4"]))]
    R = random.Random(height)
    for i in range(60):
        ops.append(circle(R.uniform(0, 480), R.uniform(0, height), R.uniform(0.5, 1.6), alpha("#ffffff", 0.7)))
    return frame(name, 480, height, ops)


def credits():
    top = credits_part("credits_bg_top.png", 520, 0)
    bottom = credits_part("credits_bg_bottom.png", 505, 520)
    write_json("atlases/credits_ui.json", {"format": 2, "jpeg": True, "frames": [top, bottom]})
    frames = [frame("credits_logo.png", 300, 90, [group(game_logo()["ops"], translate=(20, 2))]),
              round_button("credits_back.png", 20, "#8ad8ff", "#2a8fd6",
                           lambda x, y: [poly([(x + 6, y - 9), (x - 7, y), (x + 6, y + 9)], "#ffffff")]),
              frame("credits_hero.png", 160, 160, [hero_ops("kk", hero.cheer_jump(3, 16), 12, 4, 1.45)]),
              frame("credits_end.png", 320, 60, label("THANKS FOR PLAYING!", 24, 160, 40, "#fff36a"))]
    for i, (role, who) in enumerate(CREDITS[1:]):
        frames.append(frame("credits_line_%d.png" % i, 400, 60, [text(role, 14, 200, 22, "#ffd58a")] +
                            label(who, 20, 200, 50, "#ffffff")))
    write_json("atlases/credits_ui2.json", {"format": 2, "frames": frames})
    # The screen reads this scene at load scale 2 on the high-resolution screen, which doubles
    # every sprite: they are written at half their size.
    h = 0.5
    kids = [sprite("credits_bg_top.png", (240, 320), anchor=(0.5, 1), scale=h),
            sprite("credits_bg_bottom.png", (240, -200), anchor=(0.5, 1), scale=h),
            sprite("credits_logo.png", (240, 250), scale=h),
            sprite("credits_hero.png", (240, 120), scale=h)]
    # 72.5 points apart: the scroll stops with the content's last 320 points shown, whose
    # top edge then falls between the fifth and the sixth line, not through a line's words.
    for i in range(len(CREDITS) - 1):
        kids.append(sprite("credits_line_%d.png" % i, (240, 20 - i * 72.5), scale=h))
    # The little hero's raised hand stays clear of the words above it.
    kids.append(sprite("credits_end.png", (240, -578), scale=h))
    kids.append(sprite("credits_hero.png", (240, -668), scale=0.6 * h))
    kids.append(sprite("credits_back.png", (32, 290), tag=0, scale=h))
    write_scene("credits_ui", kids)


# ---------------------------------------------------------------- the reader's fallback font

FONT_CELL = (12, 20)  # points per character cell
FONT_COLS = 16


def missing_font():
    """A plain bitmap font of the printable ASCII characters in equal cells: "missing-font.fnt"
    (and its -hd twin) with the page "missing-font.png", drawn by the bundler."""
    cw, ch = FONT_CELL
    chars = [chr(c) for c in range(32, 127)]
    rows = (len(chars) + FONT_COLS - 1) // FONT_COLS
    W, H = cw * FONT_COLS, ch * rows
    ops = [rect(0, 0, W, H, "#ffffff01")]
    for i, c in enumerate(chars):
        if c == " ":
            continue
        x, y = (i % FONT_COLS) * cw, (i // FONT_COLS) * ch
        ops.append(text(c, 14, x + cw / 2, y + 15, "#ffffff", font="Helvetica-Bold"))
    write_json("atlases/missing_font.json", {"images": True, "frames": [frame("missing-font.png", W, H, ops)]})
    for scale, suffix in ((1, ""), (2, "-hd")):
        lines = ['info face="missing" size=%d' % (14 * scale),
                 "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1" % (ch * scale, 15 * scale, W * scale,
                                                                               H * scale),
                 'page id=0 file="missing-font%s.png"' % suffix, "chars count=%d" % len(chars)]
        for i, c in enumerate(chars):
            x, y = (i % FONT_COLS) * cw * scale, (i // FONT_COLS) * ch * scale
            lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=0 xadvance=%d page=0 chnl=0"
                         % (ord(c), x, y, cw * scale, ch * scale, (cw - 2) * scale))
        with open(os.path.join(ASSETS, "missing-font%s.fnt" % suffix), "w") as f:
            f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- generic popup

# The faces of "ks_popup.ccb" by popup type: (heading, message, border, question).
# A question asks YES or NO; the others are read and closed with OK.
def popup_faces():
    locked = "STAGE LOCKED"
    universe = STAGE_NAMES[4][1]
    return [
        ("RATE THIS GAME?", "Enjoying the run? A rating\nin the store helps a lot.", "#ffd54f", True),
        ("SEND A GIFT?", "Give this game to a friend\nfrom the store.", "#ff8a80", True),
        ("NOTICE", "Please try again later.", "#b3e5fc", False),
        (locked, "Clear the stages before it\nto open this one.", "#e1bee7", False),
        ("COMING SOON!", "New stages are on the way.\nKeep running!", "#c5e1a5", False),
        (locked, "Clear %s to open\n%s." % (universe, STAGE_NAMES[7][1]), "#ffab91", False),
        (locked, "Clear %s to open\n%s." % (universe, STAGE_NAMES[8][1]), "#ff80ab", False),
    ]


def popup_button(name, s, top, bottom, pressed):
    dy = 2 if pressed else 0
    return frame(name, 100, 44, [rect(2, 4, 96, 38, "#00000060", radius=12),
                                 rect(2, 2 + dy, 96, 38, grad=((0, 0), (0, 40), [top, bottom]), radius=12),
                                 rect(3, 3 + dy, 94, 36, "#ffffff", radius=11, line=2),
                                 text(s, 22, 50, 29 + dy, "#ffffff")])


def popup():
    frames = [frame("pp_panel.png", 300, 180, [
        rect(2, 2, 296, 176, grad=((0, 0), (0, 180), ["#3b4b6b", "#1d2538"]), radius=18),
        rect(4, 4, 292, 172, "#ffffff", radius=16, line=4),
        rect(12, 12, 276, 156, "#ffffff40", radius=10, line=2)])]
    for i, (heading, message, border, _) in enumerate(popup_faces()):
        frames.append(frame("pp_msg_%d.png" % i, 260, 90, [
            rect(1, 1, 258, 88, "#0b1020b0", radius=10), rect(1, 1, 258, 88, border, radius=10, line=2),
            text(heading, 22, 131, 33, "#00000080"), text(heading, 22, 130, 31, border),
            {"op": "text", "text": message, "size": 14, "lineHeight": 18, "x": 130, "y": 56, "align": "center",
             "color": "#ffffff"}]))
    for name, s, top, bottom in (("pp_yes", "YES", "#66d16e", "#2e8b3a"), ("pp_no", "NO", "#ef6f6f", "#b02a2a"),
                                 ("pp_ok", "OK", "#66d16e", "#2e8b3a")):
        frames.append(popup_button(name + ".png", s, top, bottom, False))
        frames.append(popup_button(name + "_on.png", s, mix(top, "#000000", 0.25), mix(bottom, "#000000", 0.3),
                                   True))
    write_json("atlases/ks_popup.json", {"format": 2, "frames": frames})

    def item(fr, x, tag, selector):
        p = dict(scene_props((x, -55), tag, sprite=True), isEnabled=True, spriteFileNormal=fr + ".png",
                 spriteFileSelected=fr + "_on.png", spriteFileDisabled=fr + ".png", spriteFramesFile="ks_popup.plist",
                 target=2, selector=selector)
        return {"class": "CCMenuItemImage", "properties": p}

    faces = []
    for i, (_, _, _, question) in enumerate(popup_faces()):
        buttons = [item("pp_yes", -70, 1, "touchedYES"), item("pp_no", 70, 2, "touchedNO")] if question else \
            [item("pp_ok", 0, 1, "touchedYES")]
        menu = scene_props((0, 0), 999, anchor=(0, 0))
        menu.update({"contentSize": [0, 0], "isRelativeAnchorPoint": False, "touchEnabled": False,
                     "accelerometerEnabled": False})
        face = scene_props((240, 160), i, visible=False, anchor=(0, 0), scale=0.8)
        face.update({"contentSize": [0, 0], "isRelativeAnchorPoint": False})
        kids = [sprite("pp_panel.png", (0, 0), tag=1), sprite("pp_msg_%d.png" % i, (0, 25), tag=2)]
        for k in kids:
            k["properties"]["spriteFramesFile"] = "ks_popup.plist"
        faces.append({"class": "CCNode", "properties": face,
                      "children": kids + [{"class": "CCMenu", "properties": menu, "children": buttons}]})
    root = scene_props((0, 0), tag=100, anchor=(0, 0))
    root.update({"contentSize": [480, 320], "isRelativeAnchorPoint": False})
    with open(os.path.join(ASSETS, "scenes", "ks_popup.json"), "w") as f:
        json.dump({"fileType": "NodeBuilder", "fileVersion": 1,
                   "nodeGraph": {"class": "CCNode", "properties": root, "children": faces}}, f, indent=1)
        f.write("\n")


# ---------------------------------------------------------------- title popup

def title_popup():
    """"ks_title_pop.ccb": face 7, the generic popup's message panel with its YES / NO menu,
    parked below the screen so that showing it slides it to the centre."""
    with open(os.path.join(ASSETS, "scenes", "ks_popup.json")) as f:
        popup = json.load(f)
    face = copy.deepcopy(popup["nodeGraph"]["children"][2])
    face["properties"].update({"tag": 7, "position": [240, -200], "visible": False, "scaleX": 1, "scaleY": 1})
    write_scene("ks_title_pop", [face])


# ---------------------------------------------------------------- particles

def particle(name, colors, angle, speed, gravity):
    return {"maxParticles": 60, "duration": 1.2, "particleLifespan": 1.4, "particleLifespanVariance": 0.4,
            "emitterType": 0, "angle": angle, "angleVariance": 50, "speed": speed, "speedVariance": 60,
            "gravityx": 0, "gravityy": gravity, "startParticleSize": 14, "startParticleSizeVariance": 6,
            "finishParticleSize": 6, "sourcePositionx": 240, "sourcePositiony": 160,
            "sourcePositionVariancex": 200, "sourcePositionVariancey": 10, "rotationStart": 0,
            "rotationStartVariance": 180, "rotationEnd": 360, "rotationEndVariance": 180,
            "blendFuncSource": 770, "blendFuncDestination": 1,
            "startColor": colors[0], "startColorVariance": [0.2, 0.2, 0.2, 0], "finishColor": colors[1],
            "texture": {"size": [16, 16], "ops": [sparkle(8, 8, 7.5, "#ffffff")]}}


def particles():
    for name, colors, angle, speed, gravity, y in (
            ("result_particle1", ([1, 0.9, 0.3, 1], [1, 0.5, 0.8, 0]), 270, 40, -60, 330),
            ("result_particle2", ([0.6, 0.9, 1, 1], [1, 1, 1, 0]), 90, 160, -120, 0)):
        p = particle(name, colors, angle, speed, gravity)
        p["sourcePositiony"] = y
        with open(os.path.join(ASSETS, "particles", name + ".json"), "w") as f:
            json.dump(p, f, indent=1)
            f.write("\n")


def main():
    logo()
    title()
    stage_select()
    result_effect()
    result_ui()
    option_ui()
    credits()
    missing_font()
    popup()
    title_popup()
    particles()


if __name__ == "__main__":
    main()
