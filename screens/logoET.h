// The maker's logo, the first screen after launch: it fades in, plays its three
// frames and fades out (1.4 s in all) while the title's art loads behind it,
// then goes to the title. Taps do nothing meanwhile.
#pragma once

#include "framework/V15EventTarget.h"

class CCSprite;

class logoET : public V15EventTarget {
public:
    PF_CLASS(logoET)
    explicit logoET(float interval = 0) : V15EventTarget(interval) {}

    void start() override;
    void close() override;
    void initLoadingImage();
    void loadlodingscreen();
    void GotoTitle();
    void preloadTitleArt();
    void loadTitleArt();

    CCSprite* loadingScreen() const { return loadingScreen_; }

private:
    CCSprite* loadingScreen_ = nullptr;  // a child of the screen
};
