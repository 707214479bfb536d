/*
 * Builds the collectibles and runs their pickup. A kind number selects the class, the picture and
 * later the reward. Each checkOwner() first calls isCollision(), which both tests for the overlap
 * and uses the item up, and only then passes the reward to the hero and starts a burst or sound.
 * State changes are requested through setState() and take effect in a later update(), so the
 * hidden sprite guards against a second pickup in between.
 */
#include "game/V15Item.h"

#include <string>

#include "audio/sound/SoundManager.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"
#include "game/GameShortcuts.h"
#include "game/V15Hero.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"

namespace {

constexpr float kFoodScale = 1.35f;

void burst(Effector* effector, int id, V15Hero* hero) { makeEffectOn(effector, id, hero, 0, 0); }

// Picture frame of a kind shown as a still; empty for animated kinds and kinds with no picture.
std::string frameOf(int kind) {
    // Some kinds share a picture: green jelly with green skittles, and gold jelly with orange
    // skittles.
    switch (kind) {
        case kItemJellyGreen:
        case kItemSkittlesGreen: return "ks_game_jelly_3.png";
        case kItemJellyGold:
        case kItemSkittlesOrange: return "ks_game_jelly_0.png";
        case kItemPlain: return "ks_game_jelly_r.png";
        case kItemInfiniteDoor: return "tm09dr.png";
        case kItemHotDog: return "ks_game_jelly_h3.png";
        case kItemHamburg: return "ks_game_jelly_h1.png";
        case kItemSkittlesRed: return "ks_game_jelly_1.png";
        case kItemSkittlesYellow: return "ks_game_jelly_4.png";
        case kItemSkittlesPurple: return "ks_game_jelly_2.png";
        default: break;
    }
    // Letter pictures are numbered from 1: kind 4 gives ks_game_ui_freedom_1.png and kind 10 gives
    // ks_game_ui_freedom_7.png.
    if (kind >= kItemLetterFirst && kind <= kItemLetterLast)
        return "ks_game_ui_freedom_" + std::to_string(kind - kItemLetterFirst + 1) + ".png";
    return {};
}

// Has a case for each of the seven kinds that makeItemType() builds as a bean; a new bean kind
// must be added in both places.
int beanBurst(int kind) {
    switch (kind) {
        case kItemJellyGreen: return kEffGreenJelly;
        case kItemJellyGold: return kEffYellowJelly;
        case kItemSkittlesRed: return kEffSkittlesRed;
        case kItemSkittlesOrange: return kEffSkittlesOrange;
        case kItemSkittlesYellow: return kEffSkittlesYellow;
        case kItemSkittlesGreen: return kEffSkittlesGreen;
        case kItemSkittlesPurple: return kEffSkittlesPurple;
        default: return 0;
    }
}

template <class T>
V15Item* make(int kind, float x, float y) {
    // The item is autoreleased, so a caller that wants to keep it has to retain it. initType()
    // runs after construction, which lets the door's override take part.
    T* item = pf::autoreleaseNew(new T());
    item->initType(kind, x, y);
    return item;
}

}  // namespace

V15Item* V15Item::makeItemType(int kind, float x, float y) {
    switch (kind) {
        case kItemBear: return make<V15ItemBear>(kind, x, y);
        case kItemJellyGreen:
        case kItemJellyGold:
        case kItemSkittlesRed:
        case kItemSkittlesOrange:
        case kItemSkittlesYellow:
        case kItemSkittlesGreen:
        case kItemSkittlesPurple: return make<V15ItemBean>(kind, x, y);
        case kItemInfinite: return make<V15ItemInfinite>(kind, x, y);
        case kItemInfiniteDoor: return make<V15ItemInfiniteDoor>(kind, x, y);
        case kItemHotDog: return make<V15ItemHotDog>(kind, x, y);
        case kItemHamburg: return make<V15ItemHamburg>(kind, x, y);
        default: break;
    }
    if (kind >= kItemLetterFirst && kind <= kItemLetterLast) return make<V15ItemAlphabet>(kind, x, y);
    return make<V15Item>(kind, x, y);
}

void V15Item::initType(int kind, float x, float y) {
    type_ = kObjTypeItem;
    eType_ = kind;
    initState();
    // Only a request: until the first update() the item still has its base state, which
    // isCollision() allows for.
    setState(V15ItemState_Play::getState());
    auto* sprite = pf::autoreleaseNew(new V15CCSprite());
    sprite->init();
    if (kind == kItemBear) {
        // The switch is read when the bear is built, so changing it later does not alter the look
        // of bears already on screen.
        if (skittles_) {
            sprite->setAniData("game_ui3", true);
            presetZOrder(sprite, 10);
        } else {
            sprite->setAniData("game_ui0", true);
        }
    } else if (kind == kItemInfinite) {
        sprite->setAniData("game_ui2", true);
    } else if (const std::string name = frameOf(kind); !name.empty()) {
        // An unknown frame name leaves the sprite without a picture, but the item is still
        // created.
        if (CCSpriteFrame* frame = V15Util::getFrame(name)) sprite->setDisplayFrame(frame);
    }
    // Anchors the door at the middle of its bottom edge, so y marks its foot.
    if (kind == kItemInfiniteDoor) sprite->setAnchorPoint(CGPointMake(0.5f, 0));
    if (kind == kItemHotDog || kind == kItemHamburg) sprite->setScale(kFoodScale);
    setDObj(sprite);
    pos_ = pf::make<V15BasePos>(x, y);
    setRetinaRectScale(this);
    updateDrawPos();
}

void V15Item::update(float dt) {
    updateState(dt);
    V15SpriteObj::update(dt);
}

// A true result consumes the item, so call it once per check and act on the answer. A null hero
// gives false, which is why the checkOwner() methods can use the hero after it succeeds.
bool V15Item::isCollision(V15Hero* hero) {
    if (!hero) return false;
    // Before its first update an item has only the base state, and counts as in play.
    if (currentState_ && currentState_->getStateId() > kItemPlay) return false;
    // Also stops a repeat before the requested Effect state is applied, while the current state
    // still reads as in play.
    if (!dObj_ || !dObj_->visible()) return false;
    if (!V15BasePos::isCollision(pos_, hero->pos())) return false;
    dObj_->setVisible(false);
    setState(V15ItemState_Effect::getState());
    return true;
}

void V15ItemBean::checkOwner(V15Hero* hero) {
    if (!isCollision(hero)) return;
    // Passes the kind on, so the hero can tell the jellies and skittles apart.
    hero->getBean(eType_);
    burst(gameEffects()->currentLayerEffector(), beanBurst(eType_), hero);
}

void V15ItemAlphabet::checkOwner(V15Hero* hero) {
    if (!isCollision(hero)) return;
    hero->getAlphabet(eType_);
    burst(gameEffects()->currentLayerEffector(), kEffBlueJelly, hero);
}

void V15ItemBear::checkOwner(V15Hero* hero) {
    if (!isCollision(hero)) return;
    hero->getBear();
    // Reads the switch at pickup, not at creation, so the burst follows the setting of that
    // moment.
    burst(gameEffects()->UILayerEffector(), isUseSkittles() ? int{kEffSkittlesBear} : int{kEffSuperJelly}, hero);
}

void V15ItemInfinite::checkOwner(V15Hero* hero) {
    // The one collectible here that starts neither a burst nor a sound of its own.
    if (isCollision(hero)) hero->getInfinite();
}

void V15ItemHotDog::checkOwner(V15Hero* hero) {
    if (!isCollision(hero)) return;
    hero->getHotDog();
    burst(gameEffects()->UILayerEffector(), kEffHotDog, hero);
}

void V15ItemHamburg::checkOwner(V15Hero* hero) {
    if (!isCollision(hero)) return;
    hero->getHamburg();
    burst(gameEffects()->UILayerEffector(), kEffHamburg, hero);
}

void V15ItemInfiniteDoor::initType(int kind, float x, float y) {
    V15Item::initType(kind, x, y);
    isCheck_ = true;
}

void V15ItemInfiniteDoor::checkOwner(V15Hero* hero) {
    // The flag is tested first because a successful isCollision() hides the sprite; a door already
    // passed must not go through it again.
    if (!isCheck_ || !isCollision(hero)) return;
    hero->getInfiniteDoor();
    // Undoes the hiding done by isCollision(), so the door stays in view. Clearing the flag then
    // takes over the job of blocking a second pickup.
    dObj_->setVisible(true);
    isCheck_ = false;
    SoundManager::sharedSoundManager()->playSoundWithKey("INFINITY_DOOR");
}
