"""Contact sheets of the built art: scenes of a run composed by kl_artsheet.

Usage: python3 tools/art/contact.py [BUILD_DIR]  ->  BUILD_DIR/artsheets/*.png"""
import os
import subprocess
import sys

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BUNDLE = os.path.join(BUILD, "bundle")
OUT = os.path.join(BUILD, "artsheets")
TOOL = os.path.join(BUILD, "tools", "artsheet", "kl_artsheet")

FLOOR_Y = 80  # screen y of the floor line (camera y -80)
BG_SCALE = 2.783203125


def run_scene(theme, hero="GB", hero_frame=None, tiles="000500060002004009000", extra=(), width=480):
    """A 480 x 320 screen of a run: background, a course of tiles from screen x -52 on, the hero at 120."""
    bg_atlas = "tm14_BG" if theme == 14 else "tm%02db" % theme
    t = "tm%02d" % theme
    lines = ["canvas %d 320 #000000" % width]
    if theme == 12:
        # The chase theme's background is a full screen shown at its own size.
        lines += ["sprite %s %sbg.png %d 0 0 0" % (bg_atlas, t, x) for x in range(0, width, 483)]
    else:
        lines.append("sprite %s %sbg.png -200 0 0 0 %s" % (bg_atlas, t, BG_SCALE))
    for i, c in enumerate(tiles):
        x = 52 + 104 * (i - 1)
        code = int(c, 16)
        if code in (0, 2, 4, 6, 8, 1, 3, 14):
            lines.append("sprite %s %s%s.png %s %s 0.5 1" % (t, t, "tb2" if code == 14 else "tb", x, FLOOR_Y))
        if code in (1, 3, 6, 8):
            lines.append("sprite %s %sjp.png %s %s 0.5 0" % (t, t, x, FLOOR_Y))
        if code == 2:
            lines.append("sprite %s %ssd.png %s %s 0.5 0" % (t, t, x, FLOOR_Y + 40))
        if code in (3, 4, 7, 8):
            lines.append("sprite %s %shk.png %s %s 0.5 0" % (t, t, x, FLOOR_Y + 140))
        if code == 9:
            lines.append("sprite %s %sjt01.png %s %s 0.5 0.5" % (t, t, x, FLOOR_Y))
        if code == 10:
            lines.append("sprite %s %ssl.png %s %s 0.5 1" % (t, t, x, FLOOR_Y))
        if code in (11, 12, 13):
            lines.append("sprite %s %s%s.png %s %s 0.5 1" % (t, t, {11: "ft", 12: "ftstart", 13: "ftfinish"}[code], x, FLOOR_Y))
    lines += list(extra)
    if hero_frame:
        atlas = "GB_run" if hero == "GB" else "kk_run"
        lines.append("sprite %s %s 120 %s 0.5 0.1" % (atlas, hero_frame, FLOOR_Y))
    return lines


def compose(name, lines):
    os.makedirs(OUT, exist_ok=True)
    scene = os.path.join(OUT, name + ".txt")
    with open(scene, "w") as f:
        f.write("\n".join(lines) + "\n")
    png = os.path.join(OUT, name + ".png")
    subprocess.run([TOOL, BUNDLE, scene, png], check=False)
    return png


def jelly_row(y0=FLOOR_Y + 40):
    out = []
    frames = ["ks_game_jelly_3.png"] * 5 + ["ks_game_jelly_0.png"] * 2
    for i, fr in enumerate(frames):
        out.append("sprite game_ui %s %s %s" % (fr, 200 + i * 26, y0 + (i % 3) * 10))
    return out


def interface():
    """The interface of game_ui.ccb as the scene places it (sprites only)."""
    out = ["sprite game_ui ks_game_ui_jelly_icon.png 20 297"]
    xs = [142, 157, 176, 192, 207, 226, 247]
    for i, x in enumerate(xs):
        lit = i in (0, 2, 3)
        out.append("sprite game_ui ks_game_ui_freedom_%s%d.png %d 300 0.5 0.5 0.62" % ("" if lit else "off_", i + 1, x))
    for i in range(5):
        out.append("sprite game_ui ks_game_ui_heart%s.png %d 300" % ("" if i < 3 else "_bg", 300 + i * 22))
    out += ["sprite game_ui ks_game_ui_pause.png 456 298", "sprite game_ui ks_game_ui_btn_jump.png 60 40",
            "sprite game_ui ks_game_ui_btn_slide_on.png 420 40", "sprite game_ui ks_game_ui_map_4.png 240 14",
            "sprite game_ui ks_game_ui_goal_1.png 358 26", "sprite game_ui ks_game_ui_marker.png 190 15"]
    return out


def items():
    out = []
    for i in range(6):
        out.append("sprite game_ui ks_game_jelly_3.png %d %d" % (180 + i * 26, FLOOR_Y + 20 + [0, 8, 16, 16, 8, 0][i]))
    out.append("sprite game_ui ks_game_jelly_0.png 336 %d" % (FLOOR_Y + 60))
    out.append("sprite game_ui gui_bear_0.png 366 %d" % (FLOOR_Y + 70))
    out.append("sprite game_ui ks_game_ui_freedom_5.png 400 %d" % (FLOOR_Y + 80))
    out.append("sprite game_ui ks_game_jelly_h3.png 430 %d 0.5 0.5 1.35" % (FLOOR_Y + 60))
    return out


def chase(gap=130):
    """The chase enemy with its axe just landed behind the hero, and the strike spark."""
    x = 120 - gap
    px, py = x - 75 + 14, FLOOR_Y + 85
    return ["sprite tm12 tm12zz.png %s %s 0.5 0" % (x, FLOOR_Y),
            "sprite tm12 doqui2.png %s %s 0.142 0.903" % (px, py),
            "sprite tm12 doqui8.png %s %s" % (px + 175 - 34, py + 18 - 108)]


def main():
    made = []
    made.append(compose("run_stage1", run_scene(1, hero="kk", hero_frame="kk_010.png", tiles="000016000",
                                                extra=items()) + interface()))
    made.append(compose("run_stage3", run_scene(3, hero_frame="gb_034.png", tiles="002040900",
                                                extra=items() + ["sprite ks_game_eff ks_game_text_ready.png 240 200"]) + interface()))
    made.append(compose("run_stage4_jump", run_scene(6, tiles="0500300A0", extra=items() + [
        "sprite GB_run gb_024.png 120 %d 0.5 0.1" % (FLOOR_Y + 90)]) + interface()))
    made.append(compose("run_stage8_chase", run_scene(12, hero_frame="gb_014.png", tiles="000A000CBD00",
                                                      extra=chase()) + interface()))
    for theme in range(1, 15):
        made.append(compose("course_tm%02d" % theme, run_scene(theme, hero_frame="gb_%03d.png" % 14,
                                                               tiles="0016204839ABCDE0", width=1560)))
    print("\n".join(made))


if __name__ == "__main__":
    main()
