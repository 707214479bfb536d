"""Stage 5's snowfall: the flake images "snow.png" (large, soft) and "snow1.png" (small,
crisp) and the scene "paticle.ccb", two emitters above the screen that the stage data
loads as its extra picture and the game screen lays over the run."""
import json
import os

from artlib import ASSETS, alpha, circle, frame, line, write_json


def flake(name, size, crisp):
    c = size / 2
    if not crisp:
        return frame(name, size, size, [circle(c, c, c - 0.5, radial=((c, c), c, ["#ffffff", alpha("#ffffff", 0.9),
                                                                             alpha("#e8f4ff", 0.0)]))])
    ops = []
    for k in range(3):
        dx, dy = [(c - 1.5, 0), (c * 0.75, c * 0.65), (c * 0.75, -c * 0.65)][k]
        ops.append(line([(c - dx, c - dy), (c + dx, c + dy)], 1.6, "#ffffff"))
    ops.append(circle(c, c, 2, "#ffffff"))
    return frame(name, size, size, ops)


def emitter(tag, sprite, rate, total, life, size, speed, gravity, colour):
    return {"class": "CCParticleSystem", "properties": {
        "position": [240, 336], "anchorPoint": [0.5, 0.5], "scaleX": 1, "scaleY": 1, "rotation": 0,
        "visible": True, "tag": tag, "isRelativeAnchorPoint": True, "contentSize": [0, 0],
        "spriteFile": sprite, "emitterMode": 0, "emissionRate": rate, "duration": -1,
        "posVar": [280, 0], "totalParticles": total, "life": life, "lifeVar": life * 0.25,
        "startSize": size, "startSizeVar": size * 0.4, "endSize": size * 0.8, "endSizeVar": 0,
        "startColor": colour, "startColorVar": [0, 0, 0, 0.1], "endColor": colour[:3] + [0.3],
        "endColorVar": [0, 0, 0, 0], "blendFunc": [770, 771],
        "gravity": gravity, "angle": 270, "angleVar": 12, "speed": speed, "speedVar": speed * 0.3,
        "tangentialAccel": 0, "tangentialAccelVar": 8, "radialAccel": 0, "radialAccelVar": 0}}


def scene():
    root = {"class": "CCNode", "properties": {
        "position": [0, 0], "anchorPoint": [0, 0], "scaleX": 1, "scaleY": 1, "rotation": 0, "visible": True,
        "tag": 500, "isRelativeAnchorPoint": False, "contentSize": [480, 320]}, "children": [
        # Far flakes: many, small, slow; near flakes: fewer, larger, faster, drifting left with the run.
        emitter(501, "snow1.png", 24, 140, 9.0, 7, 34, [-6, -4], [1, 1, 1, 0.85]),
        emitter(502, "snow.png", 9, 60, 6.0, 14, 60, [-14, -8], [1, 1, 1, 0.95]),
    ]}
    with open(os.path.join(ASSETS, "scenes", "paticle.json"), "w") as f:
        json.dump({"fileType": "NodeBuilder", "fileVersion": 1, "nodeGraph": root}, f, indent=1)
        f.write("\n")


def main():
    write_json("atlases/snow_images.json", {"images": True, "frames": [flake("snow.png", 16, False),
                                                                       flake("snow1.png", 12, True)]})
    scene()


if __name__ == "__main__":
    main()
