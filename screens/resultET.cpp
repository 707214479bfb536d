/*
 * Shows the result of a run: the score, the item won and a new-record banner, then the buttons
 * that lead on. start() loads the art, draws the item, places the score and submits it, then
 * starts a chain from initAnimation() through the three first_Animation steps, directly or by way
 * of a banner, to touchON(). Each step schedules the next, and touch stays off until the chain
 * ends. On an endless stage a shop button replaces the collection button and a gift picture takes
 * the item's part in the reveal. close() releases the art and resets the state for another
 * start().
 */
#include "screens/resultET.h"

#include <cmath>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "engine/core/particles/CCParticleSystemQuad.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/CCSpritePlay.h"
#include "framework/V15AniMgr.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/popupET.h"
#include "framework/state/CollectionRuller.h"
#include "framework/state/globalData.h"
#include "online/GameCenterManager.h"
#include "online/GiftPrompt.h"
#include "online/V15Analytics.h"
#include "online/ui/FaceBookManager.h"
#include "online/ui/RatePrompt.h"
#include "online/ui/TwitterHelper.h"
#include "platform/foundation/Value.h"
#include "screens/FontController.h"
#include "screens/ScreenKit.h"
#include "screens/ShopET.h"

namespace {
constexpr const char* kResultEffect = "ks_result_effect";
constexpr const char* kScoreMap = "ks_result_score_34.png";
constexpr const char* kBackground = "ks_result_background.png";
constexpr const char* kResultAtlases[] = {"ks_popup", "ks_result_ui"};
// Tags of nodes under m_Builder. kCollection is the collection button or, on an endless stage, the
// shop picture put in its place; kGift is added by adButtonSetup().
enum {
    kResultAgain = 1,
    kResultMenu = 2,
    kCollection = 3,
    kFacebook = 13,
    kTwitter = 14,
    kBox = 15,
    kNear16 = 16,
    kNear17 = 17,
    kCaption = 18,
    kNew = 19,
    kGift = 22,
    kNewSmall = 24
};

std::string atlasForItem(int n) {
    if (n == -1) return "ks_collect_etc";
    // Ten items share an atlas, and subtracting 1 keeps each tenth item with its group: 10 gives
    // "ks_collect_00", 11 gives "ks_collect_01" and 50 gives "ks_collect_04".
    if (n >= 1 && n <= 50) return "ks_collect_0" + std::to_string((n - 1) / 10);
    if (n >= 51 && n <= 54) return "ks_collect_etc";
    // The groups of ten start afresh at 55 because 51 to 54 live elsewhere: 55 to 64 give
    // "ks_collect_05" and 65 to 74 give "ks_collect_06".
    if (n >= 55 && n <= 74) return "ks_collect_0" + std::to_string((n - 55) / 10 + 5);
    return "ks_collect_etc";  // not expected from the roulette: the jelly bean's atlas
}
}  // namespace

// Left edge of the score. Each digit moves it left by half of 17, so the number stays centred
// about a point 66 left of the middle. For a width of 480 and 5 digits: 240 - 66 - 42 = 132.
float resultET::scoreX(float width, int digits) { return std::floor(width / 2) - 66 - std::floor(17.0f * digits / 2); }

// The item's own atlas is not listed, since the item is drawn only in start(); itemImageSetting()
// loads it there.
void resultET::addStartImages(std::vector<std::string>& images) const {
    images.insert(images.end(), {kScoreMap, kBackground});
    for (const char* atlas : kResultAtlases) images.push_back(std::string(atlas) + ".png");
    images.push_back(std::string(kResultEffect) + ".png");  // its animations' atlas
}

void resultET::start() {
    setIsTouchEnabled(false);
    V15Util::loadImageFile(kScoreMap);
    V15Util::loadImageFile(kBackground);
    for (const char* atlas : kResultAtlases) V15Util::addAtlasSprite(atlas);
    m_Builder = CCBReader::nodeGraphFromFile("result_ui.ccb", this);
    if (!m_Builder) m_Builder = CCNode::node();
    globalData* gd = globalData::sharedClass();
    const int stage = gd->selectStage();
    // The shop picture takes over the removed button's tag, so ccTouchesEnded finds it under
    // kCollection and only has to choose another action.
    if (isEndless(stage)) {
        if (CCNode* old = m_Builder->getChildByTag(kCollection)) old->removeFromParentAndCleanup(true);
        if (CCSprite* shop = CCSprite::spriteWithSpriteFrameName("ks_result_shop.png")) {
            shop->setPosition(CGPointMake(404, 55));
            m_Builder->addChild(shop, 0, kCollection);
        }
    }
    collectItemNumber_ = CollectionRuller::getItem();
    V15AniMgr::sharedV15AniMgr()->makeAniDataAtFile(kResultEffect);
    // Has to come before the sprite is made: it loads the atlas that holds the frame and sets
    // spriteName_.
    itemImageSetting(collectItemNumber_);
    collectionSprite_ = CCSprite::spriteWithSpriteFrameName(spriteName_);
    if (!collectionSprite_) collectionSprite_ = CCSprite::spriteWithSpriteFrameName("ks_collect_jelly.png");
    if (collectionSprite_) {
        collectionSprite_->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        // Parked off screen until first_Animation1() slides it into view.
        collectionSprite_->setPosition(CGPointMake(-400, -400));
        const float half = collectionSprite_->contentSize().height / 2;
        // Only shrinks, to at most 120 high: a picture 160 high has a half of 80 and gets the
        // scale 0.75, while one of 120 or less keeps its size.
        if (half > 60) collectionSprite_->setScale(60 / half);
        getCurrentLayer()->addChild(collectionSprite_, 1);
    }

    controller_ = pf::make<FontController>();
    controller_->makeFont(kScoreMap, 340, 42, 15, 48);
    m_Builder->setScale(1.0f);
    if (CCLabelAtlas* digits = controller_->getFont()) getCurrentLayer()->addChild(digits, 2);
    controller_->setNumber(gd->getGameScore());
    controller_->setAnchorPoint(CGPointMake(0, 1));
    controller_->setScale(1.0f);
    const float width = CCDirector::sharedDirector()->winSize().width;
    // Placed after setNumber(), because the position depends on how many digits the score has.
    controller_->setPosition(CGPointMake(scoreX(width, controller_->getSize()), 284));
    getCurrentLayer()->addChild(m_Builder, 0);

    // Has to follow the item sprite's setup and precede initAnimation(): it points
    // collectionSprite_ at the gift, which the reveal then moves instead of the item.
    if (isEndless(stage)) adButtonSetup();
    // The run's score goes to the leaderboard the title's ranking shows.
    GameCenterManager::submitScore(gd->getGameScore(), GameCenterViewController::kCategory);
    initAnimation();
    RatePrompt::appLaunched(true);
    for (const char* file : {"result_particle1.plist", "result_particle2.plist"}) {
        if (CCParticleSystemQuad* p = CCParticleSystemQuad::particleWithFile(file)) {
            p->setAutoRemoveOnFinish(true);
            getFrontLayer()->addChild(p);
        }
    }
}

// Finds the item's picture by a key with at least two digits, such as "collection07" for item 7;
// the frame name is the fourth element of that entry. Item -1, a missing entry, a short array or
// an element of another type leaves the jelly picture.
void resultET::itemImageSetting(int item) {
    atlasName_ = atlasForItem(item);
    // The name is kept in atlasName_ so that close() releases the same atlas that was added here.
    V15Util::addAtlasSprite(atlasName_);
    spriteName_ = "ks_collect_jelly.png";
    if (item == -1) return;
    char key[32];
    std::snprintf(key, sizeof key, "collection%02d", item);
    pf::Dictionary* dict = globalData::sharedClass()->collectionDataDict();
    auto* entry = dict ? pf::cast<pf::Array>(dict->objectForKey(key)) : nullptr;
    auto* name = entry && entry->count() > 3 ? pf::cast<pf::String>(entry->objectAtIndex(3)) : nullptr;
    if (name) spriteName_ = name->str();
}

void resultET::adButtonSetup() {
    isAdOn_ = true;
    collectionSprite_ = CCSprite::spriteWithSpriteFrameName("ks_menu7_gift.png");
    if (!collectionSprite_) return;
    collectionSprite_->setPosition(CGPointMake(-400, -400));
    // The tag makes the gift a button for ccTouchesEnded and lets first_Animation1() tell it from
    // an item.
    m_Builder->addChild(collectionSprite_, 3, kGift);
}

// ---------------------------------------------------------------- animation

void resultET::initAnimation() {
    // Starts as a sprite without a picture; the animations played on it in the next steps supply
    // the frames.
    sparkle_ = pf::make<CCSprite>();
    sparkle_->init();
    sparkle_->setAnchorPoint(CGPointMake(0, 1));
    sparkle_->setPosition(CGPointMake(86, 198));
    getCurrentLayer()->addChild(sparkle_, 2);
    if (CCNode* box = m_Builder->getChildByTag(kBox)) box->setVisible(true);
    screens::runAfter(this, 0.3f, callfunc_selector(resultET::first_Animation0));
}

void resultET::first_Animation0() {
    SoundManager* sound = SoundManager::sharedSoundManager();
    sound->playSoundWithKey("RESULT_GET");
    sound->playSoundWithKey("SHABANG");
    // The next step is passed as the animation's callback, so the chain goes on from the animation
    // and not from a fixed delay.
    playanimation(sparkle_, kResultEffect, 1, false, this, callfuncO_selector(resultET::first_Animation1));
}

void resultET::first_Animation1(pf::Object*) {
    // The caption belongs to the item, so it stays hidden when the gift is shown.
    if (CCNode* caption = m_Builder->getChildByTag(kCaption)) caption->setVisible(!isAdOn_);
    if (collectionSprite_) collectionSprite_->runAction(CCMoveTo::actionWithDuration(0.2f, CGPointMake(172, 130)));
    playanimation(sparkle_, kResultEffect, 2, false, this, callfuncO_selector(resultET::first_Animation2));
    // With no item won and the gift on show there is nothing to sparkle over. The sprite is hidden
    // rather than removed, because the animation started above carries the callback to
    // first_Animation2().
    if (collectItemNumber_ == -1 && collectionSprite_ && collectionSprite_->tag() == kGift) {
        sparkle_->setVisible(false);
    } else {
        playAnimation(sparkle_, kResultEffect, 0, true);
        sparkle_->setVisible(true);
    }
    const int stage = globalData::sharedClass()->selectStage();
    // Overrides the choice made just above: these two stages go without the sparkle even when an
    // item was won.
    if (stage == 9 || stage == 10) sparkle_->setVisible(false);
}

void resultET::first_Animation2(pf::Object*) {
    auto visible = [this](int tag) {
        CCNode* n = m_Builder->getChildByTag(tag);
        return n && n->visible();
    };
    // The first visible node in this order decides where the sparkle sits; if none is visible, it
    // keeps the place given in initAnimation().
    if (visible(kNear16))
        sparkle_->setPosition(CGPointMake(107, 173));
    else if (visible(kNear17))
        sparkle_->setPosition(CGPointMake(107, 190));
    else if (visible(kCaption))
        sparkle_->setPosition(CGPointMake(107, 200));
    // Both branches end in touchON(); a high score only puts the banner in between, the small one
    // when the gift is on show.
    if (globalData::sharedClass()->isHighScore())
        screens::runAfter(
            this, 0.3f,
            isAdOn_ ? callfunc_selector(resultET::Animation_NEW_SMALL) : callfunc_selector(resultET::Animation_NEW));
    else
        screens::runAfter(this, 0.3f, callfunc_selector(resultET::touchON));
}

// The banner overshoots to x 0 and settles back at -10, which takes 0.2 + 0.1 = 0.3 seconds, and
// then turns touch on.
void resultET::Animation_NEW() {
    SoundManager::sharedSoundManager()->playSoundWithKey("RESULT_NEW_RECORD");
    setIsTouchEnabled(false);
    if (CCNode* banner = m_Builder->getChildByTag(kNew))
        banner->runAction(
            CCSequence::actions({CCMoveTo::actionWithDuration(0.2f, CGPointMake(0, 260)),
                                 CCMoveTo::actionWithDuration(0.1f, CGPointMake(-10, 260)),
                                 CCCallFunc::actionWithTarget(this, callfunc_selector(resultET::touchON))}));
    // Turns touch on even if the scene has no banner to run the sequence. When the banner did run,
    // this second call merely sets the same state again.
    screens::runAfter(this, 0.5f, callfunc_selector(resultET::touchON));
}

// Same course as Animation_NEW() for the banner used beside the gift, which overshoots to x 10 and
// settles at 0.
void resultET::Animation_NEW_SMALL() {
    SoundManager::sharedSoundManager()->playSoundWithKey("RESULT_NEW_RECORD");
    setIsTouchEnabled(false);
    if (CCNode* banner = m_Builder->getChildByTag(kNewSmall))
        banner->runAction(
            CCSequence::actions({CCMoveTo::actionWithDuration(0.2f, CGPointMake(10, 318)),
                                 CCMoveTo::actionWithDuration(0.1f, CGPointMake(0, 318)),
                                 CCCallFunc::actionWithTarget(this, callfunc_selector(resultET::touchON))}));
    // Does the same duty as in Animation_NEW(): without the banner node, this is the only call
    // that ends the chain.
    screens::runAfter(this, 0.5f, callfunc_selector(resultET::touchON));
}

void resultET::touchON() { setIsTouchEnabled(true); }

// ---------------------------------------------------------------- buttons

void resultET::PlayAgain() { screens::goToScreen(kETGame); }
void resultET::Menu() { screens::goToScreen(kETStageSelect); }
void resultET::Collection() { screens::goToScreen(kETCollectionRoom); }

// The shop receives its entry index and the stage just played before the switch. If the registered
// screen is not a ShopET, the switch is still made without them.
void resultET::goToShop() {
    if (auto* shop = dynamic_cast<ShopET*>(KLETMgr::sharedMgr()->getET(kETShop))) {
        shop->setETIndexNumberBeforeEnterTheShop(4);
        shop->setLastStage(globalData::sharedClass()->selectStage());
    }
    screens::goToScreen(kETShop);
}

void resultET::goToGift() { GiftPrompt::giftApp(); }

// The two sharing buttons act when the finger goes down and the others on release in
// ccTouchesEnded. Both handlers ignore touches while a popup is active.
void resultET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    if (popupET::isActive()) return;
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    globalData* gd = globalData::sharedClass();
    if (screens::isTouchInside(m_Builder->getChildByTag(kFacebook), touch)) {
        if (FaceBookManager* manager = FaceBookManager::sharedManager(); manager && manager->facebook()) {
            // Without a valid session this tap only asks for sign-in; the post is not made from
            // this branch.
            if (manager->facebook()->isSessionValid())
                manager->apiDialogFeedUser();
            else
                manager->facebook()->authorize({"read_stream", "publish_stream", "offline_access"});
        }
        // Stages are logged from zero, so stage 3 is sent as 2, and an infinity run is sent as 5.
        // The tap is logged even when no Facebook manager is available.
        V15Analytics::sharedClass()->sendLogSNS(2, gd->isInfinity() ? 5 : gd->selectStage() - 1);
    } else if (screens::isTouchInside(m_Builder->getChildByTag(kTwitter), touch)) {
        V15Analytics::sharedClass()->sendLogSNS(1, 1);
        TwitterHelper::sharedInstance()->presentSendTweetSheetOnViewController(nullptr, gd->getGameScore());
    }
}

void resultET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    if (popupET::isActive()) return;
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    // The same test as in start(), so the action under kCollection matches the picture shown
    // there.
    const bool endless = isEndless(globalData::sharedClass()->selectStage());
    screens::pressButton(
        m_Builder, touch, kETResult,
        {
            {kResultAgain, callfunc_selector(resultET::PlayAgain)},
            {kResultMenu, callfunc_selector(resultET::Menu)},
            {kCollection, endless ? callfunc_selector(resultET::goToShop) : callfunc_selector(resultET::Collection)},
            {kGift, callfunc_selector(resultET::goToGift)},
        });
}

void resultET::close() {
    // An empty name means that no item atlas is held; clearing it afterwards keeps a repeated
    // close() from releasing the atlas twice.
    if (!atlasName_.empty()) V15Util::delAtlasSprite(atlasName_);
    atlasName_.clear();
    V15Util::delImageFile(kBackground);
    V15Util::delAtlasSprite("ks_result_ui");
    V15AniMgr::sharedV15AniMgr()->deleteAniDataAtFile(kResultEffect);
    V15Util::delImageFile(kScoreMap);
    sparkle_ = nullptr;
    V15Util::delAtlasSprite("ks_popup");
    removeAllChildrenWithCleanup(true);
    // The touch handlers test m_Builder, so clearing it makes them return early until the next
    // start().
    m_Builder = nullptr;
    collectionSprite_ = nullptr;
    controller_ = nullptr;
    setIsTouchEnabled(false);
    // Only adButtonSetup() sets this flag and start() does not clear it. Left on, it would hide
    // the caption and pick the small banner on a later ordinary stage.
    isAdOn_ = false;
}

resultET::resultET(float interval) : V15EventTarget(interval) {}
resultET::~resultET() = default;
