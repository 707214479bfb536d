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
    lines = ["canvas %d 320 #000000" % width, "sprite %s %sbg.png -200 0 0 0 %s" % (bg_atlas, t, BG_SCALE)]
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


def main():
    made = []
    for theme in range(1, 15):
        made.append(compose("course_tm%02d" % theme, run_scene(theme, hero_frame="gb_%03d.png" % 14,
                                                               tiles="0016204839ABCDE0", width=1560)))
    print("\n".join(made))


if __name__ == "__main__":
    main()
