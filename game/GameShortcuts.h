// Shortcuts the game's objects share.
#pragma once

#include <cstdint>

#include "audio/sound/SoundManager.h"
#include "engine/core/nodes/CCNode.h"
#include "game/effects/Effect.h"

inline void playGameSound(const char* key) { SoundManager::sharedSoundManager()->playSoundWithKey(key); }

inline MainEffecter* gameEffects() { return MainEffecter::sharedClass(); }

// Gives a node the z order its manager adds it with, before it has a parent.
inline void presetZOrder(CCNode* node, int32_t z) {
    struct Access : CCNode {
        static void set(CCNode* n, int32_t order) { (n->*(&Access::_setZOrder))(order); }
    };
    Access::set(node, z);
}
