// The settings: music, sound effects and the in-game help switched on and off
// (kept in the global game state, saved when the screen closes, the sound
// manager's volumes set at once), and the Facebook and Twitter sign-in areas,
// each showing whether a session exists. Opened from the title, returns to it.
#pragma once

#include "framework/V15EventTarget.h"
#include "online/ui/SocialStateListener.h"
#include "online/ui/TwitterViewController.h"
#include "platform/ui/AlertView.h"

class settingsET : public V15EventTarget, public SocialStateListener, public pf::AlertViewDelegate {
public:
    PF_CLASS(settingsET)
    // Tags of the scene's nodes.
    enum {
        kFacebookLogin = 0,
        kTwitterLogin = 1,
        kFacebookLogout = 2,
        kTwitterLogout = 3,
        kMusicOn = 4,
        kSoundOn = 5,
        kHelpOn = 6,
        kBack = 7,
    };

    explicit settingsET(float interval = 0);
    ~settingsET() override;

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;

    void setLogin_FaceBook() override;
    void setLogout_FaceBook() override;
    void setLogin_Twitter() override;
    void setLogout_Twitter() override;
    void setLoginDialog_Twitter();
    void setLogoutDialog_Twitter();
    void gotoTitle();
    CCNode* getBuilder() const { return m_Builder; }
    // Signed in to Twitter: "TwitterState" = "login" before system 5.0, the
    // system composer's account from 5.0 on.
    bool isTwitterSignedIn() const;

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;
    void alertViewClickedButtonAtIndex(pf::AlertView*, int) override {}

private:
    CCNode* tagged(int tag) const;
    void show(int tag, bool on);

    pf::Ref<CCNode> m_Builder;
    pf::Ref<TwitterViewController> controller_twitter;
    float osVersion = 0;
};
