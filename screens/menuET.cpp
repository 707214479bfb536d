/*
 * Runs the stage select: banners in a row under a paging scroll view, where a tap counts only for
 * the banner of the current page. start() builds the scene, fills in the banners, lists the nodes
 * that can be tapped and ends with moveLeft(), which restores the last page and may start the
 * unlock animation. Scrolling moves the layer at half speed, and setPosObj() makes up for it on
 * the fixed parts. The chosen stage and page order travel through globalData, which the next
 * screen and the next visit read. Touches and scrolling are switched together.
 */
#include "screens/menuET.h"

#include <cmath>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/CCSpritePlay.h"
#include "framework/UiAniMaker.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/CrossBannerCtr.h"
#include "online/V15Analytics.h"
#include "online/ui/LikeViewController.h"
#include "platform/foundation/Log.h"
#include "screens/CollectionRoomET.h"
#include "screens/ScreenKit.h"
#include "screens/ScrollViewController.h"
#include "screens/StageBanners.h"

// The casts in banner() and setupBanners() succeed only for scene nodes that were created as these
// classes.
CCB_CUSTOM_CLASS(MenuStageImage);
CCB_CUSTOM_CLASS(XMasStageImage);
CCB_CUSTOM_CLASS(GiftImage);

namespace {
constexpr const char* kMenuAtlas = "ks_menu_ui";
constexpr const char* kMenuEffect = "ks_result_effect";

menuET* screen() { return dynamic_cast<menuET*>(KLETMgr::sharedMgr()->getET(kETStageSelect)); }

// Banners of the scene: tag, page order, stage (0: a link page), with collection counts.
struct BannerSpec {
    int tag, pageOrder, stage;
    bool counts;
};
// Tags are 1000 plus the page order, but the stage number departs from the page order after the
// fourth banner: page 5 is stage 6, pages 6 and 7 are stages 7 and 8, and page 8 is stage 5. Don't
// use one for the other.
constexpr BannerSpec kBanners[] = {
    {1001, 1, 1, true}, {1002, 2, 2, true}, {1003, 3, 3, true}, {1004, 4, 4, true},   {1005, 5, 6, false},
    {1008, 8, 5, true}, {1006, 6, 7, true}, {1007, 7, 8, true}, {1010, 10, 0, false}, {1011, 11, 0, false},
};
}  // namespace

// ---------------------------------------------------------------- banners

MenuStageImage::~MenuStageImage() { DUVLib::releaseAllStaticVariables(); }

void MenuStageImage::setStage(int stageNumber, int pageOrder, bool withCounts) {
    _stageNumber = stageNumber;
    _pageOrder = pageOrder;
    // Without counts, the two totals stay as they were and the progress bar isn't touched.
    if (!withCounts) return;
    globalData* gd = globalData::sharedClass();
    _collectionCount = gd->collectionCount(stageNumber);
    _collectedItemCount = gd->countStageCollectedItem(stageNumber);
    collectionProgressBarSetting();
}

void MenuStageImage::setStageLocked(bool locked) {
    // The flag decides how a tap is answered, while the picture is only its display; moveLeft()
    // shows and hides the picture on its own for the unlock animation.
    _isStageLocked = locked;
    if (CCNode* lock = lockObj()) lock->setVisible(locked);
}

// More than a question: on a locked banner it also shakes the lock and leads to the popup, so call
// it only in answer to a tap. imageSetting() uses stageLocked() instead.
bool MenuStageImage::isStageLocked() {
    if (!_isStageLocked) return false;
    // Page 7 gets popup 6, page 6 gets popup 5 and the other pages get 3. showPopupForLock() takes
    // no argument, so the type is left with the screen for it.
    const int type = _pageOrder == 7 ? 6 : _pageOrder == 6 ? 5 : 3;
    UiAniMaker::ButtonAnimation(lockObj(), kETStageSelect, callfunc_selector(menuET::showPopupForLock),
                                UiAniMaker::kShake);
    if (menuET* m = screen()) m->setLockPopupType(type);
    return true;
}

// Same contract as the base class, but the tap leads to the like dialog instead of a lock popup.
bool XMasStageImage::isStageLocked() {
    if (!_isStageLocked) return false;
    UiAniMaker::ButtonAnimation(lockObj(), kETStageSelect, callfunc_selector(menuET::setLikeDialog),
                                UiAniMaker::kShake);
    return true;
}

void MenuStageImage::excuteStage() {
    // Stage 6, whose banner has no collection counts, is passed to the collection room as stage 4.
    CollectionRoomET::tellStage(_stageNumber == 6 ? 4 : _stageNumber);
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(_stageNumber);
    gd->setSelectOrder(_pageOrder);
    // Once set, the flag stays for the life of the banner, so a second tap can't start another
    // change of screen.
    if (_isChanged) return;
    _isChanged = true;
    UiAniMaker::ButtonAnimation(getChildByTag(kImage), kETStageSelect, callfunc_selector(menuET::changeStageET),
                                UiAniMaker::kSquash);
}

void GiftImage::excuteStage() {
    // Does none of the base class's stage bookkeeping, since these banners belong to no stage; it
    // runs the method given by setTarget(), or nothing if none was given.
    if (_target && _excuteSelector) (_target->*_excuteSelector.fn)();
}

void MenuStageImage::excuteJumpToCollection() {
    globalData::sharedClass()->setSelectStage(_stageNumber);
    CollectionRoomET::tellStage(_stageNumber);
    CCNode* node = getChildByTag(kCollection);
    UiAniMaker::ButtonAnimation(node ? node->getChildByTag(kCollectionTap) : nullptr, kETStageSelect,
                                callfunc_selector(menuET::changeCollectionET), UiAniMaker::kShake);
    // The number sent is the one setStage() stored when the screen was set up.
    V15Analytics::sharedClass()->sendLogCollection(_stageNumber, _collectedItemCount);
}

void MenuStageImage::collectionProgressBarSetting() {
    CCNode* node = getChildByTag(kCollection);
    if (!node) return;
    showCollectionProgress(node, dynamic_cast<CCSprite*>(node->getChildByTag(kBar)), _collectionCount,
                           _collectedItemCount);
}

// ---------------------------------------------------------------- scroll view

MenuScrollView::MenuScrollView(const CGRect& frame) : ScrollView(frame) {
    setContentSize(CGSizeMake(480 * kPages, 320));
    setDelegate(this);
    setDirectionalLockEnabled(true);
    setBounces(true);
    setPagingEnabled(true);
    // Scrolling starts off and is turned on together with the touches by
    // menuET::setIsTouchEnabled().
    setScrollEnabled(false);
}

void MenuScrollView::loadView() {
    if (!topLayer_) topLayer_ = KLETMgr::sharedMgr()->getET(kETStageSelect);
}

void MenuScrollView::initPosition() { setContentOffset(CGPointZero); }

void MenuScrollView::returnToMenu() {
    globalData* gd = globalData::sharedClass();
    menuET* m = dynamic_cast<menuET*>(topLayer_);
    const int page = m ? m->currentPage() : 0;
    // moveLeft() calls this before it raises the page number, so a newly opened stage adds its one
    // page here. From page 2 the offset becomes 960 + 480 = 1440, which is page 3, the value
    // moveLeft() sets afterwards.
    setContentOffset(CGPointMake(480.0f * page + (gd->isNewStageOpened() ? 480.0f : 0), 0));
    pf::logf("MenuScrollView :: %d", gd->isNewStageOpened() ? 1 : 0);
}

void MenuScrollView::scrollViewDidScroll(pf::ScrollView*) {
    const float x = contentOffset().x;
    if (!topLayer_) return;
    // Half speed: an offset of 960 puts the layer at -480. The same offset then goes to
    // setPosObj(), which must follow each move or the fixed parts would drift.
    topLayer_->setPosition(CGPointMake(-x / 2, topLayer_->position().y));
    if (auto* m = dynamic_cast<menuET*>(topLayer_)) m->setPosObj(x);
}

void MenuScrollView::scrollViewDidEndDecelerating(pf::ScrollView*) {
    // The page is taken from the resting offset, 1440 giving 3. While a swipe is still slowing
    // down, the screen keeps the old page number.
    if (auto* m = dynamic_cast<menuET*>(topLayer_)) m->setPage(static_cast<int>(std::floor(contentOffset().x / 480)));
}

void MenuScrollView::passTouchesBegan(const pf::TouchList& touches, pf::Event* event) {
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesBegan(touches, event);
}

void MenuScrollView::passTouchesEnded(const pf::TouchList& touches, pf::Event* event) {
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesEnded(touches, event);
}

// ---------------------------------------------------------------- screen

menuET::menuET(float interval) : V15EventTarget(interval) {}
menuET::~menuET() = default;

// Null both for a missing node and for one that isn't a stage banner, so callers can loop over
// tags with gaps.
MenuStageImage* menuET::banner(int tag) const {
    return m_Builder ? dynamic_cast<MenuStageImage*>(m_Builder->getChildByTag(tag)) : nullptr;
}

MenuScrollView* menuET::scrollView() const { return controller ? controller->menuScrollView() : nullptr; }

void menuET::loadRes() {
    // The atlas and animations are dropped at every close, so they are loaded at every start.
    V15Util::addAtlasSprite(kMenuAtlas);
    V15Util::addAtlasSprite("ks_popup");
    V15AniMgr::sharedV15AniMgr()->makeAniDataAtFile(kMenuEffect);
    loaded_ = true;
    m_Builder = CCBReader::nodeGraphFromFile("ks_menu_ui.ccb");
}

void menuET::start() {
    _touchAbleArray.clear();
    V15Util::setInterval(2);
    globalData* gd = globalData::sharedClass();
    // With stage -1 no art or scene is loaded here and an empty node can stand in; the later steps
    // then find no banners, and loaded_ tells close() that there is nothing to drop.
    if (gd->selectStage() != -1) loadRes();
    if (!m_Builder) m_Builder = CCNode::node();
    m_Builder->setScale(1.0f);
    controller = pf::make<ScrollViewController>();
    controller->setHandle(ScrollViewController::kMenu);
    if (pf::View* view = controller->getView())
        if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->addSubview(view);
    // Comes after the controller is made, because the override also turns off its scrolling.
    // moveLeft() and finishUnlock() are among those that turn touches on again.
    setIsTouchEnabled(false);
    addChild(m_Builder);
    for (pf::Ref<V15CCSprite>* ani : {&m_Ani, &m_Ani_beside}) {
        *ani = pf::make<V15CCSprite>();
        (*ani)->init();
        (*ani)->setVisible(false);
        // Two effect sprites, because stage 4 opens two banners at once; the second is used only
        // then.
        m_Builder->addChild(*ani, 50);
    }
    // The order matters here: the position is reset before moveLeft() restores a page, and the
    // banners get their stage numbers before imageSetting() uses them to look up the locks.
    initPosition();
    setupBanners();
    imageSetting();
    for (int tag = kFirstBanner; tag <= kLastBanner; ++tag) {
        CCNode* b = m_Builder->getChildByTag(tag);
        if (!b) continue;
        // The image goes in before the collection button of the same banner, and ccTouchesEnded()
        // walks the list in this order, so the image is tested first where the two overlap.
        if (CCNode* image = b->getChildByTag(MenuStageImage::kImage)) _touchAbleArray.emplace_back(image);
        if (CCNode* node = b->getChildByTag(MenuStageImage::kCollection))
            if (CCNode* tap = node->getChildByTag(MenuStageImage::kCollectionTap)) _touchAbleArray.emplace_back(tap);
    }
    moveLeft();
    pf::logf("touchable arrya : %d", static_cast<int>(_touchAbleArray.size()));
}

void menuET::setupBanners() {
    for (const BannerSpec& s : kBanners) {
        MenuStageImage* b = banner(s.tag);
        if (!b) continue;
        b->setStage(s.stage, s.pageOrder, s.counts);
        if (s.tag == 1010)
            if (auto* gift = dynamic_cast<GiftImage*>(b))
                gift->setTarget(this, callfunc_selector(menuET::showComingSoon));
        if (s.tag == 1011)
            if (auto* gift = dynamic_cast<GiftImage*>(b)) gift->setTarget(this, callfunc_selector(menuET::showGift));
        if (auto* xmas = dynamic_cast<XMasStageImage*>(b))
            xmas->setTarget(this, callfunc_selector(menuET::setLikeDialog));
    }
}

void menuET::imageSetting() {
    globalData* gd = globalData::sharedClass();
    // States are indexed by stage number minus 1, so tag 1006, stage 7, reads state 6. The loop
    // stops short of 1010 and 1011, whose stage 0 would give index -1.
    for (int tag = kFirstBanner; tag <= 1009; ++tag)
        if (MenuStageImage* b = banner(tag)) b->setStageLocked(!gd->getMenuState(b->stageNumber() - 1));
    MenuStageImage* eighth = banner(1008);
    if (eighth && !eighth->stageLocked()) {
        if (CCNode* key = eighth->getChildByTag(325)) key->setVisible(false);
        if (CCNode* lock = eighth->lockObj()) lock->setVisible(false);
    }
}

// Puts the layer, the scene's root and the scroll offset back to the first page, then the fixed
// parts, which depend on them. It also ends the slide of moveRight().
void menuET::initPosition() {
    setPosition(CGPointZero);
    if (m_Builder) m_Builder->setPosition(CGPointZero);
    if (controller) controller->initPosition();
    setPosObj(0);
}

// The layer stands at -x / 2, so adding x / 2 cancels the shift. At an offset of 960 the back
// button goes to 480 + 25 = 505 in the scene, which is 25 on the display.
void menuET::setPosObj(float x) {
    if (!m_Builder) return;
    if (CCNode* n = m_Builder->getChildByTag(kBackground)) n->setPosition(CGPointMake(x / 2, 320));
    if (CCNode* n = m_Builder->getChildByTag(kBack)) n->setPosition(CGPointMake(x / 2 + 25, 345));
    if (CCNode* n = m_Builder->getChildByTag(kDuv)) n->setPosition(CGPointMake(x / 2 + 480, 320));
    if (CCNode* n = m_Builder->getChildByTag(kShop)) n->setPosition(CGPointMake(x / 2 + 315, 320));
}

void menuET::moveLeft() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    globalData* gd = globalData::sharedClass();
    // Stage 0 is what putButton() and the help's way back to the title leave behind, so the fade
    // isn't played on coming back from a stage.
    if (gd->selectStage() == 0) makeFadeInNoTouch(0.5f, true);
    // State 4 stands for stage 5. Once that is open, the banners of stages 7 and 8 swap children
    // 900 and 902 for 901 and 903.
    if (gd->getMenuState(4)) {
        for (int tag : {1006, 1007}) {
            MenuStageImage* b = banner(tag);
            if (!b) continue;
            for (int hide : {900, 902})
                if (CCNode* n = b->getChildByTag(hide)) n->setVisible(false);
            for (int show : {901, 903})
                if (CCNode* n = b->getChildByTag(show)) n->setVisible(true);
        }
    }
    if (gd->selectOrder() > 0) {
        if (controller) controller->returnToMenu();
    } else {
        if (m_Builder) m_Builder->setPosition(CGPointZero);
        setIsTouchEnabled(true);
    }
    // An ordinary visit ends here; what follows only prepares the unlock animation.
    if (!gd->isNewStageOpened()) return;
    afterStage4_ = gd->selectStage() == 4;
    if (afterStage4_) {
        // States 6 and 7 are stages 7 and 8, the banners 1006 and 1007. They are stored before
        // imageSetting() runs, so it treats both as open.
        gd->setMenuState(6, true);
        gd->setMenuState(7, true);
        for (int tag : {1006, 1007})
            if (MenuStageImage* b = banner(tag))
                if (CCNode* lock = b->lockObj()) lock->setVisible(false);
    }
    imageSetting();
    // Keeps taps and swipes from changing the page under the animation; finishUnlock() turns them
    // on again.
    setIsTouchEnabled(false);
    // Must come after returnToMenu(), which adds the extra page itself and would otherwise scroll
    // one page too far.
    _currentPage += 1;
    const int order = _currentPage + 1;  // the page order of the banner just opened
    // imageSetting() may just have hidden this lock; it is shown again so that the animation has a
    // lock to play over.
    if (MenuStageImage* b = banner(kFirstBanner + order))
        if (CCNode* lock = b->lockObj()) lock->setVisible(true);
    if (afterStage4_)
        if (MenuStageImage* b = banner(kFirstBanner + 1 + order))
            if (CCNode* lock = b->lockObj()) lock->setVisible(true);
    screens::runAfter(this, 0.5f, callfunc_selector(menuET::startUnlockAnimation));
}

void menuET::startUnlockAnimation() {
    SoundManager::sharedSoundManager()->playSoundWithKey("RESULT_GET");
    const float order = static_cast<float>(globalData::sharedClass()->selectOrder());
    // The layer moves 240 points per page, so this lands at 395 on the display. After page order 2
    // the view rests at offset 960 and the layer at -480, and 240 * 2 + 395 = 875 shows at 395.
    // The second sprite is one banner, 240 points, further on.
    m_Ani->setPosition(CGPointMake(240 * order + 395, 175));
    m_Ani->setVisible(true);
    // Only this sprite reports its end; the one beside it plays the same parts alongside and
    // follows its timing.
    playanimation(m_Ani, kMenuEffect, 1, false, this, callfuncO_selector(menuET::unlockAnimationEnd));
    if (afterStage4_) {
        m_Ani_beside->setPosition(CGPointMake(240 * order + 635, 175));
        m_Ani_beside->setVisible(true);
        playAnimation(m_Ani_beside, kMenuEffect, 1, false);
    }
}

void menuET::unlockAnimationEnd(pf::Object*) {
    playanimation(m_Ani, kMenuEffect, 2, false, this, callfuncO_selector(menuET::unlockSecondEnd));
    if (afterStage4_) playAnimation(m_Ani_beside, kMenuEffect, 2, false);
}

void menuET::unlockSecondEnd(pf::Object*) { screens::runAfter(this, 0.1f, callfunc_selector(menuET::finishUnlock)); }

void menuET::finishUnlock() {
    m_Ani->setVisible(false);
    m_Ani_beside->setVisible(false);
    globalData* gd = globalData::sharedClass();
    // Cleared so that the next visit doesn't play the animation again.
    gd->setIsNewStageOpened(false);
    setIsTouchEnabled(true);
    // The index is one below the stage number, so the stage just played is the index of the one
    // after it: after stage 2, state 2 opens stage 3. This has to be stored before imageSetting()
    // redraws the locks.
    gd->setMenuState(gd->selectStage(), true);
    imageSetting();
    afterStage4_ = false;
}

void menuET::moveRight() {
    if (controller) controller->setScrollEnabled(false, 0);
    setIsTouchEnabled(false);
    if (!m_Builder) return;
    // Slides the scene's root, not the layer, out to the right in 0.8 s: on page 2 it goes to 480
    // + 840 = 1320, less the layer's shift of 480. initPosition() then puts everything back.
    m_Builder->runAction(CCSequence::actions(
        {CCMoveTo::actionWithDuration(0.8f, CGPointMake(240.0f * _currentPage + 840, m_Builder->position().y)),
         CCCallFunc::actionWithTarget(this, callfunc_selector(menuET::initPosition))}));
}

// ---------------------------------------------------------------- actions

void menuET::putButton() {
    globalData::sharedClass()->setSelectStage(0);
    setIsTouchEnabled(false);
    // Leaving for the title forgets the page, while the ways into a stage or a collection keep it
    // for returnToMenu().
    _currentPage = 0;
    screens::goToScreen(kETTitle);
}

void menuET::goToShop() { screens::goToShopFrom(2); }

void menuET::DuvOn() {
    // Touches stay off while the board is up and come back in duvViewWillClose().
    setIsTouchEnabled(false);
    // This screen keeps the application id the board was last given.
    DUVLib::setServerType(DUVLib::kServerProduction);
    DUVLib::requestDUVViewWithDelegate(this);
}

void menuET::changeStageET() {
    SoundManager::sharedSoundManager()->stopMusic();
    globalData::sharedClass()->setLevelMode(1);
    screens::goToScreen(kETGame);
}

void menuET::changeCollectionET() {
    SoundManager::sharedSoundManager()->stopMusic();
    screens::goToScreen(kETCollectionRoom);
}

void menuET::changeTestET(int stage) {
    SoundManager::sharedSoundManager()->stopMusic();
    globalData::sharedClass()->setSelectStage(stage);
    screens::goToScreen(kETTest);
}

void menuET::showComingSoon() { showPopup(4); }

void menuET::showGift() {
    // Not right after a button of the gift popup was pressed; that mark is used up here.
    if (popupET::isTouchedState()) {
        // Using up the mark here means it swallows one tap only, and the next one opens the popup.
        popupET::setIsTouchedState(0);
        return;
    }
    showPopup(1);
}

void menuET::showPopupForLock() { showPopup(lockPopupType_); }

void menuET::showPopup(int type) {
    popup_ = pf::make<popupET>();
    popup_->setDelegate(this);
    popup_->show(type, this);
    // The two shifts differ because the layer moves 240 points per page and the scroll content
    // 480: on page 2 the popup is moved by 480 and given an offset of 960.
    popup_->movePosition(CGPointMake(240.0f * _currentPage, 0));
    popup_->setOffsetX(480.0f * _currentPage);
}

void menuET::setLikeDialog() {
    pf::Ref<LikeViewController> like = pf::make<LikeViewController>();
    like->show();
}

void menuET::setLikeDialogFinal() {
    // The dialog's modal background takes the touches meant for the screen.
    FBLikeDialog::likeDialog(FBLikeDialog::makerPageURL())->show();
}

void menuET::setScrollEnabled(bool on) {
    if (controller) controller->setScrollEnabled(on, 0);
}

void menuET::duvViewWillClose() { setIsTouchEnabled(true); }
void menuET::popupWillShown() { setIsTouchEnabled(false); }
void menuET::popupWillDisappear(bool) { setIsTouchEnabled(true); }

// Overridden so that each switch of the touches also locks or frees the scrolling; otherwise the
// pages could still be swiped under a popup. Before start() and after close() there is no
// controller, and only the layer changes.
void menuET::setIsTouchEnabled(bool enabled) {
    V15EventTarget::setIsTouchEnabled(enabled);
    if (controller) controller->setScrollEnabled(enabled, 0);
}

MenuStageImage* menuET::bannerOf(CCNode* node) {
    if (!node) return nullptr;
    // The collection button lies two levels below its banner, inside the collection node, while
    // the image is a direct child.
    if (node->tag() == MenuStageImage::kCollectionTap)
        return node->parent() ? dynamic_cast<MenuStageImage*>(node->parent()->parent()) : nullptr;
    return dynamic_cast<MenuStageImage*>(node->parent());
}

void menuET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    // A running button animation may end in a change of screen, so further taps are dropped until
    // it is over, as they are while a popup is active.
    if (popupET::isActive() || UiAniMaker::isActive()) return;
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    // The screen moves at half the scroll speed: a touch in the content is 240 points per page off.
    CGPoint p = screens::glPoint(touch);
    // On page 2, a touch at content x 1100 becomes 1100 - 480 = 620 in the scene; with the layer
    // at -480 that is 140 on the display.
    p.x -= 240.0f * std::floor(p.x / 480);
    globalData* gd = globalData::sharedClass();
    for (const auto& node : _touchAbleArray) {
        if (!screens::hits(node, p)) continue;
        MenuStageImage* b = bannerOf(node);
        // Banners are closer together than the display is wide, so a neighbour can be hit too; a
        // tap on one ends the search without opening it.
        if (!b || b->pageOrder() != _currentPage + 1) break;
        // The call has already shaken the lock and set off its popup or dialog, so nothing more is
        // done for this node.
        if (b->isStageLocked()) continue;
        // Pages 6 and 7 are stages 7 and 8. As long as such a stage hasn't been played, the first
        // tap shows its popup and sets the flag, and the next tap goes through to the stage or its
        // collection.
        if (_currentPage + 1 == 6 && gd->getCntPlayStage(7) == 0 && !_isUsedOneShot_Inner) {
            _isUsedOneShot_Inner = true;
            showPopup(5);
        } else if (_currentPage + 1 == 7 && gd->getCntPlayStage(8) == 0 && !_isUsedOneShot_Heart) {
            _isUsedOneShot_Heart = true;
            showPopup(6);
        } else if (node->tag() == MenuStageImage::kCollectionTap) {
            b->excuteJumpToCollection();
        } else {
            b->excuteStage();
        }
        break;
    }
    // Tested even after a banner was hit, since the break above leaves only the loop.
    if (CCNode* back = m_Builder->getChildByTag(kBack); screens::hits(back, p)) {
        UiAniMaker::ButtonAnimation(back, kETStageSelect, callfunc_selector(menuET::putButton), UiAniMaker::kBounce);
    } else if (screens::hits(m_Builder->getChildByTag(kDuv), p)) {
        DuvOn();
    } else if (CCNode* shop = m_Builder->getChildByTag(kShop); screens::hits(shop, p)) {
        UiAniMaker::ButtonAnimation(shop, kETStageSelect, callfunc_selector(menuET::goToShop), UiAniMaker::kShake);
    }
}

void menuET::close() {
    _touchAbleArray.clear();
    // A visit that skipped loadRes() has no art to give back.
    if (loaded_) {
        V15Util::delAtlasSprite(kMenuAtlas);
        V15Util::delAtlasSprite("ks_popup");
        V15AniMgr::sharedV15AniMgr()->deleteAniDataAtFile(kMenuEffect);
        loaded_ = false;
    }
    // Has to come before the controller is released, because the override reaches the scroll view
    // through it.
    setIsTouchEnabled(false);
    if (controller) {
        // The scroll view hangs under the GL view and not in the node tree, so removing the
        // children below wouldn't take it off the display.
        if (pf::View* view = controller->getView()) view->removeFromSuperview();
        controller = nullptr;
    }
    removeAllChildrenWithCleanup(true);
    m_Builder = nullptr;
    m_Ani = m_Ani_beside = nullptr;
    V15Util::setInterval(1);
    if (parent()) removeFromParentAndCleanup(true);
}
