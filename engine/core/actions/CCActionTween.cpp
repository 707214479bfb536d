/*
 * Maps string keys to lists of float setters in one process-wide table, and animates a node by
 * writing an interpolated value through that table on each update. The tween itself knows only the
 * key: CCFloatProperties::setValue looks it up and asks each setter in turn until one accepts the
 * node. The range is worked out when the action starts, so startWithTarget has to run before
 * update.
 */
#include "engine/core/actions/CCActionTween.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCNode.h"

namespace {

// The is_transparent tag, together with std::equal_to<>, lets find() take a string_view directly,
// so the lookup on each update builds no temporary std::string.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

using Table = std::unordered_map<std::string, std::vector<CCFloatProperties::Setter>, KeyHash, std::equal_to<>>;

// Built on the first call, so a registration made during static initialization elsewhere still
// finds the built-in setters in place.
Table& table() {
    static Table properties = [] {
        Table t;
        t["rotation"].push_back([](CCNode* n, float v) {
            n->setRotation(v);
            return true;
        });
        t["scale"].push_back([](CCNode* n, float v) {
            n->setScale(v);
            return true;
        });
        t["scaleX"].push_back([](CCNode* n, float v) {
            n->setScaleX(v);
            return true;
        });
        t["scaleY"].push_back([](CCNode* n, float v) {
            n->setScaleY(v);
            return true;
        });
        t["skewX"].push_back([](CCNode* n, float v) {
            n->setSkewX(v);
            return true;
        });
        t["skewY"].push_back([](CCNode* n, float v) {
            n->setSkewY(v);
            return true;
        });
        t["vertexZ"].push_back([](CCNode* n, float v) {
            n->setVertexZ(v);
            return true;
        });
        t["opacity"].push_back([](CCNode* n, float v) {
            auto* rgba = ccRGBAOf(n);
            // Answering false passes the node on to the next setter of this key instead of ending
            // the search.
            if (!rgba) return false;
            // Truncated toward zero and held within 0..255.
            rgba->setOpacity(v > 0.0f ? static_cast<uint8_t>(std::min(v, 255.0f)) : 0);
            return true;
        });
        return t;
    }();
    return properties;
}

}  // namespace

// Inserting at the front makes a later setter take precedence: one registered for "opacity" is
// asked before the built-in and can leave nodes it does not handle to it by answering false. A
// null setter is ignored.
void CCFloatProperties::registerProperty(std::string_view key, Setter setter) {
    if (!setter) return;
    auto& setters = table()[std::string(key)];
    setters.insert(setters.begin(), setter);
}

bool CCFloatProperties::setValue(CCNode* node, std::string_view key, float value) {
    if (!node) return false;
    auto it = table().find(key);
    if (it == table().end()) return false;
    for (Setter setter : it->second)
        if (setter(node, value)) return true;
    return false;
}

CCActionTween::CCActionTween(float duration, std::string key, float from, float to)
    : CCActionInterval(duration), key_(std::move(key)), from_(from), to_(to) {}

CCActionTween* CCActionTween::actionWithDuration(float duration, std::string key, float from, float to) {
    return pf::autoreleased<CCActionTween>(duration, std::move(key), from, to);
}

// delta_ and warned_ start afresh in the copy; its own start computes the range.
pf::Object* CCActionTween::copy() const {
    auto* copy = new CCActionTween(duration_, key_, from_, to_);
    copy->setTag(tag_);
    return copy;
}

void CCActionTween::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    delta_ = to_ - from_;
}

void CCActionTween::update(float t) {
    if (CCFloatProperties::setValue(target_, key_, to_ - delta_ * (1.0f - t)) || warned_) return;
    warned_ = true;
    ccLog("CCActionTween: %s has no float property \"%s\"", target_ ? target_->description().c_str() : "(null)",
          key_.c_str());
}

CCActionInterval* CCActionTween::reverse() const { return actionWithDuration(duration_, key_, to_, from_); }
