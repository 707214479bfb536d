// Counts the speed-up and slow-down effects shown on the interface layer.
#pragma once

#include "engine/core/nodes/CCNode.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"

// Keeps the two original effect makers and registers counting ones in their place until it is
// destroyed. The counting makers hold a pointer to this object, so it must not be copied or moved
// while in use.
class SpeedEffects {
public:
    SpeedEffects() : speedup_(Effector::makerOf(kEffSpeedup)), slowdown_(Effector::makerOf(kEffGravityFlux)) {
        layer_ = CCNode::node();
        effector_ = pf::make<Effector>();
        effector_->initWithTargetLayer(layer_);
        MainEffecter::sharedClass()->setUILayerEffector(effector_);
        Effector::registerEffect(kEffSpeedup, [this] { return count(ups); });
        Effector::registerEffect(kEffGravityFlux, [this] { return count(downs); });
    }
    ~SpeedEffects() {
        // The saved makers go back first; purging then drops the shared effecter that was given
        // this object's effector.
        Effector::registerEffect(kEffSpeedup, speedup_);
        Effector::registerEffect(kEffGravityFlux, slowdown_);
        MainEffecter::purgeSharedClass();
    }
    int ups = 0, downs = 0;

private:
    static Effect* count(int& n) {
        ++n;
        auto* e = pf::autoreleaseNew(new Effect());
        e->init();
        return e;
    }
    Effector::Maker speedup_, slowdown_;
    pf::Ref<CCNode> layer_;
    pf::Ref<Effector> effector_;
};
