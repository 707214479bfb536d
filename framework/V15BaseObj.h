// Game objects: a draw node, a position with a collision box, update and move
// flags for the owner's passes, and a state machine over shared states.
//
// A state change is never applied at once: setState() records the next state
// and the next updateState() closes the current one and starts the new one.
#pragma once

#include "engine/core/touch/CCTouchDelegateProtocol.h"
#include "framework/V15BaseMsg.h"
#include "framework/V15BasePos.h"
#include "framework/V15ObjState.h"
#include "platform/foundation/Object.h"

class CCNode;
class V15CCSprite;

class V15BaseObj : public pf::Object, public CCTargetedTouchDelegate {
public:
    PF_CLASS(V15BaseObj)

    // Update and move on; no draw node, position, message latch or state.
    V15BaseObj();
    ~V15BaseObj() override;

    // An autoreleased new object of the class given.
    template <class T = V15BaseObj>
    static T* makeBaseObj() {
        return pf::autoreleaseNew(new T());
    }

    CCNode* dObj() const { return dObj_; }
    void setDObj(CCNode* node);
    V15BasePos* pos() const { return pos_; }
    void setPos(V15BasePos* pos) { pos_ = pos; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    bool isUpdate() const { return isUpdate_; }
    void setIsUpdate(bool on) { isUpdate_ = on; }
    bool isMove() const { return isMove_; }
    void setIsMove(bool on) { isMove_ = on; }
    V15BaseMsg* msg() const { return msg_; }

    // The owner's passes; nothing here.
    virtual void update(float dt) {}
    virtual void move(float dt) {}

    // --- State machine. ---

    // No previous or next state, the base state current, tick count 0.
    void initState();
    // Becomes the next state; a second call before the next updateState() replaces it.
    void setState(V15ObjState* state);
    V15ObjState* getState() const { return currentState_; }
    V15ObjState* getNextState() const { return nextState_; }
    V15ObjState* getBeforeState() const { return beforeState_; }
    int getStateCnt() const { return cntState_; }
    float getStateTime() const { return timeState_; }
    // Counts the tick, applies a pending change (close, shift, start, clock to
    // 0), then runs the current state's update.
    void updateState(float dt);
    void startState();
    void closeState();

    // --- Drawing. ---

    void setDrawX(float x, float y);
    // Places the draw node at the position, when both exist.
    virtual void updateDrawPos();
    // The draw node when it is a V15CCSprite.
    V15CCSprite* getV15Sprite() const;
    // Fits the object's box to its draw node's size, anchor and scale (positive
    // even for a flipping negative scale).
    static void setRetinaRectScale(V15BaseObj* object);

    // --- Touches: a targeted receiver that claims nothing by default. ---

    bool ccTouchBegan(pf::Touch* touch, pf::Event* event) override { return false; }
    void ccTouchMoved(pf::Touch* touch, pf::Event* event) override {}
    void ccTouchEnded(pf::Touch* touch, pf::Event* event) override {}
    void ccTouchCancelled(pf::Touch* touch, pf::Event* event) override {}
    // Registers (again) at priority 0.
    void addTouchMgr(bool swallows);
    void deleteTouchMgr();

protected:
    pf::Ref<CCNode> dObj_;
    pf::Ref<V15BasePos> pos_;
    int type_ = 0;
    bool isUpdate_ = true;
    bool isMove_ = true;
    pf::Ref<V15BaseMsg> msg_;
    // Shared instances; held so that removeState() cannot pull one from under an object.
    pf::Ref<V15ObjState> beforeState_;
    pf::Ref<V15ObjState> currentState_;
    pf::Ref<V15ObjState> nextState_;
    int cntState_ = 0;
    float timeState_ = 0;
};

// An object whose draw node is a V15CCSprite: update steps its frame animation.
class V15SpriteObj : public V15BaseObj {
public:
    PF_CLASS(V15SpriteObj)
    void update(float dt) override;
    void move(float dt) override {}
};
