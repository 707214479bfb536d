"""The rewards client's single images: the banner's built-in background "notification-portrait.png"
(304 x 59), the reward page's cancel button "close.png" (26 x 30) and its loading box background
"spinner-bg.png" (182 x 114); and "perk-icon.png" (55 x 42), three golden jellies, the picture the
service stand-in gives its reward (the banner's icon box and the reward page)."""
from artlib import INK, alpha, circle, ellipse, frame, group, line, outlined, path, poly, rect, star, text, write_json


def banner():
    return [
        rect(1, 1, 302, 57, "#5a2d0c", radius=12),
        rect(2, 2, 300, 55, grad=((0, 2), (0, 57), ["#fff7d6", "#ffd76a", "#f5a623"]), radius=11),
        rect(2, 2, 300, 22, alpha("#ffffff", 0.35), radius=11),
        rect(13, 4, 59, 46, alpha("#ffffff", 0.6), radius=8),
        rect(13, 4, 59, 46, "#c9771a", radius=8, line=1.5),
        rect(1, 1, 302, 57, "#5a2d0c", radius=12, line=2),
    ]


def close_button():
    return [
        circle(13, 15, 9.5, grad=((13, 5), (13, 25), ["#7a7a7a", "#262626"])),
        circle(13, 15, 11, "#ffffff", line=2),
        line([[9, 11], [17, 19]], 2.6, "#ffffff"),
        line([[17, 11], [9, 19]], 2.6, "#ffffff"),
    ]


def spinner_box():
    return [
        rect(0, 0, 182, 114, alpha("#000000", 0.72), radius=14),
        rect(1, 1, 180, 112, alpha("#ffffff", 0.25), radius=13, line=1.5),
        text("PERK", 9, 91, 104, alpha("#ffffff", 0.35)),
    ]


def perk_icon():
    drop = "M 50 12 C 72 40 80 52 80 64 C 80 80 66 88 50 88 C 34 88 20 80 20 64 C 20 52 28 40 50 12 Z"
    gold = ["#fff6c0", "#ffc826", "#c98a00"]

    def jelly(x, y, s):
        bean = outlined(path(drop, radial=((44, 50), 42, gold)), INK, 5)
        return group(bean + [ellipse(40, 50, 7, 12, alpha("#ffffff", 0.8))], translate=(x, y), scale=s)

    return [
        ellipse(27.5, 38, 23, 3.5, alpha("#000000", 0.2)),
        jelly(-3, 7, 0.34),
        jelly(24, 7, 0.34),
        jelly(6.5, 0, 0.42),
        poly(star(48, 8, 6, 2.2, 4), "#ffffff"),
        poly(star(7, 9, 4, 1.5, 4), "#fff36a"),
    ]


def main():
    write_json("atlases/rewards_images.json", {"format": 2, "images": True, "frames": [
        frame("notification-portrait.png", 304, 59, banner()),
        frame("close.png", 26, 30, close_button()),
        frame("spinner-bg.png", 182, 114, spinner_box()),
        frame("perk-icon.png", 55, 42, perk_icon()),
    ]})


if __name__ == "__main__":
    main()
