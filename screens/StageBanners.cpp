/*
 * Builds the stage select's banners and collection bars, and handles what tapping them does. Each
 * factory fills in the numbers first and then adds the child sprites that depend on them, and page
 * order fixes both the tag and the position. A tap on a banner splits on its lock state, while a
 * tap on a collection bar opens the collection room if the stage's menu state allows it. The
 * scroll view moves by whole pages and passes touches down to the GL view, where the banners are
 * drawn.
 */
#include "screens/StageBanners.h"

#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "framework/NumberFontMaker.h"
#include "framework/UiAniMaker.h"
#include "framework/V15CCSprite.h"
#include "framework/V15ETMgr.h"
#include "framework/state/globalData.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Value.h"
#include "screens/CollectionRoomET.h"
#include "screens/MenuET_New.h"

// ---------------------------------------------------------------- banner

StageSelectMenuImage* StageSelectMenuImage::spriteWithSpriteFrameName(
    const std::string& frame, int pageOrder, int stageNumber, int popupType, int stageDifficult,
    pf::SEL_CallFuncO lockedStageExcuteSel, pf::SEL_CallFuncO unlockedStageExcuteSel, bool openStartsRun) {
    auto* banner = CCSprite::spriteWithSpriteFrameName<StageSelectMenuImage>(frame);
    if (!banner) return nullptr;
    banner->setPageOrder(pageOrder);
    banner->stageNumber_ = stageNumber;
    banner->popupType_ = popupType;
    // Banners without a stage get their own tag range: on page 3 a stage banner is 103 and one
    // with stage number 0 is 503.
    banner->setTag(stageNumber != 0 ? 100 + pageOrder : 500 + pageOrder);
    banner->lockedSel_ = lockedStageExcuteSel;
    banner->openSel_ = unlockedStageExcuteSel;
    banner->openStartsRun_ = openStartsRun;
    // The lock and badge helpers read stageNumber_ to choose a frame or a place, so they must run
    // after it is set.
    banner->addLockImage();
    banner->addDifficultImage(stageDifficult);
    return banner;
}

void StageSelectMenuImage::setPageOrder(int order) {
    pageOrder_ = order;
    setPosition(positionForPage(order));
}

void StageSelectMenuImage::addLockImage() {
    lockObj_ = CCSprite::spriteWithSpriteFrameName(stageNumber_ == 5 ? "ks_menu_key2.png" : "ks_menu_key0.png");
    if (!lockObj_) return;
    lockObj_->setPosition(CGPointMake(98, 30));
    addChild(lockObj_, 1, kLockTag);
    // A new banner counts as locked, so the key shows until setIsStageLocked(false) is called.
    lockObj_->setVisible(isStageLocked_);
}

void StageSelectMenuImage::addDifficultImage(int difficulty) {
    static const char* const kBadges[] = {"ks_menu_beginner.png", "ks_menu_challenger.png", "ks_menu_expert.png",
                                          "ks_menu_master.png"};
    // Difficulty counts from 1, so 1 takes the first badge and 4 the last; any other value, 0
    // included, leaves the banner without one.
    if (difficulty < 1 || difficulty > 4) return;
    CCSprite* badge = CCSprite::spriteWithSpriteFrameName(kBadges[difficulty - 1]);
    if (!badge) return;
    badge->setPosition(stageNumber_ == 10 ? CGPointMake(9, 134) : CGPointMake(7, 138));
    addChild(badge);
}

void StageSelectMenuImage::setIsStageLocked(bool locked) {
    // The flag is kept even when there is no lock sprite, because excute decides by the flag and
    // not by the picture.
    isStageLocked_ = locked;
    if (CCNode* lock = getChildByTag(kLockTag)) lock->setVisible(locked);
}

void StageSelectMenuImage::stageSetup() { recordChoice(stageNumber_, pageOrder_); }

void StageSelectMenuImage::recordChoice(int stage, int pageOrder) {
    // Stage 6 uses stage 4's collection room, but the run itself is still recorded as stage 6 just
    // below.
    CollectionRoomET::tellStage(stage == 6 ? 4 : stage);
    globalData::sharedClass()->setSelectStage(stage);
    globalData::sharedClass()->setSelectOrder(pageOrder);
}

void StageSelectMenuImage::excute() {
    pf::Ref<pf::Number> type = pf::Number::numberWithInt(popupType_);
    if (isStageLocked_) {
        // A locked tap shakes the key instead of the banner and records no choice, so the
        // previously selected stage stands.
        UiAniMaker::ButtonAnimation(getChildByTag(kLockTag), kETStageSelect, lockedSel_, UiAniMaker::kShake, type);
        return;
    }
    // Recorded before the animation receives the selector, so whatever the selector starts finds
    // the new stage and page in globalData.
    if (openStartsRun_) stageSetup();
    UiAniMaker::ButtonAnimation(this, kETStageSelect, openSel_, UiAniMaker::kSquash, type);
}

// ---------------------------------------------------------------- collection bar

CollectionImage* CollectionImage::spriteWithSpriteFrameName(const std::string& frame, int pageOrder, int stageNumber) {
    auto* bar = CCSprite::spriteWithSpriteFrameName<CollectionImage>(frame);
    if (!bar) return nullptr;
    bar->stageNumber_ = stageNumber;
    globalData* gd = globalData::sharedClass();
    // Both counts are read once, here, and must precede the bar setup that draws them. Items
    // collected later do not change an existing bar.
    bar->collectionCount_ = gd->collectionCount(stageNumber);
    bar->collectedItemCount_ = gd->countStageCollectedItem(stageNumber);
    bar->collectionProgressBarSetting();
    bar->setTag(200 + pageOrder);
    bar->setPageOrder(pageOrder);
    return bar;
}

void CollectionImage::setPageOrder(int order) {
    pageOrder_ = order;
    setPosition(positionForPage(order));
}

void CollectionImage::collectionProgressBarSetting() {
    yellowBar_ = CCSprite::spriteWithSpriteFrameName("ks_menu_collect_1.png");
    if (yellowBar_) {
        // Anchored at its left edge, so cutting the width shortens the bar from the right.
        yellowBar_->setAnchorPoint(CGPointMake(0, 1));
        yellowBar_->setPosition(CGPointMake(13, 43.5f));
        addChild(yellowBar_);
    }
    showCollectionProgress(this, yellowBar_, collectionCount_, collectedItemCount_);
}

void showCollectionProgress(CCNode* node, CCSprite* bar, int total, int owned) {
    if (bar) {
        const CGRect rect = bar->textureRect();
        const CGSize size = bar->contentSize();
        // The zero check avoids a division by zero and empties the bar. Otherwise the width is
        // proportional: a bar 120 wide with 2 of 8 owned is cut to 30.
        const float width = total > 0 && owned > 0 ? size.width / total * owned : 0;
        bar->setTextureRect(CGRectMake(rect.origin.x, rect.origin.y, width, size.height));
    }
    CCSprite* slash = CCSprite::spriteWithFile("ks_menu_n_slash.png");
    const CGPoint at = CGPointMake(87, 14);
    if (slash) {
        slash->setAnchorPoint(CGPointMake(0.5f, 1));
        slash->setPosition(at);
        // The slash and digits are added anew on each call, so a second call on the same node
        // would draw over the first.
        node->addChild(slash);
    }
    CCNode* ownedDigits = CCNode::node();
    ownedDigits->setAnchorPoint(CGPointMake(1, 1));
    // The owned count is anchored on its right edge at x 82 and the total on its left edge at x
    // 92, so longer numbers grow away from the slash.
    NumberFontMaker::makeLeftMainMenuNumber(ownedDigits, owned, CGPointMake(at.x - 5, at.y));
    CCNode* totalDigits = CCNode::node();
    totalDigits->setAnchorPoint(CGPointMake(0, 1));
    NumberFontMaker::makeRightMainMenuNumber(totalDigits, total, CGPointMake(at.x + 5, at.y));
    node->addChild(ownedDigits);
    node->addChild(totalDigits);
}

void CollectionImage::excute() {
    globalData* gd = globalData::sharedClass();
    // Menu states count from 0 and stages from 1. When the state is not set, the tap is ignored
    // without any animation.
    if (!gd->getMenuState(stageNumber_ - 1)) return;
    // The stage is selected and told to the collection room before the animation is given
    // goToCollection, so the room opens on this bar's stage.
    gd->setSelectStage(stageNumber_);
    CollectionRoomET::tellStage(stageNumber_);
    UiAniMaker::ButtonAnimation(this, kETStageSelect, callfunc_selector(MenuET_New::goToCollection),
                                UiAniMaker::kShake);
    V15Analytics::sharedClass()->sendLogCollection(stageNumber_, collectedItemCount_);
}

// ---------------------------------------------------------------- scroll view

void MenuScrollView_New::setScrollViewPositionWithPage(int page) {
    // Pages count from 1 here, while banner page orders count from 0. Page 3 gives an offset of
    // 960; at half speed that shifts the banners by 480, which brings order 2 from x 729 to 249.
    setContentOffset(CGPointMake((page - 1) * 480.0f, 0), false);
}

void MenuScrollView_New::passTouchesBegan(const pf::TouchList& touches, pf::Event* event) {
    // The scroll view lies over the GL view, so without this hand-over the banners would get no
    // taps. With no GL view the touch is dropped.
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesBegan(touches, event);
}

void MenuScrollView_New::passTouchesEnded(const pf::TouchList& touches, pf::Event* event) {
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesEnded(touches, event);
}

void MenuScrollView_New::passTouchesCancelled(const pf::TouchList& touches, pf::Event* event) {
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesCancelled(touches, event);
}
