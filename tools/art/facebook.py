"""Art of the Facebook pieces: the in-app dialog's title-bar icon and close button
("FBDialog.bundle/images/fbicon.png", "FBDialog.bundle/images/close.png") and the like
page's frame and close button ("fb_frame.png", "fb_btn_x.png"), all single images."""
from artlib import frame, line, rect, text, write_json

BLUE = "#3b5998"
WHITE = "#ffffff"


def icon():
    return frame("FBDialog.bundle/images/fbicon.png", 16, 16, [
        rect(0, 0, 16, 16, BLUE, radius=2),
        text("f", 12, 9, 13.5, WHITE, font="Helvetica-Bold"),
    ])


def close():
    return frame("FBDialog.bundle/images/close.png", 24, 24, [
        rect(2, 2, 20, 20, "#ffffff33", radius=10),
        line([(7, 7), (17, 17)], 3, WHITE),
        line([(17, 7), (7, 17)], 3, WHITE),
    ])


def like_frame():
    # A blue panel around the two web views at (33, 21, 413, 278); the inside stays clear.
    # Its top band is wide enough for the line of words above the views.
    panel = [rect(20, 2, 440, 310, BLUE, radius=14), rect(24, 6, 432, 302, "#6d84b4", radius=11)]
    hole = {"op": "path", "d": "M 20 2 H 460 V 312 H 20 Z M 33 21 V 299 H 446 V 21 Z"}
    return frame("fb_frame.png", 480, 320, [
        {"op": "group", "clip": [hole], "ops": panel},
        text("Like Kesklunge and open a new stage!", 8, 240, 15.5, WHITE),
    ])


def like_close():
    return frame("fb_btn_x.png", 28, 28, [
        rect(1, 1, 26, 26, "#2a1c16", radius=13),
        rect(3, 3, 22, 22, BLUE, radius=11),
        line([(9, 9), (19, 19)], 3, WHITE),
        line([(19, 9), (9, 19)], 3, WHITE),
    ])


def main():
    write_json("atlases/facebook_images.json", {"images": True, "frames": [icon(), close(), like_frame(), like_close()]})


if __name__ == "__main__":
    main()
