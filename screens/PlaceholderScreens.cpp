/*
 * Touch handling for three screens: a touch hides the option screen and resumes the game, while on
 * the game-over and result screens it queues the game screen and rebuilds the scene.
 */
#include "screens/PlaceholderScreens.h"

#include "framework/V15ETMgr.h"

namespace {
// Plays the chosen stage again from its loading picture.
void restartStage(V15EventTarget* screen) {
    // Touches go off before the switch, so a further tap does not queue the game again.
    screen->setIsTouchEnabled(false);
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    mgr->addReserveListIndex(kETGame);
    mgr->updateScene();
}
}  // namespace

void optionET::ccTouchesBegan(const pf::TouchList&, pf::Event*) {
    setVisible(false);
    setIsTouchEnabled(false);
    KLETMgr::resumeGame();
}

void gameoverET::ccTouchesBegan(const pf::TouchList&, pf::Event*) { restartStage(this); }

void resultET::start() {
    PlaceholderET::start();
    setIsTouchEnabled(true);
}

void resultET::ccTouchesBegan(const pf::TouchList&, pf::Event*) { restartStage(this); }
