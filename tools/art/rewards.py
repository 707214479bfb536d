"""The rewards client's single images: the banner's built-in background "notification-portrait.png"
(304 x 59), the reward page's cancel button "close.png" (26 x 30) and its loading box background
"spinner-bg.png" (182 x 114)."""
from artlib import alpha, circle, frame, line, rect, text, write_json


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


def main():
    write_json("atlases/rewards_images.json", {"format": 2, "images": True, "frames": [
        frame("notification-portrait.png", 304, 59, banner()),
        frame("close.png", 26, 30, close_button()),
        frame("spinner-bg.png", 182, 114, spinner_box()),
    ]})


if __name__ == "__main__":
    main()
