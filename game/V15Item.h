// Collectibles of a run: jellies, the bear, the letters, the infinity pick-up
// and door, the hotdog and the hamburger. An item in play that overlaps the
// hero hides itself, hands the pickup to the hero and starts its burst.
#pragma once

#include "framework/V15BaseObj.h"

class V15Hero;

constexpr int kObjTypeItem = 3;

enum ItemKind {
    kItemBear = 0,
    kItemJellyGreen = 1,
    kItemJellyGold = 2,
    kItemPlain = 3,
    kItemLetterFirst = 4,
    kItemLetterLast = 10,
    kItemInfinite = 11,
    kItemInfiniteDoor = 12,
    kItemHotDog = 13,
    kItemHamburg = 14,
    kItemSkittlesRed = 15,
    kItemSkittlesOrange = 16,
    kItemSkittlesYellow = 17,
    kItemSkittlesGreen = 18,
    kItemSkittlesPurple = 19,
};

enum ItemStateId { kItemPlay = 0, kItemEffect = 1, kItemDelete = 2 };

#define KL_ITEM_STATE(Name, Id)       \
    class Name : public V15ObjState { \
        V15_SHARED_STATE(Name)        \
        PF_CLASS(Name)                \
        Name() : V15ObjState(Id) {}   \
    };
KL_ITEM_STATE(V15ItemState_Play, kItemPlay)
KL_ITEM_STATE(V15ItemState_Effect, kItemEffect)
KL_ITEM_STATE(V15ItemState_Delete, kItemDelete)
#undef KL_ITEM_STATE

class V15Item : public V15SpriteObj {
public:
    PF_CLASS(V15Item)

    // A new autoreleased item of the kind's class at (x, y); kind 3 and kinds
    // outside 0-19 give a plain item, which is never collected.
    static V15Item* makeItemType(int kind, float x, float y);

    virtual void initType(int kind, float x, float y);
    // Applies a pending state, then steps the animation.
    void update(float dt) override;
    // The pickup test: in play, visible and overlapping the hero. On success
    // the sprite is hidden and the Effect state requested.
    bool isCollision(V15Hero* hero);
    // Runs the pickup; the plain item has none.
    virtual void checkOwner(V15Hero* hero) { (void)hero; }

    int eType() const { return eType_; }
    float x() const { return pos_ ? pos_->pos().x : 0; }
    float y() const { return pos_ ? pos_->pos().y : 0; }

    static void setSkittles(bool on) { skittles_ = on; }
    static bool isUseSkittles() { return skittles_; }

protected:
    int eType_ = 0;

private:
    inline static bool skittles_ = false;
};

#define KL_ITEM(Name)                            \
    class Name : public V15Item {                \
    public:                                      \
        PF_CLASS(Name)                           \
        void checkOwner(V15Hero* hero) override; \
    };
KL_ITEM(V15ItemBean)
KL_ITEM(V15ItemAlphabet)
KL_ITEM(V15ItemBear)
KL_ITEM(V15ItemInfinite)
KL_ITEM(V15ItemHotDog)
KL_ITEM(V15ItemHamburg)
#undef KL_ITEM

// Stays on screen once passed and answers only the first time.
class V15ItemInfiniteDoor : public V15Item {
public:
    PF_CLASS(V15ItemInfiniteDoor)
    void initType(int kind, float x, float y) override;
    void checkOwner(V15Hero* hero) override;
    bool isCheck() const { return isCheck_; }

private:
    bool isCheck_ = true;
};
