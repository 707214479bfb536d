// One tile of the course: floor, pit, spike, slide obstacle, hook, jump pad,
// slow and fast strips. Each kind tests by itself whether it acts on the hero
// and acts by changing the hero's state, landing it, or setting a flag of the
// global game state. checkPlatform() returns true when no further platform is
// to be asked this frame.
#pragma once

#include "framework/V15BaseObj.h"

class CCSpriteFrame;
class V15Hero;

enum PlatformKind {
    kPlatformFloor = 0,
    kPlatformPit = 1,
    kPlatformPitJump = 2,
    kPlatformSpike = 3,
    kPlatformSlide = 4,
    kPlatformSlideLarge = 5,
    kPlatformHook = 6,
    kPlatformJump = 7,
    kPlatformSlow = 8,
    kPlatformFast = 9,
};

constexpr int kObjTypePlatform = 4;

class V15PlatformObj : public V15SpriteObj {
public:
    PF_CLASS(V15PlatformObj)

    // An autoreleased platform of the class T on the frame at (x, y).
    template <class T>
    static T* makeRes(CCSpriteFrame* frame, float x, float y) {
        T* p = pf::autoreleaseNew(new T());
        p->initRes(frame, x, y);
        return p;
    }

    virtual void initRes(CCSpriteFrame* frame, float x, float y);
    virtual bool checkPlatform(V15Hero* hero) {
        (void)hero;
        return false;
    }

    int eType() const { return eType_; }
    void setEType(int t) { eType_ = t; }
    bool isDestroy() const { return isDestroy_; }
    void setIsDestroy(bool on) { isDestroy_ = on; }
    bool checked() const { return isChecked_; }
    float x() const { return pos_ ? pos_->pos().x : 0; }
    float y() const { return pos_ ? pos_->pos().y : 0; }

protected:
    // Kind, anchor and the box fitted to the sprite.
    void setKind(int kind, float anchorX, float anchorY);
    // A random whole step of -1, 0 or +1 on y.
    void jitterY();

    int eType_ = 0;
    bool isDestroy_ = false;
    bool isChecked_ = false;
};

#define KL_PLATFORM(Name)                                              \
    class Name : public V15PlatformObj {                               \
    public:                                                            \
        PF_CLASS(Name)                                                 \
        void initRes(CCSpriteFrame* frame, float x, float y) override; \
        bool checkPlatform(V15Hero* hero) override;                    \
    };

class V15PlatformFloor : public V15PlatformObj {
public:
    PF_CLASS(V15PlatformFloor)
    void initRes(CCSpriteFrame* frame, float x, float y) override;
    bool checkPlatform(V15Hero* hero) override;
    static void setJuiceFloor(bool on) { floorAnchor_ = on ? 0.92f : 1.0f; }
    static float floorAnchor() { return floorAnchor_; }

private:
    inline static float floorAnchor_ = 1.0f;
};

class V15PlatformSpike : public V15PlatformObj {
public:
    PF_CLASS(V15PlatformSpike)
    void initRes(CCSpriteFrame* frame, float x, float y) override;
    bool checkPlatform(V15Hero* hero) override;
    static void setHeartSpike(bool on) { spikeAnchor_ = on ? 0.08f : 0.0f; }
    static void setEternalSpike(bool on) { spikeAnchor_ = on ? 0.09f : 0.0f; }
    static float spikeAnchor() { return spikeAnchor_; }

private:
    inline static float spikeAnchor_ = 1.0f;
};

KL_PLATFORM(V15PlatformPit)
KL_PLATFORM(V15PlatformPitJump)
KL_PLATFORM(V15PlatformSlide)
KL_PLATFORM(V15PlatformSlideLarge)
KL_PLATFORM(V15PlatformHook)
KL_PLATFORM(V15PlatformJump)
KL_PLATFORM(V15PlatformSlow)
KL_PLATFORM(V15PlatformFast)

class V15PlatformFastStart : public V15PlatformFast {
public:
    PF_CLASS(V15PlatformFastStart)
    void initRes(CCSpriteFrame* frame, float x, float y) override;
};

class V15PlatformFastEnd : public V15PlatformFast {
public:
    PF_CLASS(V15PlatformFastEnd)
    void initRes(CCSpriteFrame* frame, float x, float y) override;
};
