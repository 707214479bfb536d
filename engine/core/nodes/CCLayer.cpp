/*
 * Ties touch and accelerometer input to a node's running state, and builds coloured, gradient and
 * switching layers on that. Setters store a flag and register at once only when the layer is
 * running; otherwise the enter calls do it, and onExit() undoes it. The coloured layers keep four
 * corner positions and four corner colours, which their setters refresh and draw() hands to GL as
 * a strip. The multiplex keeps its layers in an array and has the shown one as its child.
 */
#include "engine/core/nodes/CCLayer.h"

#include <cmath>

#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GL.h"

// ------------------------------------------------------------------ CCLayer

CCLayer::CCLayer() {
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    setContentSize(CCDirector::sharedDirector()->winSize());
    // With this off, nodeToParentTransform() adds the anchor offset back: the position places the
    // layer's corner, while rotation and scale still turn about its middle.
    setIsRelativeAnchorPoint(false);
}

CCLayer* CCLayer::node() { return pf::autoreleased<CCLayer>(); }

void CCLayer::registerWithTouchDispatcher() { CCTouchDispatcher::sharedDispatcher()->addStandardDelegate(this, 0); }

void CCLayer::setIsTouchEnabled(bool enabled) {
    // Returning on an unchanged value avoids registering the same layer twice.
    if (enabled == isTouchEnabled_) return;
    isTouchEnabled_ = enabled;
    if (!isRunning_) return;
    if (enabled)
        registerWithTouchDispatcher();
    else
        CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
}

void CCLayer::setIsAccelerometerEnabled(bool enabled) {
    if (enabled == isAccelerometerEnabled_) return;
    isAccelerometerEnabled_ = enabled;
    if (isRunning_) pf::Accelerometer::shared().setDelegate(enabled ? this : nullptr);
}

void CCLayer::onEnter() {
    // Registers before the children enter, so a layer comes to the dispatcher ahead of its child
    // layers.
    if (isTouchEnabled_) registerWithTouchDispatcher();
    CCNode::onEnter();
}

void CCLayer::onEnterTransitionDidFinish() {
    if (isAccelerometerEnabled_) pf::Accelerometer::shared().setDelegate(this);
    CCNode::onEnterTransitionDidFinish();
}

void CCLayer::onExit() {
    // The flag itself stays set, so the next onEnter() registers again.
    if (isTouchEnabled_) CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
    if (isAccelerometerEnabled_) pf::Accelerometer::shared().setDelegate(nullptr);
    CCNode::onExit();
}

// ------------------------------------------------------------- CCLayerColor

CCLayerColor::CCLayerColor(ccColor4B color, float width, float height) {
    blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
    color_ = {color.r, color.g, color.b};
    opacity_ = color.a;
    CCLayerColor::updateColor();
    CCLayerColor::setContentSize(CGSizeMake(width, height));
}

CCLayerColor::CCLayerColor(ccColor4B color)
    : CCLayerColor(color, CCDirector::sharedDirector()->winSize().width,
                   CCDirector::sharedDirector()->winSize().height) {}

CCLayerColor* CCLayerColor::layerWithColor(ccColor4B color, float width, float height) {
    return pf::autoreleased<CCLayerColor>(color, width, height);
}

CCLayerColor* CCLayerColor::layerWithColor(ccColor4B color) { return pf::autoreleased<CCLayerColor>(color); }

void CCLayerColor::setContentSize(CGSize size) {
    const float f = ccContentScaleFactor();
    // Corner 0 stays at (0, 0). The corners are written even for an unchanged size, which
    // CCNode::setContentSize() ignores: a window-sized layer got that size from the CCLayer
    // constructor, before these corners existed. At scale factor 2, 480 x 320 points puts corner 3
    // at (960, 640).
    squareVertices_[1].x = size.width * f;
    squareVertices_[2].y = size.height * f;
    squareVertices_[3].x = size.width * f;
    squareVertices_[3].y = size.height * f;
    CCLayer::setContentSize(size);
}

void CCLayerColor::changeWidthHeight(float width, float height) { setContentSize(CGSizeMake(width, height)); }
void CCLayerColor::changeWidth(float width) { setContentSize(CGSizeMake(width, contentSize_.height)); }
void CCLayerColor::changeHeight(float height) { setContentSize(CGSizeMake(contentSize_.width, height)); }

void CCLayerColor::setColor(ccColor3B color) {
    color_ = color;
    // The call is virtual, so a gradient recomputes its blend here instead of being left with a
    // flat fill.
    updateColor();
}

void CCLayerColor::setOpacity(GLubyte opacity) {
    opacity_ = opacity;
    updateColor();
}

void CCLayerColor::updateColor() {
    for (ccColor4B& c : squareColors_) c = {color_.r, color_.g, color_.b, opacity_};
}

void CCLayerColor::draw() {
    CCLayer::draw();
    // The strip has no texture or texture coordinates; both are switched back on at the end, as
    // other drawing expects.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);

    glVertexPointer(2, GL_FLOAT, 0, squareVertices_);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, squareColors_);

    bool newBlend = false;
    // A blend function set by the caller wins. With the default pair, an opacity below 255 needs
    // alpha blending to show, and an opacity of 255 leaves the current blend function alone.
    if (blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST) {
        newBlend = true;
        glBlendFunc(blendFunc_.src, blendFunc_.dst);
    } else if (opacity_ != 255) {
        newBlend = true;
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);

    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------- CCLayerGradient

CCLayerGradient::CCLayerGradient(ccColor4B start, ccColor4B end, CGPoint vector)
    : CCLayerColor(ccc4(start.r, start.g, start.b, 255)) {
    // The base gets alpha 255, so opacity_ starts as a neutral factor for the whole layer, and the
    // start colour's own alpha goes to startOpacity_.
    endColor_ = {end.r, end.g, end.b};
    endOpacity_ = end.a;
    startOpacity_ = start.a;
    vector_ = vector;
    compressedInterpolation_ = true;
    // The base constructor could only do the flat fill, so the gradient is computed here, once its
    // fields are set.
    updateColor();
}

CCLayerGradient::CCLayerGradient(ccColor4B start, ccColor4B end) : CCLayerGradient(start, end, CGPointMake(0, -1)) {}

CCLayerGradient* CCLayerGradient::layerWithColor(ccColor4B start, ccColor4B end) {
    return pf::autoreleased<CCLayerGradient>(start, end);
}

CCLayerGradient* CCLayerGradient::layerWithColor(ccColor4B start, ccColor4B end, CGPoint vector) {
    return pf::autoreleased<CCLayerGradient>(start, end, vector);
}

void CCLayerGradient::setEndColor(ccColor3B color) {
    endColor_ = color;
    updateColor();
}

void CCLayerGradient::setStartOpacity(GLubyte opacity) {
    startOpacity_ = opacity;
    updateColor();
}

void CCLayerGradient::setEndOpacity(GLubyte opacity) {
    endOpacity_ = opacity;
    updateColor();
}

void CCLayerGradient::setVector(CGPoint vector) {
    vector_ = vector;
    updateColor();
}

void CCLayerGradient::setCompressedInterpolation(bool on) {
    compressedInterpolation_ = on;
    updateColor();
}

void CCLayerGradient::updateColor() {
    // This flat fill is the final result when the vector has no length and so no direction.
    CCLayerColor::updateColor();

    const float h = std::sqrt(vector_.x * vector_.x + vector_.y * vector_.y);
    if (h == 0) return;

    float ux = vector_.x / h;
    float uy = vector_.y / h;
    if (compressedInterpolation_) {
        // Stretches the direction until |ux| + |uy| is the square root of 2, so that some corner
        // weights reach exactly 0 and 1. For (0, -1) the weights are 0 at the bottom and 1 at the
        // top; without the stretch they would be about 0.15 and 0.85. For (1, 1) the factor is
        // already 1.
        const float k = static_cast<float>(M_SQRT2) / (std::fabs(ux) + std::fabs(uy));
        ux *= k;
        uy *= k;
    }

    const float o = opacity_ / 255.0f;
    struct Colour {
        float r, g, b, a;
    };
    // The layer's opacity scales both end alphas, rounding down: start 200 at opacity 128 gives
    // 100.
    const Colour s{float(color_.r), float(color_.g), float(color_.b), float(GLubyte(startOpacity_ * o))};
    const Colour e{float(endColor_.r), float(endColor_.g), float(endColor_.b), float(GLubyte(endOpacity_ * o))};

    const double c = std::sqrt(2.0);
    // The start colour's share at each corner, in the order of squareVertices_. For (1, 1) the
    // shares are 1, 0.5, 0.5 and 0, so the start colour lies at the bottom left.
    const double f[4] = {
        (c + ux + uy) / (2 * c),
        (c - ux + uy) / (2 * c),
        (c + ux - uy) / (2 * c),
        (c - ux - uy) / (2 * c),
    };
    for (int k = 0; k < 4; ++k) {
        squareColors_[k] = {
            GLubyte(e.r + (s.r - e.r) * f[k]),
            GLubyte(e.g + (s.g - e.g) * f[k]),
            GLubyte(e.b + (s.b - e.b) * f[k]),
            GLubyte(e.a + (s.a - e.a) * f[k]),
        };
    }
}

// --------------------------------------------------------- CCLayerMultiplex

CCLayerMultiplex::CCLayerMultiplex(std::initializer_list<CCLayer*> layers) : layers_(pf::make<CCArray>(5u)) {
    for (CCLayer* layer : layers) {
        if (!layer) break;
        layers_->addObject(layer);
    }
    enabledLayer_ = 0;
    // An empty list leaves the multiplex without a child.
    if (layers_->count() > 0) addChild(static_cast<CCLayer*>(layers_->objectAtIndex(0)));
}

CCLayerMultiplex* CCLayerMultiplex::layerWithLayers(std::initializer_list<CCLayer*> layers) {
    return pf::autoreleased<CCLayerMultiplex>(layers);
}

CCLayer* CCLayerMultiplex::layerAt(uint32_t n) const {
    // A released slot holds a pf::Null, which the cast turns into nullptr, so it counts as having
    // no layer.
    CCLayer* layer = n < layers_->count() ? dynamic_cast<CCLayer*>(layers_->objectAtIndex(n)) : nullptr;
    if (!layer) ccLog("CCLayerMultiplex: no layer at index %u", n);
    return layer;
}

void CCLayerMultiplex::show(uint32_t n, bool release) {
    CCLayer* next = layerAt(n);
    if (!next) return;
    // Releasing the layer being switched to would empty the very slot that is to be shown.
    if (release && n == enabledLayer_) {
        ccLog("CCLayerMultiplex: cannot release the layer it switches to (index %u)", n);
        return;
    }
    CCLayer* current =
        enabledLayer_ < layers_->count() ? dynamic_cast<CCLayer*>(layers_->objectAtIndex(enabledLayer_)) : nullptr;
    if (current) {
        // Keeps the layer alive until removeChild() is done, even after its slot has let go of it.
        pf::Ref<CCLayer> keep(current);
        if (release) {
            layers_->removeObjectAtIndex(enabledLayer_);
            // The placeholder keeps later indices steady: after layer 1 of three is released,
            // layer 2 is still at index 2.
            layers_->insertObject(pf::Null::null(), enabledLayer_);
        }
        // Removal comes before addChild(), which refuses a child that has a parent. Switching to
        // the layer already shown thus takes it out with cleanup and enters it anew.
        removeChild(current, true);
    }
    enabledLayer_ = n;
    addChild(next);
}

void CCLayerMultiplex::switchTo(uint32_t n) { show(n, false); }

void CCLayerMultiplex::switchToAndReleaseMe(uint32_t n) { show(n, true); }

// ------------------------------------------------------------- older names

CCColorLayer* CCColorLayer::layerWithColor(ccColor4B color, float width, float height) {
    return pf::autoreleased<CCColorLayer>(color, width, height);
}

CCColorLayer* CCColorLayer::layerWithColor(ccColor4B color) { return pf::autoreleased<CCColorLayer>(color); }

CCMultiplexLayer* CCMultiplexLayer::layerWithLayers(std::initializer_list<CCLayer*> layers) {
    return pf::autoreleased<CCMultiplexLayer>(layers);
}
