"""The collection: "Collection.plist" (74 items: ten per stage page, 51-54 common to every stage),
one picture per item in the page atlases "ks_collect_00" .. "ks_collect_06" and "ks_collect_etc",
the room's own pieces in "ks_collect_etc" and "collection_images", the item card's
"ks_popup_facebook", and the scene files "collection_jelly.ccb" and "collection0.ccb" ..
"collection6.ccb"."""
import math
import os
import plistlib

from artlib import (ASSETS, INK, STAGE_NAMES, alpha, burst, circle, ellipse, frame, group, line, mix, outlined, path, poly,
                    rect, star, text, write_json)
from menus import button, label, pill, scene_props, sparkle, sprite, write_scene

WHITE = "#ffffff"
BLACK = "#000000"
CREAM = "#fff6e0"


# ---------------------------------------------------------------- drawing helpers

def shade(c, y0, y1, x0=0, x1=0):
    """A light-to-dark gradient over the span, for a lit-from-above look."""
    return ((x0, y0), (x1, y1), [mix(c, WHITE, 0.5), c, mix(c, BLACK, 0.28)])


def o(op, width=2.4):
    return outlined(op, INK, width)


def blob_rect(x, y, w, h, c, radius=6):
    return o(rect(x, y, w, h, grad=shade(c, y, y + h), radius=radius))


def ball(cx, cy, r, c):
    return o(circle(cx, cy, r, radial=((cx - r * 0.35, cy - r * 0.4), r * 1.4, [mix(c, WHITE, 0.6), c,
                                                                                   mix(c, BLACK, 0.3)])))


def oval(cx, cy, rx, ry, c):
    return o(ellipse(cx, cy, rx, ry, radial=((cx - rx * 0.35, cy - ry * 0.4), max(rx, ry) * 1.4,
                                             [mix(c, WHITE, 0.6), c, mix(c, BLACK, 0.3)])))


def shape_path(d, c, y0, y1):
    return o(path(d, grad=shade(c, y0, y1)))


def shape_poly(points, c):
    ys = [p[1] for p in points]
    return o(poly(points, grad=shade(c, min(ys), max(ys))))


def gleam(cx, cy, rx=6, ry=3.5, a=0.75):
    return ellipse(cx, cy, rx, ry, alpha(WHITE, a))


def shadow(cx=50, cy=88, rx=30, ry=5):
    return ellipse(cx, cy, rx, ry, alpha(BLACK, 0.22))


def stroke(points, width, c):
    return outlined(line(points, width, c), INK, 2.4)


def heart(cx, cy, s, c):
    d = ("M {0} {1} C {2} {3} {4} {5} {6} {7} C {8} {9} {0} {10} {0} {10} C {0} {10} {11} {9} {12} {7} "
         "C {13} {5} {14} {3} {0} {1} Z").format(
        cx, cy + s * 0.9, cx - s * 1.1, cy + s * 0.2, cx - s * 1.05, cy - s * 0.65, cx - s * 0.55, cy - s * 0.7,
        cx - s * 0.25, cy - s * 0.72, cy - s * 0.35, cx + s * 0.25, cx + s * 0.55, cx + s * 1.05, cx + s * 1.1)
    return shape_path(d, c, cy - s * 0.8, cy + s * 0.9)


def music_note(cx, cy, c=INK):
    return [ellipse(cx, cy, 5, 3.6, c), line([(cx + 4.4, cy), (cx + 4.4, cy - 16), (cx + 11, cy - 12)], 2.2, c)]


# ---------------------------------------------------------------- the items

def sock():
    d = "M 40 10 L 62 10 L 62 56 C 62 70 56 80 42 82 L 24 84 C 14 84 12 70 22 66 L 40 58 Z"
    ops = [shadow(44, 88, 26)] + shape_path(d, "#f4f0ea", 10, 84)
    for y in (22, 38):
        ops.append(rect(40, y, 22, 7, "#e8443a"))
    ops += [rect(38, 8, 26, 8, "#e8443a", radius=2), path(d, INK, line=2.4), gleam(47, 30, 3, 8)]
    return ops


def wind_key():
    ops = [shadow()] + o(rect(47, 40, 6, 44, grad=shade("#c9a25a", 0, 0, 40, 60), radius=2))
    ops += ball(35, 28, 15, "#e0b050") + ball(65, 28, 15, "#e0b050")
    ops += [circle(35, 28, 6, "#8a6420"), circle(65, 28, 6, "#8a6420")]
    ops += blob_rect(42, 34, 16, 10, "#c9a25a", 3) + blob_rect(40, 74, 20, 8, "#c9a25a", 2)
    return ops


def paper_crown():
    pts = [(16, 74), (16, 34), (31, 52), (50, 26), (69, 52), (84, 34), (84, 74)]
    ops = [shadow()] + shape_poly(pts, "#f7e27a")
    ops += [line([(16, 64), (84, 64)], 1.6, "#c8a840"), circle(50, 40, 4, "#e8443a"), circle(30, 60, 3, "#3fa2ff"),
            circle(70, 60, 3, "#3fa2ff")]
    return ops


def whistle():
    ops = [shadow()] + o(path("M 20 40 L 62 40 C 80 40 86 50 86 60 C 86 74 74 82 60 82 C 46 82 36 72 36 58 L 20 58 Z",
                              grad=shade("#3fa2ff", 40, 82)))
    ops += [circle(60, 61, 9, mix("#3fa2ff", BLACK, 0.4)), gleam(56, 47, 8, 3)]
    ops += stroke([(20, 49), (10, 30), (24, 20)], 2, "#e8443a")
    return ops


def balloon():
    ops = [line([(50, 70), (46, 82), (54, 92)], 1.6, INK)] + oval(50, 40, 24, 30, "#e8443a")
    ops += o(poly([(45, 74), (55, 74), (50, 68)], "#c8302a")) + [gleam(40, 28, 5, 9)]
    return ops


def alarm_clock():
    ops = [shadow()] + ball(30, 24, 9, "#ffd21a") + ball(70, 24, 9, "#ffd21a")
    ops += stroke([(34, 78), (28, 88)], 3, "#8a6420") + stroke([(66, 78), (72, 88)], 3, "#8a6420")
    ops += ball(50, 54, 30, "#e8443a") + o(circle(50, 54, 22, CREAM))
    ops += [line([(50, 54), (50, 38)], 3, INK), line([(50, 54), (62, 60)], 3, INK), circle(50, 54, 2.5, INK)]
    for k in range(12):
        a = math.radians(k * 30)
        ops.append(circle(50 + 18 * math.sin(a), 54 - 18 * math.cos(a), 1.2, INK))
    return ops


def lunch_box():
    ops = [shadow(), rect(36, 20, 28, 14, INK, radius=6, line=5.4), rect(36, 20, 28, 14, "#6a6a6a", radius=6, line=3)]
    ops += blob_rect(16, 30, 68, 52, "#4cc94c", 8) + [rect(16, 48, 68, 6, mix("#4cc94c", BLACK, 0.3))]
    ops += [circle(50, 51, 5, "#ffd21a"), circle(50, 51, 5, INK, line=1.6), gleam(30, 38, 8, 3)]
    return ops


def kite():
    pts = [(50, 8), (78, 38), (50, 74), (22, 38)]
    ops = [line([(50, 74), (44, 84), (56, 90), (48, 96)], 1.6, INK)] + shape_poly(pts, "#8a6aff")
    ops += [poly([(50, 8), (78, 38), (50, 38)], alpha("#ffd21a", 0.85)), poly([(22, 38), (50, 74), (50, 38)],
                                                                              alpha("#ffd21a", 0.85))]
    ops += [poly(pts, INK, line=2.4), line([(50, 8), (50, 74)], 1.4, INK), line([(22, 38), (78, 38)], 1.4, INK)]
    for x, y in ((44, 84), (56, 90)):
        ops += o(poly([(x - 5, y - 4), (x + 5, y + 4), (x + 5, y - 4), (x - 5, y + 4)], "#e8443a"), 1.6)
    return ops


def button_bear():
    c = "#c8894a"
    ops = [shadow()] + ball(30, 26, 10, c) + ball(70, 26, 10, c) + ball(50, 58, 28, c) + ball(50, 44, 22, c)
    ops += [circle(30, 26, 5, mix(c, WHITE, 0.4)), circle(70, 26, 5, mix(c, WHITE, 0.4))]
    ops += [ellipse(50, 52, 9, 7, mix(c, WHITE, 0.5)), circle(50, 49, 2.8, INK), circle(42, 40, 3.2, INK),
            circle(58, 40, 3.2, INK), circle(50, 72, 3, "#3fa2ff"), circle(50, 72, 3, INK, line=1.2)]
    return ops


def golden_acorn():
    c = "#ffc21a"
    ops = [shadow()] + oval(50, 58, 22, 26, c)
    ops += shape_path("M 24 44 C 24 26 38 20 50 20 C 62 20 76 26 76 44 C 66 40 34 40 24 44 Z", "#b07a2a", 20, 44)
    ops += stroke([(50, 20), (54, 10)], 3, "#6a4a1a") + [gleam(40, 56, 4, 9), sparkle(78, 70, 7, WHITE)]
    return ops


def cone():
    ops = [shadow(50, 86, 32)] + blob_rect(16, 76, 68, 10, "#ff7a1a", 3)
    ops += shape_poly([(40, 14), (60, 14), (76, 78), (24, 78)], "#ff7a1a")
    ops += [poly([(36, 34), (64, 34), (67, 46), (33, 46)], "#ffffff"), poly([(30, 58), (70, 58), (72, 66), (28, 66)],
                                                                             "#ffffff")]
    return ops


def stopwatch():
    ops = [shadow()] + blob_rect(44, 14, 12, 16, "#b0b0b0", 2) + blob_rect(38, 8, 24, 8, "#b0b0b0", 3)
    ops += [group(blob_rect(-5, -8, 10, 16, "#b0b0b0", 2), translate=(72, 32), rotate=45)] + ball(50, 56, 30, "#b0b8c0")
    ops += o(circle(50, 56, 24, WHITE)) + [line([(50, 56), (60, 40)], 3, "#e8443a"), circle(50, 56, 3, INK)]
    for k in range(8):
        a = math.radians(k * 45)
        ops.append(line([(50 + 18 * math.sin(a), 56 - 18 * math.cos(a)), (50 + 22 * math.sin(a), 56 - 22 * math.cos(a))],
                        2, INK))
    return ops


def jump_rope():
    ops = [shadow()] + stroke([(28, 64), (22, 30), (50, 16), (78, 30), (72, 64)], 3, "#3fa2ff")
    ops += o(rect(20, 62, 14, 26, grad=shade("#e8443a", 0, 0, 20, 34), radius=6))
    ops += o(rect(66, 62, 14, 26, grad=shade("#e8443a", 0, 0, 66, 80), radius=6))
    return ops


def dumbbell():
    ops = [shadow()] + blob_rect(24, 46, 52, 10, "#a0a0a0", 4)
    for x in (10, 74):
        ops += blob_rect(x, 28, 16, 46, "#4a4a5a", 6)
    ops += [gleam(18, 36, 3, 6), gleam(82, 36, 3, 6)]
    return ops


def water_bottle():
    ops = [shadow()] + blob_rect(42, 8, 16, 12, "#e8443a", 3) + blob_rect(30, 18, 40, 70, "#3fa2ff", 12)
    ops += [rect(30, 44, 40, 18, alpha(WHITE, 0.5)), gleam(40, 30, 4, 8), text("H2O", 10, 50, 57, "#1d6fc0")]
    return ops


def headband():
    ops = [shadow()] + o(ellipse(50, 52, 34, 22, grad=shade("#ff5ab4", 30, 74)))
    ops += o(ellipse(50, 52, 24, 13, color="#fff6e8"))
    ops += [ellipse(50, 52, 24, 13, INK, line=2), rect(22, 48, 56, 5, alpha(WHITE, 0.55)), sparkle(66, 40, 6, WHITE)]
    return ops


def sneaker(c="#e8443a"):
    d = "M 14 64 C 14 50 20 36 30 36 L 46 36 C 52 46 62 50 76 54 C 86 56 88 64 88 70 L 14 70 Z"
    ops = [shadow(50, 84)] + shape_path(d, c, 36, 70) + blob_rect(12, 68, 78, 12, WHITE, 5)
    ops += [line([(34, 44), (42, 40)], 2, WHITE), line([(36, 50), (46, 46)], 2, WHITE), gleam(26, 46, 4, 6)]
    return ops


def trophy_cup(c="#ffc21a"):
    ops = [shadow(), rect(14, 24, 20, 20, INK, radius=8, line=5.4)]
    ops += [rect(14, 24, 20, 20, color=c, radius=8, line=3.4), rect(66, 24, 20, 20, color=INK, radius=8, line=5.4),
            rect(66, 24, 20, 20, color=c, radius=8, line=3.4)]
    ops += shape_path("M 26 16 L 74 16 L 74 34 C 74 52 62 60 50 60 C 38 60 26 52 26 34 Z", c, 16, 60)
    ops += blob_rect(44, 58, 12, 14, c, 2) + blob_rect(30, 72, 40, 12, "#8a5a2a", 3) + [gleam(36, 28, 4, 9)]
    return ops


def medal(c="#ffc21a", ribbon="#3fa2ff", mark="1"):
    ops = [shadow()] + o(poly([(30, 8), (44, 8), (56, 44), (42, 44)], ribbon))
    ops += o(poly([(70, 8), (56, 8), (44, 44), (58, 44)], mix(ribbon, BLACK, 0.2)))
    ops += ball(50, 62, 24, c) + [circle(50, 62, 16, mix(c, BLACK, 0.2), line=2), text(mark, 20, 50, 70, INK)]
    return ops


def goggles():
    ops = [shadow()] + stroke([(8, 46), (92, 46)], 4, "#4a4a5a")
    for x in (32, 68):
        ops += o(ellipse(x, 50, 18, 15, "#5a5a6a")) + [ellipse(x, 50, 13, 10, radial=((x - 4, 46), 16,
                                                                                         ["#d8f4ff", "#4cb8ff"]))]
    ops += [line([(60, 42), (66, 50), (62, 56), (72, 58)], 1.4, WHITE), gleam(26, 46, 4, 2.4)]
    return ops


def compass():
    ops = [shadow()] + ball(50, 54, 32, "#c9a25a") + o(circle(50, 54, 24, CREAM)) + ball(50, 18, 6, "#c9a25a")
    ops += [poly([(50, 41), (55, 54), (45, 54)], "#e8443a"), poly([(50, 67), (55, 54), (45, 54)], "#3a3a4a"),
            circle(50, 54, 3, INK), text("N", 8, 50, 39, INK)]
    return ops


def lantern():
    ops = [shadow(), rect(38, 8, 24, 10, INK, radius=5, line=5.4), rect(38, 8, 24, 10, "#4a4a5a", radius=5, line=3)]
    ops += blob_rect(30, 16, 40, 10, "#4a4a5a", 3)
    ops += o(rect(32, 26, 36, 48, radial=((50, 50), 26, ["#fffbd0", "#ffd21a", "#ff9f1a"]), radius=4))
    ops += [line([(44, 26), (44, 74)], 2.4, "#4a4a5a"), line([(56, 26), (56, 74)], 2.4, "#4a4a5a")]
    ops += blob_rect(28, 72, 44, 12, "#4a4a5a", 3) + [circle(50, 50, 26, alpha("#fff6a0", 0.25))]
    return ops


def dice():
    ops = [shadow()] + o(poly([(20, 36), (54, 24), (82, 36), (48, 48)], "#ffffff"))
    ops += o(poly([(20, 36), (48, 48), (48, 86), (20, 72)], "#e6e0d8")) + o(poly([(48, 48), (82, 36), (82, 72),
                                                                                  (48, 86)], "#cfc8be"))
    ops += [ellipse(51, 36, 5, 3, "#e8443a")]
    for x, y in ((28, 50), (40, 68), (34, 59)):
        ops.append(circle(x, y, 3, INK))
    for x, y in ((58, 54), (72, 50), (58, 72), (72, 68)):
        ops.append(circle(x, y, 3, INK))
    return ops


def map_scroll():
    ops = [shadow()] + blob_rect(18, 22, 64, 58, "#f0dca0", 2)
    ops += ball(18, 51, 8, "#c9a25a") + ball(82, 51, 8, "#c9a25a")
    ops += [line([(28, 66), (40, 52), (52, 58), (62, 40)], 2, "#8a5a2a"), text("x", 16, 68, 42, "#e8443a")]
    return ops


def grapple():
    ops = [shadow()] + stroke([(50, 10), (50, 56)], 4, "#8a8a9a")
    ops += stroke([(50, 56), (30, 64), (22, 50)], 4, "#8a8a9a") + stroke([(50, 56), (70, 64), (78, 50)], 4, "#8a8a9a")
    ops += stroke([(50, 56), (50, 80)], 4, "#8a8a9a") + ball(50, 10, 6, "#c9a25a")
    ops += [line([(50, 10), (38, 4), (30, 14), (40, 22)], 2.4, "#c8894a")]
    return ops


def pickaxe():
    ops = [shadow()] + stroke([(30, 86), (66, 24)], 6, "#a0703a")
    ops += shape_path("M 22 28 C 40 10 76 8 92 24 C 76 20 62 22 58 28 C 52 26 36 24 22 28 Z", "#9aa4b0", 8, 30)
    return ops


def chest():
    ops = [shadow(50, 88, 36)] + blob_rect(14, 48, 72, 36, "#a0612a", 3)
    ops += shape_path("M 14 48 L 14 36 C 14 20 86 20 86 36 L 86 48 Z", "#b8743a", 22, 48)
    ops += [rect(14, 46, 72, 5, "#ffc21a"), rect(26, 24, 5, 60, "#ffc21a"), rect(69, 24, 5, 60, "#ffc21a")]
    ops += blob_rect(44, 44, 12, 14, "#ffc21a", 2) + [circle(50, 50, 2, INK), sparkle(80, 18, 8, "#fff36a")]
    return ops


def rosette():
    ops = [shadow()] + o(poly([(36, 50), (48, 56), (40, 92), (32, 84)], "#3fa2ff"))
    ops += o(poly([(64, 50), (52, 56), (60, 92), (68, 84)], "#3fa2ff"))
    ops += o(poly(star(50, 40, 32, 24, n=14), grad=shade("#e8443a", 8, 72)))
    ops += ball(50, 40, 17, "#ffc21a") + [text("C", 18, 50, 47, INK)]
    return ops


def hourglass():
    ops = [shadow()] + blob_rect(22, 10, 56, 9, "#a0612a", 3) + blob_rect(22, 81, 56, 9, "#a0612a", 3)
    glass = "M 30 19 L 70 19 C 70 38 54 44 54 50 C 54 56 70 62 70 81 L 30 81 C 30 62 46 56 46 50 C 46 44 30 38 30 19 Z"
    ops += [path(glass, alpha("#d8f4ff", 0.8)), poly([(38, 81), (62, 81), (50, 64)], "#ffd21a"),
            poly([(38, 32), (62, 32), (50, 46)], "#ffd21a"), path(glass, INK, line=2.4), gleam(38, 26, 3, 5)]
    return ops


def star_pebble():
    return [shadow()] + o(poly(star(50, 50, 36, 16), radial=((42, 40), 40, ["#fffbd0", "#ffd21a", "#ff9f1a"])))\
        + [gleam(42, 38, 6, 4), sparkle(80, 20, 7, WHITE)]


def moon_cheese():
    ops = [shadow()] + shape_poly([(14, 74), (86, 74), (86, 50), (14, 34)], "#ffd84a")
    ops += [ellipse(40, 56, 6, 4, "#e0a820"), ellipse(66, 62, 4, 3, "#e0a820"), ellipse(74, 54, 3, 2, "#e0a820")]
    ops += [poly([(14, 34), (86, 50), (86, 46), (14, 30)], mix("#ffd84a", WHITE, 0.5)),
            path("M 70 16 C 60 18 58 32 68 36 C 62 30 64 20 70 16 Z", "#fff0a0")]
    return ops


def space_helmet():
    ops = [shadow()] + ball(50, 48, 34, "#f0f0f4") + o(ellipse(50, 46, 24, 20, radial=((44, 40), 28, ["#6a8aff",
                                                                                                      "#1a2a6a"])))
    ops += [gleam(40, 38, 7, 4), sparkle(60, 50, 3, WHITE)] + blob_rect(24, 76, 52, 10, "#c0c0cc", 4)
    ops += ball(80, 30, 4, "#e8443a")
    return ops


def comet():
    ops = [shadow(58, 88, 20)]
    for k, c in enumerate(("#ff9f1a", "#ffd21a", "#fff6a0")):
        ops.append(path("M 68 30 C 50 {0} 28 {1} 8 {2} C 28 {3} 50 {4} 62 52 Z".format(32 - k * 2, 40 + k * 4, 58 + k * 4,
                                                                                       64, 64),
                        alpha(c, 0.85)))
    ops += ball(68, 42, 16, "#c8d0ff") + [gleam(64, 36, 5, 3)]
    return ops


def ringed_planet(c="#ff9f1a"):
    ops = [shadow()] + [ellipse(50, 52, 44, 12, INK, line=5.4), ellipse(50, 52, 44, 12, "#f0d8a0", line=3.2)]
    ops += ball(50, 50, 24, c)
    ops += [path("M 8 52 C 20 62 80 62 92 52", INK, line=5.4), path("M 8 52 C 20 62 80 62 92 52", "#f0d8a0", line=3.2)]
    ops += [gleam(42, 40, 6, 3.5)]
    return ops


def rocket():
    ops = [shadow()] + o(poly([(34, 62), (22, 84), (40, 76)], "#e8443a")) + o(poly([(66, 62), (78, 84), (60, 76)],
                                                                                 "#e8443a"))
    ops += [path("M 42 78 C 44 90 50 96 50 96 C 50 96 56 90 58 78 Z", "#ffd21a")]
    ops += shape_path("M 50 6 C 66 20 68 44 64 78 L 36 78 C 32 44 34 20 50 6 Z", "#f0f0f4", 6, 78)
    ops += o(circle(50, 40, 8, radial=((48, 38), 10, ["#d8f4ff", "#3fa2ff"])))
    ops += [path("M 50 6 C 58 13 61 18 62 24 L 38 24 C 39 18 42 13 50 6 Z", "#e8443a")]
    return ops


def ufo():
    ops = [shadow()] + [path("M 36 60 L 24 92 L 76 92 L 64 60 Z", alpha("#fff6a0", 0.45))]
    ops += o(ellipse(50, 42, 18, 18, radial=((44, 36), 20, ["#e0fff0", "#4cc94c"])))
    ops += oval(50, 54, 40, 12, "#a0a8b8")
    for x in (24, 37, 50, 63, 76):
        ops.append(circle(x, 55, 3, "#ffd21a"))
    ops += [gleam(44, 34, 4, 3)]
    return ops


def satellite():
    ops = [shadow()]
    for x in (6, 66):
        ops += o(rect(x, 40, 28, 20, "#2a4a9a"))
        ops += [line([(x + 9, 40), (x + 9, 60)], 1.4, "#8ab0ff"), line([(x + 19, 40), (x + 19, 60)], 1.4, "#8ab0ff")]
    ops += blob_rect(36, 34, 28, 32, "#ffc21a", 4) + stroke([(50, 34), (50, 18)], 2, "#a0a0a0") + ball(50, 16, 4,
                                                                                                     "#e8443a")
    return ops


def alien_plush():
    c = "#7ad84a"
    ops = [shadow()] + stroke([(38, 26), (30, 10)], 2.4, c) + stroke([(62, 26), (70, 10)], 2.4, c)
    ops += ball(30, 10, 4, "#ff5ab4") + ball(70, 10, 4, "#ff5ab4") + ball(50, 66, 20, c) + ball(50, 40, 22, c)
    ops += o(ellipse(50, 40, 10, 12, WHITE), 1.8) + [circle(50, 42, 6, INK), circle(48, 39, 2, WHITE),
                                                      path("M 42 54 C 46 58 54 58 58 54", INK, line=2)]
    return ops


def tiny_planet():
    ops = [shadow()] + ball(50, 50, 34, "#3fa2ff")
    ops += [path("M 30 30 C 38 22 50 28 46 38 C 42 46 30 44 30 30 Z", "#4cc94c"),
            path("M 56 52 C 66 46 80 54 74 66 C 68 76 54 70 56 52 Z", "#4cc94c"),
            path("M 26 58 C 32 56 36 62 32 66 C 28 68 24 62 26 58 Z", "#4cc94c"), circle(50, 50, 34, INK, line=2.4),
            gleam(36, 30, 7, 4), sparkle(86, 16, 7, WHITE), sparkle(12, 80, 5, WHITE)]
    return ops


def snow_globe():
    ops = [shadow(50, 90)] + blob_rect(24, 72, 52, 16, "#a0612a", 4)
    ops += o(circle(50, 44, 30, radial=((40, 34), 40, ["#f0faff", "#b8e4ff", "#6ab0e0"])))
    ops += [path("M 40 66 L 50 40 L 60 66 Z", "#2f9a4a"), path("M 40 66 L 50 40 L 60 66 Z", INK, line=1.6)]
    for x, y in ((32, 30), (62, 26), (68, 48), (30, 52), (50, 22), (44, 36)):
        ops.append(circle(x, y, 2.2, WHITE))
    ops += [gleam(36, 28, 6, 4)]
    return ops


def mitten():
    d = "M 30 84 L 30 40 C 30 20 44 12 56 14 C 68 16 72 28 72 40 L 72 84 Z"
    ops = [shadow()] + shape_path("M 30 52 C 16 50 14 34 24 30 C 30 28 34 34 34 40 Z", "#e8443a", 28, 52)
    ops += shape_path(d, "#e8443a", 12, 84) + blob_rect(26, 70, 50, 16, CREAM, 4)
    for x in (36, 46, 56, 66):
        ops.append(line([(x, 72), (x, 84)], 1.4, "#d8c8b0"))
    ops += [circle(52, 44, 4, WHITE), circle(44, 32, 3, WHITE), circle(60, 30, 3, WHITE)]
    return ops


def ice_skate():
    ops = [shadow(50, 90)] + stroke([(14, 82), (86, 82)], 3, "#b0b8c0") + stroke([(30, 76), (30, 82)], 3, "#b0b8c0")
    ops += stroke([(70, 76), (70, 82)], 3, "#b0b8c0")
    ops += shape_path("M 24 14 L 48 14 L 50 50 C 62 52 80 56 82 68 L 82 76 L 20 76 Z", WHITE, 14, 76)
    for y in (24, 34, 44):
        ops.append(line([(30, y), (44, y + 4)], 1.6, "#3fa2ff"))
    return ops


def gingerbread():
    c = "#c87a3a"
    d = ("M 50 8 C 60 8 64 16 64 24 C 64 30 62 32 60 34 L 82 40 C 88 42 86 52 80 52 L 64 50 L 70 80 C 72 88 62 92 58 84 "
         "L 50 68 L 42 84 C 38 92 28 88 30 80 L 36 50 L 20 52 C 14 52 12 42 18 40 L 40 34 C 38 32 36 30 36 24 "
         "C 36 16 40 8 50 8 Z")
    ops = [shadow()] + shape_path(d, c, 8, 90)
    ops += [circle(45, 22, 2.4, INK), circle(55, 22, 2.4, INK), path("M 44 28 C 48 31 52 31 56 28", INK, line=1.6),
            circle(50, 44, 3, "#e8443a"), circle(50, 54, 3, "#4cc94c"), line([(22, 46), (30, 44)], 2, WHITE),
            line([(70, 44), (78, 46)], 2, WHITE)]
    return ops


def candy_cane():
    ops = [shadow()] + [path("M 62 90 L 62 30 C 62 8 30 8 30 30 L 30 36", INK, line=14),
                        path("M 62 90 L 62 30 C 62 8 30 8 30 30 L 30 36", WHITE, line=10)]
    for y in (40, 54, 68, 82):
        ops.append(line([(57, y + 4), (67, y - 4)], 4, "#e8443a"))
    ops += [line([(50, 14), (56, 24)], 4, "#e8443a"), line([(33, 18), (42, 14)], 4, "#e8443a")]
    return ops


def gift_box():
    ops = [shadow()] + blob_rect(18, 44, 64, 42, "#3fa2ff", 3) + blob_rect(14, 32, 72, 14, "#3fa2ff", 3)
    ops += [rect(44, 32, 12, 54, "#ffd21a"), rect(44, 32, 12, 54, INK, line=1.6)]
    ops += o(ellipse(38, 26, 12, 8, "#ffd21a")) + o(ellipse(62, 26, 12, 8, "#ffd21a")) + ball(50, 28, 6, "#ffd21a")
    return ops


def xmas_tree():
    ops = [shadow()] + blob_rect(44, 74, 12, 14, "#8a5a2a", 2)
    for y, w in ((52, 34), (36, 26), (20, 18)):
        ops += shape_poly([(50, y - 16), (50 + w, y + 24), (50 - w, y + 24)], "#2f9a4a")
    for x, y, c in ((40, 62, "#e8443a"), (62, 58, "#ffd21a"), (50, 44, "#3fa2ff"), (44, 30, "#e8443a")):
        ops.append(circle(x, y, 3.4, c))
    ops += o(poly(star(50, 8, 9, 4), "#ffd21a"), 1.8)
    return ops


def snowman():
    ops = [shadow()] + ball(50, 66, 24, WHITE) + ball(50, 34, 17, WHITE)
    ops += blob_rect(36, 8, 28, 16, "#3a3a4a", 2) + blob_rect(30, 20, 40, 5, "#3a3a4a", 2)
    ops += [circle(44, 32, 2.4, INK), circle(56, 32, 2.4, INK), poly([(50, 36), (64, 40), (50, 40)], "#ff7a1a")]
    ops += o(rect(34, 46, 32, 7, "#e8443a", radius=3), 1.8) + [circle(50, 62, 2.6, INK), circle(50, 72, 2.6, INK)]
    return ops


def frozen_bell():
    c = "#8ad8ff"
    ops = [shadow()] + o(ellipse(50, 84, 8, 6, "#6ab0e0"))
    ops += shape_path("M 50 14 C 68 14 72 30 72 48 C 72 62 80 70 86 80 L 14 80 C 20 70 28 62 28 48 C 28 30 32 14 50 14 Z",
                      c, 14, 80)
    ops += [path("M 30 80 L 34 88 L 38 80", WHITE), path("M 62 80 L 66 90 L 70 80", WHITE), gleam(40, 34, 5, 12),
            sparkle(76, 22, 7, WHITE)]
    ops += [circle(50, 10, 5, INK, line=4.8), circle(50, 10, 5, "#6ab0e0", line=2.4)]
    return ops


def wreath():
    ops = [shadow()] + [circle(50, 50, 28, INK, line=20), circle(50, 50, 28, "#2f9a4a", line=16)]
    for k in range(10):
        a = math.radians(k * 36 + 10)
        ops.append(ellipse(50 + 28 * math.cos(a), 50 + 28 * math.sin(a), 6, 3.4, "#4cc94c"))
    for k in range(6):
        a = math.radians(k * 60 + 30)
        ops.append(circle(50 + 28 * math.cos(a), 50 + 28 * math.sin(a), 3.2, "#e8443a"))
    ops += o(poly([(50, 78), (36, 90), (40, 74)], "#e8443a")) + o(poly([(50, 78), (64, 90), (60, 74)], "#e8443a"))
    ops += ball(50, 78, 6, "#e8443a")
    return ops


def music_box(c, note):
    ops = [shadow(50, 90, 34)] + blob_rect(16, 44, 68, 40, c, 4)
    ops += shape_poly([(16, 44), (26, 26), (74, 26), (84, 44)], mix(c, WHITE, 0.2))
    ops += [rect(20, 60, 60, 4, "#ffc21a"), circle(50, 70, 5, "#ffc21a"), circle(50, 70, 5, INK, line=1.4)]
    ops += o(rect(84, 56, 8, 4, "#b0b0b0"), 1.4) + o(rect(90, 50, 4, 16, "#b0b0b0", radius=2), 1.4)
    ops += music_note(62, 20) + [group(music_note(30, 16), scale=1)]
    ops += [text(note, 8, 50, 39, "#fff6e0")]
    return ops


def soda_bottle():
    ops = [shadow()] + o(path("M 42 8 L 58 8 L 58 24 C 58 30 68 34 68 46 L 68 84 C 68 88 64 90 60 90 L 40 90 "
                              "C 36 90 32 88 32 84 L 32 46 C 32 34 42 30 42 24 Z",
                              grad=((32, 0), (68, 0), ["#7ad84a", "#2f9a4a", "#1f6a30"])))
    ops += blob_rect(40, 4, 20, 8, "#e8443a", 2) + [rect(32, 52, 36, 18, "#e8443a"), text("POP", 10, 50, 65, WHITE),
                                                    gleam(40, 42, 3, 10)]
    return ops


def rubber_ring():
    ops = [shadow()] + [circle(50, 50, 28, INK, line=24), circle(50, 50, 28, "#ff5a5a", line=20)]
    for k in range(4):
        a = math.radians(k * 90 + 45)
        ops.append(group([rect(-8, -11, 16, 22, WHITE)], translate=(50 + 28 * math.cos(a), 50 + 28 * math.sin(a)),
                         rotate=k * 90 + 45))
    ops += [circle(50, 50, 17, INK, line=2.4), circle(50, 50, 40, INK, line=2.4), gleam(32, 30, 7, 3)]
    return ops


def hotdog():
    ops = [shadow()] + oval(50, 56, 40, 16, "#e0a050")
    ops += o(rect(8, 42, 84, 14, grad=shade("#c8442a", 42, 56), radius=7))
    ops += [path("M 16 46 C 24 42 30 52 38 46 C 46 40 52 52 60 46 C 68 40 74 52 84 46", "#ffd21a", line=3)]
    ops += o(path("M 10 56 C 30 76 70 76 90 56 C 76 66 24 66 10 56 Z", "#f0b060"), 1.8)
    return ops


def hamburger():
    ops = [shadow()] + shape_path("M 14 46 C 14 18 86 18 86 46 Z", "#e0a050", 20, 46)
    ops += [circle(40, 30, 1.6, CREAM), circle(56, 26, 1.6, CREAM), circle(66, 34, 1.6, CREAM)]
    ops += [path("M 12 46 L 88 46 L 82 54 L 74 48 L 66 54 L 58 48 L 50 54 L 42 48 L 34 54 L 26 48 L 18 54 Z",
                 "#4cc94c")]
    ops += blob_rect(14, 52, 72, 12, "#7a3a1a", 5) + [rect(16, 50, 68, 4, "#ffd21a")]
    ops += blob_rect(14, 64, 72, 16, "#e0a050", 7)
    return ops


def ice_lolly():
    ops = [shadow()] + blob_rect(45, 66, 10, 26, "#e0b070", 4)
    ops += o(rect(28, 8, 44, 64, grad=((0, 8), (0, 72), ["#ff5ab4", "#ffd21a", "#4cc94c"]), radius=20))
    ops += [gleam(38, 24, 4, 10), path("M 28 56 C 34 62 38 56 42 64 C 46 70 50 60 56 66", alpha(WHITE, 0.5), line=2)]
    return ops


def donut():
    ops = [shadow()] + [circle(50, 52, 22, INK, line=26), circle(50, 52, 22, "#e0a050", line=22)]
    ops += [path("M 28 40 C 34 22 66 22 72 40 C 78 54 70 64 60 62 C 56 54 44 54 40 62 C 30 64 22 54 28 40 Z",
                 "#ff8ad0")]
    for x, y, c in ((36, 36, "#3fa2ff"), (52, 30, "#ffd21a"), (64, 38, "#4cc94c"), (44, 44, WHITE), (68, 50, WHITE)):
        ops.append(line([(x, y), (x + 4, y + 2)], 2.4, c))
    ops += [circle(50, 52, 9, INK, line=2.4), circle(50, 52, 33, INK, line=2.4)]
    return ops


def cupcake():
    ops = [shadow()] + shape_poly([(24, 56), (76, 56), (68, 88), (32, 88)], "#3fa2ff")
    for x in (36, 44, 52, 60, 68):
        ops.append(line([(x - 6 + (x - 50) * 0.1, 58), (x - 4 + (x - 50) * 0.1, 86)], 1.4, mix("#3fa2ff", BLACK, 0.3)))
    ops += shape_path("M 20 58 C 14 44 28 36 34 38 C 34 24 48 18 56 24 C 66 20 78 30 74 40 C 84 44 82 58 80 58 Z",
                      "#ffe0f0", 20, 58)
    ops += ball(54, 18, 7, "#e8443a") + [line([(54, 11), (60, 4)], 1.6, INK)]
    return ops


def bubble_jar():
    ops = [shadow()] + o(rect(28, 28, 44, 58, radial=((40, 44), 40, ["#f0faff", "#b8e4ff"]), radius=8))
    ops += blob_rect(30, 18, 40, 12, "#ff5ab4", 3)
    ops += [rect(30, 56, 40, 28, alpha("#ff8ad0", 0.45), radius=6)]
    for x, y, r in ((20, 14, 6), (78, 10, 8), (86, 30, 4), (12, 34, 4)):
        ops += [circle(x, y, r, alpha("#d8f4ff", 0.5)), circle(x, y, r, "#3fa2ff", line=1.6),
                circle(x - r * 0.35, y - r * 0.35, r * 0.25, WHITE)]
    return ops


def ladle():
    ops = [shadow()] + stroke([(74, 8), (56, 52)], 6, "#ffc21a")
    ops += o(path("M 22 50 L 70 50 C 70 70 60 84 46 84 C 32 84 22 70 22 50 Z", grad=shade("#ffc21a", 50, 84)))
    ops += [ellipse(46, 50, 24, 5, "#ff9f1a"), ellipse(46, 50, 24, 5, INK, line=2), gleam(34, 62, 4, 7),
            sparkle(82, 44, 7, WHITE)]
    return ops


def cherries():
    ops = [shadow()] + [path("M 32 60 C 34 40 44 22 56 12", INK, line=3), path("M 66 64 C 64 44 60 26 56 12", INK,
                                                                             line=3)]
    ops += o(path("M 56 12 C 64 8 76 10 80 18 C 70 20 62 18 56 12 Z", "#4cc94c"), 1.8)
    ops += ball(32, 66, 16, "#e8243a") + ball(66, 70, 16, "#e8243a") + [gleam(27, 60, 4, 3), gleam(61, 64, 4, 3)]
    return ops


def love_letter():
    ops = [shadow()] + blob_rect(12, 26, 76, 52, "#fff0f4", 3)
    ops += [poly([(12, 26), (50, 56), (88, 26)], "#ffe0ea"), poly([(12, 26), (50, 56), (88, 26)], INK, line=2)]
    ops += heart(50, 50, 10, "#e8243a")
    return ops


def heart_sticker():
    ops = [shadow()] + heart(50, 48, 32, "#ff5ab4")
    ops += [path("M 80 30 C 84 40 84 46 82 50 L 70 40 Z", "#ffe0f0"), gleam(34, 34, 6, 4), sparkle(72, 70, 6, WHITE)]
    return ops


def rose():
    ops = [shadow()] + stroke([(50, 90), (50, 46)], 3.4, "#2f9a4a")
    ops += o(path("M 50 70 C 36 60 30 70 32 74 C 40 76 46 72 50 70 Z", "#4cc94c"), 1.8)
    ops += o(path("M 50 62 C 62 52 70 60 68 66 C 60 68 54 66 50 62 Z", "#4cc94c"), 1.8)
    ops += ball(50, 30, 20, "#e8243a")
    ops += [path("M 38 28 C 40 18 56 16 60 26 C 56 22 46 22 44 30", mix("#e8243a", BLACK, 0.35), line=2),
            path("M 44 34 C 48 28 56 30 56 36", mix("#e8243a", BLACK, 0.35), line=2)]
    return ops


def cracked_heart():
    ops = [shadow()] + heart(50, 48, 32, "#e8243a")
    ops += [line([(50, 24), (44, 38), (56, 48), (46, 60), (52, 76)], 3.4, INK), gleam(34, 34, 6, 4)]
    return ops


def locket():
    ops = [shadow()] + [path("M 20 10 C 24 40 40 44 50 44 C 60 44 76 40 80 10", "#ffc21a", line=2.4)]
    ops += heart(50, 62, 24, "#ffc21a") + [heart(50, 62, 14, "#ff5ab4")[0]]
    ops += [gleam(40, 52, 4, 3)]
    return ops


def padlock():
    ops = [shadow()] + [path("M 32 48 L 32 32 C 32 10 68 10 68 32 L 68 48", INK, line=12),
                        path("M 32 48 L 32 32 C 32 10 68 10 68 32 L 68 48", "#b0b8c0", line=8)]
    ops += blob_rect(20, 44, 60, 44, "#ff5ab4", 8) + heart(50, 62, 8, "#ffd21a")
    ops += [rect(48, 68, 4, 10, INK), gleam(30, 52, 4, 3)]
    return ops


def tissue_box():
    ops = [shadow()] + blob_rect(14, 42, 72, 44, "#8ad8ff", 4)
    ops += [ellipse(50, 44, 20, 5, mix("#8ad8ff", BLACK, 0.4))]
    ops += o(path("M 38 46 C 30 26 44 20 50 8 C 56 20 70 26 62 46 Z", WHITE), 1.8)
    ops += [heart(34, 66, 6, "#ff5ab4")[0], heart(66, 66, 6, "#ff5ab4")[0], path("M 20 52 C 34 60 66 60 80 52",
                                                                                  alpha(WHITE, 0.5), line=2)]
    return ops


def hand_mirror():
    ops = [shadow()] + stroke([(50, 64), (50, 92)], 8, "#ff5ab4")
    ops += o(ellipse(50, 38, 28, 32, "#ff5ab4")) + o(ellipse(50, 38, 21, 25, radial=((42, 30), 30, ["#ffffff",
                                                                                                     "#b8e4ff"])))
    ops += [line([(38, 22), (50, 36), (44, 50), (56, 60)], 1.6, INK), line([(50, 36), (64, 30)], 1.6, INK)]
    return ops


def teardrop_gem():
    d = "M 50 8 C 62 30 76 44 76 62 C 76 78 64 88 50 88 C 36 88 24 78 24 62 C 24 44 38 30 50 8 Z"
    ops = [shadow()] + o(path(d, radial=((42, 50), 44, ["#e0f0ff", "#6ab0ff", "#2a5ac0"])))
    ops += [poly([(50, 30), (64, 58), (50, 78), (36, 58)], alpha(WHITE, 0.3)), line([(36, 58), (64, 58)], 1.2,
                                                                                   alpha(WHITE, 0.6)),
            gleam(40, 52, 4, 8), sparkle(74, 24, 7, WHITE)]
    return ops


def blunt_axe():
    ops = [shadow()] + stroke([(28, 88), (62, 20)], 7, "#a0703a")
    ops += shape_path("M 52 14 C 66 6 86 14 90 34 C 84 46 72 48 60 44 L 66 30 L 54 24 Z", "#9aa4b0", 6, 48)
    ops += [path("M 88 24 C 90 30 90 36 88 40", alpha(WHITE, 0.7), line=2), line([(70, 22), (74, 30)], 1.4, INK)]
    return ops


PAGES = [
    # stage (its name, from STAGE_NAMES, heads the room), items (title, description, tier, drawing)
    (1, [
        ("Striped Sock", "Left behind at the start line.\\nStill warm.", 1, sock),
        ("Wind-up Key", "Turns twice, then stops.\\nNobody knows what it opens.", 1, wind_key),
        ("Paper Crown", "Folded from an old map.", 1, paper_crown),
        ("Pocket Whistle", "One short note for every jump.", 1, whistle),
        ("Red Balloon", "Tied to the first platform.\\nIt pulls a little.", 1, balloon),
        ("Alarm Clock", "It rang. Somebody ran.", 2, alarm_clock),
        ("Lunch Box", "Two jellies and a note:\\n\"Don't stop.\"", 2, lunch_box),
        ("Lost Kite", "Flew off the course\\nand came back.", 2, kite),
        ("Button Bear", "Sewn with spare buttons.\\nA loyal fan.", 3, button_bear),
        ("Golden Acorn", "Found under the very\\nfirst pit.", 3, golden_acorn),
    ]),
    (2, [
        ("Practice Cone", "Knocked over a hundred times.", 1, cone),
        ("Stopwatch", "Always a second behind.", 1, stopwatch),
        ("Jump Rope", "Skip, skip, slide.", 1, jump_rope),
        ("Dumbbell", "Heavier than it looks.", 1, dumbbell),
        ("Water Bottle", "Refilled at every checkpoint.", 1, water_bottle),
        ("Sweat Band", "Keeps the eyes on the course.", 2, headband),
        ("Red Sneaker", "Worn through at the toe.", 2, sneaker),
        ("Training Cup", "For finishing the drill.\\nEvery single time.", 2, trophy_cup),
        ("Gold Medal", "First place in practice.", 3, medal),
        ("Coach's Trophy", "Handed over with a nod.", 3, lambda: trophy_cup("#c0c8d8")),
    ]),
    (3, [
        ("Cracked Goggles", "Survived one dive too many.", 1, goggles),
        ("Old Compass", "Points to the next jelly.", 1, compass),
        ("Lantern", "For the dark stretches.", 1, lantern),
        ("Lucky Dice", "Always rolls a jump.", 1, dice),
        ("Treasure Map", "X marks the goal.", 1, map_scroll),
        ("Rope Hook", "Caught on every ledge.", 2, grapple),
        ("Pickaxe", "Chipped a path through.", 2, pickaxe),
        ("Hourglass", "The sand runs uphill\\nwhen nobody looks.", 2, hourglass),
        ("Treasure Chest", "Heavy. Rattles.\\nWon't open.", 3, chest),
        ("Challenger Rosette", "Awarded for the hard way.", 3, rosette),
    ]),
    (4, [
        ("Star Pebble", "Fell from the night sky.\\nStill glowing.", 1, star_pebble),
        ("Moon Cheese", "Tastes faintly of craters.", 1, moon_cheese),
        ("Space Helmet", "Fogs up on the big jumps.", 1, space_helmet),
        ("Comet Tail", "Snipped off as it passed.", 1, comet),
        ("Orbit Ring", "It goes round and round.", 1, ringed_planet),
        ("Toy Rocket", "Three, two, one...", 2, rocket),
        ("Saucer", "Came in peace,\\nleft a jelly.", 2, ufo),
        ("Satellite", "Sends back the high scores.", 2, satellite),
        ("Alien Plush", "Says hello in three\\nlanguages.", 3, alien_plush),
        ("Tiny Planet", "Fits in a pocket.\\nHas its own weather.", 3, tiny_planet),
    ]),
    (5, [
        ("Snow Globe", "Shake it to start the run.", 1, snow_globe),
        ("Knitted Mitten", "Its twin is still\\nout there.", 1, mitten),
        ("Ice Skate", "For the slippery strips.", 1, ice_skate),
        ("Gingerbread Runner", "Runs faster than you.\\nAlmost.", 1, gingerbread),
        ("Candy Cane", "Hooked on the last ledge.", 1, candy_cane),
        ("Gift Box", "Don't open it\\nbefore the goal.", 2, gift_box),
        ("Little Tree", "Decorated with jellies.", 2, xmas_tree),
        ("Snowman", "Waved at every jump.", 2, snowman),
        ("Frozen Bell", "Rings without a sound.", 3, frozen_bell),
        ("Holly Wreath", "Hung on the goal gate.", 3, wreath),
    ]),
    (7, [
        ("Soda Pop", "Fizzes on the slopes.", 1, soda_bottle),
        ("Rubber Ring", "For the juice that rises.", 1, rubber_ring),
        ("Hotdog", "Caught mid-air.", 1, hotdog),
        ("Hamburger", "Stacked just right.", 1, hamburger),
        ("Ice Lolly", "Three flavours, one stick.", 1, ice_lolly),
        ("Sprinkle Donut", "The hole is the best part.", 2, donut),
        ("Cupcake", "A cherry on every top.", 2, cupcake),
        ("Bubble Jar", "Blow once for luck.", 2, bubble_jar),
        ("Golden Ladle", "Stirs the juice\\nthe right way round.", 3, ladle),
        ("Cherry Pair", "Two of a kind.", 3, cherries),
    ]),
    (8, [
        ("Love Letter", "Never sent.", 1, love_letter),
        ("Heart Sticker", "Peels off a little\\nat one corner.", 1, heart_sticker),
        ("Single Rose", "Dropped on the run.", 1, rose),
        ("Cracked Heart", "It still beats.", 1, cracked_heart),
        ("Tissue Box", "For the ones who fell.", 1, tissue_box),
        ("Heart Locket", "A picture of a jelly inside.", 2, locket),
        ("Heart Padlock", "The key is long gone.", 2, padlock),
        ("Hand Mirror", "Cracked, but it\\nstill smiles back.", 2, hand_mirror),
        ("Teardrop Gem", "Cried once, kept forever.", 3, teardrop_gem),
        ("Blunt Axe", "Dropped by the one\\nwho chased you.", 3, blunt_axe),
    ]),
]

COMMON = [
    (51, "Music Box: Menu Theme", "Plays the tune of the menus.", 3, lambda: music_box("#e8443a", "MENU")),
    (52, "Music Box: Sleigh Ride", "Jingles when wound.", 3, lambda: music_box("#2f9a4a", "SLEIGH")),
    (53, "Music Box: Midnight Snow", "Plays very softly.", 3, lambda: music_box("#3a4aa0", "SNOW")),
    (54, "Music Box: Bells", "Every note a bell.", 3, lambda: music_box("#ffb01a", "BELLS")),
]


def page_items(page):
    """Item numbers of a page: ten in a row, 51-54 left to the common items."""
    first = page * 10 + 1 if page < 5 else 55 + (page - 5) * 10
    return list(range(first, first + 10))


def item_frame(n):
    return "ks_collect_item_%02d.png" % n


def write_collection():
    entries = {}
    for page, (stage, items) in enumerate(PAGES):
        for n, (title, desc, tier, _) in zip(page_items(page), items):
            entries["collection%02d" % n] = [n, False, False, item_frame(n), stage, tier, title, desc]
    for n, title, desc, tier, _ in COMMON:
        entries["collection%02d" % n] = [n, False, False, item_frame(n), 0, tier, title, desc]
    data = plistlib.dumps(dict(sorted(entries.items())), fmt=plistlib.FMT_XML)
    # Without the document-type line, which names an outside address.
    data = b"".join(ln for ln in data.splitlines(keepends=True) if not ln.startswith(b"<!DOCTYPE"))
    with open(os.path.join(ASSETS, "data", "Collection.plist"), "wb") as f:
        f.write(data)


def picture(n, tier, draw):
    ops = list(draw())
    for i in range(tier - 1):
        ops.append(sparkle(90 - i * 11, 10, 5, "#fff36a"))
    return frame(item_frame(n), 100, 100, ops)


# ---------------------------------------------------------------- the room's pieces

def page_title(page, name):
    w = 200
    ops = [rect(4, 5, w - 8, 28, alpha(BLACK, 0.25), radius=12)]
    ops += o(rect(4, 2, w - 8, 28, grad=((0, 2), (0, 30), ["#fff1c4", "#ffc24a"]), radius=12), 2.4)
    ops += label(name, 17, w / 2, 22, WHITE)
    return frame("ks_collect_title_%02d.png" % page, w, 36, ops)


def room_pieces():
    frames = []
    # The slot: a shelf plate, the placeholder with its question mark, and the new mark.
    frames.append(frame("ks_collect_slot.png", 108, 30, [ellipse(54, 16, 50, 12, alpha(BLACK, 0.25))] +
                        o(ellipse(54, 13, 50, 11, grad=((0, 2), (0, 24), ["#e8c090", "#a0703a"])), 2.4) +
                        [ellipse(54, 11, 40, 6, alpha(WHITE, 0.3))]))
    frames.append(frame("ks_collect_unknown.png", 90, 90,
                        [rect(4, 4, 82, 82, alpha("#3a2a50", 0.55), radius=16),
                         rect(4, 4, 82, 82, alpha(WHITE, 0.6), radius=16, line=2.4)]))
    frames.append(frame("ks_collect_question.png", 40, 48, label("?", 42, 20, 42, "#fff6e0")))
    star_ops = o(poly(burst(30, 20, 28, 18, n=12), grad=((0, 0), (0, 40), ["#fff36a", "#ff7a1a"])), 2)
    frames.append(frame("ks_collect_new.png", 60, 40, star_ops + label("NEW", 12, 30, 25, WHITE)))
    # The curtain at the page's right end.
    curtain = [rect(0, 0, 56, 320, grad=((0, 0), (56, 0), ["#b02040", "#e0406a", "#8a1030"]))]
    for x in (12, 26, 40):
        curtain.append(line([(x, 0), (x, 320)], 3, alpha(BLACK, 0.2)))
    curtain += [rect(0, 0, 56, 20, "#ffc21a"), rect(0, 0, 56, 20, INK, line=2), line([(1, 0), (1, 320)], 2, INK)]
    frames.append(frame("ks_collect_curtain_r.png", 56, 320, curtain))
    # The fixed header: the back button's hanger, the title plate, and the count plate with its slash.
    frames.append(frame("ks_collect_hanger.png", 20, 40, [line([(10, 0), (10, 40)], 3, "#8a5a2a")]))
    # The title hangs on two ropes from a rod along the top edge.
    header = stroke([(40, 8), (40, 25)], 2, "#c8a060") + stroke([(200, 8), (200, 25)], 2, "#c8a060")
    header += o(rect(6, 2, 228, 9, grad=((0, 2), (0, 11), ["#c08040", "#6a3a1a"]), radius=4), 2.2)
    header += ball(8, 6, 6, "#ffc21a") + ball(232, 6, 6, "#ffc21a")
    frames.append(frame("ks_collect_header.png", 240, 25, header))
    # The owned count ends at x 444 and the total starts at 451 (the room
    # writes them); the plate runs from 410 to 476 and the slash stands between.
    frames.append(frame("ks_collect_count.png", 72, 28, [rect(2, 5, 66.8, 22, alpha(BLACK, 0.25), radius=6)] +
                        o(rect(2, 2, 66.8, 22, grad=((0, 2), (0, 24), [CREAM, "#ffd58a"]), radius=6), 2.2) +
                        [text("/", 13, 40, 18.5, INK)]))
    # The jelly-bean corner: the jar, its fill, and the decorations that come with more beans.
    jar = o(rect(60, 30, 120, 140, alpha("#d8f4ff", 0.45), radius=26), 3) + \
        o(rect(72, 14, 96, 22, grad=((0, 14), (0, 36), ["#ff8ad0", "#c0408a"]), radius=6), 2.4) + \
        [rect(70, 44, 12, 100, alpha(WHITE, 0.45), radius=6)]
    frames.append(frame("ks_collect_jar.png", 240, 180, jar))
    beans = []
    colours = ["#ff5a5a", "#ffd21a", "#4cc94c", "#3fa2ff", "#ff5ab4", "#8a6aff", "#ff9f1a"]
    for i in range(42):
        x = 18 + (i % 7) * 16 + (8 if (i // 7) % 2 else 0)
        y = 120 - (i // 7) * 18
        c = colours[(i * 3) % 7]
        beans += o(ellipse(x, y, 8, 6, radial=((x - 3, y - 2), 10, [mix(c, WHITE, 0.6), c])), 1.4)
    frames.append(frame("ks_collect_jar_full.png", 140, 132, beans))
    few = []
    for i, (x, y) in enumerate(((30, 20), (48, 22), (66, 20), (40, 10))):
        c = colours[i]
        few += o(ellipse(x, y, 8, 6, radial=((x - 3, y - 2), 10, [mix(c, WHITE, 0.6), c])), 1.4)
    frames.append(frame("ks_collect_jar_few.png", 100, 32, few))
    frames.append(frame("ks_collect_jar_hint.png", 200, 40,
                        label("Win jelly beans", 15, 100, 17, WHITE) + label("on every clear!", 15, 100, 35, WHITE)))
    frames.append(frame("ks_collect_jar_plate.png", 84, 32, pill(2, 2, 80, 26, CREAM, "#ffd58a") +
                        [text("x", 13, 33, 20, INK)] + o(ellipse(18, 15, 9, 7, radial=((15, 12), 10, ["#ffe0f0",
                                                                                                     "#ff5ab4"])),
                                                              1.4)))
    pile = []
    for i in range(9):
        x, y = 14 + (i % 4) * 14 + (7 if i >= 4 else 0), 40 - (i // 4) * 11
        c = colours[(i * 2) % 7]
        pile += o(ellipse(x, y, 7, 5, radial=((x - 2, y - 2), 9, [mix(c, WHITE, 0.6), c])), 1.4)
    frames.append(frame("ks_collect_deco_pile.png", 80, 50, pile))
    frames.append(frame("ks_collect_deco_bow.png", 70, 40, o(path("M 35 20 C 20 4 4 8 6 20 C 4 32 20 36 35 20 Z",
                                                                  "#e8243a"), 2) +
                        o(path("M 35 20 C 50 4 66 8 64 20 C 66 32 50 36 35 20 Z", "#e8243a"), 2) +
                        o(circle(35, 20, 6, "#ff5a5a"), 2)))
    frames.append(frame("ks_collect_deco_crown.png", 70, 44,
                        o(poly([(6, 40), (6, 12), (20, 26), (35, 4), (50, 26), (64, 12), (64, 40)],
                               grad=((0, 4), (0, 40), ["#fff36a", "#ffa21a"])), 2.4) +
                        [circle(35, 30, 4, "#e8443a"), circle(18, 34, 3, "#3fa2ff"), circle(52, 34, 3, "#3fa2ff")]))
    frames.append(frame("ks_collect_deco_trophy.png", 60, 70, [group(trophy_cup(), scale=0.6)]))
    for page, (stage, _) in enumerate(PAGES):
        frames.append(page_title(page, STAGE_NAMES[stage][1]))
    return frames


def card():
    """The item card of the collection room."""
    bg = [rect(14, 14, 462, 292, alpha(BLACK, 0.3), radius=22)]
    bg += o(rect(10, 8, 462, 292, grad=((0, 8), (0, 300), ["#fff6e0", "#ffe0a8"]), radius=22), 3)
    bg += [rect(42, 56, 170, 200, alpha("#a0703a", 0.18), radius=16), rect(222, 118, 230, 120, alpha(WHITE, 0.5),
                                                                           radius=12)]
    bg += o(rect(182, 68, 240, 40, grad=((0, 68), (0, 108), ["#ff8ad0", "#d0408a"]), radius=14), 2.4)
    flag = o(poly([(4, 4), (60, 4), (52, 18), (60, 32), (4, 32)], grad=((0, 4), (0, 32), ["#ffe070", "#ffa21a"])), 2) \
        + label("ITEM", 14, 30, 24, WHITE)
    post = button("ks_collection_fbpoppup_post.png", 150, 48, "SHARE", "#8ab0ff", "#3a5ac0", size=17)
    close = [circle(20, 21, 16, alpha(BLACK, 0.3))] + o(circle(20, 19, 16, grad=((0, 4), (0, 34), ["#ff8a8a",
                                                                                                   "#d02a2a"])), 2.4)
    close += [line([(13, 12), (27, 26)], 3.4, WHITE), line([(27, 12), (13, 26)], 3.4, WHITE)]
    return [frame("ks_collection_fbpoppup_bg.png", 480, 310, bg), frame("ks_collection_fbpoppup_flag.png", 64, 36,
                                                                         flag),
            post, frame("ks_collection_fbpoppup_x0.png", 40, 40, close)]


def background_tile():
    ops = [rect(0, 0, 33, 31, "#f6d9a8"), rect(0, 0, 16, 15, "#f2cf96"), rect(17, 16, 16, 15, "#f2cf96"),
           circle(8, 8, 1.4, alpha("#c08040", 0.4)), circle(25, 23, 1.4, alpha("#c08040", 0.4))]
    return frame("ks_collect_bg.png", 33, 31, ops)


# ---------------------------------------------------------------- scenes

COLUMNS = 5
COLUMN_W = 120
ROWS_Y = (190, 72)  # picture centres of the two shelves


def slot_node(n, index):
    cx = 74 + (index % COLUMNS) * COLUMN_W
    cy = ROWS_Y[index // COLUMNS]
    kids = [sprite("ks_collect_slot.png", (cx, cy - 46)),
            sprite("ks_collect_unknown.png", (cx, cy), tag=42, visible=True),
            sprite("ks_collect_question.png", (cx, cy + 2), tag=44, visible=True),
            sprite(item_frame(n), (cx, cy), tag=41, visible=False),
            sprite("ks_collect_new.png", (cx + 34, cy + 40), tag=43, visible=False)]
    props = scene_props((0, 0), tag=n + 100, anchor=(0, 0))
    props.update({"contentSize": [0, 0], "customClass": "CollectionObject"})
    return {"class": "CCNode", "properties": props, "children": kids}


def page_width():
    return 40 + COLUMNS * COLUMN_W + 56


def write_scenes():
    for page in range(len(PAGES)):
        kids = [slot_node(n, i) for i, n in enumerate(page_items(page))]
        write_scene("collection%d" % page, kids, size=(page_width(), 320))
    kids = [
        sprite("ks_collect_header.png", (293, 320), tag=3, anchor=(0.5, 1)),
        sprite("ks_collect_hanger.png", (55, 320), tag=2, anchor=(0.5, 1)),
        # Kept at (443, 291) while the room scrolls: its left bottom corner at (408, 269).
        sprite("ks_collect_count.png", (443, 291), tag=10, anchor=(35 / 72, 22 / 28)),
        sprite("ks_collect_jar.png", (165, 150)),
        sprite("ks_collect_jar_few.png", (165, 90), tag=300),
        sprite("ks_collect_jar_full.png", (165, 146), tag=0, visible=False),
        sprite("ks_collect_jar_hint.png", (165, 168), tag=7),
        # The room writes the bean count's digits right-aligned at (207, 88), their tops
        # at 88: the plate's middle line runs through them, and its "x" stands on their line.
        sprite("ks_collect_jar_plate.png", (187, 84)),
        sprite("ks_collect_deco_pile.png", (264, 74), tag=21, visible=False),
        sprite("ks_collect_deco_bow.png", (165, 232), tag=22, visible=False),
        sprite("ks_collect_deco_crown.png", (112, 232), tag=23, visible=False),
        sprite("ks_collect_deco_trophy.png", (62, 84), tag=24, visible=False),
    ]
    write_scene("collection_jelly", kids)


def main():
    write_collection()
    atlases = {"ks_collect_etc": room_pieces()}
    for page, (_, items) in enumerate(PAGES):
        atlases["ks_collect_%02d" % page] = [picture(n, tier, draw)
                                             for n, (_, _, tier, draw) in zip(page_items(page), items)]
    atlases["ks_collect_etc"] += [picture(n, tier, draw) for n, _, _, tier, draw in COMMON]
    atlases["ks_collect_etc"].append(frame("ks_collect_jelly.png", 100, 100, jelly_bean()))
    for name, frames in atlases.items():
        write_json("atlases/%s.json" % name, {"format": 2, "frames": frames})
    write_json("atlases/ks_popup_facebook.json", {"format": 2, "frames": card()})
    write_json("atlases/collection_images.json", {"format": 2, "images": True, "frames": [background_tile()]})
    write_scenes()


def jelly_bean():
    """The roulette's consolation prize, as the result screen shows it."""
    ops = [shadow()] + o(path("M 50 12 C 72 40 80 52 80 64 C 80 80 66 88 50 88 C 34 88 20 80 20 64 C 20 52 28 40 50 12 Z",
                              radial=((44, 50), 40, ["#fff0f8", "#ff8ad0", "#d0408a"])), 2.6)
    return ops + [ellipse(40, 48, 7, 11, alpha(WHITE, 0.8)), sparkle(78, 22, 8, "#fff36a")]


if __name__ == "__main__":
    main()
