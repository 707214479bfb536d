// The readable description of one sprite atlas (assets/atlases/<name>.json),
// checked and turned into drawing operations. assets/README.md documents the
// format.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/bundler/Raster.h"
#include "tools/bundler/Text.h"

namespace bundler {

// A problem with the assets; the message names the file and what is wrong.
class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DrawOp {
    enum class Kind { Rect, Ellipse, Line, Polygon, Text };
    Kind kind = Kind::Rect;
    Affine transform;  // local -> frame, in points

    double x = 0, y = 0, w = 0, h = 0, radius = 0;  // Rect; (x, y) is also a Text's origin
    double cx = 0, cy = 0, rx = 0, ry = 0;          // Ellipse
    std::vector<Vec2> points;                       // Line, Polygon
    double lineWidth = 0;                           // > 0: outlined (always for Line)

    // The paint, gradient ends in local coordinates.
    RGBA color;
    std::vector<RGBA> stops;
    Vec2 from, to;

    std::string text, font;  // Text
    double size = 0, lineHeight = 0;
    Align align = Align::Left;
};

struct FrameSpec {
    std::string name;  // the sprite frame name, e.g. "logo_bg.png"
    int width = 0;     // points
    int height = 0;
    std::vector<DrawOp> ops;
    std::vector<std::string> aliases;  // format 3 only
};

struct AnimationSpec {
    double delay = 0;         // seconds each frame shows
    std::vector<int> frames;  // indexes into AtlasSpec::frameList
};

struct AtlasSpec {
    std::string name;    // the atlas name: the file name without ".json"
    std::string source;  // the file, as messages name it
    int format = 2;
    // Each frame is written as an image file of its own, named by the frame,
    // at its exact size (no sheet, no frame list).
    bool images = false;
    std::vector<FrameSpec> frames;

    // The animation description; empty animationName when there is none.
    std::string animationName;
    std::vector<std::string> frameList;
    std::vector<AnimationSpec> animations;
};

// Reads and checks the description at `path`; `displayName` names it in
// messages. Throws BundleError.
AtlasSpec parseAtlas(const std::string& path, const std::string& displayName, Fonts& fonts);
// The same from text already read.
AtlasSpec parseAtlasText(const std::string& text, const std::string& atlasName, const std::string& displayName,
                         Fonts& fonts);

}  // namespace bundler
