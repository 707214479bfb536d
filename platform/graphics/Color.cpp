/*
 * Builds autoreleased colours and compares them by exact component values; a white level fills all
 * three channels, so it equals the same grey given as RGB.
 */
#include "platform/graphics/Color.h"

#include <cstdio>
#include <functional>

namespace pf {

Color* Color::colorWithRed(float red, float green, float blue, float alpha) {
    return autoreleased<Color>(red, green, blue, alpha);
}

Color* Color::colorWithWhite(float white, float alpha) { return autoreleased<Color>(white, white, white, alpha); }
Color* Color::blackColor() { return colorWithWhite(0, 1); }
Color* Color::whiteColor() { return colorWithWhite(1, 1); }
Color* Color::clearColor() { return colorWithWhite(0, 0); }

bool Color::isEqual(const Object* other) const {
    // The cast yields null for a null or differently typed object, which then compares unequal.
    const auto* o = dynamic_cast<const Color*>(other);
    return o && o->r_ == r_ && o->g_ == g_ && o->b_ == b_ && o->a_ == a_;
}

size_t Color::hash() const {
    std::hash<float> h;
    // Without the shifts, equal channels of a grey would cancel out.
    return h(r_) ^ (h(g_) << 1) ^ (h(b_) << 2) ^ (h(a_) << 3);
}

std::string Color::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "RGBA %g %g %g %g", r_, g_, b_, a_);
    return buf;
}

}  // namespace pf
