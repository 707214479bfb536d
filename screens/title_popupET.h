// A popup over the title or the stage select, read from "ks_title_pop.ccb": it
// routes the screen's touches to the menu of the face shown and closes itself
// when that menu calls touchedYES or touchedNO. While it shows, the generic
// popup's active flag tells the screens to ignore their own taps.
#pragma once

#include "framework/V15EventTarget.h"

class CCMenu;

class title_popupET : public V15EventTarget {
public:
    PF_CLASS(title_popupET)
    static constexpr int kMenuTag = 999;
    static constexpr int kZOrder = 200;
    explicit title_popupET(float interval = 0) : V15EventTarget(interval) {}

    static bool isActive();
    static void setActive(bool active);
    static int isTouchedState();
    static void setIsTouchedState(int state);

    // Shows face `type` over `screen`; type 7 slides to the centre in 0.5 s.
    void show(int type, V15EventTarget* screen);
    void touchedYES(pf::Object* sender = nullptr);
    // Type 7 first turns the stage select's paging back on.
    void touchedNO(pf::Object* sender = nullptr);
    void movePosition(CGPoint offset);
    void setOffsetX(float x) { offsetX_ = x; }

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* builder() const { return m_Builder_Title; }
    CCMenu* menu() const { return menu_; }
    int selectTag() const { return selectTag_; }

private:
    CGPoint menuPoint(const pf::TouchList& touches) const;

    pf::Ref<CCNode> m_Builder_Title;
    V15EventTarget* targetET_ = nullptr;  // not retained
    CCMenu* menu_ = nullptr;              // inside the builder
    int selectTag_ = -1;
    float offsetX_ = 0;
};
