/*
 * Keeps two arrays of screens: one gives each registered screen its index, the other gathers the
 * screens for the next scene. Callers register with addList, reserve a screen together with its
 * child screens, then call updateScene, which puts the reserved ones under a new CCScene, hands
 * that to the director and empties the reserve array. The pause and resume operations find their
 * screens in the same shared instance by fixed index, so screens must be registered in the order
 * of KLScreenIndex.
 */
#include "framework/V15ETMgr.h"

#include <algorithm>
#include <vector>

#include "audio/sound/SoundManager.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCScene.h"
#include "framework/CCBReader.h"
#include "framework/V15EventTarget.h"
#include "framework/state/V15StageData.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"
#include "platform/gles/Device.h"

namespace {
pf::SharedInstance<V15ETMgr> gSharedV15ETMgr;
}

V15ETMgr* V15ETMgr::sharedMgr() {
    return gSharedV15ETMgr.get([] { return new V15ETMgr(); });
}

void V15ETMgr::purgeSharedV15AniMgr() { gSharedV15ETMgr.purge(); }

// Also installs CCBReader as the scene file reader of V15StageData. The lambda captures nothing,
// so it stays valid after this manager is purged.
V15ETMgr::V15ETMgr() : listET_(pf::make<pf::Array>()), listActiveET_(pf::make<pf::Array>()) {
    V15StageData::setSceneFileReader([](const std::string& file) { return CCBReader::nodeGraphFromFile(file); });
}

int V15ETMgr::addList(V15EventTarget* screen) {
    listET_->addObject(screen);
    // The index is the position just filled: with two screens registered, the third gets 2.
    return static_cast<int>(listET_->count()) - 1;
}

size_t V15ETMgr::getIndex(V15EventTarget* screen) const {
    for (size_t i = 0; i < listET_->count(); ++i)
        if (listET_->objectAtIndex(i) == screen) return i;
    return pf::NotFound;
}

V15EventTarget* V15ETMgr::getET(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= listET_->count()) {
        pf::logf("V15ETMgr: no screen at index %d (%zu registered)", index, listET_->count());
        return nullptr;
    }
    return static_cast<V15EventTarget*>(listET_->objectAtIndex(static_cast<size_t>(index)));
}

void V15ETMgr::clearList() { listET_->removeAllObjects(); }

void V15ETMgr::addReserveList(V15EventTarget* screen) {
    // Holds the screens met in this call, so a chain A, B, A stops at the second A instead of
    // running forever.
    std::vector<V15EventTarget*> chain;
    for (V15EventTarget* s = screen; s; s = s->childET()) {
        if (std::find(chain.begin(), chain.end(), s) != chain.end()) {
            pf::logf("V15ETMgr: child screens loop back; reserving each once");
            break;
        }
        chain.push_back(s);
        listActiveET_->addObject(s);
    }
}

void V15ETMgr::addReserveListIndex(int index) {
    if (V15EventTarget* screen = getET(index)) addReserveList(screen);
}

V15EventTarget* V15ETMgr::getReserved(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= listActiveET_->count()) return nullptr;
    return static_cast<V15EventTarget*>(listActiveET_->objectAtIndex(static_cast<size_t>(index)));
}

void V15ETMgr::clearReserveList() { listActiveET_->removeAllObjects(); }

void V15ETMgr::updateScene() {
    CCScene* scene = CCScene::node();
    if (pf::device().isTablet) {
        scene->setScaleX(1.067f);
        scene->setScaleY(1.2f);
        // Scaling works about the anchor point; at zero the scene grows from its lower left
        // corner.
        scene->setAnchorPoint(CGPointZero);
    }
    CCDirector* director = CCDirector::sharedDirector();
    CCScene* running = director->runningScene();
    // Detach the running scene's screens so the same objects can join the new scene;
    // they stay in the old scene's child list.
    if (running && running->children()) {
        for (pf::Object* child : *running->children()) static_cast<CCNode*>(child)->setParent(nullptr);
    }
    // Array order becomes child order, so a parent screen is added before its child screens and,
    // at equal z order, is drawn beneath them.
    for (size_t i = 0; i < listActiveET_->count(); ++i) {
        scene->addChild(static_cast<V15EventTarget*>(listActiveET_->objectAtIndex(i)));
    }
    // replaceScene needs a scene to replace, so the first scene of the run is started with
    // runWithScene.
    if (running)
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    // Without this the next updateScene would add these screens again beside the newly reserved
    // ones.
    clearReserveList();
}

void KLETMgr::showOption() {
    pauseGame();
    if (V15EventTarget* option = sharedMgr()->getET(kETOption)) {
        option->setVisible(true);
        option->setIsTouchEnabled(true);
    }
}

namespace {
// Whether the interface took touches when the game was paused (off while the hero is down).
bool gInterfaceTouchBeforePause = true;
}  // namespace

void KLETMgr::pauseGame() {
    if (globalData::sharedClass()->playBGM()) SoundManager::sharedSoundManager()->setMusicVolume(0.2f);
    V15EventTarget* game = sharedMgr()->getET(kETGame);
    if (!game) return;
    // Read before loopStop(), which clears the flag.
    const bool running = game->isUpdate();
    game->loopStop();
    if (V15EventTarget* child = game->childET()) {
        // Saves the touch setting only when play was really running. When showOption() follows
        // pauseGame(), touch is already off, and saving that would leave the interface dead after
        // resuming.
        if (running) gInterfaceTouchBeforePause = child->isTouchEnabled();
        child->setIsTouchEnabled(false);
    }
}

void KLETMgr::resumeGame() {
    if (globalData::sharedClass()->playBGM()) SoundManager::sharedSoundManager()->setMusicVolumeToDefault();
    V15EventTarget* game = sharedMgr()->getET(kETGame);
    if (game) game->loopStart();
    if (V15EventTarget* ui = sharedMgr()->getET(kETGameUI)) ui->setIsTouchEnabled(gInterfaceTouchBeforePause);
    // Back to the default, so a resume with no pause before it turns interface touch on.
    gInterfaceTouchBeforePause = true;
}
