// The play operations that sprites carry for the framework: they play an
// animation of the shared V15AniMgr (the name followed by the index, or the
// bare name for a negative index) as an engine action on the sprite. Each shows
// the animation's first frame at once; an animation that is not loaded or has
// no frames plays nothing. The sprite stays on the last frame at the end.
#pragma once

#include <string>

#include "platform/foundation/Selector.h"

class CCSprite;

namespace pf {
class Object;
}

// Once.
void playAnimation(CCSprite* sprite, const std::string& name, int index);
// Forever when looping, else once.
void playAnimation(CCSprite* sprite, const std::string& name, int index, bool looping);
// When not looping and a target and selector are given, the selector is called
// on the target after the last frame, with the sprite.
void playanimation(CCSprite* sprite, const std::string& name, int index, bool looping, pf::Object* target,
                   pf::SEL_CallFuncO callback);
// The same with `parameter` (retained until the call) in place of the sprite;
// a null parameter passes the sprite.
void playanimation(CCSprite* sprite, const std::string& name, int index, bool looping, pf::Object* target,
                   pf::SEL_CallFuncO callback, pf::Object* parameter);
// `count` times in a row (once for a count of 1 or less).
void playAnimationLoopCnt(CCSprite* sprite, const std::string& name, int index, int count);
