// The popup of the in-game interface: the looping-mode popup (type 7,
// "ks_popup_wloop.ccb") and the ending door (type 8, "ks_endingdoor.ccb") with
// its buttons popping in, one of them wiggling and a sparkle playing, a link
// to the paid edition and the sequel's landing popup on top. Its buttons
// close it as the generic popup's do.
#pragma once

#include "framework/popupET.h"
#include "online/ui/LandingpagePopup.h"

class CCMenu;

class gamePopupET : public popupET, public kspopupProtocol, public ksLandingPopupProtocol {
public:
    PF_CLASS(gamePopupET)
    enum { kLoopType = 7, kDoorType = 8 };
    // The ending door's buttons node, and the one of its buttons that wiggles.
    static constexpr int kButtonsTag = 8;
    static constexpr int kWiggleButton = 3;
    static constexpr const char* kBling = "sGB_end5_bling";

    explicit gamePopupET(float interval = 0);
    ~gamePopupET() override;
    static gamePopupET* makeET(float interval);

    void start() override;
    void close() override;
    // Types 7 and 8 have a scene; any other type is refused with a log line.
    void show(int type, V15EventTarget* screen);
    void popEndingDoorButtons();
    void wiggle();
    CCNode* doorButtons() const;

    void touchedLink(pf::Object* sender = nullptr);
    void showLandingPopup(pf::Object* sender = nullptr);
    void closePopup();
    void setIsTouchEnabledNotNow(bool on);

    // A nested generic popup.
    void popupWillShown() override;
    void popupWillDisappear(bool) override;
    // The landing popup.
    void popupLandingPage() override;
    void unPopupLandingPage() override;

    CCNode* builder() const { return m_Builder_Menu; }
    LandingpagePopup* landingPopup() const { return landing_; }

private:
    void loadArt();
    void dropArt();

    CCMenu* m_NotNow_Button = nullptr;  // unused
    bool artLoaded_ = false;
    LandingpagePopup* landing_ = nullptr;  // not retained: held by the front layer while it shows
};
