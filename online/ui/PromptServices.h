// What the generic popup's rating and gift answers reach: the rating prompt,
// the gift prompt and the game log. The shell installs it at launch.
#pragma once

#include "framework/popupET.h"

class PromptServices : public PopupServices {
public:
    static PromptServices* shared();
    void rateIt() override;
    void laterRate() override;
    void giftApp() override;
    void sendLogSendPresent() override;
};
