// Interfaces that drawing nodes adopt: colour and opacity, blending, one texture.
// Actions and menus reach a node's colour side through ccRGBAOf (CCNode.h).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/ccTypes.h"

class CCTexture2D;

// A node with a colour and an opacity (sprites, labels, colour layers, menus).
class CCRGBAProtocol {
public:
    virtual ~CCRGBAProtocol() = default;
    virtual void setColor(ccColor3B color) = 0;
    virtual ccColor3B color() const = 0;
    virtual uint8_t opacity() const = 0;
    virtual void setOpacity(uint8_t opacity) = 0;
    // Optional: whether the drawn RGB is multiplied by the opacity.
    virtual void setOpacityModifyRGB(bool modify) {}
    virtual bool doesOpacityModifyRGB() const { return false; }
};

// A node that draws with a blend function.
class CCBlendProtocol {
public:
    virtual ~CCBlendProtocol() = default;
    virtual void setBlendFunc(ccBlendFunc blend) = 0;
    virtual ccBlendFunc blendFunc() const = 0;
};

// A node that draws with one texture.
class CCTextureProtocol : public CCBlendProtocol {
public:
    virtual CCTexture2D* texture() const = 0;
    virtual void setTexture(CCTexture2D* texture) = 0;
};

// A node that shows a text (text, character-map and bitmap-font labels).
class CCLabelProtocol {
public:
    virtual ~CCLabelProtocol() = default;
    virtual void setString(const std::string& string) = 0;
    virtual const std::string& string() const = 0;
};
