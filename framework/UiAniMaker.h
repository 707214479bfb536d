// Button presses on menu screens: the click sound, the screen's touches off, a
// short squash, shake or bounce on the button's node in timed steps, then the
// touches on again and the button's action performed on the screen registered
// at the given index. One animation runs at a time in the whole game; the busy
// flag stays up 0.2 s after the action, so a press right after it is ignored.
//
// The steps are delayed calls on the main run loop, independent of the
// director: they run while it is paused. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Selector.h"

class CCNode;

namespace pf {
class Object;
}

class UiAniMaker {
public:
    // Animation kinds.
    enum { kSquash = 0, kShake = 1, kBounce = 2 };

    UiAniMaker() = delete;

    // Starts an animation on `node` and performs `selector` on the screen at
    // `index` at its end. Ignored while busy, and for an unknown kind (with a
    // log line). When the screen does not exist or its touches are already
    // off, the request ends after the click sound without blocking later ones.
    static void ButtonAnimation(CCNode* node, int index, pf::SEL_CallFunc selector, int ani);
    // The same; the selector is performed with `object` as its argument. A
    // request ignored while busy leaves the running request's object alone.
    static void ButtonAnimation(CCNode* node, int ETindex, pf::SEL_CallFuncO selector, int ani, pf::Object* object);

    static bool isActive();
    static void clearActive();

    // The final step: touches on, the action performed, the busy flag cleared 0.2 s later.
    static void lastStation();

    // The steps; each is run once by a delayed call and schedules the next.
    static void subButtonAnimation_1st();
    static void subButtonAnimation_2nd();
    static void subButtonAnimation_3rd();
    static void shakeAnimation_1st();
    static void shakeAnimation_2nd();
    static void shakeAnimation_3rd();
    static void shakeAnimation_4th();
    static void shakeAnimation_5th();
    static void Up_DownAnimation_1st();
    static void Up_DownAnimation_2nd();
    static void Up_DownAnimation_3rd();

    // Where the click sound goes: the shared SoundManager unless replaced
    // (tests listen here); an empty function restores it.
    using SoundPlayer = std::function<void(const std::string& key)>;
    static void setSoundPlayer(SoundPlayer player);
};
