/*
 * Keeps a requested point and a text, and works out from both where the label must stand. Changes
 * of text, point or direction end in setFont, so these calls may come in any order; before
 * makeFont there is no label, and the values are just stored.
 */
#include "screens/FontController.h"

#include "engine/core/labels/CCLabelAtlas.h"

FontController* FontController::makeFont(const std::string& file, float width, float height, float gap, int firstChar) {
    filename_ = file;
    width_ = width;
    height_ = height;
    gap_ = gap;
    // The cell width passed to the label is `gap`, the same step that setFont counts in.
    font_ = CCLabelAtlas::labelWithString("", file, static_cast<uint32_t>(gap), static_cast<uint32_t>(height),
                                          static_cast<uint8_t>(firstChar));
    setPosition(CGPointZero);
    return this;
}

void FontController::setString(const std::string& text) {
    string_ = text;
    if (font_) font_->setString(text);
    setFont();
}

void FontController::setNumber(int number) { setString(std::to_string(number)); }

void FontController::setPosition(CGPoint p) {
    x_ = p.x;
    y_ = p.y;
    setFont();
}

void FontController::setDirection(bool right) {
    isitRight_ = right;
    setFont();
}

void FontController::setFont() {
    if (!font_) return;
    // An empty right-aligned text stands at the point itself.
    const int shift = isitRight_ && !string_.empty() ? getSize() - 1 : 0;
    // Right-aligned "123" with gap 10 at x = 100 shifts by two cells to 80, so the last digit
    // starts at 100.
    font_->setPosition(CGPointMake(x_ - gap_ * shift, y_));
}

void FontController::setScale(float s) {
    if (font_) font_->setScale(s);
}
void FontController::setAnchorPoint(CGPoint p) {
    if (font_) font_->setAnchorPoint(p);
}
void FontController::setOpacity(int opacity) {
    if (font_) font_->setOpacity(static_cast<uint8_t>(opacity));
}
