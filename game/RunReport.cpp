/*
 * In a headless run, turns state changes and elapsed time into log lines. Each tick logs a change
 * into kGameClear or kGameOver first, then advances a clock that stands still below kGameReady and
 * after kGameOver, and logs the score and lives when that clock passes the next whole second.
 */
#include "game/RunReport.h"

#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/V15Hero.h"
#include "game/gameDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace {
bool isHeadless() {
    const pf::Application* app = pf::Application::shared();
    return app && app->options().headless;
}
}  // namespace

void RunReport::reset() {
    playTime_ = 0;
    secondsReported_ = 0;
    lastState_ = -1;
}

void RunReport::tick(BasicGameET* game, float dt) {
    if (!game || !isHeadless()) return;
    const int state = game->currentState();
    if (state != lastState_) {
        if (state == kGameClear) pf::logLine("run: goal");
        if (state == kGameOver) pf::logLine("run: game over");
        lastState_ = state;
    }
    if (state < kGameReady || state == kGameOver) return;
    playTime_ += dt;
    // A long tick gives one line, not one per second: at 1.9 s a dt of 1.3 makes 3.2, which logs
    // second 3 and skips 2.
    if (playTime_ < static_cast<float>(secondsReported_ + 1)) return;
    secondsReported_ = static_cast<int>(playTime_);
    V15Hero* hero = game->player();
    const std::string extra = game->rule() ? game->rule()->statusText() : std::string();
    pf::logf("run: %d s, score %d, lives %d/%d%s", secondsReported_, globalData::sharedClass()->getGameScore(),
             hero ? hero->getLifeCnt() : 0, hero ? hero->getMaxLife() : 0, extra.c_str());
}
