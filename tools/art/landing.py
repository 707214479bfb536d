"""The sequel's landing popup ("ks_popup_landing"): its picture, the download button and the
close button, drawn over a dimmed screen at (240, 160), (367, 155) and (455, 292)."""
import math

import hero
from artlib import INK, alpha, circle, ellipse, frame, group, line, outlined, poly, rect, text, write_json
from menus import hero_ops, label, pill, sparkle

PW, PH = 360, 240  # the picture; the download button sits on its right half, below the title


def picture():
    ops = [rect(4, 8, PW - 8, PH - 8, alpha("#000000", 0.35), radius=22)]
    inside = [rect(0, 0, PW, PH, grad=((0, 0), (0, PH), ["#ffb347", "#ff5e62"]))]
    for k in range(14):
        a0, a1 = math.radians(k * 360 / 14), math.radians(k * 360 / 14 + 12)
        inside.append(poly([(110, 150), (110 + 500 * math.cos(a0), 150 + 500 * math.sin(a0)),
                            (110 + 500 * math.cos(a1), 150 + 500 * math.sin(a1))], alpha("#ffffff", 0.14)))
    inside.append(ellipse(110, 214, 96, 16, alpha("#000000", 0.25)))
    p = hero.pose(lean=20, fa=(60, 80), ba=(-60, 80), fl=(40, 60), bl=(-30, 20), face="open")
    inside.append(hero_ops("kk", p, 34, 60, 1.5))
    for x, y, r in ((34, 70, 8), (190, 96, 10), (188, 168, 7), (352, 140, 9)):
        inside.append(sparkle(x, y, r, "#fff6a0"))
    clip = [{"op": "rect", "x": 4, "y": 4, "w": PW - 8, "h": PH - 12, "radius": 20}]
    ops.append(group(inside, clip=clip))
    ops.append(rect(4, 4, PW - 8, PH - 12, INK, radius=20, line=3.5))
    ops.append(rect(9, 9, PW - 18, PH - 22, alpha("#ffffff", 0.7), radius=16, line=1.5))
    # The title block on the right.
    ops += label("KESKLUNGE", 26, 256, 50, "#ffffff")
    ops += outlined(circle(316, 84, 26, grad=((0, 58), (0, 110), ["#fff37a", "#ffb000"])), width=3)
    ops += label("2", 34, 316, 96, "#e0304a")
    ops += label("NEW WORLDS!", 14, 262, 192, "#fff6e0")
    ops += label("MORE RUNS!", 14, 262, 212, "#fff6e0")
    return frame("ks_popup_landing.png", PW, PH, ops)


def download_button():
    w, h = 112, 48
    ops = pill(3, 3, w - 6, h - 9, "#7ee05a", "#2c9a2c")
    ops += [poly([(18, 17), (30, 17), (30, 10), (36, 10), (36, 17), (48, 17), (33, 32)], "#ffffff"),
            poly([(18, 17), (30, 17), (30, 10), (36, 10), (36, 17), (48, 17), (33, 32)], INK, line=1.5)]
    ops += label("GET IT", 16, 76, 27, "#ffffff")
    return frame("ks_popup_download.png", w, h, ops)


def close_button():
    d, r = 40, 16
    ops = [circle(d / 2, d / 2 + 2.5, r, alpha("#000000", 0.3))]
    ops += outlined(circle(d / 2, d / 2, r, grad=((0, 4), (0, d - 4), ["#ff7a7a", "#d02a2a"])), width=2.6)
    ops.append(ellipse(d / 2, d / 2 - r * 0.5, r * 0.6, r * 0.25, alpha("#ffffff", 0.45)))
    ops.append(line([(13, 13), (27, 27)], 4.5, "#ffffff"))
    ops.append(line([(27, 13), (13, 27)], 4.5, "#ffffff"))
    return frame("ks_poppup2_x0.png", d, d, ops)


def main():
    write_json("atlases/ks_popup_landing.json", {"format": 2, "frames": [picture(), download_button(),
                                                                           close_button()]})


if __name__ == "__main__":
    main()
