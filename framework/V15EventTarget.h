// A screen of the game: a touch-capable layer with back, current and front
// sublayers, a list of game objects it updates and moves, an optional camera
// that scrolls the current layer, an integer state machine (-1 means none), a
// black fade overlay and an optional child screen.
#pragma once

#include <string>
#include <vector>

#include "engine/core/nodes/CCLayer.h"
#include "platform/foundation/Selector.h"

class CCFiniteTimeAction;
class V15BaseObj;
class V15Camera;
class V15List;

class V15EventTarget : public CCLayer {
public:
    PF_CLASS(V15EventTarget)
    using SEL_ScreenCallback = pf::SEL_CallFunc;

    V15EventTarget();
    explicit V15EventTarget(float interval);
    ~V15EventTarget() override;

    // A new screen built with the interval, autoreleased.
    template <class T>
    static T* makeET(float interval) {
        return pf::autoreleaseNew(new T(interval));
    }

    // Screen operations a subclass overrides.
    virtual void start() {}
    virtual void close() {}
    virtual void startState() {}
    virtual void closeState() {}
    virtual void initState() {}
    // Adds the image files its start() loads, for a screen that starts it to
    // have them loaded ahead.
    virtual void addStartImages(std::vector<std::string>& images) const { (void)images; }
    // Starts decoding those images on the texture cache's loader threads, for
    // a screen about to start: its start() then finds them ready, or waits for
    // the rest of their loading, instead of decoding them itself.
    void preloadStartImages() const;
    void update(float dt) override;
    virtual void move(float dt);
    virtual void setNextState(int state) { nextState_ = state; }
    virtual bool isChangeState() const { return nextState_ != -1; }
    virtual void updateState();
    virtual float getStateTime() const { return stateTime_; }
    virtual int getStateCnt() const { return stateCnt_; }

    bool isUpdate() const { return isUpdate_; }
    float updateTime() const { return updateTime_; }
    int beforeState() const { return beforeState_; }
    int currentState() const { return currentState_; }
    int nextState() const { return nextState_; }
    V15Camera* camera() const { return gameCamera_; }
    V15EventTarget* childET() const { return childET_; }
    void setChildET(V15EventTarget* child) { childET_ = child; }

    // Loop: update every updateTime seconds (every frame at 0), move every frame.
    void loopStart();
    void loopStop();

    // Objects.
    void addObj(V15BaseObj* obj);
    void addObjAtBackLayer(V15BaseObj* obj);
    void addObjAtFrontLayer(V15BaseObj* obj);
    void delObj(V15BaseObj* obj);
    void delAllObj();
    V15BaseObj* getObj(int index) const;
    bool isInCurrentLayer(V15BaseObj* obj) const;
    bool isInBackLayer(V15BaseObj* obj) const;
    bool isInFrontLayer(V15BaseObj* obj) const;
    void addDrawObject(CCNode* node);
    CCNode* getDrawObject(int index) const;
    CCNode* getBackLayer() const;
    CCNode* getCurrentLayer() const;
    CCNode* getFrontLayer() const;
    V15List* objList() const { return objList_; }

    // Camera.
    void setCamera(V15Camera* camera);
    void removeCamera();

    // Drawing and touch.
    bool isDraw() const { return visible(); }
    void setDraw(bool draw) { setVisible(draw); }
    void drawOn() { setVisible(true); }
    void drawOff() { setVisible(false); }
    void touchOn() { setIsTouchEnabled(true); }

    // Fades over t seconds on a black overlay; the callback is sent to the screen.
    void makeFadeOut(float t, bool isUpdate, SEL_ScreenCallback callback = {});
    void makeFadeInNoTouch(float t, bool isUpdate, SEL_ScreenCallback callback = {});
    void makeFadeIn(float t, bool isUpdate, SEL_ScreenCallback callback = {});
    void makeFadeInOut(float t, bool isUpdate, SEL_ScreenCallback callback = {});
    void makeFadeOutIn(float t, bool isUpdate, SEL_ScreenCallback callback = {});
    void deleteFadeEff();
    CCLayerColor* fadeLayer() const { return effLayer_; }

    // Engine hooks.
    void onEnter() override;
    void onExit() override;
    void visit() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

private:
    void addSublayers();
    void addObjTo(V15BaseObj* obj, CCNode* layer);
    bool isIn(V15BaseObj* obj, CCNode* layer) const;
    void moveFrom(float dt);
    void updateFrom(float dt);
    CCLayerColor* makeOverlay();
    // Appends the callback step when a selector is given.
    void makeFadeActionCallback(std::vector<CCFiniteTimeAction*>& steps, SEL_ScreenCallback callback);
    // Stops the loop for the fade and appends its restart, when isUpdate is false.
    void makeFadeActionIsUpdate(std::vector<CCFiniteTimeAction*>& steps, bool isUpdate);
    void runFade(std::vector<CCFiniteTimeAction*>& steps);

    pf::Ref<V15List> objList_;
    pf::Ref<V15Camera> gameCamera_;
    bool isUpdate_ = false;
    float updateTime_ = 0;
    int beforeState_ = -1;
    int currentState_ = -1;
    int nextState_ = -1;
    float stateTime_ = 0;
    int stateCnt_ = 0;
    pf::Ref<CCLayerColor> effLayer_;
    V15EventTarget* childET_ = nullptr;  // not retained
};
