// The tester's screen: chooses the level mode of the next run (Easy, Normal,
// Hard) and starts the game screen straight away.
#pragma once

#include "framework/V15EventTarget.h"

class testET : public V15EventTarget {
public:
    PF_CLASS(testET)
    // Tags of the scene's buttons; the fourth has no action.
    enum { kEasy = 0, kNormal = 1, kHard = 2, kFourth = 3 };

    explicit testET(float interval = 0) : V15EventTarget(interval) {}

    void start() override;
    void close() override;
    void Easy();
    void Normal();
    void Hard();
    void Exit();

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* builder() const { return m_Builder; }

private:
    pf::Ref<CCNode> m_Builder;
};
