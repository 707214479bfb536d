// Tweens a float property of the target named by a key, such as "rotation" or
// "opacity", through the table of float properties below.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/actions/CCActionInterval.h"

// Float properties of node classes by key. CCNode's own ("rotation", "scale",
// "scaleX", "scaleY", "skewX", "skewY", "vertexZ") and "opacity" of nodes that
// adopt CCRGBAProtocol are built in; other node classes register theirs.
class CCFloatProperties {
public:
    // Sets the property on the node; answers false when the node does not have it.
    using Setter = bool (*)(CCNode* node, float value);

    // Setters registered later for a key are tried first.
    static void registerProperty(std::string_view key, Setter setter);
    // False when no setter of the key applies to the node.
    static bool setValue(CCNode* node, std::string_view key, float value);
};

class CCActionTween : public CCActionInterval {
public:
    PF_CLASS(CCActionTween)

    CCActionTween(float duration, std::string key, float from, float to);
    static CCActionTween* actionWithDuration(float duration, std::string key, float from, float to);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    // Sets the property to to - (to - from) * (1 - t). A key the target does not
    // have is logged once and otherwise ignored.
    void update(float t) override;
    // From `to` back to `from`.
    CCActionInterval* reverse() const override;

    const std::string& key() const { return key_; }

private:
    std::string key_;
    float from_, to_;
    float delta_ = 0.0f;
    bool warned_ = false;
};
