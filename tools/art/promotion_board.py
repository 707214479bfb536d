"""The promotion board's images ("DUVResource.bundle"): the panel's frame in three slices (top bar with its
title, stretchable sides with a clear middle where the list shows through, bottom edge), the close button,
the rows' play and install buttons and the section header strip."""
from artlib import INK, alpha, circle, frame, line, rect, text, write_json

B = "DUVResource.bundle/"
WOOD_TOP, WOOD_BOTTOM = "#ffb347", "#e8742a"
EDGE = "#7a3b12"


def top():
    # The bar runs on into the sides below: only its top corners are round.
    ops = [rect(0, 4, 320, 36, EDGE, radius=14), rect(0, 26, 320, 14, EDGE),
           rect(2, 6, 316, 34, grad=((0, 6), (0, 44), [WOOD_TOP, WOOD_BOTTOM]), radius=12),
           rect(2, 26, 316, 14, WOOD_BOTTOM),
           rect(10, 36, 300, 4, EDGE)]
    ops += [text("MORE GAMES", 18, 141, 25.5, alpha("#000000", 0.35)), text("MORE GAMES", 18, 140, 24, "#fffbea")]
    return frame(B + "duv_bg_1.png", 320, 40, ops)


def sides():
    # Only the two sides: the list shows through the middle.
    ops = [rect(0, 0, 10, 40, grad=((0, 0), (10, 0), [WOOD_TOP, WOOD_BOTTOM])),
           rect(310, 0, 10, 40, grad=((310, 0), (320, 0), [WOOD_BOTTOM, WOOD_TOP])),
           rect(0, 0, 2, 40, EDGE), rect(318, 0, 2, 40, EDGE),
           rect(8, 0, 2, 40, EDGE), rect(310, 0, 2, 40, EDGE)]
    return frame(B + "duv_bg_2.png", 320, 40, ops)


def bottom():
    ops = [rect(0, -14, 320, 33, EDGE, radius=14),
           rect(2, -14, 316, 31, grad=((0, 0), (0, 17), [WOOD_BOTTOM, WOOD_TOP]), radius=12),
           rect(8, 0, 304, 2, EDGE)]
    return frame(B + "duv_bg_3.png", 320, 19, ops)


def close_button():
    ops = [circle(26, 21, 15, EDGE), circle(26, 20, 13, grad=((0, 7), (0, 33), ["#ff8a7a", "#d9342b"])),
           circle(26, 20, 13, "#fff4e8", line=2)]
    ops += [line([[20, 14], [32, 26]], 3.2, "#ffffff"), line([[32, 14], [20, 26]], 3.2, "#ffffff")]
    return frame(B + "duv_btn_x@2x.png", 52, 40, ops)


def pill(name, label, top_colour, bottom_colour):
    ops = [rect(1, 3, 76, 30, alpha("#000000", 0.25), radius=15),
           rect(1, 1, 76, 30, grad=((0, 1), (0, 31), [top_colour, bottom_colour]), radius=15),
           rect(1, 1, 76, 30, INK, radius=15, line=1.5),
           text(label, 13, 39, 21, "#ffffff")]
    return frame(B + name, 78, 34, ops)


def subtitle_strip():
    ops = [rect(0, 0, 300, 22, grad=((0, 0), (0, 22), ["#c0602a", "#8e3f16"])),
           rect(0, 0, 300, 1, alpha("#ffffff", 0.4)), rect(0, 21, 300, 1, EDGE)]
    return frame(B + "PF_subtitle_back.png", 300, 22, ops)


def main():
    write_json("atlases/duv_resource.json", {"images": True, "frames": [
        top(), sides(), bottom(), close_button(),
        pill("duv_btn_play.png", "PLAY", "#7ddc6a", "#2f9a35"),
        pill("duv_btn_install.png", "INSTALL", "#6ab8f0", "#2a6fc0"),
        subtitle_strip()]})


if __name__ == "__main__":
    main()
