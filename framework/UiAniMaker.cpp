/*
 * Plays a button press as a chain of delayed calls. ButtonAnimation stores the selector, then
 * start plays the click, turns the screen's touches off and schedules the first step of the chosen
 * kind. Each step changes the node and schedules the next, until lastStation performs the selector
 * and schedules clearActive. The steps take no arguments, so what they need lives in one shared
 * State, and the busy flag keeps a second press from overwriting it midway.
 */
#include "framework/UiAniMaker.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/nodes/CCNode.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/V15Util.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr const char* kClickSound = "MENU_CLICK";
constexpr double kStepDelay = 0.1;
constexpr double kShortStepDelay = 0.05;
constexpr double kLastStationDelay = 0.5;
constexpr double kClearDelay = 0.2;

struct State {
    bool busy = false;
    pf::Ref<CCNode> node;
    pf::SEL_CallFunc selector;
    pf::SEL_CallFuncO selectorWithObject;
    pf::Ref<V15EventTarget> screen;
    pf::Ref<pf::Object> object;
    UiAniMaker::SoundPlayer soundPlayer;
};

// Never destroyed: nothing is released during the process's exit.
State& state() {
    static State* s = new State();
    return *s;
}

void after(double delay, void (*step)()) { pf::RunLoop::main().performAfterDelay(delay, step); }

void playClick() {
    if (state().soundPlayer)
        state().soundPlayer(kClickSound);
    else
        SoundManager::sharedSoundManager()->playSoundWithKey(kClickSound);
}

// Full size on high resolution; assets at half size elsewhere.
float sized(float scale) { return V15Util::isRetina() ? scale : scale / 2; }

// Sets an absolute scale, so the node's earlier scale is lost: a squash ends at 1 on high
// resolution and 0.5 elsewhere. A null node is skipped while the steps run on, so the action is
// still performed.
void setScale(float x, float y) {
    if (CCNode* node = state().node) {
        node->setScaleX(sized(x));
        node->setScaleY(sized(y));
    }
}

// Moves relative to the current position, so the offsets of one animation must add up to zero or
// the button creeps with each press.
void moveBy(float dx, float dy) {
    if (CCNode* node = state().node) {
        const CGPoint p = node->position();
        node->setPosition(CGPointMake(p.x + dx, p.y + dy));
    }
}

void start(CCNode* node, int index, int ani) {
    State& s = state();
    s.busy = true;
    playClick();
    s.node = node;
    s.screen = V15ETMgr::sharedMgr()->getET(index);
    // Going on with touches already off would make lastStation turn them on, undoing whoever
    // turned them off.
    if (!s.screen || !s.screen->isTouchEnabled()) {
        // Nothing to animate for: let the next press through.
        s.busy = false;
        s.node = nullptr;
        s.screen = nullptr;
        s.object = nullptr;
        return;
    }
    s.screen->setIsTouchEnabled(false);
    // There is no default because refuses has already turned away other kinds; one that got here
    // would leave the screen's touches off and the busy flag up.
    switch (ani) {
        case UiAniMaker::kSquash: after(kStepDelay, UiAniMaker::subButtonAnimation_1st); break;
        case UiAniMaker::kShake: after(kStepDelay, UiAniMaker::shakeAnimation_1st); break;
        case UiAniMaker::kBounce: after(kShortStepDelay, UiAniMaker::Up_DownAnimation_1st); break;
    }
}

// Must run before the request is stored, since the running animation still reads the same State.
bool refuses(int ani) {
    if (state().busy) return true;
    if (ani < UiAniMaker::kSquash || ani > UiAniMaker::kBounce) {
        pf::logf("UiAniMaker: no button animation of kind %d", ani);
        return true;
    }
    return false;
}

}  // namespace

void UiAniMaker::ButtonAnimation(CCNode* node, int index, pf::SEL_CallFunc selector, int ani) {
    if (refuses(ani)) return;
    state().selector = selector;
    // lastStation prefers the selector with an object, so one left from an earlier request would
    // be performed instead of this one.
    state().selectorWithObject = {};
    state().object = nullptr;
    start(node, index, ani);
}

void UiAniMaker::ButtonAnimation(CCNode* node, int ETindex, pf::SEL_CallFuncO selector, int ani, pf::Object* object) {
    if (refuses(ani)) return;
    state().selector = {};
    state().selectorWithObject = selector;
    state().object = object;
    start(node, ETindex, ani);
}

bool UiAniMaker::isActive() { return state().busy; }

void UiAniMaker::clearActive() { state().busy = false; }

void UiAniMaker::lastStation() {
    State& s = state();
    // Hold the screen and the object through the action, which may replace them.
    const pf::Ref<V15EventTarget> screen = std::move(s.screen);
    const pf::Ref<pf::Object> object = std::move(s.object);
    const pf::SEL_CallFunc selector = s.selector;
    const pf::SEL_CallFuncO selectorWithObject = s.selectorWithObject;
    s.node = nullptr;
    if (screen) {
        // Touches come on before the action, so an action that turns them off again has the last
        // word.
        screen->setIsTouchEnabled(true);
        // The selector is called through the base class, so the screen at the index must really be
        // of the class the selector was taken from.
        pf::Object* target = screen.get();
        if (selectorWithObject)
            (target->*selectorWithObject.fn)(object.get());
        else if (selector)
            (target->*selector.fn)();
    }
    after(kClearDelay, clearActive);
}

// The squash steps run 0.1, 0.2 and 0.3 s after the press, the action at 0.8 s, and the busy flag
// drops at 1.0 s.
void UiAniMaker::subButtonAnimation_1st() {
    setScale(0.96f, 1.1f);
    after(kStepDelay, subButtonAnimation_2nd);
}

void UiAniMaker::subButtonAnimation_2nd() {
    setScale(1.1f, 0.96f);
    after(kStepDelay, subButtonAnimation_3rd);
}

void UiAniMaker::subButtonAnimation_3rd() {
    setScale(1.0f, 1.0f);
    after(kLastStationDelay, lastStation);
}

void UiAniMaker::shakeAnimation_1st() {
    moveBy(-5, 0);
    after(kShortStepDelay, shakeAnimation_2nd);
}

void UiAniMaker::shakeAnimation_2nd() {
    moveBy(5, 0);
    after(kShortStepDelay, shakeAnimation_3rd);
}

void UiAniMaker::shakeAnimation_3rd() {
    moveBy(-5, 0);
    after(kShortStepDelay, shakeAnimation_4th);
}

void UiAniMaker::shakeAnimation_4th() {
    moveBy(5, 0);
    after(kShortStepDelay, shakeAnimation_5th);
}

void UiAniMaker::shakeAnimation_5th() {
    // The node is already back in place, as -5 + 5 - 5 + 5 = 0; this step only holds it until the
    // action at 0.75 s.
    moveBy(0, 0);
    after(kLastStationDelay, lastStation);
}

// The node sits at -10, then +5, then 0 from where it began, and the action follows 0.65 s after
// the press.
void UiAniMaker::Up_DownAnimation_1st() {
    moveBy(0, -10);
    after(kShortStepDelay, Up_DownAnimation_2nd);
}

void UiAniMaker::Up_DownAnimation_2nd() {
    moveBy(0, 15);
    after(kShortStepDelay, Up_DownAnimation_3rd);
}

void UiAniMaker::Up_DownAnimation_3rd() {
    moveBy(0, -5);
    after(kLastStationDelay, lastStation);
}

void UiAniMaker::setSoundPlayer(SoundPlayer player) { state().soundPlayer = std::move(player); }
