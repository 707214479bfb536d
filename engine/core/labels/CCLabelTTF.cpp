/*
 * Turns a string into a texture and shows it as a sprite. The factories pass their arguments to an
 * initialiser, which stores the font settings in pixels and ends with setString. That call draws
 * the text with the stored settings and swaps in the new texture, so the settings must be in place
 * before it runs.
 */
#include "engine/core/labels/CCLabelTTF.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"

CCLabelTTF* CCLabelTTF::labelWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                        pf::LineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
    return create<CCLabelTTF>([&](CCLabelTTF* l) {
        return l->initWithString(string, dimensions, alignment, lineBreakMode, fontName, fontSize);
    });
}

CCLabelTTF* CCLabelTTF::labelWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                        const std::string& fontName, float fontSize) {
    return create<CCLabelTTF>(
        [&](CCLabelTTF* l) { return l->initWithString(string, dimensions, alignment, fontName, fontSize); });
}

CCLabelTTF* CCLabelTTF::labelWithString(const std::string& string, const std::string& fontName, float fontSize) {
    return create<CCLabelTTF>([&](CCLabelTTF* l) { return l->initWithString(string, fontName, fontSize); });
}

bool CCLabelTTF::initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                pf::LineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
    // Called on the base class by name because this class's own init() refuses.
    if (!CCSprite::init()) return false;
    const float f = ccContentScaleFactor();
    // Points become pixels here, once: at a scale factor of 2 a 12 point font is stored as 24. The
    // getters and description() therefore report pixels.
    dimensions_ = CGSizeMake(dimensions.width * f, dimensions.height * f);
    alignment_ = alignment;
    fontName_ = fontName;
    fontSize_ = fontSize * f;
    lineBreakMode_ = lineBreakMode;
    setString(string);
    return true;
}

bool CCLabelTTF::initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                const std::string& fontName, float fontSize) {
    return initWithString(string, dimensions, alignment, pf::LineBreakModeWordWrap, fontName, fontSize);
}

// Leaves the alignment and line break mode alone, since the zero dimensions make setString pick
// the call that takes neither.
bool CCLabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize) {
    if (!CCSprite::init()) return false;
    dimensions_ = CGSizeZero;
    fontName_ = fontName;
    fontSize_ = fontSize * ccContentScaleFactor();
    setString(string);
    return true;
}

void CCLabelTTF::setString(const std::string& string) {
    string_ = string;
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    bool made;
    // Both sides must be zero for a label sized by its text; a box with one zero side still takes
    // the branch with dimensions.
    if (dimensions_.width == 0 && dimensions_.height == 0)
        made = texture->initWithString(string_, fontName_, fontSize_);
    else
        made = texture->initWithString(string_, dimensions_, alignment_, lineBreakMode_, fontName_, fontSize_);
    // On failure the old texture goes too and the rect becomes zero, yet string_ keeps the new
    // text.
    if (!made) texture = nullptr;
    setTexture(texture);
    CGRect rect = CGRectZero;
    if (texture) rect.size = texture->contentSize();
    setTextureRect(rect);
}

std::string CCLabelTTF::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<%s = %08" PRIXPTR " | Label = ", className(), reinterpret_cast<uintptr_t>(this));
    // A separate small buffer for the size lets text and font name of any length be joined between
    // the two without being cut.
    char size[32];
    std::snprintf(size, sizeof size, ", FontSize = %.1f>", fontSize_);
    return head + string_ + ", FontName = " + fontName_ + size;
}
