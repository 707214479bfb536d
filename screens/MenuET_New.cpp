/*
 * Runs the stage select, a row of pages with a banner each, some with a collection bar below.
 * start builds all banners from a fixed list, then a settings table decides which of them get a
 * page and in what order; the rest are parked. Page orders count from 0 and currentPage_ from 1,
 * so code here keeps adding or taking away one. A paging scroll view on top supplies the offset,
 * from which the banners' shift and the current page are derived, and taps go to the entries of
 * that page. After a new stage is earned, start moves on to its page and plays the unlock with
 * input off until the animation ends.
 */
#include "screens/MenuET_New.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "framework/CCBReader.h"
#include "framework/CCSpritePlay.h"
#include "framework/UiAniMaker.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "online/StoreLinks.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "screens/ScreenKit.h"
#include "screens/StageBanners.h"

namespace {

// The screen's atlases, loaded as it starts and let go as it closes.
constexpr const char* kMenuAtlases[] = {"ks_menu_ui", "ks_popup"};
constexpr const char* kTable = "StageSetting_INNERSPACE_Paid";
constexpr const char* kEffect = "ks_result_effect";
enum { kBackTag = 19, kDuvTag = 20, kLivesTag = 21, kEffectTag = 400, kEffectSideTag = 401 };

// A row's "View": the number 1, or the text "TRUE" / "true".
bool isShown(pf::Object* view) {
    // A number must be exactly 1; the text "1" does not count as shown.
    if (auto* n = pf::cast<pf::Number>(view)) return n->intValue() == 1;
    if (auto* s = pf::cast<pf::String>(view)) return s->str() == "TRUE" || s->str() == "true";
    return false;
}

// The banners a row's "Index" places: by their fixed tags, with the stage's bar when it has one.
struct Key {
    // Compared exactly, case included, with the table's "Index" text.
    const char* index;
    int stage;  // 0: not a stage
    int bannerTag;
    int barTag;  // 0: none
};
// Tags do not follow stage numbers: stage 6 has banner 105 and stage 5 has 108. The order here
// does not set the pages; the table's rows do.
constexpr Key kKeys[] = {
    {"PROLOGUE", 1, 101, 201},  {"TRAINING", 2, 102, 202},    {"CHALLENGE", 3, 103, 203},    {"UNIVERSE", 4, 104, 204},
    {"ETERNAL", 6, 105, 0},     {"GUTINSTINCT", 7, 106, 206}, {"BROKENHEARTS", 8, 107, 207}, {"XMAS", 5, 108, 208},
    {"Witchs_Loop", 9, 109, 0}, {"RAINBOW", 10, 100, 0},      {"COMING_SOON", 0, 510, 0},    {"GIFT_APP", 0, 511, 0},
    {"Kesk2", 0, 500, 0},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
// A key no row names.
constexpr int kNoRow = -3;

// The page order the stage table gives each key (-2 parked by a hidden row,
// kNoRow without a row; a key named twice takes its last row), and the pages shown.
std::array<int, kKeyCount> tablePageOrders(int* pages) {
    std::array<int, kKeyCount> orders;
    // A std::array of int starts with undefined values, so keys that no row mentions need this
    // mark.
    orders.fill(kNoRow);
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict(screens::tableName(kTable));
    // Starts at -1 so that the first shown row gets page 0. Rows PROLOGUE shown, TRAINING hidden,
    // CHALLENGE shown give orders 0, -2 and 1, and two pages.
    int last = -1;
    const int rows = table ? static_cast<int>(table->count()) : 0;
    // Rows are asked for by number from 1 up to and including the count, not from 0.
    for (int i = 1; i <= rows; ++i) {
        auto* key = pf::cast<pf::String>(JSONParser::getValueWithKey(table, "Index", i));
        const bool shown = isShown(JSONParser::getValueWithKey(table, "View", i));
        for (size_t k = 0; k < kKeyCount; ++k)
            if (key && key->str() == kKeys[k].index) orders[k] = shown ? ++last : -2;  // an unknown key takes no page
    }
    if (pages) *pages = last + 1;
    return orders;
}

size_t keyOf(const char* index) {
    for (size_t k = 0; k < kKeyCount; ++k)
        if (std::strcmp(kKeys[k].index, index) == 0) return k;
    // An unknown name falls back to the first key, so callers must pass a name from kKeys, as the
    // three uses below do.
    return 0;
}

}  // namespace

// What a tap on a stage select banner does.
enum class BannerTap { kPopup, kRunStage, kLike, kSequel };

namespace {
pf::SEL_CallFuncO selectorFor(BannerTap tap) {
    switch (tap) {
        case BannerTap::kRunStage: return callfuncO_selector(MenuET_New::runStage);
        case BannerTap::kLike: return callfuncO_selector(MenuET_New::setFBLikeDialog);
        case BannerTap::kSequel: return callfuncO_selector(MenuET_New::openKesk2LinkURL);
        // Leaves the switch for the showPopup selector at the end, which also gives the function a
        // result for a value outside the enum.
        case BannerTap::kPopup: break;
    }
    return callfuncO_selector(MenuET_New::showPopup);
}
}  // namespace

// The stage select's banners in the order they are added, each with what a tap
// does while it is locked and while it is open, whether a collection bar goes
// under it, and the words its art shows (a line over the name).
struct StageBannerRow {
    const char* frame;
    // The page order the banner is made with; stageImageObjSetup replaces it with the table's.
    int order;
    // 0 marks a banner that is not a stage: it has no saved lock state and addBanner opens it at
    // once.
    int stage;
    int popupType;
    BannerTap locked;
    BannerTap open;
    bool bar;
    MenuET_New::BannerWords words;
};

namespace {
constexpr BannerTap kPopup = BannerTap::kPopup, kRun = BannerTap::kRunStage;
// The sequence matters for adding and for hit tests, as earlier entries are tried first. Stage 6
// shows no bar, in line with its bar tag of 0 in kKeys.
constexpr StageBannerRow kBannerRows[] = {
    {"ks_menu0_prolog.png", 1, 1, 3, kPopup, kRun, true, {"STAGE 1", "PROLOGUE"}},
    {"ks_menu1_training.png", 2, 2, 3, kPopup, kRun, true, {"STAGE 2", "TRAINING"}},
    {"ks_menu3_challenge.png", 3, 3, 3, kPopup, kRun, true, {"STAGE 3", "CHALLENGE"}},
    {"ks_menu4_universe.png", 4, 4, 3, kPopup, kRun, true, {"STAGE 4", "UNIVERSE"}},
    {"ks_menu4_1_univers.png", 5, 6, 3, kPopup, kRun, false, {"NO FINISH LINE", "ENDLESS"}},
    {"ks_menu6.png", 6, 7, 5, kPopup, kRun, true, {"STAGE 5", "GUT INSTINCT"}},
    {"ks_menu7.png", 7, 8, 6, kPopup, kRun, true, {"STAGE 6", "BROKEN HEARTS"}},
    {"ks_menu5_christmas.png", 8, 5, 3, BannerTap::kLike, kRun, true, {"SPECIAL", "WINTER"}},
    {"ks_menu_wloop.png", 9, 9, 3, kPopup, kRun, false, {"ENDLESS LOOP", "WITCH'S LOOP"}},
    {"ks_menu_kesk2_2.png", 0, 0, 4, kPopup, BannerTap::kSequel, false, {"OUT NOW", "KESKLUNGE 2"}},
    {"ks_menu_summerspecial.png", 0, 10, 3, kPopup, kRun, false, {"ENDLESS SPECIAL", "RAINBOW"}},
    {"ks_menu6_coming.png", 10, 0, 4, kPopup, kPopup, false, {"NEW STAGES", "COMING SOON"}},
    {"ks_menu_gift.png", 11, 0, 1, kPopup, kPopup, false, {"TO A FRIEND", "SEND A GIFT"}},
};
}  // namespace

MenuET_New::BannerWords MenuET_New::stageBannerWords(int stage) {
    for (const StageBannerRow& row : kBannerRows)
        if (row.stage == stage && stage != 0) return row.words;
    // Stage 0 ends here too: several rows share it, so it could not name a single banner.
    return {};
}

int MenuET_New::pageOrderOf(CCNode* node) {
    if (auto* b = dynamic_cast<StageSelectMenuImage*>(node)) return b->pageOrder();
    if (auto* c = dynamic_cast<CollectionImage*>(node)) return c->pageOrder();
    // The same value as a parked entry. Plus one it makes -1, below the first page, so such a node
    // is not taken for the current page's entry.
    return -2;
}

void MenuET_New::setPageOrderOf(CCNode* node, int order) {
    if (auto* b = dynamic_cast<StageSelectMenuImage*>(node)) b->setPageOrder(order);
    if (auto* c = dynamic_cast<CollectionImage*>(node)) c->setPageOrder(order);
}

CCNode* MenuET_New::entryForCurrentPage() const {
    // A banner and its bar share one page order. The banner is found first because
    // stageImageObjSetup adds it before the bar; the callers rely on this when they cast the
    // result to a banner.
    for (const auto& e : touchArray_)
        if (pageOrderOf(e) + 1 == currentPage_) return e;
    return nullptr;
}

// ---------------------------------------------------------------- start and close

void MenuET_New::addStartImages(std::vector<std::string>& images) const {
    for (const char* atlas : kMenuAtlases) images.push_back(std::string(atlas) + ".png");
    images.push_back(std::string(kEffect) + ".png");  // its animations' atlas
}

void MenuET_New::start() {
    touchArray_.clear();
    V15Util::setInterval(2);
    // Loaded before the node file and the banners, which take their frames from these atlases.
    for (const char* atlas : kMenuAtlases) V15Util::addAtlasSprite(atlas);
    V15AniMgr::sharedV15AniMgr()->makeAniDataAtFile(kEffect);
    baseMenuCCBNode_ = CCBReader::nodeGraphFromFile("ks_menu_ui_new.ccb");
    if (!baseMenuCCBNode_) baseMenuCCBNode_ = CCNode::node();
    getCurrentLayer()->addChild(baseMenuCCBNode_);

    // Locks come second, since stageLockSetting finds the banners by tag among the nodes made
    // here.
    stageImageObjSetup();
    stageLockSetting();
    setIsTouchEnabled(true);

    globalData* gd = globalData::sharedClass();
    if (gd->isNewStageOpened()) {
        const int p = currentPage_;
        // Page p is compared with a zero-based order, so a match means that the special page comes
        // next. With Witchs_Loop at order 5, its page is 6; coming from page 5 the screen goes to
        // 7 and passes over it.
        currentPage_ = (p == samternalPageOrder_ || p == rainbowPageOrder_) ? p + 2 : p + 1;
        // The saved state may already have opened this banner; it is locked again so that the
        // animation has something to unlock.
        if (auto* banner = dynamic_cast<StageSelectMenuImage*>(entryForCurrentPage())) banner->setIsStageLocked(true);
        readyToNewStageOpenAnimation_ = true;
        // Cleared at once, so the unlock plays for one visit and not on each return to the menu.
        gd->setIsNewStageOpened(false);
        screens::runAfter(this, 0.3f, callfunc_selector(MenuET_New::makeNewStageOpenAnimation));
        setIsTouchEnabled(false);
    }

    menuScrollView_ = pf::make<MenuScrollView_New>(CGRectMake(0, 0, 480, 320));
    menuScrollView_->setContentSize(CGSizeMake(menuWidth_, 320));
    menuScrollView_->setPagingEnabled(true);
    // Set after the sizes and before the jump to the current page, so that moves from there on
    // reach scrollViewDidScroll.
    menuScrollView_->setDelegate(this);
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->addSubview(menuScrollView_);
    // The banners still stand at their unscrolled places, so the first shift must be measured from
    // zero.
    menuScrollView_->setOldDragPoint(CGPointZero);
    menuScrollView_->setScrollViewPositionWithPage(currentPage_);
    // The view did not exist when touches were switched above, so it takes over that state here;
    // during an unlock it stays still.
    menuScrollView_->setScrollEnabled(!readyToNewStageOpenAnimation_ && isTouchEnabled());

    if (CCSprite* back = CCSprite::spriteWithFile("ks_menu_btn.png")) {
        back->setAnchorPoint(CGPointMake(0, 1));
        back->setPosition(CGPointMake(12, 350));
        baseMenuCCBNode_->addChild(back, 10, kBackTag);
    }
    if (CCSprite* duv = CCSprite::spriteWithSpriteFrameName("ks_menu_duv.png")) {
        duv->setAnchorPoint(CGPointMake(1, 1));
        duv->setPosition(CGPointMake(480, 320));
        baseMenuCCBNode_->addChild(duv, 10, kDuvTag);
    }

    SoundManager* sound = SoundManager::sharedSoundManager();
    // Music still playing from an earlier screen carries on instead of starting over.
    if (!sound->isMusicPlaying()) {
        gd->setMusicVolumeToDefault();
        gd->setSoundVolumeToDefault();
        sound->playMusicWithKey("MAIN_BGM", 2147483647u);
    }
    pf::logf("MenuET_New shown on page %d", currentPage_);
}

void MenuET_New::close() {
    // currentPage_ is left as it is, so the next start comes back to the page the player was on.
    touchArray_.clear();
    for (const char* atlas : kMenuAtlases) V15Util::delAtlasSprite(atlas);
    V15AniMgr::sharedV15AniMgr()->deleteAniDataAtFile(kEffect);
    setIsTouchEnabled(false);
    if (menuScrollView_) {
        // The view calls back through its delegate; clearing it first keeps scroll events from
        // reaching a menu that is being taken down.
        menuScrollView_->setDelegate(nullptr);
        menuScrollView_->removeFromSuperview();
        menuScrollView_ = nullptr;
    }
    removeAllChildrenWithCleanup(true);
    baseMenuCCBNode_ = nullptr;
    if (parent()) removeFromParentAndCleanup(true);
    V15Util::setInterval(1);
}

// ---------------------------------------------------------------- banners

void MenuET_New::addBanner(const StageBannerRow& row) {
    // Both taps are given up front, one for the locked and one for the open banner. The last
    // argument tells whether the open tap runs a stage.
    StageSelectMenuImage* banner = StageSelectMenuImage::spriteWithSpriteFrameName(
        row.frame, row.order, row.stage, row.popupType, 0, selectorFor(row.locked), selectorFor(row.open),
        row.open == BannerTap::kRunStage);
    if (!banner) {
        pf::logf("MenuET_New: no banner art %s", row.frame);
        return;
    }
    // stageLockSetting covers tags 100 to 109 and so passes over the extra banners; without this
    // they would keep the lock state they were made with.
    if (row.stage == 0) banner->setIsStageLocked(false);
    baseMenuCCBNode_->addChild(banner);
    touchArray_.emplace_back(banner);
}

void MenuET_New::addBar(int order, int stage) {
    CollectionImage* bar = CollectionImage::spriteWithSpriteFrameName("ks_menu_collect_0.png", order, stage);
    if (!bar) return;
    baseMenuCCBNode_->addChild(bar);
    touchArray_.emplace_back(bar);
}

void MenuET_New::stageImageObjSetup() {
    eternalPageOrder_ = samternalPageOrder_ = rainbowPageOrder_ = 0;
    if (CCSprite* lives = CCSprite::spriteWithSpriteFrameName("ks_menu_btn_lives.png")) {
        lives->setAnchorPoint(CGPointMake(0.5f, 1));
        lives->setPosition(CGPointMake(240, 320));
        baseMenuCCBNode_->addChild(lives, 10, kLivesTag);
    }
    for (const StageBannerRow& row : kBannerRows) {
        addBanner(row);
        if (row.bar) addBar(row.order, row.stage);
    }
    if (CCNode* xmas = baseMenuCCBNode_->getChildByTag(108)) {
        // The key hangs on the banner and not on the base node, so it moves with it.
        // stageLockSetting finds it by tag 325 and hides it once the stage is open.
        if (CCSprite* key = CCSprite::spriteWithSpriteFrameName("ks_menu_key3.png")) {
            key->setPosition(CGPointMake(180, -20));
            xmas->addChild(key, 1, 325);
        }
    }

    int pages = 0;
    const std::array<int, kKeyCount> orders = tablePageOrders(&pages);
    // Everything is parked first, so a banner whose key has no row stays off the pages instead of
    // keeping the order it was made with.
    for (auto& e : touchArray_) setPageOrderOf(e, -2);
    for (size_t k = 0; k < kKeyCount; ++k) {
        if (orders[k] == kNoRow) continue;
        for (const auto& e : touchArray_) {
            const int tag = e->tag();
            // If XMAS is the third shown row, banner 108 and bar 208 both get order 2. A bar tag
            // of 0 means none and must not match an entry whose tag happens to be 0.
            if (tag == kKeys[k].bannerTag || (kKeys[k].barTag && tag == kKeys[k].barTag)) setPageOrderOf(e, orders[k]);
        }
    }
    // The special pages' orders; 0 without their row.
    auto special = [&](const char* index) {
        const int order = orders[keyOf(index)];
        return order == kNoRow ? 0 : order;
    };
    eternalPageOrder_ = special("ETERNAL");
    samternalPageOrder_ = special("Witchs_Loop");
    rainbowPageOrder_ = special("RAINBOW");
    // Counts shown rows and not banners: 9 pages make 4320 points.
    menuWidth_ = static_cast<float>(pages) * 480.0f;
}

int MenuET_New::pageOrderOfStage(int stage) {
    // Read from the table and not from the nodes, so the answer does not depend on the screen
    // having been started.
    const std::array<int, kKeyCount> orders = tablePageOrders(nullptr);
    for (size_t k = 0; k < kKeyCount; ++k)
        if (kKeys[k].stage == stage && stage != 0) return orders[k] == kNoRow ? -2 : orders[k];
    return -2;
}

void MenuET_New::chooseStageToRun(int stage) {
    const int order = pageOrderOfStage(stage);
    StageSelectMenuImage::recordChoice(stage, order);
    // Order 3 makes page 4 current. A stage without a page leaves the current page alone, though
    // the choice is still recorded.
    if (order >= 0) currentPage_ = order + 1;
    globalData::sharedClass()->setLevelMode(1);
}

void MenuET_New::stageLockSetting() {
    globalData* gd = globalData::sharedClass();
    for (int tag = 100; tag <= 109; ++tag) {
        auto* banner = dynamic_cast<StageSelectMenuImage*>(baseMenuCCBNode_->getChildByTag(tag));
        if (!banner) continue;
        // Menu states count from 0 and stages from 1: the banner of stage 5 reads state 4, the one
        // tested below for the winter banner's key.
        banner->setIsStageLocked(!gd->getMenuState(banner->stageNumber() - 1));
    }
    if (gd->getMenuState(4)) {
        if (CCNode* xmas = baseMenuCCBNode_->getChildByTag(108)) {
            if (CCNode* key = xmas->getChildByTag(325)) key->setVisible(false);
            if (CCNode* lock = xmas->getChildByTag(StageSelectMenuImage::kLockTag)) lock->setVisible(false);
        }
    }
}

// ---------------------------------------------------------------- unlock

void MenuET_New::makeNewStageOpenAnimation() {
    SoundManager::sharedSoundManager()->playSoundWithKey("RESULT_GET");
    V15CCSprite* sparkle = pf::autoreleaseNew(new V15CCSprite());
    sparkle->init();
    sparkle->setPosition(CGPointMake(240, 130));
    // The tag is how animationEndWithUnlockStage finds the effect again to remove it.
    getCurrentLayer()->addChild(sparkle, 5, kEffectTag);
    playanimation(sparkle, kEffect, 1, false, this, callfuncO_selector(MenuET_New::animationEndWithUnlockStage));
    // Opening the ETERNAL page opens two more stages with it. States 6 and 7 belong to stages 7
    // and 8, whose banners 106 and 107 are unlocked on screen when the animation ends; the second
    // effect plays at the display's right edge.
    if (currentPage_ == eternalPageOrder_ + 1) {
        V15CCSprite* side = pf::autoreleaseNew(new V15CCSprite());
        side->init();
        side->setPosition(CGPointMake(480, 130));
        getCurrentLayer()->addChild(side, 5, kEffectSideTag);
        playAnimation(side, kEffect, 1, false);
        globalData::sharedClass()->setMenuState(6, true);
        globalData::sharedClass()->setMenuState(7, true);
    }
    // Input is still off at this point; animationEndWithUnlockStage turns it on again.
    readyToNewStageOpenAnimation_ = false;
}

void MenuET_New::animationEndWithUnlockStage(pf::Object*) {
    if (auto* banner = dynamic_cast<StageSelectMenuImage*>(entryForCurrentPage())) banner->setIsStageLocked(false);
    // Goes through the override below, so scrolling comes back together with touches.
    setIsTouchEnabled(true);
    if (CCNode* fx = getCurrentLayer()->getChildByTag(kEffectTag)) fx->removeFromParentAndCleanup(true);
    if (currentPage_ == eternalPageOrder_ + 1) {
        if (CCNode* fx = getCurrentLayer()->getChildByTag(kEffectSideTag)) fx->removeFromParentAndCleanup(true);
        // Their saved states were set when the animation began; this brings the banners in line
        // without another pass of stageLockSetting.
        for (int tag : {106, 107})
            if (auto* b = dynamic_cast<StageSelectMenuImage*>(baseMenuCCBNode_->getChildByTag(tag)))
                b->setIsStageLocked(false);
    }
}

// ---------------------------------------------------------------- actions

void MenuET_New::runStage(pf::Object*) {
    pf::logf("MenuET_New: stage %d", globalData::sharedClass()->selectStage());
    SoundManager::sharedSoundManager()->stopMusic();
    globalData::sharedClass()->setLevelMode(1);
    screens::goToScreen(kETGame);
}

void MenuET_New::showPopup(pf::Object* type) {
    auto* number = pf::cast<pf::Number>(type);
    pf::Ref<popupET> popup = pf::make<popupET>();
    popup->setDelegate(this);
    // An argument that is not a number shows popup type 2.
    popup->show(number ? number->intValue() : 2, this);
    popup->movePosition(CGPointZero);
    // Shifts the popup to the page in view: page 3 gives 960.
    popup->setOffsetX((currentPage_ - 1) * 480.0f);
}

void MenuET_New::setFBLikeDialog(pf::Object*) {
    pf::Ref<LikeViewController> like = pf::make<LikeViewController>();
    like->show();
}

void MenuET_New::openStoreLink(int bannerType, const char* link) {
    V15Analytics::sharedClass()->sendLogInnerFreeHarrowlakeBannerClick(2, bannerType, 0);
    if (pf::Application* app = pf::Application::shared()) app->openURL(link);
}

void MenuET_New::openKesk2LinkURL(pf::Object*) { openStoreLink(4, storelinks::kSequel); }
void MenuET_New::openKLPaidLinkshareURL(pf::Object*) { openStoreLink(1, storelinks::kPaidEdition); }
void MenuET_New::openTolvLinkshareURL(pf::Object*) { openStoreLink(3, storelinks::kTolv); }
void MenuET_New::openNorkLinkURL(pf::Object*) { openStoreLink(4, storelinks::kNork); }

void MenuET_New::makeTVBannerImage(CCNode* node) {
    if (!node) return;
    // The cast to unsigned keeps the remainder from being negative, so the picture is 3, 4 or 5,
    // as in "ks_menu_tv_screen_04.png".
    const int picture = static_cast<int>(static_cast<unsigned>(std::rand()) % 3u) + 3;
    char name[32];
    std::snprintf(name, sizeof name, "ks_menu_tv_screen_%02d.png", picture);
    CCSprite* tv = CCSprite::spriteWithSpriteFrameName(name);
    if (!tv) return;
    tv->setPosition(CGPointMake(112, 100));
    node->addChild(tv);
    // The picture takes itself off after three seconds; nothing here keeps a pointer to it.
    tv->runAction(CCSequence::actions(
        {CCDelayTime::actionWithDuration(3.0f),
         CCCallBlockN::actionWithBlock([](CCNode* shown) { shown->removeFromParentAndCleanup(true); })}));
}

void MenuET_New::backToTitle() {
    pf::logf("MenuET_New back to the title");
    globalData::sharedClass()->setSelectStage(0);
    setIsTouchEnabled(false);
    // Unlike close, going back to the title forgets the page, so the next visit opens on the first
    // one.
    currentPage_ = 1;
    screens::goToScreen(kETTitle);
}

void MenuET_New::goToCollection() {
    SoundManager::sharedSoundManager()->stopMusic();
    screens::goToScreen(kETCollectionRoom);
}

void MenuET_New::goToShop() { screens::goToShopFrom(2); }

void MenuET_New::runDUV() {
    // Stays off until duvViewWillClose, so taps do not reach the menu while the board is up.
    setIsTouchEnabled(false);
    screens::openPromotionBoard(this);
}

void MenuET_New::duvViewWillClose() { setIsTouchEnabled(true); }
void MenuET_New::popupWillShown() { setIsTouchEnabled(false); }
void MenuET_New::popupWillDisappear(bool) { setIsTouchEnabled(true); }

void MenuET_New::setIsTouchEnabled(bool enabled) {
    V15EventTarget::setIsTouchEnabled(enabled);
    // Ties scrolling to touches for every caller. The check is needed because start calls this
    // before the scroll view is made.
    if (menuScrollView_) menuScrollView_->setScrollEnabled(enabled);
}

// ---------------------------------------------------------------- paging

void MenuET_New::scrollViewDidScroll(pf::ScrollView* view) {
    // The cast relies on this object being the delegate of menuScrollView_ alone, as start sets it
    // up.
    auto* scroll = static_cast<MenuScrollView_New*>(view);
    const CGPoint offset = view->contentOffset();
    const CGPoint gl = CGPointMake(offset.x, offset.y);
    moveObjectWithScroll(gl);
    // Stored after the banners have moved; stored before, the difference would be 0 and they would
    // stand still.
    scroll->setOldDragPoint(gl);
    const float width = view->frame().size.width;
    // The page changes at the half-way point. With width 480, offset 239 gives floor(-0.002) + 2 =
    // 1, offset 240 gives 2, and offset 480 gives floor(0.5) + 2 = 2.
    currentPage_ = static_cast<int>(std::floor((offset.x - width * 0.5f) / width) + 2.0f);
}

void MenuET_New::moveObjectWithScroll(CGPoint point) {
    // Banners go half as far as the scroll, the opposite way: from offset 0 to 100 they move by
    // -50. The shift adds to their present place, so each scroll event must be counted exactly
    // once.
    const float dx = -(point.x - menuScrollView_->oldDragPoint().x) * 0.5f;
    for (const auto& e : touchArray_) e->setPosition(CGPointMake(e->position().x + dx, e->position().y));
}

void MenuET_New::scrollViewDidEndDecelerating(pf::ScrollView*) {
    pf::logf("MenuET_New page %d", currentPage_);
    setIsTouchEnabled(true);
}

bool MenuET_New::isTouchInside(CCNode* node, pf::Touch* touch) const {
    if (!touch) return false;
    CGPoint p = screens::glPoint(touch);
    // Takes off the pages to the left of the current one: on page 3 a touch at x 1100 is tested at
    // 1100 - 960 = 140.
    p.x -= currentPage_ * 480.0f - 480.0f;
    return screens::hits(node, p);
}

void MenuET_New::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    if (popupET::isActive() || UiAniMaker::isActive()) return;
    // While pages still glide, currentPage_ can change under the finger, so taps wait until the
    // view has settled.
    if (menuScrollView_ && menuScrollView_->isDecelerating()) return;
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch) return;
    for (const auto& e : touchArray_) {
        // Entries of other pages are passed over before the hit test, so a neighbour that reaches
        // into view cannot take the tap.
        if (pageOrderOf(e) + 1 != currentPage_ || !isTouchInside(e, touch)) continue;
        if (auto* banner = dynamic_cast<StageSelectMenuImage*>(e.get()))
            banner->excute();
        else if (auto* bar = dynamic_cast<CollectionImage*>(e.get()))
            bar->excute();
        break;
    }
    // The three buttons belong to the base node and have no page order, so they work on every
    // page. The chain lets one tap start at most one of them.
    if (CCNode* back = baseMenuCCBNode_->getChildByTag(kBackTag); isTouchInside(back, touch)) {
        UiAniMaker::ButtonAnimation(back, kETStageSelect, callfunc_selector(MenuET_New::backToTitle),
                                    UiAniMaker::kBounce);
    } else if (isTouchInside(baseMenuCCBNode_->getChildByTag(kDuvTag), touch)) {
        runDUV();
    } else if (CCNode* lives = baseMenuCCBNode_->getChildByTag(kLivesTag); isTouchInside(lives, touch)) {
        UiAniMaker::ButtonAnimation(lives, kETStageSelect, callfunc_selector(MenuET_New::goToShop), UiAniMaker::kShake);
    }
}

MenuET_New::MenuET_New(float interval) : V15EventTarget(interval) {}
MenuET_New::~MenuET_New() = default;
