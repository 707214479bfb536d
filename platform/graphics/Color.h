// A colour value (red, green, blue, alpha, each 0 to 1), as text attributes and
// drawing code pass it around.
#pragma once

#include <string>

#include "platform/foundation/Object.h"

namespace pf {

class Color : public Object {
public:
    PF_CLASS(Color)
    Color(float red, float green, float blue, float alpha) : r_(red), g_(green), b_(blue), a_(alpha) {}

    // Autoreleased.
    static Color* colorWithRed(float red, float green, float blue, float alpha);
    static Color* colorWithWhite(float white, float alpha);
    static Color* blackColor();
    static Color* whiteColor();
    // Black with alpha 0.
    static Color* clearColor();

    float red() const { return r_; }
    float green() const { return g_; }
    float blue() const { return b_; }
    float alpha() const { return a_; }
    // The grey level a grey-only surface shows for this colour.
    float grayLevel() const { return 0.299f * r_ + 0.587f * g_ + 0.114f * b_; }

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    Object* copy() const override { return const_cast<Color*>(this)->retain(); }

private:
    float r_, g_, b_, a_;
};

}  // namespace pf
