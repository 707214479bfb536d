// Layers: window-sized nodes that take touches and accelerometer readings, plus
// a single-colour layer, a gradient layer and a multiplex that shows one of
// several layers at a time.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/touch/CCTouchDelegateProtocol.h"
#include "platform/ui/Accelerometer.h"

class CCLayer : public CCNode,
                public CCStandardTouchDelegate,
                public CCTargetedTouchDelegate,
                public pf::AccelerometerDelegate {
public:
    PF_CLASS(CCLayer)

    // Anchor point (0.5, 0.5) placed by the origin; content size = the window
    // size; touch and accelerometer off.
    CCLayer();
    static CCLayer* node();

    // A standard receiver at priority 0. Override to register differently.
    virtual void registerWithTouchDispatcher();

    // Registration follows the running state: only while running and on.
    bool isTouchEnabled() const { return isTouchEnabled_; }
    virtual void setIsTouchEnabled(bool enabled);
    // The layer is the shared accelerometer's delegate while running (from
    // onEnterTransitionDidFinish to onExit) and on.
    bool isAccelerometerEnabled() const { return isAccelerometerEnabled_; }
    virtual void setIsAccelerometerEnabled(bool enabled);

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;

    // Claims every touch.
    bool ccTouchBegan(pf::Touch* touch, pf::Event* event) override { return true; }

protected:
    bool isTouchEnabled_ = false;
    bool isAccelerometerEnabled_ = false;
};

// Fills its rectangle with one colour and opacity.
class CCLayerColor : public CCLayer, public CCRGBAProtocol, public CCBlendProtocol {
public:
    PF_CLASS(CCLayerColor)

    // `initWithColor:width:height:` (points).
    CCLayerColor(ccColor4B color, float width, float height);
    // `initWithColor:`: window-sized.
    explicit CCLayerColor(ccColor4B color);
    static CCLayerColor* layerWithColor(ccColor4B color, float width, float height);
    static CCLayerColor* layerWithColor(ccColor4B color);

    // Also places the corners (pixels).
    void setContentSize(CGSize size) override;
    void changeWidthHeight(float width, float height);
    void changeWidth(float width);
    void changeHeight(float height);

    ccColor3B color() const override { return color_; }
    void setColor(ccColor3B color) override;
    GLubyte opacity() const override { return opacity_; }
    void setOpacity(GLubyte opacity) override;
    ccBlendFunc blendFunc() const override { return blendFunc_; }
    void setBlendFunc(ccBlendFunc blendFunc) override { blendFunc_ = blendFunc; }

    // Corners in the order (0, 0), (w, 0), (0, h), (w, h).
    const ccVertex2F* squareVertices() const { return squareVertices_; }
    const ccColor4B* squareColors() const { return squareColors_; }

    void draw() override;

protected:
    // Writes (r, g, b, opacity) into the four corner colours.
    virtual void updateColor();

    GLubyte opacity_ = 0;
    ccColor3B color_{};
    ccVertex2F squareVertices_[4]{};
    ccColor4B squareColors_[4]{};
    ccBlendFunc blendFunc_{};
};

// A linear gradient from the start colour (the layer's colour) to the end
// colour. The start colour lies at the side the vector points away from.
class CCLayerGradient : public CCLayerColor {
public:
    PF_CLASS(CCLayerGradient)

    // `initWithColor:fadingTo:alongVector:`.
    CCLayerGradient(ccColor4B start, ccColor4B end, CGPoint vector);
    // `initWithColor:fadingTo:`: the vector (0, -1), start colour at the top.
    CCLayerGradient(ccColor4B start, ccColor4B end);
    static CCLayerGradient* layerWithColor(ccColor4B start, ccColor4B end);
    static CCLayerGradient* layerWithColor(ccColor4B start, ccColor4B end, CGPoint vector);

    ccColor3B startColor() const { return color(); }
    void setStartColor(ccColor3B color) { setColor(color); }
    ccColor3B endColor() const { return endColor_; }
    void setEndColor(ccColor3B color);
    GLubyte startOpacity() const { return startOpacity_; }
    void setStartOpacity(GLubyte opacity);
    GLubyte endOpacity() const { return endOpacity_; }
    void setEndOpacity(GLubyte opacity);
    CGPoint vector() const { return vector_; }
    void setVector(CGPoint vector);
    // When on (the default), the end colours reach the corners for diagonal vectors.
    bool compressedInterpolation() const { return compressedInterpolation_; }
    void setCompressedInterpolation(bool on);

protected:
    void updateColor() override;

    ccColor3B endColor_{};
    GLubyte startOpacity_ = 0;
    GLubyte endOpacity_ = 0;
    CGPoint vector_{};
    bool compressedInterpolation_ = true;
};

// Shows one of its layers at a time.
class CCLayerMultiplex : public CCLayer {
public:
    PF_CLASS(CCLayerMultiplex)

    // `initWithLayers:vaList:`: the list ends at the first nullptr, as a
    // nil-terminated list does; layer 0 becomes the child.
    explicit CCLayerMultiplex(std::initializer_list<CCLayer*> layers);
    static CCLayerMultiplex* layerWithLayers(std::initializer_list<CCLayer*> layers);

    // Replaces the shown layer (removed with cleanup) by layer n. An index with no
    // layer (out of range, or released by switchToAndReleaseMe) is refused with
    // a log line.
    void switchTo(uint32_t n);
    // As switchTo, and the multiplex lets go of the layer it leaves.
    void switchToAndReleaseMe(uint32_t n);

    uint32_t enabledLayer() const { return enabledLayer_; }
    CCArray* layers() const { return layers_; }

protected:
    // The layer at n, or nullptr (with a log line) when there is none.
    CCLayer* layerAt(uint32_t n) const;
    void show(uint32_t n, bool release);

    uint32_t enabledLayer_ = 0;
    pf::Ref<CCArray> layers_;
};

// Older names.
class CCColorLayer : public CCLayerColor {
public:
    PF_CLASS(CCColorLayer)
    using CCLayerColor::CCLayerColor;
    static CCColorLayer* layerWithColor(ccColor4B color, float width, float height);
    static CCColorLayer* layerWithColor(ccColor4B color);
};

class CCMultiplexLayer : public CCLayerMultiplex {
public:
    PF_CLASS(CCMultiplexLayer)
    using CCLayerMultiplex::CCLayerMultiplex;
    static CCMultiplexLayer* layerWithLayers(std::initializer_list<CCLayer*> layers);
};
