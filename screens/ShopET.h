// The shop, still a placeholder card, with what the menus tell it before they
// open it: where it was entered from and the stage last played.
#pragma once

#include "framework/PlaceholderET.h"

class ShopET : public PlaceholderET {
public:
    PF_CLASS(ShopET)
    explicit ShopET(float interval = 0) : PlaceholderET(interval, "shop") {}

    // 1 title, 2 stage select, 3 game over, 4 result.
    void setETIndexNumberBeforeEnterTheShop(int from) { enteredFrom_ = from; }
    int etIndexNumberBeforeEnterTheShop() const { return enteredFrom_; }
    void setLastStage(int stage) { lastStage_ = stage; }
    int lastStage() const { return lastStage_; }

private:
    int enteredFrom_ = 0;
    int lastStage_ = 0;
};
