/*
 * Builds the panel, the score caption and the score digits, and leads from them to the next
 * screen. start() makes everything with touches off; setScore() and setFontPos() can then refresh
 * the number and centre the row, in that order, because the width depends on the digit count. A
 * tap goes through screens::pressButton() to one of three methods that change screens. close()
 * drops the art and the nodes, so start() has to run again before the next use.
 */
#include "screens/gameoverET.h"

#include <cmath>

#include "audio/sound/SoundManager.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "screens/FontController.h"
#include "screens/ScreenKit.h"
#include "screens/ShopET.h"

namespace {
constexpr const char* kText = "ks_over_text.png";
// The scene's panel and buttons share the pause screen's atlas.
constexpr const char* kGameoverAtlas = "ks_option_ui";
constexpr const char* kScoreText = "ks_over_score.png";
constexpr const char* kDigits = "ks_over_score_n26.png";
enum { kGameoverAgain = 2, kGameoverMenu = 3, kGameoverShop = 4 };
}  // namespace

void gameoverET::addStartImages(std::vector<std::string>& images) const {
    images.insert(images.end(), {kText, std::string(kGameoverAtlas) + ".png", kScoreText, kDigits});
}

void gameoverET::start() {
    V15Util::loadImageFile(kText);
    V15Util::addAtlasSprite(kGameoverAtlas);
    size_ = CCDirector::sharedDirector()->winSize();
    text_ = CCSprite::spriteWithFile(kScoreText);
    // With the anchor at the top left, the x worked out in setFontPos() is the left edge of the
    // caption; the digits get the same anchor.
    if (text_) text_->setAnchorPoint(CGPointMake(0, 1));
    controller_ = pf::make<FontController>();
    controller_->makeFont(kDigits, 220, 34, 11, 48);
    controller_->setNumber(globalData::sharedClass()->getGameScore());
    controller_->setAnchorPoint(CGPointMake(0, 1));
    builder_ = CCBReader::nodeGraphFromFile("over_ui.ccb", this);
    // An empty node takes the place of a scene that can't be read, so the lines below can use
    // builder_ without a check.
    if (!builder_) builder_ = CCNode::node();
    setIsTouchEnabled(false);
    getCurrentLayer()->addChild(builder_);
    if (text_) getCurrentLayer()->addChild(text_);
    if (CCLabelAtlas* digits = controller_->getFont()) getCurrentLayer()->addChild(digits);
    builder_->setScale(1.0f);
    if (text_) text_->setScale(1.0f);
    controller_->setScale(1.0f);
}

void gameoverET::setScore() {
    if (controller_) controller_->setNumber(globalData::sharedClass()->getGameScore());
}

void gameoverET::setFontPos() {
    if (!controller_) return;
    const int digits = controller_->getSize();
    // The row counts as 97 points of caption plus 13 per digit, and both halves are floored to
    // whole points. With a 480-point display and 4 digits, x is 240 - 74 = 166, and the digits
    // start at 166 + 97 + 10 = 273.
    const float x = std::floor(size_.width / 2) - std::floor((13.0f * digits + 97) / 2);
    if (text_) text_->setPosition(CGPointMake(x, 190));
    controller_->setPosition(CGPointMake(x + 97 + 10, 189));
}

void gameoverET::PlayAgain() {
    if (V15EventTarget* game = KLETMgr::sharedMgr()->getET(kETGame)) game->loopStart();
    screens::goToScreen(kETGame);
    // This screen sits inside the run's own scene, so it must hide itself and stop taking touches
    // for the restarted run to be seen and played.
    setVisible(false);
    setIsTouchEnabled(false);
}

void gameoverET::Menu() {
    if (V15EventTarget* game = KLETMgr::sharedMgr()->getET(kETGame)) game->loopStart();
    screens::goToScreen(kETStageSelect);
}

void gameoverET::goToShop() {
    // The shop is given its entry number and the current stage before the switch; if the shop
    // isn't found, the switch is still asked for.
    if (auto* shop = dynamic_cast<ShopET*>(KLETMgr::sharedMgr()->getET(kETShop))) {
        shop->setETIndexNumberBeforeEnterTheShop(3);
        shop->setLastStage(globalData::sharedClass()->selectStage());
    }
    screens::goToScreen(kETShop);
}

void gameoverET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !builder_) return;
    screens::pressButton(builder_, touch, kETGameOver,
                         {{kGameoverAgain, callfunc_selector(gameoverET::PlayAgain)},
                          {kGameoverMenu, callfunc_selector(gameoverET::Menu)},
                          {kGameoverShop, callfunc_selector(gameoverET::goToShop)}});
}

void gameoverET::close() {
    SoundManager::sharedSoundManager()->stopMusic();
    V15Util::delImageFile(kText);
    V15Util::delAtlasSprite(kGameoverAtlas);
    removeAllChildrenWithCleanup(true);
    builder_ = nullptr;
    // text_ holds no reference of its own, so it is cleared once the children are removed and
    // would otherwise dangle.
    text_ = nullptr;
    controller_ = nullptr;
    setIsTouchEnabled(false);
}

gameoverET::gameoverET(float interval) : V15EventTarget(interval) {}
gameoverET::~gameoverET() = default;
