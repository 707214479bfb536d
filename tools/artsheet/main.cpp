// kl_artsheet: composes frames of the built bundle into one picture, so that the
// art can be judged together (a hero on a floor with a theme behind, items, the
// interface). Usage: kl_artsheet BUNDLE_DIR SCENE_FILE OUT.png
//
// Scene file, one command a line ('#' starts a comment); points, y up from the
// bottom, drawn at scale 2 like the game:
//   canvas W H #rrggbb
//   sprite ATLAS FRAME X Y [AX AY [SX [SY [OPACITY]]]]   (anchor 0.5 0.5, scale 1)
// ATLAS names the sheet "<ATLAS>-hd.plist"; FRAME a frame of it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PngFile.h"

namespace {

// One loaded atlas: the texture's pixels and the "frames" dictionary of its plist, held by a Ref
// for as long as the sheet is cached.
struct Sheet {
    pf::RGBAImage image;
    pf::Ref<pf::Dictionary> frames;
};

// Sheets by atlas name, each loaded once. Elements of a std::map stay put when others are added,
// so the pointers that sheet() hands out remain valid.
std::map<std::string, Sheet> gSheets;
// Set by main before the first sprite is drawn, since sheet() builds its paths from it.
std::string gBundle;

// Returns null when the plist or its texture cannot be loaded. Failures are not cached, so the
// next sprite of that atlas tries again.
const Sheet* sheet(const std::string& atlas) {
    auto it = gSheets.find(atlas);
    if (it != gSheets.end()) return &it->second;
    Sheet s;
    pf::Dictionary* plist = pf::Dictionary::dictionaryWithContentsOfFile(gBundle + "/" + atlas + "-hd.plist");
    if (!plist) return nullptr;
    s.frames = plist->dictionaryForKey("frames");
    // The texture's name comes from the plist and not from the atlas name, so a sheet stored as
    // .jpg loads the same way as a .png.
    const std::string texture = plist->dictionaryForKey("metadata")->stringForKey("textureFileName")->str();
    std::string error;
    pf::Image* image = pf::Image::imageWithContentsOfFile(gBundle + "/" + texture, &error);
    if (!image) {
        std::fprintf(stderr, "%s: %s\n", texture.c_str(), error.c_str());
        return nullptr;
    }
    s.image.width = static_cast<int>(image->width());
    s.image.height = static_cast<int>(image->height());
    s.image.pixels = image->pixels();
    return &gSheets.emplace(atlas, std::move(s)).first->second;
}

// Straight-alpha source over the canvas.
void blend(pf::RGBAImage& dst, int x, int y, const float* c, float opacity) {
    if (x < 0 || y < 0 || x >= dst.width || y >= dst.height) return;
    uint8_t* d = &dst.pixels[(static_cast<size_t>(y) * dst.width + x) * 4];
    // Alpha 128 at opacity 0.5 gives a = 0.251, so a colour of 255 over 100 becomes 64 + 74.9,
    // rounded to 139.
    const float a = c[3] / 255.0f * opacity;
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(std::lround(c[k] * a + d[k] * (1 - a)));
    d[3] = 255;
}

// Draws one frame with its anchor at x, y in points. It reads the keys frame, offset and
// sourceSize, which the bundler writes for plist formats 1 and 2. Returns false, after a message,
// when the atlas or the frame is not found.
bool drawSprite(pf::RGBAImage& canvas, int canvasH, const std::string& atlas, const std::string& name, double x,
                double y, double ax, double ay, double sx, double sy, float opacity) {
    const Sheet* s = sheet(atlas);
    pf::Dictionary* f = s && s->frames ? s->frames->dictionaryForKey(name) : nullptr;
    if (!f) {
        std::fprintf(stderr, "no frame %s in %s\n", name.c_str(), atlas.c_str());
        return false;
    }
    const CGRect r = CGRectFromString(f->stringForKey("frame")->str());
    const CGPoint off = CGPointFromString(f->stringForKey("offset")->str());
    const CGSize src = CGSizeFromString(f->stringForKey("sourceSize")->str());
    // Finds where the trimmed rectangle sat in its source picture. The offset runs between the two
    // centres with y up, hence the minus: a 40 x 20 piece of a 100 x 60 source at offset (10, 5)
    // starts at 40, 15 from the top left.
    const double keptX = (src.width - r.size.width) / 2 + off.x, keptY = (src.height - r.size.height) / 2 - off.y;
    // The whole source box's top left on the canvas, pixels.
    const double left = x * 2 - ax * src.width * sx, top = (canvasH - y) * 2 - (1 - ay) * src.height * sy;
    // Rounded outwards so that partly covered edge pixels are visited too; the range check inside
    // the loop drops those whose centre lies outside.
    const int x0 = static_cast<int>(std::floor(left + keptX * sx)),
              x1 = static_cast<int>(std::ceil(left + (keptX + r.size.width) * sx));
    const int y0 = static_cast<int>(std::floor(top + keptY * sy)),
              y1 = static_cast<int>(std::ceil(top + (keptY + r.size.height) * sy));
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            // Bilinear sample of the kept rectangle.
            const double u = (px + 0.5 - left) / sx - keptX - 0.5, v = (py + 0.5 - top) / sy - keptY - 0.5;
            // u and v count from the centre of the first kept pixel, so the rectangle spans -0.5
            // to its size less 0.5.
            if (u < -0.5 || v < -0.5 || u > r.size.width - 0.5 || v > r.size.height - 0.5) continue;
            const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
            const double fu = u - iu, fv = v - iv;
            float c[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // Clamped to the frame's own rectangle, so that pixels of neighbouring frames on
                // the sheet do not bleed in. At u = -0.3 both columns become 0.
                const int su = std::clamp(iu + (k & 1), 0, static_cast<int>(r.size.width) - 1);
                const int sv = std::clamp(iv + (k >> 1), 0, static_cast<int>(r.size.height) - 1);
                // Bit 0 of k picks the left or right column and bit 1 the row. With fu = 0.25 the
                // left column weighs 0.75 and the right 0.25, and the four weights add up to 1.
                const double w = ((k & 1) ? fu : 1 - fu) * ((k >> 1) ? fv : 1 - fv);
                const uint8_t* p = s->image.pixel(static_cast<int>(r.origin.x) + su, static_cast<int>(r.origin.y) + sv);
                // Premultiplied while filtering.
                for (int ch = 0; ch < 3; ++ch) c[ch] += static_cast<float>(w * p[ch] * p[3] / 255.0);
                c[3] += static_cast<float>(w * p[3]);
            }
            // Nothing to draw, and the division below needs an alpha above zero.
            if (c[3] <= 0) continue;
            // Back to straight alpha, because blend multiplies by alpha itself. A pixel of 200 at
            // alpha 51 and weight 0.5 was summed as 20 and 25.5, and 20 * 255 / 25.5 is 200 again.
            for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] * 255.0f / c[3];
            blend(canvas, px, py, c, opacity);
        }
    return true;
}

}  // namespace

// Returns 2 for wrong usage and 1 for an unreadable scene, a failed command or a failed write. A
// bad command does not stop the run: the rest is drawn and the picture is still written.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kl_artsheet BUNDLE_DIR SCENE_FILE OUT.png\n");
        return 2;
    }
    pf::AutoreleasePool pool;
    gBundle = argv[1];
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
        return 1;
    }
    pf::RGBAImage canvas;
    int canvasH = 0;
    bool ok = true;
    for (std::string text; std::getline(in, text);) {
        // Cuts a trailing comment at " #". A canvas line is exempt because its colour is itself
        // written as " #rrggbb".
        if (const size_t hash = text.find(" #"); hash != std::string::npos && text.rfind("canvas", 0) != 0)
            text.resize(hash);
        std::istringstream ss(text);
        std::string cmd;
        if (!(ss >> cmd) || cmd[0] == '#') continue;
        if (cmd == "canvas") {
            int w = 0, h = 0;
            std::string color;
            ss >> w >> h >> color;
            // The picture has two pixels to a point, but canvasH stays in points, as drawSprite
            // uses it to flip y before scaling.
            canvas.width = w * 2;
            canvas.height = h * 2;
            canvasH = h;
            // Filling with 255 makes the canvas opaque, so the loop below sets only the three
            // colour bytes.
            canvas.pixels.assign(static_cast<size_t>(canvas.width) * canvas.height * 4, 255);
            const unsigned rgb = static_cast<unsigned>(std::stoul(color.substr(1), nullptr, 16));
            for (size_t i = 0; i < canvas.pixels.size(); i += 4) {
                canvas.pixels[i] = static_cast<uint8_t>(rgb >> 16);
                canvas.pixels[i + 1] = static_cast<uint8_t>(rgb >> 8);
                canvas.pixels[i + 2] = static_cast<uint8_t>(rgb);
            }
        } else if (cmd == "sprite") {
            std::string atlas, name;
            // The -1 marks SY as not given. Optional numbers missing at the end of the line leave
            // their variables untouched, so these defaults hold.
            double x = 0, y = 0, ax = 0.5, ay = 0.5, sx = 1, sy = -1;
            float opacity = 1;
            ss >> atlas >> name >> x >> y;
            // AX and AY count only as a pair: with AX alone, both go back to 0.5.
            if (!(ss >> ax >> ay)) ax = ay = 0.5;
            ss >> sx >> sy >> opacity;
            // A line that gives SX = 2 and no SY is scaled by 2 both ways.
            if (sy < 0) sy = sx;
            // drawSprite stands left of && so that it still runs after an earlier command has
            // failed.
            ok = drawSprite(canvas, canvasH, atlas, name, x, y, ax, ay, sx, sy, opacity) && ok;
        } else {
            std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
            ok = false;
        }
    }
    if (!pf::writePNG(argv[3], canvas)) return 1;
    return ok ? 0 : 1;
}
