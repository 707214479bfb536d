/*
 * Turns text in a named platform font into a Path of flattened glyph contours, using FreeType.
 * Fonts opens a face on first use and keeps it until it is destroyed itself. textPath measures
 * each line in font units, then passes its glyph outlines to FreeType, which calls moveTo, lineTo,
 * conicTo and cubicTo; these append device points to the path through an OutlineSink. No FreeType
 * size is set: glyphs are loaded unscaled, and one transform per glyph does the scaling.
 */
#include "tools/bundler/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "platform/foundation/Utf8.h"
#include "platform/graphics/GraphicsFont.h"

namespace bundler {

// Does not release its FT_Face itself; ~Fonts does that before deleting it.
struct Fonts::Face {
    FT_Face face = nullptr;
};

namespace {

// Walks a glyph outline into contours, flattening the curves.
struct OutlineSink {
    Path* path;
    Affine toDevice;  // font units -> device pixels
    Vec2 last;        // font units

    // Needs a contour to add to, so moveTo must have run first. `last` stays in font units because
    // the next curve's control points arrive in them.
    void add(Vec2 p) {
        path->back().push_back(toDevice.apply(p));
        last = p;
    }
    // About one step per two device pixels of the control polygon.
    int steps(std::initializer_list<Vec2> controls) const {
        double len = 0;
        const Vec2* prev = nullptr;
        Vec2 p;
        for (const Vec2& c : controls) {
            const Vec2 d = toDevice.apply(c);
            if (prev) len += std::hypot(d.x - p.x, d.y - p.y);
            p = d;
            prev = &c;
        }
        // A control polygon of 37 pixels gives ceil(18.5) = 19 steps. The minimum of 1 makes even
        // a tiny curve add its end point.
        return std::clamp(static_cast<int>(std::ceil(len / 2)), 1, 64);
    }
};

Vec2 vec(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }

// Starts a new contour. A return of 0 tells FreeType to go on; anything else would stop the
// outline, here and in the other callbacks.
int moveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->path->emplace_back();
    s->add(vec(to));
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->add(vec(to));
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const Vec2 p0 = s->last, p1 = vec(control), p2 = vec(to);
    const int n = s->steps({p0, p1, p2});
    // Starts at 1 because p0 is already in the path. At i = n, u is 0 and the point is exactly p2.
    // p0 was copied beforehand, as add() changes `last`.
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        s->add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const Vec2 p0 = s->last, p1 = vec(c1), p2 = vec(c2), p3 = vec(to);
    const int n = s->steps({p0, p1, p2, p3});
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        // The Bernstein weights, which sum to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and
        // 0.125.
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        s->add({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return 0;
}

std::vector<std::u32string> splitLines(const std::string& text) {
    // Starts with one line, so empty text gives one empty line and "a\n" gives two, the second
    // empty.
    std::vector<std::u32string> lines(1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        // decodeUtf8 moves `i` on; the loop has no step of its own.
        char32_t cp = pf::utf8::decodeUtf8(bytes, text.size(), i);
        if (cp == pf::utf8::kInvalid) cp = pf::utf8::kReplacement;
        if (cp == U'\n')
            lines.emplace_back();
        else
            lines.back().push_back(cp);
    }
    return lines;
}

}  // namespace

Fonts::Fonts() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FreeType cannot start");
    library_ = lib;
}

Fonts::~Fonts() {
    for (auto& [name, f] : faces_) {
        // Faces go before the library, as FT_Done_FreeType destroys those still open. Entries of
        // fonts that failed to load are null.
        if (f && f->face) FT_Done_Face(f->face);
        delete f;
    }
    FT_Done_FreeType(static_cast<FT_Library>(library_));
}

Fonts::Face* Fonts::face(const std::string& name) {
    auto it = faces_.find(name);
    if (it != faces_.end()) return it->second;
    Face* f = nullptr;
    const std::string file = pf::pathForPlatformFont(name);
    FT_Face ft = nullptr;
    if (!file.empty() && FT_New_Face(static_cast<FT_Library>(library_), file.c_str(), 0, &ft) == 0) {
        // Bitmap-only fonts have no outlines to trace, so they count as not loaded.
        if (FT_IS_SCALABLE(ft)) {
            f = new Face{ft};
        } else {
            FT_Done_Face(ft);
        }
    }
    // A failure is stored as null too, so the same name is not looked up again. The pointer
    // returned stays owned by Fonts.
    faces_[name] = f;
    return f;
}

bool Fonts::known(const std::string& name) { return face(name) != nullptr; }

// The first code point without a glyph. 0 means that none is missing or that the font is unknown;
// known() tells the two apart.
char32_t Fonts::missingGlyph(const std::string& font, const std::string& text) {
    Face* f = face(font);
    if (!f) return 0;
    for (const std::u32string& line : splitLines(text))
        for (char32_t cp : line)
            if (FT_Get_Char_Index(f->face, cp) == 0) return cp;
    return 0;
}

Path Fonts::textPath(const std::string& font, double size, const std::string& text, Vec2 origin, Align align,
                     double lineHeight, const Affine& t) {
    Face* f = face(font);
    if (!f) throw std::runtime_error("font \"" + font + "\" cannot be loaded");
    FT_Face ft = f->face;
    // Font units to local units: size 20 with 1000 units per em gives 0.02, so an advance of 500
    // becomes 10.
    const double k = size / ft->units_per_EM;

    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;

    Path path;
    double baseline = origin.y;
    for (const std::u32string& line : splitLines(text)) {
        // Glyph ids and pen positions in font units.
        std::vector<std::pair<FT_UInt, double>> glyphs;
        double pen = 0;
        FT_UInt previous = 0;
        for (char32_t cp : line) {
            const FT_UInt g = FT_Get_Char_Index(ft, cp);
            // Kerning applies between two real glyphs of one line; index 0 stands for a missing
            // glyph.
            if (previous && g && FT_HAS_KERNING(ft)) {
                FT_Vector kern{};
                if (FT_Get_Kerning(ft, previous, g, FT_KERNING_UNSCALED, &kern) == 0)
                    pen += static_cast<double>(kern.x);
            }
            // A glyph that fails to load takes no room, and the next one is kerned against the
            // glyph before it.
            if (FT_Load_Glyph(ft, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
            glyphs.emplace_back(g, pen);
            pen += static_cast<double>(ft->glyph->advance.x);
            previous = g;
        }
        double x = origin.x;
        // The line's full width is known only now, which is why drawing takes a second pass.
        if (align == Align::Center) x -= pen * k / 2;
        if (align == Align::Right) x -= pen * k;
        for (const auto& [g, at] : glyphs) {
            // Loaded again because a face has a single glyph slot, which each load overwrites.
            if (FT_Load_Glyph(ft, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
            if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
            // Font units (y up) -> local (y down) -> device.
            OutlineSink sink{&path, t * Affine{k, 0, 0, -k, x + at * k, baseline}, {}};
            FT_Outline_Decompose(&ft->glyph->outline, &funcs, &sink);
        }
        // Runs for empty lines too, so they leave their gap.
        baseline += lineHeight;
    }
    return path;
}

}  // namespace bundler
