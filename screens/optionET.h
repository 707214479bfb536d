// The pause screen of a run. It lives inside the run's scene, hidden until the
// pause opens it; it offers resume (after a 3-2-1 count), play again, the stage
// select, the music and sound switches and a link to the sequel.
#pragma once

#include "framework/V15EventTarget.h"

class optionET : public V15EventTarget {
public:
    PF_CLASS(optionET)
    // Seconds the resume count-down takes.
    static constexpr float kResumeTime = 2.0f;
    explicit optionET(float interval = 0) : V15EventTarget(interval) {}

    void start() override;
    void close() override;
    void addStartImages(std::vector<std::string>& images) const override;
    void Resume();
    void innerResume();
    void PlayAgain();
    void Menu();
    void Ad();
    void popupLandingPage() { setIsTouchEnabled(false); }
    void unPopupLandingPage() { setIsTouchEnabled(true); }

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* m_Builder() const { return builder_; }

private:
    // The count-down drawn here when the run registered none: 3, 2, 1 over the in-game interface.
    void showOwnCountdown(float duration);

    pf::Ref<CCNode> builder_;
};
