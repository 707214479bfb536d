"""The shop's art: the atlas "shop_ui" (offer box, buy button, packs, prices, sale tags, sold-out
box, event tag, restore button, life marks, the texts for 0 to 3 extra lives) and "shop_ui.ccb"."""
from artlib import INK, alpha, circle, frame, group, line, path, rect, star, poly, text, write_json
from menus import button, color_layer, label, pill, sky, sprite, write_scene

HEART = "M {x} {y2} C {x0} {y1} {x1} {y0} {x2} {y0} C {x3} {y0} {x} {ya} {x} {ya} C {x} {ya} {x4} {y0} {x5} {y0} " \
        "C {x6} {y0} {x7} {y1} {x} {y2} Z"


def heart(cx, cy, s, color="#ff3a5a"):
    d = HEART.format(x=cx, y2=cy + s * 0.9, x0=cx - s * 1.2, y1=cy + s * 0.1, x1=cx - s * 1.0, y0=cy - s * 0.75,
                     x2=cx - s * 0.5, x3=cx - s * 0.15, ya=cy - s * 0.45, x4=cx + s * 0.15, x5=cx + s * 0.5,
                     x6=cx + s * 1.0, x7=cx + s * 1.2)
    return [path(d, INK, line=2.4), path(d, color), circle(cx - s * 0.5, cy - s * 0.35, s * 0.18, "#ffffffb0")]


def pack(n):
    w, h = 96, 56
    ops = []
    xs = {1: [48], 2: [34, 62], 3: [22, 48, 74]}[n]
    for x in xs:
        ops += heart(x, 28, 15)
    ops += label("x%d" % n, 14, 84, 52, "#e0508a")
    return frame("ks_shop_heart%d.png" % n, w, h, ops)


def price(name, s, color, struck=False):
    w, h = 64, 24
    if not struck:
        return frame(name, w, h, label(s, 16, w / 2, 18, color))
    # The former price stands by its card's left edge (the frame's centre 38 points in
    # from it): written right of the centre and struck only across its own ink, it keeps
    # inside the card's inner border.
    return frame(name, w, h, label(s, 12, w / 2 + 4, 18, color) + [line([(19, 13), (53, 11)], 2.4, "#d02030")])


def tag(name, s, top, bottom):
    # The shop puts the tag's centre 55 points left of its card's centre, on
    # the card's left edge: the tag is drawn in the right half of a frame twice
    # as wide, so that it shows inside the card's top left corner.
    w, h = 74, 28
    ops = pill(2, 2, w - 4, h - 7, top, bottom, radius=6)
    ops += label(s, 11, w / 2, 17)
    return frame(name, 2 * w - 2 * 6, h, [group(ops, translate=(w - 12, 0))])


def box(name, soldout=False):
    w, h = 136, 130
    ops = [rect(2, 6, w - 4, h - 8, alpha("#000000", 0.3), radius=16),
           rect(2, 2, w - 4, h - 8, "#fffaf0", radius=16),
           rect(2, 2, w - 4, h - 8, INK, radius=16, line=3),
           rect(10, 10, w - 20, h - 24, "#ffd58a", radius=10, line=2)]
    if soldout:
        ops += [rect(16, 46, w - 32, 34, "#e0508a", radius=8), rect(16, 46, w - 32, 34, INK, radius=8, line=2.4)]
        ops += label("SOLD OUT", 17, w / 2, 69)
        ops += label("3 extra lives!", 12, w / 2, 104, "#2a8fd6")
    return frame(name, w, h, ops)


def life_text(n):
    s = {0: "No extra lives yet. Get some below!",
         1: "You start every run with 1 extra life.",
         2: "You start every run with 2 extra lives.",
         3: "Full up! Every run starts with 3 extra lives."}[n]
    return frame("ks_shop_text_%d.png" % n, 300, 26, label(s, 14, 150, 18, "#ffffff"))


def shop():
    frames = [
        frame("ks_shop_bg.png", 480, 320, [rect(0, 0, 480, 320, grad=((0, 0), (0, 320), ["#ffd0e4", "#ffb070"]))] +
              [poly(star(40 + 80 * i, 30 + (i % 3) * 16, 9, 4), alpha("#ffffff", 0.5)) for i in range(6)] +
              [p for d in heart(82, 200, 46, "#ff7a9a") for p in [d]] + label("EXTRA", 16, 82, 270, "#e0508a") +
              label("LIVES!", 16, 82, 290, "#e0508a")),
        frame("ks_shop_title.png", 200, 46, pill(4, 4, 192, 36, "#ffb0d0", "#e0508a") + label("LIVES SHOP", 20, 100, 30)),
        box("ks_shop_box.png"),
        box("ks_shop_soldout.png", soldout=True),
        button("ks_shop_buy_0.png", 100, 38, "BUY", "#8affb0", "#1aa85a", size=16),
        pack(1), pack(2), pack(3),
        tag("ks_shop_sale.png", "SALE", "#ffb0d0", "#e0508a"),
        tag("ks_shop_specialprice.png", "SPECIAL", "#ffd58a", "#ff8a1a"),
        tag("ks_shop_limited.png", "LIMITED", "#c8a0ff", "#7a3ad6"),
        # Placed at (456, 302), by the screen's corner: the star is drawn left of
        # and below the frame's centre to keep clear of the edges.
        frame("ks_shop_event_tag.png", 70, 70, [poly(star(27, 45, 23, 18, n=10), "#ffe04a"),
                                                poly(star(27, 45, 23, 18, n=10), INK, line=2)] +
              label("EVENT", 8, 27, 48.5, "#e0508a")),
        # Hung from its top left corner at (399, 189): it ends well short of the screen edge.
        button("ks_icon_purchase.png", 76, 30, "RESTORE", "#8ad8ff", "#2a8fd6", size=10),
        frame("ks_shop_life.png", 34, 32, heart(17, 16, 12)),
    ]
    for cents in (9, 19, 29, 39, 49, 59):
        frames.append(price("ks_shop_cash_c%02d.png" % cents, "$%d.99" % (cents // 10), "#ff7a1a"))
    for cents in (19, 39, 59):
        frames.append(price("ks_shop_cash_g%02d.png" % cents, "$%d.99" % (cents // 10), "#b0a090", struck=True))
    frames += [life_text(n) for n in range(4)]
    write_json("atlases/shop_ui.json", {"format": 2, "frames": frames})
    kids = [sprite("ks_shop_bg.png", (240, 160)),
            sprite("ks_shop_title.png", (240, 294)),
            sprite("ks_shop_life.png", (200, 252), tag=1),
            sprite("ks_shop_life.png", (240, 252), tag=2, visible=False),
            sprite("ks_shop_life.png", (280, 252), tag=3, visible=False),
            sprite("ks_shop_text_0.png", (240, 222), tag=10),
            sprite("ks_shop_text_1.png", (240, 222), tag=11, visible=False),
            sprite("ks_shop_text_2.png", (240, 222), tag=12, visible=False),
            sprite("ks_shop_text_3.png", (240, 222), tag=13, visible=False)]
    write_scene("shop_ui", kids)


if __name__ == "__main__":
    shop()
