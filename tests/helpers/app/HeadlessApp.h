// What the tests of the whole application share: the screens on show, and the
// game's process-wide objects a headless application leaves behind.
#pragma once

#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCScene.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "game/effects/Effect.h"

namespace kl {

// The screen indices of the running scene's children, bottom first.
inline std::vector<int> runningScreens() {
    std::vector<int> out;
    CCScene* scene = CCDirector::sharedDirector()->runningScene();
    if (!scene || !scene->children()) return out;
    for (pf::Object* child : *scene->children())
        out.push_back(static_cast<int>(V15ETMgr::sharedMgr()->getIndex(static_cast<V15EventTarget*>(child))));
    return out;
}

// Once the application and its delegate are gone: the screens, the director,
// the scheduler, the global state and the effectors (which point at the
// screens' layers), so that the next launch starts afresh.
inline void purgeGameSingletons() {
    V15ETMgr::purgeSharedV15AniMgr();
    CCDirector::purgeSharedDirector();
    CCScheduler::purgeSharedScheduler();
    globalData::purgeSharedClass();
    MainEffecter::purgeSharedClass();
}

}  // namespace kl
