"""Art of the screens beside the road: the settings ("settings_ui", "settings_images",
"settings_ui.ccb"), the help pages ("rule_ui", "rule2_ui", "rule_ui.ccb"), the tester's screen
("test_mode", "test_mode.ccb"), the earlier stage select's scene ("ks_menu_ui.ccb" over the
"ks_menu_ui" atlas) and the in-game popup ("ks_popup_wloop.ccb", "ks_endingdoor.ccb", their
frames in "ks_popup_door" beside the generic popup's, the sparkle "sGB_end5_bling")."""
import math

import collection
import hero
import themes
import ui
from artlib import INK, alpha, circle, ellipse, frame, group, line, outlined, path, poly, rect, text, write_json
from menus import button, hero_ops, label, pill, sky, sparkle, sprite, write_scene

HALF = 0.5  # scenes read at load scale 2 on the high-resolution screen write their sprites at half size


def node(pos, tag=-1, children=None, size=(0, 0), anchor=(0, 0), custom=None, visible=True, scale=1.0):
    p = {"position": list(pos), "anchorPoint": list(anchor), "scaleX": scale, "scaleY": scale, "rotation": 0,
         "visible": visible, "tag": tag, "contentSize": list(size), "isRelativeAnchorPoint": False}
    if custom:
        p["customClass"] = custom
    n = {"class": "CCNode", "properties": p}
    if children:
        n["children"] = children
    return n


def menu(items, tag=999):
    p = {"position": [0, 0], "anchorPoint": [0, 0], "scaleX": 1, "scaleY": 1, "rotation": 0, "visible": True,
         "tag": tag, "contentSize": [0, 0], "isRelativeAnchorPoint": False, "touchEnabled": False,
         "accelerometerEnabled": False}
    return {"class": "CCMenu", "properties": p, "children": items}


def item(fr, pos, tag, selector, scale=1.0, pressed=None):
    p = {"position": list(pos), "anchorPoint": [0.5, 0.5], "scaleX": 0.5 * scale, "scaleY": 0.5 * scale,
         "rotation": 0, "visible": True, "tag": tag, "isRelativeAnchorPoint": True, "isEnabled": True,
         "spriteFileNormal": fr, "spriteFileSelected": pressed or fr, "spriteFileDisabled": fr,
         "target": 2, "selector": selector}
    return {"class": "CCMenuItemImage", "properties": p}


def panel(name, w, h, top, bottom):
    return frame(name, w, h, [rect(4, 8, w - 8, h - 10, alpha("#000000", 0.3), radius=22),
                              rect(4, 4, w - 8, h - 10, grad=((0, 4), (0, h - 6), [top, bottom]), radius=22),
                              rect(4, 4, w - 8, h - 10, INK, radius=22, line=3)])


def ribbon(name, w, s, top, bottom, size=22):
    return frame(name, w, 46, outlined(rect(4, 4, w - 8, 38, grad=((0, 4), (0, 42), [top, bottom]), radius=19),
                                       width=2.6) + label(s, size, w / 2, 31))


# ---------------------------------------------------------------- settings

def switch(name, on, word=True):
    top, bottom, s = ("#8affb0", "#1aa85a", "ON") if on else ("#e8e8e8", "#b0b0b0", "OFF")
    ops = pill(2, 2, 70, 30, top, bottom, radius=15)
    knob_x = 56 if on else 18
    ops += outlined(circle(knob_x, 17, 11, "#ffffff"), width=2)
    if word:
        ops += label(s, 11, 46 if not on else 26, 22, "#ffffff" if on else "#6a6a6a")
    return frame(name, 74, 36, ops)


def row(name, s, icon):
    ops = [rect(2, 4, 256, 40, alpha("#000000", 0.15), radius=14), rect(2, 2, 256, 40, "#ffffff", radius=14),
           rect(2, 2, 256, 40, INK, radius=14, line=2)]
    ops += icon(26, 22)
    ops.append(text(s, 17, 98, 29, INK))
    # The switch off, without a word: the "ON" face is laid over it when on.
    ops.append(group(switch("x", False, word=False)["ops"], translate=(178, 4)))
    return frame(name, 260, 46, ops)


def note_icon(x, y):
    return [line([(x, y + 7), (x, y - 9), (x + 8, y - 6)], 2.4, INK)] + outlined(circle(x - 5, y + 7, 5, "#ff6a8a"),
                                                                              width=1.6)


def speaker_icon(x, y):
    return outlined(poly([(x - 10, y - 4), (x - 4, y - 4), (x + 3, y - 10), (x + 3, y + 10), (x - 4, y + 4),
                          (x - 10, y + 4)], "#2fb7ff"), width=1.8) + \
        [path("M %g %g Q %g %g %g %g" % (x + 7, y - 6, x + 12, y, x + 7, y + 6), INK, line=2)]


def help_icon(x, y):
    return outlined(circle(x, y, 11, "#ffd21a"), width=1.8) + [text("?", 16, x, y + 6, INK)]


def social_button(name, mark, s, sub, top, bottom, done=False):
    ops = pill(3, 3, 164, 44, top, bottom, radius=14)
    ops += outlined(rect(11, 10, 28, 28, "#ffffff", radius=7), width=1.6)
    ops.append(text(mark, 20, 25, 32, bottom, font="Helvetica-Bold"))
    ops += label(s, 14, 102, 25)
    ops.append(text(sub, 9, 102, 40, alpha("#ffffff", 0.9)))
    if done:
        ops += outlined(circle(158, 10, 9, "#4cc94c"), width=1.6)
        ops.append(line([(153.5, 10), (157, 13.5), (162.5, 6.5)], 2.2, "#ffffff"))
    return frame(name, 172, 54, ops)


def settings():
    frames = [
        ribbon("settings_title.png", 200, "SETTINGS", "#8ad8ff", "#2a8fd6"),
        panel("settings_panel.png", 420, 228, "#fffaf0", "#ffe8c0"),
        row("settings_row_music.png", "MUSIC", note_icon),
        row("settings_row_sound.png", "SOUND", speaker_icon),
        row("settings_row_help.png", "HELP TIPS", help_icon),
        switch("settings_on.png", True),
        social_button("settings_fb_login.png", "f", "CONNECT", "Facebook", "#7a9ae8", "#3b5998"),
        social_button("settings_fb_logout.png", "f", "SIGN OUT", "Facebook connected", "#7a9ae8", "#3b5998", True),
        social_button("settings_tw_login.png", "t", "SIGN IN", "Twitter", "#8ad8ff", "#1d9bf0"),
        social_button("settings_tw_logout.png", "t", "SIGNED IN", "Twitter connected", "#8ad8ff", "#1d9bf0", True),
        frame("settings_hero.png", 110, 110, [hero_ops("kk", hero.cheer_jump(3, 16), 4, 2, 1.0)]),
    ]
    write_json("atlases/settings_ui.json", {"format": 2, "frames": frames})
    bg = frame("rule_bg.png", 480, 320, sky(480, 320, "#bfe9ff", "#ffd6ea", seed=11, clouds=6) +
               [path("M 0 282 Q 120 262 240 276 Q 360 290 480 268 L 480 320 L 0 320 Z",
                     grad=((0, 262), (0, 320), ["#8fd86a", "#4a9a3a"]))])
    write_json("atlases/settings_images.json", {"images": True, "frames": [bg]})
    kids = [sprite("rule_bg.png", (240, 160)),
            sprite("settings_panel.png", (240, 148)),
            sprite("settings_title.png", (262, 287)),
            sprite("settings_hero.png", (404, 236), scale=0.8),
            sprite("settings_row_music.png", (200, 222)),
            sprite("settings_row_sound.png", (200, 176)),
            sprite("settings_row_help.png", (200, 130)),
            sprite("settings_on.png", (287, 222), tag=4),
            sprite("settings_on.png", (287, 176), tag=5),
            sprite("settings_on.png", (287, 130), tag=6),
            sprite("settings_fb_login.png", (148, 72), tag=0),
            sprite("settings_fb_logout.png", (148, 72), tag=2, visible=False),
            sprite("settings_tw_login.png", (332, 72), tag=1),
            sprite("settings_tw_logout.png", (332, 72), tag=3, visible=False)]
    write_scene("settings_ui", kids)


# ---------------------------------------------------------------- help

PAGES = [
    ("RUN AND JUMP", ["Your runner goes by itself.", "Touch the LEFT half to jump,", "again in mid-air to jump twice."]),
    ("SLIDE AND HOOK", ["Touch the RIGHT half to slide", "under the hanging bars; in the", "air it grabs the hooks above."]),
    ("JELLIES", ["Every jelly counts for points.", "Bears are super jellies:", "grab them for a big bonus!"]),
    ("BONUS WORD", ["Seven letters hide in a stage.", "Collect all of them to fill", "the word and win a bonus."]),
    ("WATCH OUT", ["Pits and spikes cost a life.", "When the hearts run out", "the run is over."]),
    ("SPECIAL MODES", ["Endless runs never stop,", "the juice rises behind you", "and an axe chases you."]),
    ("COLLECTION", ["Clear a stage to spin the", "roulette and win an item", "for your collection room."]),
]

# The pictures are 180 x 124 points, drawn with the run's own art: its first
# theme's floor (its line 104 down), obstacles, jellies, letters and hearts.
FLOOR_Y = 104


def art_of(fr, x, y, scale=1.0):
    """A frame of the run's art placed with its top left corner at (x, y)."""
    return group(fr["ops"], translate=(x, y), scale=scale)


def floor(gaps=()):
    ops = []
    for i in range(4):
        if i not in gaps:
            ops.append(art_of({"ops": themes.floor_body(1)}, i * 53 - 8, FLOOR_Y, 0.5))
    return ops


def page_art(i):
    cx = 90
    if i == 0:
        return floor() + [hero_ops("kk", hero.jump_air(2), cx - 50, 6, 0.9)] + [
            path("M 20 104 Q 90 30 160 104", alpha("#2a8fd6", 0.7), line=3)]
    if i == 1:
        # A bar hangs over the floor; the runner slides under it, and a hook
        # waits to the right.
        bar = themes.slide_obstacle(1, False)
        return floor() + [art_of(bar, 40, FLOOR_Y - 36 - 105, 0.5), art_of(themes.hook(1, False), 138, -8, 0.5),
                          hero_ops("kk", hero.slide(1, 1), 14, 32, 0.75)]
    if i == 2:
        ops = floor()
        beans = [ui.jelly("#3ac83a", "x"), ui.golden_jelly(), ui.jelly("#ff4a4a", "x"), ui.jelly("#a04aff", "x"),
                 ui.jelly("#ffe01a", "x", kind="drop")]
        for k, b in enumerate(beans):
            ops.append(art_of(b, 10 + k * 24, 58 - (k % 2) * 10, 1.0))
        ops.append(art_of(ui.bear("x", glow=0.6), 130, FLOOR_Y - 57, 1.5))
        return ops
    if i == 3:
        return [art_of(ui.letter(k, lit=k < 5), 6 + k * 24, 50) for k in range(7)]
    if i == 4:
        hearts = ui.hearts()
        ops = [rect(98, FLOOR_Y + 4, 53, 24, grad=((0, FLOOR_Y), (0, 124), ["#6a4a30", "#2a1a10"]))]
        ops += floor(gaps=(2,))
        ops += [art_of(hearts[1 if k < 2 else 0], 56 + k * 24, 14) for k in range(3)]
        ops.append(art_of(themes.spike(1, False), 30, FLOOR_Y - 32))
        return ops
    if i == 5:
        return [rect(0, 84, 180, 36, grad=((0, 84), (0, 120), ["#ff9ad0", "#d8407a"]))] + \
            [hero_ops("kk", hero.run_cycle(1, lean=20), cx - 40, 0, 0.8)]
    # A shelf of the collection room: an item won, and a place still to fill.
    plate = [ellipse(54, 16, 50, 12, alpha("#000000", 0.25))] + \
        outlined(ellipse(54, 13, 50, 11, grad=((0, 2), (0, 24), ["#e8c090", "#a0703a"])), width=2.4)
    ops = [group(plate, translate=(4, 88), scale=0.8), group(plate, translate=(94, 88), scale=0.8)]
    ops.append(art_of({"ops": collection.balloon()}, 5, 8, 0.85))
    ops += [rect(108, 30, 56, 58, alpha("#3a2a50", 0.55), radius=12), rect(108, 30, 56, 58, "#ffffff99", radius=12,
                                                                            line=2)]
    ops.append(text("?", 30, 136, 70, "#fff6e0"))
    ops.append(sparkle(72, 20, 8, "#fff36a"))
    return ops


def page_card(i):
    title, lines = PAGES[i]
    W, H = 400, 236
    ops = [rect(4, 8, W - 8, H - 10, alpha("#000000", 0.3), radius=20),
           rect(4, 4, W - 8, H - 10, grad=((0, 4), (0, H), ["#fffdf5", "#ffeccc"]), radius=20),
           rect(4, 4, W - 8, H - 10, INK, radius=20, line=3)]
    ops += outlined(circle(34, 34, 18, "#ff8a1a"), width=2) + [text(str(i + 1), 18, 34, 41, "#ffffff")]
    ops.append(text(title, 22, W / 2 + 14, 42, INK))
    ops.append(group([rect(0, 0, 180, 124, grad=((0, 0), (0, 124), ["#dff4ff", "#bfe6ff"]), radius=12)] +
                     page_art(i) + [rect(0, 0, 180, 124, INK, radius=12, line=2)],
                     translate=(14, 66), clip=[{"op": "rect", "x": 0, "y": 0, "w": 180, "h": 124, "radius": 12}]))
    for k, s in enumerate(lines):
        ops.append(text(s, 12, 296, 100 + k * 24, INK))
    for k in range(7):
        ops.append(circle(W / 2 - 48 + k * 16, H - 20, 4.5, "#ff8a1a" if k == i else "#d8c8b0"))
    return frame("rule_page_%d.png" % (i + 1), W, H, ops)


def help_screen():
    write_json("atlases/rule_ui.json", {"format": 2, "frames": [page_card(i) for i in range(len(PAGES))]})
    strip = frame("rule_strip.png", 480, 48, [rect(0, 0, 480, 44, grad=((0, 0), (0, 44), ["#8ad8ff", "#2a8fd6"])),
                                             rect(0, 42, 480, 4, INK)] + label("HOW TO PLAY", 22, 262, 31))
    swipe = frame("rule_swipe.png", 120, 40, [rect(2, 2, 116, 30, alpha("#ffffff", 0.85), radius=15),
                                              rect(2, 2, 116, 30, INK, radius=15, line=1.6),
                                              text("SWIPE", 12, 50, 22, INK),
                                              poly([(84, 10), (98, 17), (84, 24)], "#ff8a1a")])
    sky_bg = frame("rule_sky.png", 480, 320, sky(480, 320, "#bfe9ff", "#fff0d0", seed=21, clouds=7))
    write_json("atlases/rule2_ui.json", {"format": 2, "frames": [strip, swipe, sky_bg]})
    step = 480 / 1.1
    # The sky is a child of the strip (tag 0) so that it stays put while the pages move.
    # Tag 0 stays in place as the pages move: the sky with the title bar on it; the pages lie on top.
    kids = [sprite("rule_sky.png", (0, 320), tag=0, anchor=(0, 1), scale=HALF,
                   children=[sprite("rule_strip.png", (0, 320), anchor=(0, 1), scale=HALF)]),
            sprite("rule_swipe.png", (349, 315), tag=1, anchor=(0, 1), scale=HALF)]
    for i in range(len(PAGES)):
        kids.append(sprite("rule_page_%d.png" % (i + 1), (240 + i * step, 140), scale=HALF))
    write_scene("rule_ui", kids)


# ---------------------------------------------------------------- test screen

def test_screen():
    frames = [frame("test_bg.png", 480, 320, sky(480, 320, "#d8d0ff", "#8a7ad8", seed=31, clouds=4)),
              panel("test_panel.png", 360, 250, "#f0f0ff", "#d0d8ff"),
              ribbon("test_title.png", 220, "TEST MODE", "#b07ad8", "#6a3aa0", size=20),
              button("test_easy.png", 220, 46, "EASY", "#8affb0", "#1aa85a"),
              button("test_normal.png", 220, 46, "NORMAL", "#8ad8ff", "#2a8fd6"),
              button("test_hard.png", 220, 46, "HARD", "#ff9a8a", "#e0304a"),
              button("test_fourth.png", 220, 40, "(RESERVED)", "#e8e8e8", "#b0b0b0", size=14)]
    write_json("atlases/test_mode.json", {"format": 2, "frames": frames})
    kids = [sprite("test_bg.png", (240, 160)),
            sprite("test_panel.png", (240, 160)),
            sprite("test_title.png", (240, 268)),
            sprite("test_easy.png", (240, 212), tag=0),
            sprite("test_normal.png", (240, 160), tag=1),
            sprite("test_hard.png", (240, 108), tag=2),
            sprite("test_fourth.png", (240, 60), tag=3)]
    write_scene("test_mode", kids)


# ---------------------------------------------------------------- the earlier stage select

OLD_BANNERS = [  # tag, page order, frame, custom class, lock frame
    (1001, 1, "ks_menu0_prolog.png", "MenuStageImage", "ks_menu_key0.png"),
    (1002, 2, "ks_menu1_training.png", "MenuStageImage", "ks_menu_key0.png"),
    (1003, 3, "ks_menu3_challenge.png", "MenuStageImage", "ks_menu_key0.png"),
    (1004, 4, "ks_menu4_universe.png", "MenuStageImage", "ks_menu_key0.png"),
    (1005, 5, "ks_menu4_1_univers.png", "MenuStageImage", "ks_menu_key0.png"),
    (1006, 6, "ks_menu6.png", "MenuStageImage", "ks_menu_key0.png"),
    (1007, 7, "ks_menu7.png", "MenuStageImage", "ks_menu_key0.png"),
    (1008, 8, "ks_menu5_christmas.png", "XMasStageImage", "ks_menu_key2.png"),
    (1010, 10, "ks_menu6_coming.png", "GiftImage", None),
    (1011, 11, "ks_menu_gift.png", "GiftImage", None),
]
COUNTED = {1001, 1002, 1003, 1004, 1006, 1007, 1008}


def old_stage_select():
    kids = [sprite("ks_menu_bg.png", (0, 320), tag=1, anchor=(0, 1))]
    for tag, order, fr, custom, lock in OLD_BANNERS:
        x = 240 * order
        children = [sprite(fr, (x, 180), tag=200)]
        # The lock shows 68 points above its place, the key 20 left of and 102
        # above its own (both are drawn for the stage select's banners): they
        # land on the banner's top right corner and under its name plate.
        if lock:
            children.append(sprite(lock, (x + 84, 180), tag=100))
        if tag == 1008:
            children.append(sprite("ks_menu_key3.png", (x + 80, -2), tag=325))
        if tag in COUNTED:
            tray = sprite("ks_menu_collect_0.png", (x, 46), tag=222, children=[
                sprite("ks_menu_collect_1.png", (13, 43.5), tag=300, anchor=(0, 1)),
                node((x, 46), tag=555, size=(180, 48), anchor=(0.5, 0.5))])
            children.append(tray)
        kids.append(node((0, 0), tag=tag, children=children, custom=custom))
    kids.append(sprite("ks_menu_wloop.png", (240 * 9, 180)))
    kids.append(sprite("ks_menu_kesk2_2.png", (240 * 12, 180)))
    kids.append(sprite("ks_menu_btn.png", (25, 345), tag=19, anchor=(0, 1)))
    kids.append(sprite("ks_menu_duv.png", (480, 320), tag=20, anchor=(1, 1)))
    kids.append(sprite("ks_menu_btn_lives.png", (315, 320), tag=21, anchor=(0.5, 1)))
    write_scene("ks_menu_ui", kids)


# ---------------------------------------------------------------- in-game popup

def door_art():
    ops = [rect(0, 0, 300, 200, grad=((0, 0), (0, 200), ["#2a2060", "#6a3aa0"]), radius=20)]
    ops += outlined(rect(110, 40, 80, 130, grad=((0, 40), (0, 170), ["#ffd58a", "#c07a2a"]), radius=38), width=3)
    ops += [rect(120, 52, 60, 112, alpha("#fff6a0", 0.85), radius=30), circle(170, 112, 5, "#c07a2a")]
    ops += [sparkle(60 + k * 45, 30 + (k % 2) * 20, 6, "#fff6a0") for k in range(5)]
    ops.append(rect(0, 0, 300, 200, INK, radius=20, line=3))
    return frame("pp_door.png", 300, 200, ops)


def bling(k):
    r = [8, 14, 20, 12][k]
    ops = [sparkle(30, 30, r, "#fff6a0"), circle(30, 30, r * 0.25, "#ffffff")]
    ops += [sparkle(30 + 18 * math.cos(a), 30 + 18 * math.sin(a), r * 0.35, "#ffffff")
            for a in [k * 0.8 + j * 2.1 for j in range(3)]]
    return frame("sGB_end5_bling_%d.png" % k, 60, 60, ops)


def game_popup():
    frames = [door_art(),
            ribbon("pp_door_title.png", 240, "THE END... OR IS IT?", "#ffd58a", "#ff8a1a", size=16),
            button("pp_door_more.png", 116, 40, "MORE", "#8affb0", "#1aa85a", size=14),
            button("pp_door_close.png", 116, 40, "CLOSE", "#8ad8ff", "#2a8fd6", size=14),
            button("pp_door_full.png", 116, 40, "FULL GAME", "#ffd58a", "#ff8a1a", size=13),
            button("pp_door_sequel.png", 116, 40, "SEQUEL", "#ff9ad0", "#d8407a", size=14),
            frame("pp_wloop_msg.png", 240, 70, label("WITCH'S LOOP", 22, 120, 28, "#ffd58a") +
                  [text("Loop the witch's course", 12, 120, 50, "#ffffff"),
                   text("as long as you can!", 12, 120, 66, "#ffffff")])]
    write_json("atlases/ks_popup_door.json", {"format": 2, "frames": frames})
    write_json("atlases/sGB_end5_bling.json", {
        "format": 2, "frames": [bling(k) for k in range(4)],
        "animations": {"name": "sGB_end5_bling",
                       "list": [{"delay": 0.1, "frames": ["sGB_end5_bling_%d.png" % k for k in (0, 1, 2, 3, 2, 1)]}]}})
    face = node((240, 160), tag=7, visible=False, scale=0, children=[
        # The face grows to half its size: its parts are written at twice theirs.
        sprite("pp_panel.png", (0, 0), scale=2), sprite("pp_wloop_msg.png", (0, 50), scale=2),
        menu([item("pp_yes.png", (-140, -110), 1, "touchedYES", scale=2, pressed="pp_yes_on.png"),
              item("pp_no.png", (140, -110), 2, "touchedNO", scale=2, pressed="pp_no_on.png")])])
    write_scene("ks_popup_wloop", [{"class": "CCLayerColor", "properties": dict(
        node((0, 0))["properties"], contentSize=[480, 320], color=[0, 0, 0], opacity=150, blendFunc=[770, 771],
        touchEnabled=False, accelerometerEnabled=False)}, face])
    buttons = node((0, 0), tag=8, children=[
        menu([item("pp_door_close.png", (110, 62), 0, "touchedNO", scale=0),
              item("pp_door_more.png", (240, 62), 1, "touchedYES", scale=0),
              item("pp_door_full.png", (370, 62), 2, "touchedLink", scale=0),
              item("pp_door_sequel.png", (370, 110), 3, "showLandingPopup", scale=0)])])
    write_scene("ks_endingdoor", [{"class": "CCLayerColor", "properties": dict(
        node((0, 0))["properties"], contentSize=[480, 320], color=[0, 0, 0], opacity=160, blendFunc=[770, 771],
        touchEnabled=False, accelerometerEnabled=False)},
        sprite("pp_door.png", (240, 176)), sprite("pp_door_title.png", (240, 286)), buttons])


def main():
    settings()
    help_screen()
    test_screen()
    old_stage_select()
    game_popup()


if __name__ == "__main__":
    main()
