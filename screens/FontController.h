// Numbers in bitmap digits: a character-map label kept at a requested point,
// left-aligned from it or right-aligned so that the last cell starts there.
#pragma once

#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class CCLabelAtlas;

class FontController : public pf::Object {
public:
    PF_CLASS(FontController)
    // Cells `gap` x `height` pixels-as-points starting at `firstChar`; `width` is kept only.
    FontController* makeFont(const std::string& file, float width, float height, float gap, int firstChar);
    CCLabelAtlas* getFont() const { return font_; }
    void setString(const std::string& text);
    void setNumber(int number);
    void setPosition(CGPoint p);
    void setDirection(bool right);
    void setFont();
    int getSize() const { return static_cast<int>(string_.size()); }
    void setScale(float s);
    void setAnchorPoint(CGPoint p);
    void setOpacity(int opacity);

private:
    pf::Ref<CCLabelAtlas> font_;
    std::string string_;
    std::string filename_;
    float x_ = 0, y_ = 0, width_ = 0, height_ = 0, gap_ = 0;
    bool isitRight_ = false;
};
