// A sprite whose texture is its text, drawn with a platform font or, when the
// platform has no font of that name, with a font of the font library. Every
// setString renders the whole text into a new texture.
#pragma once

#include <string>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/sprites/CCSprite.h"
#include "platform/graphics/TextTypes.h"

class CCLabelTTF : public CCSprite, public CCLabelProtocol {
public:
    PF_CLASS(CCLabelTTF)

    CCLabelTTF() = default;

    // Autoreleased; nullptr when the initialiser fails. Sizes are in points.
    static CCLabelTTF* labelWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                       pf::LineBreakMode lineBreakMode, const std::string& fontName, float fontSize);
    static CCLabelTTF* labelWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                       const std::string& fontName, float fontSize);
    static CCLabelTTF* labelWithString(const std::string& string, const std::string& fontName, float fontSize);

    // A label needs its text and font: plain init is refused.
    bool init() override { return false; }
    // Laid out in a box of `dimensions` points; the zero size makes the label as
    // large as its text.
    bool initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                        pf::LineBreakMode lineBreakMode, const std::string& fontName, float fontSize);
    bool initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                        const std::string& fontName, float fontSize);
    // As large as the text.
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize);

    // Renders the text into a new texture (even when it did not change) and
    // shows all of it. Without a usable font the label shows nothing.
    void setString(const std::string& string) override;
    const std::string& string() const override { return string_; }

    // Pixels.
    CGSize dimensions() const { return dimensions_; }
    pf::TextAlignment alignment() const { return alignment_; }
    pf::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    const std::string& fontName() const { return fontName_; }
    // Pixels.
    float fontSize() const { return fontSize_; }

    // "<CCLabelTTF = ADDRESS | Label = text, FontName = name, FontSize = 12.0>".
    std::string description() const override;

private:
    CGSize dimensions_{};
    pf::TextAlignment alignment_ = pf::TextAlignmentLeft;
    std::string fontName_;
    float fontSize_ = 0;
    pf::LineBreakMode lineBreakMode_ = pf::LineBreakModeWordWrap;
    std::string string_;
};
