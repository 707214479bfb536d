/*
 * Turns the JSON description of an atlas, or of one drawing, into a flat list of drawing
 * operations per frame. A reader object walks the tree recursively, carrying the transform down as
 * an argument and the active clips as member state, so group, repeat and use vanish and their leaf
 * shapes remain. Problems go through fail, which must not return: the code after a check uses the
 * value it checked. The defs must be read before the frames, as shapes look them up while being
 * read, and the frames before the animations, which may name only frames already seen.
 */
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/SpecReader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "platform/foundation/Foundation.h"
#include "support/json/TextJSON.h"

namespace bundler {

namespace {

// The larger bundle draws two pixels per point, so 1024 points become 2048 pixels.
constexpr int kMaxFrameSide = 1024;  // points; a frame at scale 2 must fit a 2048 sheet
// Counts nested "use" ops only; groups and repeats do not add to the depth. Uses at depths 0 to 15
// pass and one at depth 16 fails, which is what ends a def that uses itself.
constexpr int kMaxUseDepth = 16;
constexpr int kMaxRepeat = 1000;

// Walks the JSON tree, keeping the place being read for messages.
class AtlasReader : public SpecReader {
public:
    AtlasReader(std::string file, Fonts& fonts) : SpecReader(std::move(file)), fonts_(fonts) {}

    double number(const pf::Dictionary* d, const char* key) const {
        pf::Object* o = d->objectForKey(key);
        if (!o) fail(std::string("\"") + key + "\" is missing");
        return numberValue(o, std::string("\"") + key + "\"");
    }
    // The fallback stands in for an absent key only; a key with a bad value still fails in the
    // two-argument form.
    double number(const pf::Dictionary* d, const char* key, double fallback) const {
        return has(d, key) ? number(d, key) : fallback;
    }
    // Zero is refused as well as negative values, so callers can keep 0 as "not given", as
    // lineWidth does.
    double positive(const pf::Dictionary* d, const char* key) const {
        const double v = number(d, key);
        if (v <= 0) fail(std::string("\"") + key + "\" must be greater than 0");
        return v;
    }
    std::string string(const pf::Dictionary* d, const char* key) const {
        pf::Object* o = d->objectForKey(key);
        if (!o) fail(std::string("\"") + key + "\" is missing");
        auto* s = pf::cast<pf::String>(o);
        if (!s) fail(std::string("\"") + key + "\" must be a string");
        return s->str();
    }
    Vec2 point(const pf::Object* o, const std::string& what) const {
        const pf::Array* a = array(o, what);
        if (a->count() != 2) fail(what + " must be [x, y]");
        return {numberValue(a->objectAtIndex(0), what), numberValue(a->objectAtIndex(1), what)};
    }
    // The caller sets the minimum for its shape: 2 for a line, 3 for a polygon.
    std::vector<Vec2> points(const pf::Dictionary* d, size_t minimum) const {
        pf::Object* o = d->objectForKey("points");
        if (!o) fail("\"points\" is missing");
        const pf::Array* a = array(o, "\"points\"");
        if (a->count() < minimum) fail("\"points\" needs at least " + std::to_string(minimum) + " points");
        std::vector<Vec2> pts;
        for (pf::Object* p : *a) pts.push_back(point(p, "each point"));
        return pts;
    }

    // A value that is not a string becomes empty text, so the same shape check rejects it. That
    // check lets through only hex digits after the "#", so std::stoi cannot throw. For example
    // "#ff8000" gives 1, 128/255 and 0, with alpha 1 because the last pair is absent.
    RGBA color(const pf::Object* o, const std::string& what) const {
        auto* s = pf::cast<const pf::String>(o);
        const std::string text = s ? s->str() : std::string();
        const bool shapeOk = (text.size() == 7 || text.size() == 9) && text[0] == '#' &&
                             text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
        if (!shapeOk) fail(what + " must be a colour \"#rrggbb\" or \"#rrggbbaa\"");
        auto byte = [&](size_t i) { return static_cast<float>(std::stoi(text.substr(i, 2), nullptr, 16)) / 255.0f; };
        return {byte(1), byte(3), byte(5), text.size() == 9 ? byte(7) : 1.0f};
    }

    // Fills the paint fields of a finished shape. A plain colour leaves op.stops empty; a gradient
    // fills it with two or more colours. The points are stored as written, in the op's local
    // coordinates, without applying op.transform.
    void paint(const pf::Dictionary* d, DrawOp& op) {
        // Each has() adds 0 or 1, so both no paint and two paints at once give a sum other than 1
        // and fail.
        const int given = has(d, "color") + has(d, "gradient") + has(d, "radial");
        if (given != 1) fail("give one of \"color\", \"gradient\" or \"radial\"");
        if (has(d, "color")) {
            op.color = color(d->objectForKey("color"), "\"color\"");
            return;
        }
        op.radial = has(d, "radial");
        const char* key = op.radial ? "radial" : "gradient";
        // Held in a local until the method returns, so that the failures below name the gradient
        // they belong to. The other at() results in this class are kept for the same reason.
        auto place = at(std::string("\"") + key + "\"");
        const pf::Dictionary* g = dict(d->objectForKey(key), std::string("\"") + key + "\"");
        if (op.radial) {
            allowKeys(g, {"center", "radius", "colors"});
            if (!has(g, "center") || !has(g, "radius") || !has(g, "colors"))
                fail("needs \"center\", \"radius\" and \"colors\"");
            // A radial paint reuses `from` as its centre and leaves `to` at its default.
            op.from = point(g->objectForKey("center"), "\"center\"");
            op.radius2 = positive(g, "radius");
        } else {
            allowKeys(g, {"from", "to", "colors"});
            if (!has(g, "from") || !has(g, "to") || !has(g, "colors")) fail("needs \"from\", \"to\" and \"colors\"");
            op.from = point(g->objectForKey("from"), "\"from\"");
            op.to = point(g->objectForKey("to"), "\"to\"");
        }
        const pf::Array* colors = array(g->objectForKey("colors"), "\"colors\"");
        if (colors->count() < 2) fail("\"colors\" needs at least two colours");
        for (pf::Object* c : *colors) op.stops.push_back(color(c, "each colour"));
        // The first stop also becomes the plain colour, so op.color is set whichever paint was
        // given.
        op.color = op.stops.front();
    }

    // SVG-like path data: M, L, H, V, Q, C and Z, upper case absolute, lower
    // case relative to the current point.
    void pathData(const std::string& text, const Affine& t, DrawOp& op) const {
        size_t i = 0;
        // Commas count as white space, so "1,2", "1 2" and "1 , 2" read alike.
        auto skip = [&] {
            while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ',')) ++i;
        };
        auto number = [&] {
            skip();
            // strtod stops where the number ends, so no separator is needed before a sign: "10-5"
            // reads as 10 and then -5. An end equal to the start means that no number was there.
            const char* start = text.c_str() + i;
            char* end = nullptr;
            const double v = std::strtod(start, &end);
            if (end == start || !std::isfinite(v)) fail("\"d\": a number is missing at character " + std::to_string(i));
            i += static_cast<size_t>(end - start);
            return v;
        };
        // Curves are flattened here, once for both bundles, so the tolerance follows the larger
        // one. This is why the path needs its transform while being read: under a group scaled by
        // 3 the device scale is 6.
        const double deviceScale = t.scale() * 2;  // the larger bundle scale
        Vec2 cur, start;
        char cmd = 0;
        // The open subpath, or null before the first "M" and after a "Z". It points into
        // op.subpaths, whose growth can move the elements, so it is taken afresh after each push.
        std::vector<Vec2>* sub = nullptr;
        for (skip(); i < text.size(); skip()) {
            // A letter starts a new command; anything else repeats the last one with more numbers.
            // So "L 1 2 3 4" draws two lines.
            if (std::isalpha(static_cast<unsigned char>(text[i])))
                cmd = text[i++];
            else if (!cmd)
                fail("\"d\" must start with \"M\"");
            const bool rel = std::islower(static_cast<unsigned char>(cmd));
            auto pt = [&] {
                // The x is read before the y, as each call moves `i` forward. A relative pair is
                // added to `cur`, which the cases change only after reading all their points, so
                // every control point of a curve is relative to the curve's start.
                Vec2 p{number(), 0};
                p.y = number();
                return rel ? Vec2{cur.x + p.x, cur.y + p.y} : p;
            };
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
            if (c != 'M' && c != 'Z' && !sub) fail("\"d\" must start with \"M\"");
            switch (c) {
                case 'M':
                    cur = start = pt();
                    op.subpaths.push_back({cur});
                    op.closedSubpaths.push_back(false);
                    sub = &op.subpaths.back();
                    // "m 1 2 3 4" therefore starts at (1, 2) and draws a line to (4, 6).
                    cmd = rel ? 'l' : 'L';  // further pairs are lines
                    break;
                case 'L':
                    cur = pt();
                    sub->push_back(cur);
                    break;
                case 'H':
                    cur.x = number() + (rel ? cur.x : 0);
                    sub->push_back(cur);
                    break;
                case 'V':
                    cur.y = number() + (rel ? cur.y : 0);
                    sub->push_back(cur);
                    break;
                case 'Q': {
                    const Vec2 q = pt(), e = pt();
                    // A quadratic curve is the cubic whose control points lie two thirds of the
                    // way from each end to q. From (0, 0) by (3, 6) to (6, 0) they are (2, 4) and
                    // (4, 4).
                    appendCubic(*sub, cur, {cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y)},
                                {e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)}, e, deviceScale);
                    cur = e;
                    break;
                }
                case 'C': {
                    const Vec2 a = pt(), b = pt(), e = pt();
                    appendCubic(*sub, cur, a, b, e, deviceScale);
                    cur = e;
                    break;
                }
                case 'Z':
                    if (!sub) fail("\"d\" must start with \"M\"");
                    // Only the flag is set; the start point is not added again. The current point
                    // goes back to the start, so in "M 10 10 h 5 z m 20 0" the second subpath
                    // begins at (30, 10). Clearing `sub` and `cmd` makes another "M" compulsory
                    // before anything else is drawn.
                    op.closedSubpaths.back() = true;
                    cur = start;
                    sub = nullptr;
                    cmd = 0;
                    break;
                default: fail(std::string("\"d\": unknown command \"") + cmd + "\" (M, L, H, V, Q, C, Z)");
            }
        }
        if (op.subpaths.empty()) fail("\"d\" is empty");
    }

    // Without "lineWidth" the width stays 0, which means the shape is filled.
    void outline(const pf::Dictionary* d, DrawOp& op) const {
        if (has(d, "lineWidth")) op.lineWidth = positive(d, "lineWidth");
    }

    // The parts are multiplied in a fixed order, whatever the order of the keys, and the rightmost
    // acts first: scale, then rotate, then translate. With "translate" [10, 0] and "scale" 2, the
    // point (3, 0) lands on (16, 0), not (26, 0). Angles are given in degrees.
    Affine placement(const pf::Dictionary* d) const {
        Affine t;
        if (has(d, "translate")) {
            const Vec2 p = point(d->objectForKey("translate"), "\"translate\"");
            t = Affine::translation(p.x, p.y);
        }
        if (has(d, "rotate")) t = t * Affine::rotation(number(d, "rotate") * std::numbers::pi / 180);
        if (pf::Object* s = d->objectForKey("scale")) {
            if (pf::cast<pf::Array>(s)) {
                const Vec2 f = point(s, "\"scale\"");
                t = t * Affine::scaling(f.x, f.y);
            } else {
                const double f = numberValue(s, "\"scale\"");
                t = t * Affine::scaling(f, f);
            }
        }
        return t;
    }

    // Reads a list in order into `out`, with `t` mapping its coordinates to the frame. The index
    // serves messages only and counts from 0.
    void ops(const pf::Object* list, const Affine& t, std::vector<DrawOp>& out, int depth) {
        const pf::Array* a = array(list, "\"ops\"");
        size_t index = 0;
        for (pf::Object* o : *a) {
            auto place = at("op " + std::to_string(index++));
            op(dict(o, "an op"), t, out, depth);
        }
    }

    // Shapes fall through to the end, where they get their paint and are appended. Group, repeat
    // and use instead read their children through ops() and return early, leaving nothing of their
    // own in `out`. The local `op` hides this method's name, so the recursion has to go through
    // ops().
    void op(const pf::Dictionary* d, const Affine& t, std::vector<DrawOp>& out, int depth) {
        const std::string kind = string(d, "op");
        auto place = at("\"" + kind + "\"");
        DrawOp op;
        op.transform = t;
        // Copies the shared pointers, not the shapes, so all ops under one group share its clip.
        op.clips = clips_;
        // Checked ahead of the key lists below, which do allow paint keys, so that a painted clip
        // shape is refused.
        if (clipping_) {
            if (has(d, "color") || has(d, "gradient") || has(d, "radial")) fail("a clip shape has no paint");
            if (kind == "text") fail("text cannot clip");
        }
        if (kind == "rect") {
            allowKeys(d, {"op", "x", "y", "w", "h", "radius", "color", "gradient", "radial", "lineWidth"});
            op.kind = DrawOp::Kind::Rect;
            op.x = number(d, "x");
            op.y = number(d, "y");
            op.w = positive(d, "w");
            op.h = positive(d, "h");
            op.radius = number(d, "radius", 0);
            if (op.radius < 0) fail("\"radius\" must not be negative");
            outline(d, op);
        } else if (kind == "circle" || kind == "ellipse") {
            if (kind == "circle")
                allowKeys(d, {"op", "cx", "cy", "r", "color", "gradient", "radial", "lineWidth"});
            else
                allowKeys(d, {"op", "cx", "cy", "rx", "ry", "color", "gradient", "radial", "lineWidth"});
            op.kind = DrawOp::Kind::Ellipse;
            op.cx = number(d, "cx");
            op.cy = number(d, "cy");
            op.rx = positive(d, kind == "circle" ? "r" : "rx");
            // A circle is stored as an ellipse with equal radii.
            op.ry = kind == "circle" ? op.rx : positive(d, "ry");
            outline(d, op);
        } else if (kind == "line") {
            allowKeys(d, {"op", "points", "color", "gradient", "radial", "lineWidth"});
            op.kind = DrawOp::Kind::Line;
            op.points = points(d, 2);
            op.lineWidth = positive(d, "lineWidth");
        } else if (kind == "polygon") {
            allowKeys(d, {"op", "points", "color", "gradient", "radial", "lineWidth"});
            op.kind = DrawOp::Kind::Polygon;
            op.points = points(d, 3);
            outline(d, op);
        } else if (kind == "path") {
            allowKeys(d, {"op", "d", "color", "gradient", "radial", "lineWidth"});
            op.kind = DrawOp::Kind::Path;
            pathData(string(d, "d"), t, op);
            outline(d, op);
        } else if (kind == "text") {
            allowKeys(d,
                      {"op", "text", "font", "size", "x", "y", "align", "lineHeight", "color", "gradient", "radial"});
            op.kind = DrawOp::Kind::Text;
            op.text = string(d, "text");
            op.font = has(d, "font") ? string(d, "font") : "Helvetica-Bold";
            if (!fonts_.known(op.font)) fail("unknown font \"" + op.font + "\"");
            if (const char32_t missing = fonts_.missingGlyph(op.font, op.text)) {
                // "U+" and at most eight hex digits with the closing null take 11 characters, so
                // the buffer cannot overflow.
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(missing));
                fail("font \"" + op.font + "\" has no glyph for " + code);
            }
            op.size = positive(d, "size");
            op.x = number(d, "x");
            op.y = number(d, "y");
            op.lineHeight = has(d, "lineHeight") ? positive(d, "lineHeight") : op.size * 1.2;
            const std::string align = has(d, "align") ? string(d, "align") : "left";
            if (align == "left")
                op.align = Align::Left;
            else if (align == "center")
                op.align = Align::Center;
            else if (align == "right")
                op.align = Align::Right;
            else
                fail("\"align\" must be \"left\", \"center\" or \"right\"");
        } else if (kind == "group") {
            allowKeys(d, {"op", "translate", "rotate", "scale", "clip", "ops"});
            if (!has(d, "ops")) fail("\"ops\" is missing");
            const Affine inner = t * placement(d);
            // Remembers how many clips were active, so that this group's clip can be dropped again
            // and its later siblings are not clipped by it.
            const size_t outer = clips_.size();
            if (has(d, "clip")) {
                auto clipPlace = at("\"clip\"");
                auto shapes = std::make_shared<ClipShapes>();
                // The old value is restored rather than set to false: a group inside a clip may
                // have a clip of its own, and the outer shapes that follow it must still be read
                // as clip shapes.
                const bool was = clipping_;
                clipping_ = true;
                // The clip uses the group's own placement, like its ops. It joins clips_ only
                // after being read, so its shapes carry the clips of the enclosing groups but not
                // itself.
                ops(d->objectForKey("clip"), inner, *shapes, depth);
                clipping_ = was;
                if (shapes->empty()) fail("\"clip\" is empty");
                clips_.push_back(std::move(shapes));
            }
            ops(d->objectForKey("ops"), inner, out, depth);
            clips_.resize(outer);
            return;
        } else if (kind == "repeat") {
            allowKeys(d, {"op", "count", "step", "ops"});
            // Read as a double and checked before the cast, so 2.5, 0 and anything over the limit
            // fail instead of being rounded.
            const double count = number(d, "count");
            if (count != std::floor(count) || count < 1 || count > kMaxRepeat)
                fail("\"count\" must be a whole number from 1 to " + std::to_string(kMaxRepeat));
            if (!has(d, "step")) fail("\"step\" is missing");
            const Vec2 step = point(d->objectForKey("step"), "\"step\"");
            if (!has(d, "ops")) fail("\"ops\" is missing");
            // The list is read anew for each copy, giving separate ops. A count of 3 with step
            // [10, 0] places copies at x 0, 10 and 20, measured in the coordinates of `t`, so a
            // rotated group turns the row as well.
            for (int i = 0; i < static_cast<int>(count); ++i)
                ops(d->objectForKey("ops"), t * Affine::translation(step.x * i, step.y * i), out, depth);
            return;
        } else if (kind == "use") {
            allowKeys(d, {"op", "def", "translate", "rotate", "scale"});
            const std::string name = string(d, "def");
            // Looked up at the moment of use, so a def may refer to one written later in the file.
            // The clips active at the use apply to the def's shapes too.
            const pf::Object* def = defs_ ? defs_->objectForKey(name) : nullptr;
            if (!def) fail("no def \"" + name + "\"");
            if (depth >= kMaxUseDepth) fail("defs nest too deep (a def that uses itself?)");
            auto inner = at("def \"" + name + "\"");
            ops(def, t * placement(d), out, depth + 1);
            return;
        } else {
            fail("unknown op (rect, circle, ellipse, line, polygon, path, text, group, repeat, use)");
        }
        // Clip shapes were refused any paint above, so asking for one here would make every clip
        // fail.
        if (!clipping_) paint(d, op);
        out.push_back(std::move(op));
    }

    // Borrowed from the JSON tree, which must outlive the reading of ops; null when the
    // description has no "defs".
    const pf::Dictionary* defs_ = nullptr;

private:
    Fonts& fonts_;
    std::vector<std::shared_ptr<const ClipShapes>> clips_;  // of the groups being read
    bool clipping_ = false;                                 // reading a group's clip shapes
};

// "a/hud.json" gives "hud".
std::string nameOf(const std::string& path) {
    return pf::path::deletingPathExtension(pf::path::lastPathComponent(path));
}

// Must run before any ops are read. Every def is checked to be a list, even one that is never
// used, but the ops inside are read only at each use.
void readDefs(AtlasReader& r, const pf::Dictionary* top) {
    if (!r.has(top, "defs")) return;
    r.defs_ = r.dict(top->objectForKey("defs"), "\"defs\"");
    for (auto entry : *r.defs_) r.array(entry.value, "def \"" + static_cast<pf::String*>(entry.key)->str() + "\"");
}

// "size" and "ops" of a frame or drawing.
void readDrawing(AtlasReader& r, const pf::Dictionary* d, FrameSpec& frame) {
    if (!r.has(d, "size")) r.fail("\"size\" is missing");
    const Vec2 size = r.point(d->objectForKey("size"), "\"size\"");
    // The comparison with floor turns away fractions, so the cast to int is exact.
    auto side = [&](double v) {
        if (v != std::floor(v) || v < 1 || v > kMaxFrameSide)
            r.fail("\"size\" must be whole points from 1 to " + std::to_string(kMaxFrameSide));
        return static_cast<int>(v);
    };
    frame.width = side(size.x);
    frame.height = side(size.y);
    if (!r.has(d, "ops")) r.fail("\"ops\" is missing");
    // The identity transform makes the outermost coordinates the frame's own points.
    r.ops(d->objectForKey("ops"), Affine(), frame.ops, 0);
}

// Gives each distinct frame a place in frameList at its first use, shared by all animations of the
// set. Frames a, b, a and then b, c give the list a, b, c with the indexes 0, 1, 0 and 1, 2.
AnimationSet readAnimations(AtlasReader& r, const pf::Dictionary* d, const std::string& atlasName,
                            const std::set<std::string>& frameNames) {
    r.allowKeys(d, {"name", "file", "list"});
    AnimationSet set;
    set.name = r.string(d, "name");
    if (set.name.empty()) r.fail("\"name\" is empty");
    set.file = r.has(d, "file") ? r.string(d, "file") : atlasName;
    // The name becomes part of an output file name, so a slash would lead into another directory.
    if (set.file.empty() || set.file.find('/') != std::string::npos) r.fail("\"file\" must be a plain name");
    if (!r.has(d, "list")) r.fail("\"list\" is missing");
    const pf::Array* list = r.array(d->objectForKey("list"), "\"list\"");
    if (list->empty()) r.fail("\"list\" is empty");
    std::map<std::string, int> indexOf;
    size_t k = 0;
    for (pf::Object* o : *list) {
        auto entryPlace = r.at("animation " + std::to_string(k++));
        const pf::Dictionary* a = r.dict(o, "an animation");
        r.allowKeys(a, {"delay", "frames"});
        AnimationSpec anim;
        anim.delay = r.positive(a, "delay");
        if (!r.has(a, "frames")) r.fail("\"frames\" is missing");
        const pf::Array* fl = r.array(a->objectForKey("frames"), "\"frames\"");
        if (fl->empty()) r.fail("\"frames\" is empty");
        for (pf::Object* f : *fl) {
            auto* s = pf::cast<pf::String>(f);
            if (!s) r.fail("each frame must be a frame name");
            if (!frameNames.count(s->str())) r.fail("no frame \"" + s->str() + "\" in this atlas");
            // emplace leaves an existing entry alone and returns it, so `it` holds the right index
            // either way. The size is taken before the push below, which makes it the index of the
            // new element.
            auto [it, added] = indexOf.emplace(s->str(), static_cast<int>(set.frameList.size()));
            if (added) set.frameList.push_back(s->str());
            anim.frames.push_back(it->second);
        }
        set.animations.push_back(std::move(anim));
    }
    return set;
}

// An absent key means false. A value that is not a boolean fails, even if it is a number.
bool flag(AtlasReader& r, const pf::Dictionary* top, const char* key) {
    if (!r.has(top, key)) return false;
    auto* f = pf::cast<pf::Number>(top->objectForKey(key));
    if (!f || !f->isBool()) r.fail(std::string("\"") + key + "\" must be true or false");
    return f->boolValue();
}

}  // namespace

AtlasSpec parseAtlasText(const std::string& text, const std::string& atlasName, const std::string& displayName,
                         Fonts& fonts) {
    AtlasReader r(displayName, fonts);
    // Frees the autoreleased objects of the reading on return. The spec keeps only its own
    // strings, numbers and vectors, so nothing in the result points into the JSON tree.
    pf::AutoreleasePool pool;
    const pf::Dictionary* top = r.topObject(text);
    r.allowKeys(top, {"format", "images", "jpeg", "frames", "defs", "animations"});

    AtlasSpec spec;
    spec.name = atlasName;
    spec.source = displayName;
    if (r.has(top, "format")) {
        const double f = r.number(top, "format");
        // Compared as a double, so 2.5 fails rather than being cut to 2. Without the key the spec
        // keeps its default of 2.
        if (f != 0 && f != 1 && f != 2 && f != 3) r.fail("\"format\" must be 0, 1, 2 or 3");
        spec.format = static_cast<int>(f);
    }
    spec.images = flag(r, top, "images");
    if (spec.images && r.has(top, "animations")) r.fail("an \"images\" description has no animations");
    spec.jpeg = flag(r, top, "jpeg");
    if (spec.images && spec.jpeg) r.fail("\"images\" and \"jpeg\" do not go together");
    readDefs(r, top);

    if (!r.has(top, "frames")) r.fail("\"frames\" is missing");
    const pf::Array* frames = r.array(top->objectForKey("frames"), "\"frames\"");
    if (frames->empty()) r.fail("\"frames\" is empty");
    // Serves two ends: it catches a repeated frame name, and later tells readAnimations which
    // frames exist. Aliases are not added, so an animation cannot refer to a frame by its alias.
    std::set<std::string> names;
    size_t index = 0;
    for (pf::Object* o : *frames) {
        auto place = r.at("frame " + std::to_string(index++));
        const pf::Dictionary* d = r.dict(o, "a frame");
        r.allowKeys(d, {"name", "size", "ops", "aliases"});
        FrameSpec frame;
        frame.name = r.string(d, "name");
        if (frame.name.empty()) r.fail("\"name\" is empty");
        // Five characters leave at least one before ".png". Testing the length first also keeps
        // size() - 4 from wrapping round on a shorter name.
        if (spec.images && (frame.name.size() < 5 || frame.name.substr(frame.name.size() - 4) != ".png"))
            r.fail("an image's name must end in \".png\"");
        // Added once the name is known, so that later messages give both the frame's index and its
        // name.
        auto named = r.at("\"" + frame.name + "\"");
        if (!names.insert(frame.name).second) r.fail("a second frame of this name");
        readDrawing(r, d, frame);
        if (r.has(d, "aliases")) {
            if (spec.format != 3) r.fail("\"aliases\" need \"format\" 3");
            for (pf::Object* a : *r.array(d->objectForKey("aliases"), "\"aliases\"")) {
                auto* s = pf::cast<pf::String>(a);
                if (!s || s->empty()) r.fail("each alias must be a non-empty string");
                frame.aliases.push_back(s->str());
            }
        }
        spec.frames.push_back(std::move(frame));
    }

    if (r.has(top, "animations")) {
        auto place = r.at("\"animations\"");
        pf::Object* o = top->objectForKey("animations");
        // The output names taken so far. "file" defaults to the atlas name, so two descriptions
        // that both leave it out clash and fail instead of one overwriting the other.
        std::set<std::string> files;
        auto add = [&](const pf::Object* d) {
            spec.animationSets.push_back(readAnimations(r, r.dict(d, "a description"), atlasName, names));
            if (!files.insert(spec.animationSets.back().file).second)
                r.fail("two descriptions write \"" + spec.animationSets.back().file + "_aniinfo.plist\"");
        };
        // A list holds several descriptions; any other value is taken as a single one, and dict()
        // in `add` checks it.
        if (const pf::Array* list = pf::cast<pf::Array>(o)) {
            if (list->empty()) r.fail("\"animations\" is empty");
            size_t k = 0;
            for (pf::Object* d : *list) {
                auto setPlace = r.at("description " + std::to_string(k++));
                add(d);
            }
        } else {
            add(o);
        }
    }
    return spec;
}

// Follows the path of an atlas frame, but on a dictionary the caller has already read and keeps
// alive. The name comes from the caller, so a "name" key is refused, as are "aliases".
FrameSpec parseDrawing(const pf::Dictionary* d, const std::string& name, const std::string& displayName, Fonts& fonts) {
    AtlasReader r(displayName, fonts);
    auto place = r.at(name);
    r.allowKeys(d, {"size", "ops", "defs"});
    readDefs(r, d);
    FrameSpec frame;
    frame.name = name;
    readDrawing(r, d, frame);
    return frame;
}

// The atlas name, and with it the default animation file name, comes from `path`; `displayName`
// appears in messages and in the spec's source.
AtlasSpec parseAtlas(const std::string& path, const std::string& displayName, Fonts& fonts) {
    return parseAtlasText(readSpecFile(path, displayName), nameOf(path), displayName, fonts);
}

}  // namespace bundler
