// What the sign-in state of the social services reaches: the settings screen
// (index 10), only while it is open.
#pragma once

class SocialStateListener {
public:
    virtual ~SocialStateListener() = default;
    // "login" shows the Facebook sign-in button, "logout" the signed-in mark.
    virtual void setLogin_FaceBook() = 0;
    virtual void setLogout_FaceBook() = 0;
    // Here the names follow the state: "login" means signed in.
    virtual void setLogin_Twitter() = 0;
    virtual void setLogout_Twitter() = 0;
    // The settings screen while it is open, else nullptr.
    static SocialStateListener* openSettings();
};
