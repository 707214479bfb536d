"""Effects of the run: the atlas "ks_game_eff" (signs, pops, banners, the warning overlay),
"ks_game_eff_animation" with its nine bursts, the tutorial atlases "ks_game_tutorial_eff" and
"ks_game_tutorial_ef", and the particle descriptions the effects name."""
import json
import math
import os

from artlib import (ASSETS, INK, alpha, burst, circle, ellipse, frame, group, line, mix, outlined, path, poly, r2, rect,
                    star, text, write_json)


def sign(name, words, w, h, fill, size=None, ink=INK, sub=None, drop=0):
    """A bold word in a rounded plaque, readable over any theme. With `drop`, the
    plaque shows that many points below the place the effect puts its centre."""
    if drop:
        f = sign(name, words, w, h, fill, size, ink, sub)
        return frame(name, w, h + 2 * drop, [group(f["ops"], translate=(0, 2 * drop))])
    size = size or h * 0.55
    ops = [rect(3, 5, w - 6, h - 6, alpha("#000000", 0.3), radius=h * 0.35)]
    ops += outlined(rect(3, 2, w - 6, h - 6, grad=((0, 2), (0, h - 4), [mix(fill, "#ffffff", 0.45), fill]),
                         radius=h * 0.35), width=2.6)
    ops.append(rect(10, 6, w - 20, h * 0.18, alpha("#ffffff", 0.45), radius=h * 0.09))
    y = h / 2 + size * 0.36 - (size * 0.2 if sub else 0)
    ops.append(text(words, size, w / 2 + 1, y + 1.5, alpha(ink, 0.6)))
    ops.append(text(words, size, w / 2, y, "#ffffff"))
    if sub:
        ops.append(text(sub, size * 0.42, w / 2, y + size * 0.55, "#ffffff"))
    return frame(name, w, h, ops)


def burst_text(name, words, w, h, fill, size):
    """A word on a spiky burst as wide as the frame, for pop-ups over the hero."""
    ops = [poly(burst(w / 2, h / 2, w / 2 - 1, h / 2 - 1), alpha(mix(fill, "#ffffff", 0.5), 0.9))]
    ops.append(poly(burst(w / 2, h / 2, w / 2 - 1, h / 2 - 1), INK, line=1.6))
    ops.append(text(words, size, w / 2 + 1, h / 2 + size * 0.36 + 1.2, INK))
    ops.append(text(words, size, w / 2, h / 2 + size * 0.36, fill))
    return frame(name, w, h, ops)


def goal_banner():
    W, H = 436, 86
    ops = [path("M 10 14 L 426 14 L 412 44 L 426 74 L 10 74 L 24 44 Z", alpha("#000000", 0.3))]
    ops += outlined(path("M 8 10 L 428 10 L 414 40 L 428 70 L 8 70 L 22 40 Z",
                         grad=((0, 10), (0, 70), ["#ffe98a", "#ffb01a"])), width=3)
    checks = []
    for i in range(0, 14):
        for j in range(2):
            if (i + j) % 2 == 0:
                checks.append(rect(30 + i * 5, 18 + j * 5, 5, 5, INK))
                checks.append(rect(336 + i * 5, 18 + j * 5, 5, 5, INK))
    ops += checks
    ops.append(text("GOAL!", 46, 220, 63, alpha(INK, 0.7)))
    ops.append(text("GOAL!", 46, 218, 60, "#ffffff"))
    for x, y in ((60, 56), (380, 56), (110, 30), (330, 30)):
        ops.append(poly(star(x, y, 7, 3), "#ffffff"))
    return frame("ks_game_eff_goal.png", W, H, ops)


def warning():
    W, H = 480, 320
    ops = []
    for k in range(10):
        a = 0.42 - k * 0.04
        ops.append(rect(k * 5, k * 5, W - k * 10, H - k * 10, alpha("#ff2020", max(a, 0.02)), line=6))
    ops += outlined(poly([(240, 24), (262, 62), (218, 62)], "#ffd21a"), width=2.4)
    ops.append(text("!", 26, 240, 58, INK))
    return frame("ks_game_warning.png", W, H, ops)


def heart_pop(name, n, broken=True):
    W, H = 120, 60
    ops = []
    for i in range(5):
        x = 16 + i * 22
        d = "M %s 34 L %s 26 C %s 22 %s 16 %s 17 C %s 17 %s 19 %s 20 C %s 19 %s 17 %s 17 C %s 16 %s 22 %s 26 Z" % (
            x, x - 8, x - 12, x - 9, x - 4, x - 2, x - 0.5, x, x + 0.5, x + 2, x + 4, x + 9, x + 12, x + 8)
        filled = i >= n if n else True
        ops.append(path(d, "#ff3a5a" if filled else "#b8b8c0"))
        ops.append(path(d, INK, line=1.4))
        if not filled and broken:
            ops.append(path("M %s 19 l -2 5 l 3 3 l -2 5" % x, INK, line=1.2))
    ops.append(text("AXE!" if n == 0 else "x%d" % n, 14, W / 2, 54, INK))
    return frame(name, W, H, ops)


def gut_pop(name, words, fill):
    return sign(name, words, 150, 44, fill, size=20)


def burst_frames(prefix, color, k, n=6):
    """A jelly burst: a ring of drops flying out and fading."""
    t = k / (n - 1)
    W = 80
    ops = []
    c = W / 2
    ops.append(circle(c, c, 6 + 26 * t, alpha("#ffffff", max(0, 0.8 - t)), line=3 * (1 - t) + 0.5))
    if t < 0.4:
        ops.append(circle(c, c, 10 * (1 - t), alpha(mix(color, "#ffffff", 0.6), 0.9)))
    for i in range(8):
        a = math.radians(i * 45 + 20)
        r = 8 + 28 * t
        x, y = c + r * math.cos(a), c + r * math.sin(a)
        s = 4.5 * (1 - t * 0.8)
        ops.append(circle(x, y, s, alpha(color, 1 - t * 0.7)))
        ops.append(circle(x - s * 0.3, y - s * 0.3, s * 0.35, alpha("#ffffff", 1 - t)))
    for i in range(4):
        a = math.radians(i * 90 + 45)
        r = 14 + 22 * t
        ops.append(poly(star(c + r * math.cos(a), c + r * math.sin(a), 4 * (1 - t) + 1, 1.5 * (1 - t) + 0.4),
                        alpha("#ffffff", 1 - t * 0.8)))
    return frame("%s_%d.png" % (prefix, k), W, W, ops)


def letter_sparkle(k, n=6):
    t = k / (n - 1)
    W = 48
    ops = [circle(24, 24, 6 + 16 * t, alpha("#fff6a0", max(0, 0.9 - t)), line=2.5)]
    for i in range(6):
        a = math.radians(i * 60 + k * 10)
        r = 6 + 16 * t
        ops.append(poly(star(24 + r * math.cos(a), 24 + r * math.sin(a), 4 * (1 - t) + 1.2, 1.4), "#ffffff"))
    return frame("eff_sparkle_%d.png" % k, W, W, ops)


def ks_game_eff():
    frames = [
        sign("ks_game_text_ready.png", "READY", 150, 54, "#2fb7ff"),
        sign("ks_game_text_go.png", "GO!", 110, 60, "#3ac83a", size=36),
        sign("ks_game_eff_speed.png", "SPEED UP!", 170, 46, "#ff7a1a", size=22),
        sign("ks_game_eff_flux.png", "SLOW DOWN", 170, 46, "#8a6aff", size=22),
        # Placed at the height of the interface's hearts: shown below them.
        sign("ks_game_eff_life.png", "LIFE +1", 120, 40, "#ff3a5a", size=20, drop=34),
        sign("ks_game_infinity_pop.png", "ENDLESS!", 130, 40, "#4a8aff", size=20),
        sign("ks_game_eff_score.png", "BONUS", 120, 40, "#ffb01a", size=20),
        sign("ks_game_pop_bg.png", "", 110, 110, "#4a8aff"),
        goal_banner(), warning(),
        burst_text("ks_game_pop_good.png", "GOOD!", 100, 60, "#3ac83a", 18),
        burst_text("ks_game_pop_well.png", "WELL DONE", 138, 60, "#2fb7ff", 15),
        burst_text("ks_game_pop_great.png", "GREAT!", 112, 60, "#ff7a1a", 18),
        burst_text("ks_game_pop_gasp.png", "GASP!", 98, 56, "#8a6aff", 17),
        burst_text("ks_game_pop_oops.png", "OOPS!", 100, 56, "#ff3a5a", 17),
        burst_text("ks_game_pop_sweet.png", "SWEET!", 118, 62, "#ff5ab4", 19),
        sign("ks_game_pop_gutinstinct.png", "JUICE RISING", 150, 44, "#ff9f1a", size=17),
        gut_pop("ks_game_pop_gutinstinct01.png", "JUICE 20%", "#ffd21a"),
        gut_pop("ks_game_pop_gutinstinct02.png", "JUICE 40%", "#ffb01a"),
        gut_pop("ks_game_pop_gutinstinct03.png", "JUICE 60%", "#ff8a1a"),
        gut_pop("ks_game_pop_gutinstinct04.png", "JUICE 80%", "#ff5a1a"),
        gut_pop("ks_game_pop_gutinstinct05.png", "DANGER!", "#e8202a"),
        heart_pop("ks_game_pop_brokenhearts.png", 0),
    ]
    frames += [heart_pop("ks_game_pop_brokenhearts%d.png" % n, n) for n in range(1, 6)]
    for n in (1, 2, 3):
        ops = outlined(circle(30, 30, 26, radial=((24, 22), 34, ["#ffffff", "#ffd21a", "#ff8a1a"])), width=3)
        ops.append(text(str(n), 40, 31, 45, alpha(INK, 0.6)))
        ops.append(text(str(n), 40, 30, 43.5, "#ffffff"))
        frames.append(frame("ks_game_pop_%d.png" % n, 60, 60, ops))
    bear = []
    bear.append(circle(30, 30, 28, radial=((30, 30), 28, [alpha("#fff6a0", 0.95), alpha("#fff6a0", 0)])))
    for i in range(8):
        a = math.radians(i * 45)
        bear.append(poly([(30, 30), (30 + 30 * math.cos(a - 0.12), 30 + 30 * math.sin(a - 0.12)),
                          (30 + 30 * math.cos(a + 0.12), 30 + 30 * math.sin(a + 0.12))], alpha("#ffffff", 0.7)))
    bear.append(text("+2000", 18, 31, 37, INK))
    bear.append(text("+2000", 18, 30, 35.5, "#ff3a3a"))
    frames.append(frame("ks_game_eff_jelly.png", 60, 60, bear))
    sk = list(bear[:-2])
    for i, c in enumerate(["#ff5a5a", "#ff9f1a", "#ffd21a", "#4cc94c", "#8a6aff"]):
        sk.append(circle(14 + i * 8, 30 + (i % 2) * 4, 5, c))
    sk.append(text("+2000", 18, 30, 52, "#ffffff"))
    frames.append(frame("ks_game_eff_skittles.png", 60, 60, sk))
    frames.append(frame("ks_game_eff_n58_0.png", 29, 34, [text("x", 30, 15.5, 27, INK), text("x", 30, 14.5, 25.5, "#ffd21a")]))
    door = outlined(path("M 4 60 L 4 24 C 4 4 44 4 44 24 L 44 60 Z", "#8a5a2a"), width=2.2)
    door += outlined(circle(36, 38, 2.4, "#ffd21a"), width=1)
    frames.append(frame("ks_game_door.png", 48, 62, door))
    write_json("atlases/ks_game_eff.json", {"format": 2, "frames": frames})


def eff_animation():
    colors = ["#ffd21a", "#3ac83a", "#2fb7ff", "#ffe01a", "#ff4a4a", "#ff9f1a", "#ffe01a", "#3ac83a", "#a04aff"]
    # 0: a letter lit; 1 green, 2 blue, 3 yellow jelly; 4 red, 5 orange, 6 yellow, 7 green, 8 purple skittles.
    names = ["sparkle", "green", "blue", "yellow", "sred", "sorange", "syellow", "sgreen", "spurple"]
    frames, lst = [], []
    for a, (nm, c) in enumerate(zip(names, colors)):
        if a == 0:
            fr = [letter_sparkle(k) for k in range(6)]
        else:
            fr = [burst_frames("eff_" + nm, c, k) for k in range(6)]
            if a >= 4:  # skittles bursts: a rainbow ring on top
                for k, f in enumerate(fr):
                    f["ops"].append(circle(40, 40, 10 + 4 * k, alpha("#ffffff", 0.5), line=1.2))
        frames += fr
        lst.append({"delay": 0.05, "frames": [f["name"] for f in fr]})
    write_json("atlases/ks_game_eff_animation.json",
               {"format": 2, "frames": frames, "animations": {"name": "ks_game_eff_animation", "list": lst}})


def hand(x, y, press=False):
    d = "M %s %s c -2 -8 4 -9 5 -2 l 1 -10 c 0 -5 6 -5 6 0 l 0 8 c 1 -3 6 -3 6 1 c 1 -3 6 -2 6 2 l 0 10 c 0 8 -6 12 -14 12 c -6 0 -9 -4 -10 -8 Z" % (x, y)
    ops = outlined(path(d, "#ffe0c8"), width=1.8)
    if press:
        ops.insert(0, circle(x + 8, y - 14, 9, alpha("#ffffff", 0.8), line=2.4))
    return ops


def tut(name, words, icon):
    """A hint card: its picture in the top half, one or two lines of words below."""
    W, H = 130, 96
    ops = [rect(2, 2, W - 4, H - 4, alpha("#102040", 0.75), radius=14), rect(2, 2, W - 4, H - 4, "#ffffff", radius=14, line=2)]
    ops += icon
    ops.append({"op": "text", "text": words, "size": 12, "lineHeight": 15, "x": W / 2,
                "y": 84 if "\n" not in words else 69, "align": "center", "color": "#ffffff"})
    return frame(name, W, H, ops)


def tutorial():
    # Pictures above y 54, the hands (24 x 38 from their pivot 17 up) beside them.
    jump = [poly([(85, 8), (100, 26), (91, 26), (91, 48), (79, 48), (79, 26), (70, 26)], "#7affb0")] + hand(28, 30, True)
    slide = [group([path("M 40 22 L 78 48 L 78 38 L 92 56 L 68 56 L 76 50 L 38 26 Z", "#ffd07a")],
                   translate=(-16, -12))] + hand(94, 30, True)
    hook = [line([(50, 4), (50, 20)], 3, "#c8a070"), circle(50, 28, 8, "#ff5a5a", line=3)] + hand(84, 30, True)
    press = hand(36, 30, True) + [text("HOLD", 12, 94, 34, "#ffd21a")]
    tap = hand(36, 30, True) + [text("TAP", 12, 94, 34, "#ffd21a")]
    frames = [tut("ks_game_tutorial_jump.png", "TAP LEFT:\nJUMP", jump),
              tut("ks_game_tutorial_slide.png", "HOLD RIGHT:\nSLIDE", slide),
              tut("ks_game_tutorial_hook.png", "JUMP, THEN\nTOUCH RIGHT", hook),
              tut("ks_game_tutorial_press.png", "PRESS AND\nHOLD", press),
              tut("ks_game_tutorial_tap.png", "TAP", tap)]
    write_json("atlases/ks_game_tutorial_eff.json", {"format": 2, "frames": frames})
    # The blinking ring around a control zone: anchored top-left, 136 x 92.
    blink = []
    for k in range(6):
        a = 0.9 if k % 2 == 0 else 0.35
        ops = [rect(4, 4, 128, 84, alpha("#ffe14a", a), radius=24, line=5),
               rect(10, 10, 116, 72, alpha("#ffffff", a * 0.25), radius=20)]
        blink.append(frame("tut_blink_%d.png" % k, 136, 92, ops))
    write_json("atlases/ks_game_tutorial_ef.json", {"format": 2, "frames": blink, "animations": {
        "name": "ks_game_tutorial_ef", "list": [{"delay": 0.15, "frames": [f["name"] for f in blink]}]}})


def particle(name, values, tex_ops, size=16):
    obj = dict(values)
    obj["texture"] = {"size": [size, size], "ops": tex_ops}
    full = os.path.join(ASSETS, "particles", name + ".json")
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(json.dumps(obj, indent=1) + "\n")


def particles():
    spark = [circle(8, 8, 8, radial=((8, 8), 8, ["#ffffff", alpha("#ffffff", 0.6), alpha("#ffffff", 0)]))]
    bubble = [circle(8, 8, 6.5, alpha("#ffffff", 0.9), line=1.6), circle(5.5, 5.5, 1.8, "#ffffff")]
    drop = [circle(8, 8, 7, radial=((6, 6), 9, ["#ffffff", alpha("#ffe6a0", 0.8), alpha("#ff9f1a", 0)]))]
    blend_add = {"blendFuncSource": 770, "blendFuncDestination": 1}
    blend_norm = {"blendFuncSource": 770, "blendFuncDestination": 771}
    firework = dict(maxParticles=90, duration=0.12, particleLifespan=1.1, particleLifespanVariance=0.3, emitterType=0,
                    angle=90, angleVariance=180, speed=150, speedVariance=40, gravityy=-120,
                    startParticleSize=14, startParticleSizeVariance=4, finishParticleSize=2,
                    startColor=[1, 0.85, 0.3, 1], startColorVariance=[0, 0.15, 0.3, 0], finishColor=[1, 0.3, 0.2, 0],
                    **blend_add)
    particle("Goal_particle1", firework, spark)
    particle("Goal_particle3", dict(firework, maxParticles=60, speed=90, startColor=[0.5, 0.9, 1, 1],
                                    finishColor=[0.8, 0.4, 1, 0], startParticleSize=10), spark)
    particle("stomach_juice_ptc", dict(maxParticles=30, duration=0.3, particleLifespan=1.4, particleLifespanVariance=0.4,
                                       emitterType=0, angle=90, angleVariance=30, speed=60, speedVariance=20,
                                       gravityy=-40, sourcePositionVariancex=8, startParticleSize=10,
                                       startParticleSizeVariance=4, finishParticleSize=4,
                                       startColor=[1, 0.7, 0.2, 0.9], finishColor=[1, 0.9, 0.5, 0], **blend_norm), drop)
    particle("stomach_bubble_ptc1", dict(maxParticles=24, duration=0.4, particleLifespan=1.6, particleLifespanVariance=0.5,
                                         emitterType=0, angle=90, angleVariance=20, speed=50, speedVariance=15,
                                         gravityy=20, sourcePositionVariancex=14, startParticleSize=12,
                                         startParticleSizeVariance=5, finishParticleSize=16,
                                         startColor=[1, 1, 1, 0.9], finishColor=[1, 1, 1, 0], **blend_norm), bubble)
    particle("stomach_bubble_ptc2", dict(maxParticles=40, duration=0.6, particleLifespan=2.0, particleLifespanVariance=0.6,
                                         emitterType=0, angle=90, angleVariance=35, speed=35, speedVariance=15,
                                         gravityy=15, sourcePositionVariancex=24, startParticleSize=6,
                                         startParticleSizeVariance=3, finishParticleSize=9,
                                         startColor=[1, 0.95, 0.8, 0.8], finishColor=[1, 1, 1, 0], **blend_norm), bubble)
    particle("axe_eye_particle", dict(maxParticles=20, duration=-1, particleLifespan=0.5, emitterType=0, angle=90,
                                      angleVariance=40, speed=20, startParticleSize=8, finishParticleSize=1,
                                      startColor=[1, 0.2, 0.2, 1], finishColor=[1, 0.6, 0.2, 0], **blend_add), spark)
    particle("boostjump_ptc", dict(maxParticles=40, duration=0.2, particleLifespan=0.6, particleLifespanVariance=0.2,
                                   emitterType=0, angle=270, angleVariance=60, speed=80, speedVariance=30, gravityy=-60,
                                   startParticleSize=10, finishParticleSize=2, startColor=[0.5, 1, 0.95, 1],
                                   finishColor=[0.3, 0.6, 1, 0], **blend_add), spark)


def main():
    ks_game_eff()
    eff_animation()
    tutorial()
    particles()


if __name__ == "__main__":
    main()
