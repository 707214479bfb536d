"""Loading pictures ld1 to ld10: a JPEG atlas each with the sharp picture "ldN_1.jpg"
(480 x 320) and a soft quarter-size "ldN_bu01.png" that the game shows four times larger."""
import copy

import hero
import themes
from artlib import INK, STAGE_NAMES, alpha, frame, group, rect, text, write_json

# stage: (theme, hero style, hero pose); the names come from STAGE_NAMES
STAGES = {
    1: (1, "kk", lambda: hero.peek(12, 16)),
    2: (2, "GB", lambda: hero.run_cycle(2)),
    3: (3, "GB", lambda: hero.jump_air(1)),
    4: (6, "GB", lambda: hero.run_cycle(5)),
    5: (5, "GB", lambda: hero.slide(1, 1)),
    6: (6, "GB", lambda: hero.hook(4)),
    7: (11, "GB", lambda: hero.jump_air(2)),
    8: (12, "GB", lambda: hero.run_cycle(1, lean=20)),
    9: (9, "GB", lambda: hero.cheer_jump(3, 16)),
    10: (10, "GB", lambda: hero.spin_jump(3, 8)),
}


# Where the background is shifted to show its landmark (the witch's castle).
BG_SHIFT = {9: -454}


def picture(stage):
    theme, style, pose = STAGES[stage]
    tag, title = STAGE_NAMES[stage]
    bg = themes.background(theme)
    ops = [group(copy.deepcopy(bg["ops"]), scale=2.9, translate=(BG_SHIFT.get(stage, -200), -3))]
    floor = themes.floor_body(theme)
    for i in range(6):
        ops.append(group(copy.deepcopy(floor), translate=(i * 104 - 20, 250)))
    ops.append(group(hero.figure(hero.STYLES[style], pose()), translate=(10, 34), scale=2.4))
    ops.append(rect(0, 0, 480, 320, alpha("#000000", 0.15)))
    ops.append(rect(240, 36, 224, 64, alpha("#ffffff", 0.85), radius=18))
    ops.append(rect(240, 36, 224, 64, INK, radius=18, line=3))
    ops.append(text(tag, 16, 352, 60, "#ff7a1a"))
    ops.append(text(title, 24 if len(title) <= 10 else 19, 352, 88, INK))
    return ops


def main():
    for n in STAGES:
        ops = picture(n)
        soft = [group(copy.deepcopy(ops), scale=0.25), rect(0, 0, 120, 80, alpha("#ffffff", 0.25))]
        write_json("atlases/ld%d.json" % n, {"format": 2, "jpeg": True, "frames": [
            frame("ld%d_1.jpg" % n, 480, 320, ops), frame("ld%d_bu01.png" % n, 120, 80, soft)]})


if __name__ == "__main__":
    main()
