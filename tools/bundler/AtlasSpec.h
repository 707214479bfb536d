// The readable description of one sprite atlas (assets/atlases/<name>.json),
// checked and turned into drawing operations. assets/README.md documents the
// format.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/bundler/Raster.h"
#include "tools/bundler/Text.h"

namespace bundler {

// A problem with the assets; the message names the file and what is wrong.
class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DrawOp;
// Shapes whose union limits what the ops of a clipped group may cover.
using ClipShapes = std::vector<DrawOp>;

struct DrawOp {
    enum class Kind { Rect, Ellipse, Line, Polygon, Path, Text };
    Kind kind = Kind::Rect;
    Affine transform;  // local -> frame, in points
    // Every clip the op lies in (nested groups intersect).
    std::vector<std::shared_ptr<const ClipShapes>> clips;

    double x = 0, y = 0, w = 0, h = 0, radius = 0;  // Rect; (x, y) is also a Text's origin
    double cx = 0, cy = 0, rx = 0, ry = 0;          // Ellipse
    std::vector<Vec2> points;                       // Line, Polygon
    std::vector<std::vector<Vec2>> subpaths;        // Path, curves flattened
    std::vector<bool> closedSubpaths;               // Path: ended by "Z"
    double lineWidth = 0;                           // > 0: outlined (always for Line)

    // The paint, gradient ends in local coordinates: a linear gradient from
    // `from` to `to`, or a radial one around `from` of radius `radius`.
    RGBA color;
    std::vector<RGBA> stops;
    Vec2 from, to;
    bool radial = false;
    double radius2 = 0;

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
    std::vector<int> frames;  // indexes into its description's frameList
};

// One animation description file, "<file>_aniinfo.plist".
struct AnimationSet {
    std::string file;  // the atlas name unless the description names another
    std::string name;  // base name: the k-th animation is "<name>k"
    std::vector<std::string> frameList;
    std::vector<AnimationSpec> animations;
};

struct AtlasSpec {
    std::string name;    // the atlas name: the file name without ".json"
    std::string source;  // the file, as messages name it
    int format = 2;
    // Each frame is written as an image file of its own, named by the frame,
    // at its exact size (no sheet, no frame list).
    bool images = false;
    std::vector<FrameSpec> frames;

    // The sheets are JPEG files ("<name>-hd.jpg", "<name>.jpg"), opaque.
    bool jpeg = false;

    std::vector<AnimationSet> animationSets;
};

// A single drawing of a description that is not an atlas, such as a particle
// texture: "size", "ops" and optional "defs", named `name` in messages of
// `displayName`. Throws BundleError.
FrameSpec parseDrawing(const pf::Dictionary* d, const std::string& name, const std::string& displayName, Fonts& fonts);

// Reads and checks the description at `path`; `displayName` names it in
// messages. Throws BundleError.
AtlasSpec parseAtlas(const std::string& path, const std::string& displayName, Fonts& fonts);
// The same from text already read.
AtlasSpec parseAtlasText(const std::string& text, const std::string& atlasName, const std::string& displayName,
                         Fonts& fonts);

}  // namespace bundler
