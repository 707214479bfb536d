/*
 * Builds the collection room in two stages and keeps its fixed parts still while the page scrolls.
 * start puts up the parts common to all stages and detaches a loader, which has the main thread
 * load the page's atlas, then build the page, its scroll view and the list of tappable pictures.
 * Loader and room share a visit record; close and the destructor mark it closed so that late steps
 * skip the room. Scrolling shifts the whole room left, and setBtn shifts the fixed parts right by
 * the same amount. The stage must be set through tellStage or its setter before start, as the page
 * number, counts and atlas names come from it.
 */
#include "screens/CollectionRoomET.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "framework/CCBReader.h"
#include "framework/NumberFontMaker.h"
#include "framework/UiAniMaker.h"
#include "framework/V15CCSprite.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/CollectionEntry.h"
#include "framework/state/globalData.h"
#include "online/ui/CollectionRoomPopup.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "screens/ScreenKit.h"

CCB_CUSTOM_CLASS(CollectionObject);

namespace {
constexpr const char* kEtcAtlas = "ks_collect_etc";
constexpr const char* kPopupAtlas = "ks_popup_facebook";
constexpr const char* kBackButton = "ks_menu_btn.png";

// Pads the page to two digits: page 4 gives "ks_collect_04".
std::string pageAtlas(int page) { return pf::format("ks_collect_%02d", page); }
}  // namespace

// What a visit's loader shares with the main thread. Only the main thread reads
// `room` and changes `open`, so a step that finds the visit closed never
// touches the room.
struct CollectionRoomVisit {
    // A plain pointer that does not keep the room alive; it may be followed while `open` is true,
    // since the room clears that flag before it goes.
    CollectionRoomET* room = nullptr;
    std::atomic<bool> open{true};
    // Set on the loader's thread and read by isLoading from outside it, hence atomic.
    std::atomic<bool> done{false};
};

// ---------------------------------------------------------------- slot

void CollectionObject::setTarget(CollectionRoomET* room) { target_ = room; }
// The cast holds because setTarget, which accepts nothing but a CollectionRoomET, is what fills
// target_.
CollectionRoomET* CollectionObject::target() const { return static_cast<CollectionRoomET*>(target_.get()); }

void CollectionObject::showPicture(bool show) {
    CCNode* picture = getChildByTag(kPictureTag);
    CCNode* placeholder = getChildByTag(kPlaceholderTag);
    CCNode* mark = getChildByTag(kPlaceholderMarkTag);
    if (!picture || !placeholder || !mark) return;
    picture->setVisible(show);
    placeholder->setVisible(!show);
    mark->setVisible(!show);
}

void CollectionObject::showNewMark(bool show) {
    if (CCNode* mark = getChildByTag(kNewMarkTag)) mark->setVisible(show);
}

void CollectionObject::excute() {
    CCNode* picture = getChildByTag(kPictureTag);
    // The picture's visibility doubles as the owned flag, so a tap on a slot that shows its
    // placeholder opens nothing.
    if (!picture || !picture->visible()) return;
    if (auto* room = target()) room->showCollectionPopup(collectionDataArray_);
}

// ---------------------------------------------------------------- scroll view

CollectionScrollView::CollectionScrollView(const CGRect& frame) : ScrollView(frame) {
    setDelegate(this);
    setPagingEnabled(false);
    setBounces(false);
}

void CollectionScrollView::loadView() {
    // Once the room is found the lookup is not repeated; until then topLayer_ is null and the
    // scroll callbacks leave the room alone.
    if (topLayer_) return;
    currentScene_ = CCDirector::sharedDirector()->runningScene();
    topLayer_ = dynamic_cast<CollectionRoomET*>(KLETMgr::sharedMgr()->getET(kETCollectionRoom));
}

void CollectionScrollView::initPosition() { setContentOffset(CGPointZero); }

void CollectionScrollView::scrollViewDidScroll(pf::ScrollView*) {
    const CGPoint g = CCDirector::sharedDirector()->convertToGL(contentOffset());
    if (!topLayer_) return;
    // Content moves against the offset: with g.x = 100 the room goes to -100, and setBtn then puts
    // the fixed items 100 further right to make up for it.
    topLayer_->setPosition(CGPointMake(-g.x, 0));
    topLayer_->setBtn(prevScrollLocation_, g);
    topLayer_->rotateGoToBackButton(prevScrollLocation_, contentOffset());
}

void CollectionScrollView::scrollViewWillBeginDragging(pf::ScrollView*) { prevScrollLocation_ = contentOffset(); }

void CollectionScrollView::scrollViewDidEndDecelerating(pf::ScrollView*) {
    if (topLayer_) topLayer_->stopGoToBackButton(prevScrollLocation_, contentOffset());
}

void CollectionScrollView::passTouchesBegan(const pf::TouchList& touches, pf::Event* event) {
    // The scroll view lies over the GL view and takes the touches first, so they are handed on
    // here for the room's own buttons and pictures to react.
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesBegan(touches, event);
}

void CollectionScrollView::passTouchesEnded(const pf::TouchList& touches, pf::Event* event) {
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesEnded(touches, event);
}

// ---------------------------------------------------------------- room

CollectionRoomET::CollectionRoomET(float interval) : V15EventTarget(interval) {}

CollectionRoomET::~CollectionRoomET() {
    // The loader holds its own reference to the visit and can outlast the room; closing the visit
    // keeps its remaining steps from following a dangling pointer.
    if (visit_) visit_->open = false;
}

// Stages 5 and 6 both give page 4: 5 - 1 and 6 - 2. Stage 7 gives 5.
int CollectionRoomET::convertNumber(int stage) { return stage < 6 ? stage - 1 : stage - 2; }

void CollectionRoomET::addStartImages(std::vector<std::string>& images) const {
    images.insert(images.end(), {std::string(kEtcAtlas) + ".png", std::string(kPopupAtlas) + ".png", kBackButton});
    // With no stage set the number is -1, which would name a page that does not exist, so the
    // page's image is left out.
    if (collectionStageNumber_ > 0) images.push_back(pageAtlas(pageNumber()) + ".png");
}

void CollectionRoomET::start() {
    collectionRoomWidth_ = -1;
    touchAbleObjArray_.clear();
    V15Util::setInterval(2);
    // Must exist before addBasicCCBFile, which draws the counts through it without a null check.
    fontMaker_ = pf::make<NumberFontMaker>();
    setIsTouchEnabled(true);
    addBasicCCBFile();
    SoundManager::sharedSoundManager()->playMusicWithKey("COLLECTION_BGM", 2147483647u);
}

void CollectionRoomET::addBasicCCBFile() {
    // The atlases go in first because the node file and the title look up their sprite frames by
    // name.
    V15Util::addAtlasSprite(kEtcAtlas);
    V15Util::addAtlasSprite(kPopupAtlas);
    baseCollectionImageCCBNode_ = CCBReader::nodeGraphFromFile("collection_jelly.ccb", this);
    // An empty node stands in for a file that fails to load, so that addChild gets a real node and
    // the room still opens.
    if (!baseCollectionImageCCBNode_) baseCollectionImageCCBNode_ = CCNode::node();
    getCurrentLayer()->addChild(baseCollectionImageCCBNode_, 1);

    if (CCSprite* back = CCSprite::spriteWithFile(kBackButton)) {
        back->setAnchorPoint(CGPointMake(0, 1));
        back->setPosition(CGPointMake(12, 350));
        getCurrentLayer()->addChild(back, 10, kBackButtonTag);
    }
    if (CCSprite* title = CCSprite::spriteWithSpriteFrameName(pf::format("ks_collect_title_%02d.png", pageNumber()))) {
        title->setAnchorPoint(CGPointMake(0, 1));
        title->setPosition(CGPointMake(187, 295));
        getCurrentLayer()->addChild(title, 0, kTitleTag);
    }

    // One small tile repeated over the display, drawn without smoothing.
    CCNode* background = CCNode::node();
    // Steps of 33 by 31 give 15 columns (x from 0 to 462) and 11 rows (y from 0 to 310), 165 tiles
    // in all. They share one parent so that setBtn can move them together.
    for (float x = 0; x < 480; x += 33) {
        for (float y = 0; y < 320; y += 31) {
            CCSprite* tile = CCSprite::spriteWithFile("ks_collect_bg.png");
            if (!tile) break;
            tile->setAnchorPoint(CGPointZero);
            tile->setPosition(CGPointMake(x, y));
            if (CCTexture2D* texture = tile->texture()) texture->setAliasTexParameters();
            background->addChild(tile);
        }
    }
    getCurrentLayer()->addChild(background, -1, kBackgroundTag);

    globalData* gd = globalData::sharedClass();
    fontMaker_->makeLeftCollectionNumber(gd->countStageCollectedItem(collectionStageNumber_), CGPointMake(444, 291));
    fontMaker_->makeRightCollectionNumber(gd->collectionCount(collectionStageNumber_), CGPointMake(451, 291));
    fontMaker_->makeCollectionJellyNumber(gd->collectionJellyBean(), CGPointMake(207, 88));
    fontMaker_->fontNode()->setTag(kCountTag);
    getCurrentLayer()->addChild(fontMaker_->fontNode(), 10);
    getCurrentLayer()->addChild(fontMaker_->returnFontNode(), 10);

    // The record is shared, not owned by the room alone: the thread's lambda keeps a copy, so the
    // flags stay readable after close has dropped visit_. The thread starts last, when the basic
    // nodes are in place.
    auto visit = std::make_shared<CollectionRoomVisit>();
    visit->room = this;
    visit_ = visit;
    imageLoadThread_ = pf::Thread::detachNewThread([visit] { loadCollection(visit); }, "collection room");
}

void CollectionRoomET::loadCollection(const std::shared_ptr<CollectionRoomVisit>& visit) {
    // The `true` makes the loader wait for each step, so the atlas is in before the page that uses
    // it is built. Each step checks `open` for itself, since the room may close between the two.
    pf::performOnMainThread(
        [visit] {
            if (visit->open) visit->room->load1();
        },
        true);
    pf::performOnMainThread(
        [visit] {
            if (visit->open) visit->room->addOtherCCBFile();
        },
        true);
    // Reached for a closed visit too: it says that the loader has finished, not that the page was
    // built.
    visit->done = true;
}

bool CollectionRoomET::isLoading() const { return visit_ && visit_->open && !visit_->done; }

void CollectionRoomET::load1() { V15Util::addAtlasSprite(pageAtlas(pageNumber())); }

void CollectionRoomET::addOtherCCBFile() {
    currentStageCollectionCCBNode_ = CCBReader::nodeGraphFromFile(pf::format("collection%d.ccb", pageNumber()), this);
    // Without a page the width stays 0 and the room becomes 330 wide, less than the display's 480,
    // which leaves nothing to scroll.
    float width = 0;
    if (currentStageCollectionCCBNode_) {
        currentStageCollectionCCBNode_->setPosition(CGPointMake(kPageOffset, 0));
        getCurrentLayer()->addChild(currentStageCollectionCCBNode_);
        width = currentStageCollectionCCBNode_->contentSize().width;
    } else {
        pf::logf("CollectionRoomET: no page %d", pageNumber());
    }
    // The scrollable width counts the strip before the page: a page 700 wide gives 700 + 330 =
    // 1030.
    collectionRoomWidth_ = static_cast<int>(width + kPageOffset);
    setVisibleCollectionImage();

    if (currentStageCollectionCCBNode_) {
        if (CCSprite* curtain = CCSprite::spriteWithSpriteFrameName("ks_collect_curtain_r.png")) {
            // Anchored at its lower right corner, so the curtain ends flush with the page's right
            // edge whatever its own width.
            curtain->setAnchorPoint(CGPointMake(1, 0));
            curtain->setPosition(CGPointMake(width, 0));
            currentStageCollectionCCBNode_->addChild(curtain);
        }
    }

    scrollView_ = pf::make<CollectionScrollView>(CGRectMake(0, 0, 480, 320));
    scrollView_->setContentSize(CGSizeMake(static_cast<float>(collectionRoomWidth_), 320));
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->addSubview(scrollView_);
    scrollView_->loadView();
    // Touches may have been turned off while the page was loading, for instance by a tap on the
    // back button; the new scroll view takes over that state.
    collectionScrollViewEnable(isTouchEnabled());

    // Pictures of items not owned are gathered as well; excute turns their taps away by
    // visibility.
    if (currentStageCollectionCCBNode_ && currentStageCollectionCCBNode_->children())
        for (pf::Object* child : *currentStageCollectionCCBNode_->children())
            if (auto* slot = dynamic_cast<CollectionObject*>(child))
                if (CCNode* picture = slot->getChildByTag(CollectionObject::kPictureTag))
                    touchAbleObjArray_.emplace_back(picture);
    pf::logf("CollectionRoomET: stage %d on page %d, %zu items", collectionStageNumber_, pageNumber(),
             touchAbleObjArray_.size());
}

void CollectionRoomET::setVisibleCollectionImage() {
    globalData* gd = globalData::sharedClass();
    const int jelly = gd->collectionJellyBean();
    if (CCNode* base = baseCollectionImageCCBNode_) {
        // The decorations add up with the count. At 60 beans child 0 and children 21 and 22 are
        // shown and 300 and 7 hidden, while 23 and 24 stay as the file has them. The limits are
        // exclusive: exactly 10 changes nothing.
        if (jelly > 10) {
            if (CCNode* n = base->getChildByTag(0)) n->setVisible(true);
            for (int tag : {300, 7})
                if (CCNode* n = base->getChildByTag(tag)) n->setVisible(false);
        }
        const int thresholds[][2] = {{30, 21}, {50, 22}, {100, 23}, {200, 24}};
        for (const auto& t : thresholds)
            if (jelly > t[0])
                if (CCNode* n = base->getChildByTag(t[1])) n->setVisible(true);
    }

    pf::Dictionary* dict = gd->collectionDataDict();
    CCNode* page = currentStageCollectionCCBNode_;
    if (!dict || !page) return;
    for (auto item : *dict) {
        if (!CollectionEntry::isWellFormed(item.value)) continue;
        if (CollectionEntry::intAt(item.value, CollectionEntry::kStage) != collectionStageNumber_) continue;
        const int number = CollectionEntry::intAt(item.value, CollectionEntry::kNumber);
        // Item 5 sits in the child tagged 105. The cast also turns away a child with that tag that
        // is not a slot.
        auto* slot = dynamic_cast<CollectionObject*>(page->getChildByTag(number + 100));
        if (!slot) continue;  // the page has no place for it
        slot->setCollectionNumber(number);
        if (CollectionEntry::boolAt(item.value, CollectionEntry::kOwned)) {
            slot->showPicture(true);
            const bool fresh = CollectionEntry::boolAt(item.value, CollectionEntry::kNew);
            slot->showNewMark(fresh);
            // Seen now: saved at close.
            if (fresh) CollectionEntry::setBoolAt(item.value, CollectionEntry::kNew, false);
        } else {
            slot->showPicture(false);
            slot->showNewMark(false);
        }
        // Copied after the "new" flag is cleared, so the card receives the item as already seen,
        // while the slot's mark stays up for this visit.
        slot->setCollectionDataArray(pf::Array::arrayWithArray(static_cast<pf::Array*>(item.value)));
        slot->setTarget(this);
    }
}

void CollectionRoomET::close() {
    // Closed before anything is torn down, so that a loader step still to come does not add nodes
    // to an emptied room.
    if (visit_) visit_->open = false;
    visit_.reset();
    if (scrollView_) {
        scrollView_->initPosition();
        // The offset is reset while the room is still the view's listener; then the delegate is
        // cleared so that removing the view sends no more scroll callbacks.
        scrollView_->setDelegate(nullptr);
        scrollView_->removeFromSuperview();
        scrollView_->setScrollEnabled(false);
        scrollView_ = nullptr;
    }
    setPosition(CGPointZero);
    // The slots hold the room as their target: let go of them first.
    for (auto& picture : touchAbleObjArray_)
        if (auto* slot = dynamic_cast<CollectionObject*>(picture->parent())) slot->setTarget(nullptr);
    // Room, page, slot and target form a ring of references, which would keep them all alive
    // unless the slots let go. This pass also reaches slots that have no picture in the touch
    // list.
    if (CCNode* page = currentStageCollectionCCBNode_; page && page->children())
        for (pf::Object* child : *page->children())
            if (auto* slot = dynamic_cast<CollectionObject*>(child)) slot->setTarget(nullptr);
    getCurrentLayer()->removeAllChildrenWithCleanup(true);
    imageLoadThread_ = nullptr;
    baseCollectionImageCCBNode_ = nullptr;
    currentStageCollectionCCBNode_ = nullptr;

    V15Util::delAtlasSprite(kEtcAtlas);
    V15Util::delAtlasSprite(kPopupAtlas);
    // Needs the stage number, which is why that is reset to -1 further down and not at the top.
    V15Util::delAtlasSprite(pageAtlas(pageNumber()));
    setIsTouchEnabled(false);
    fontMaker_ = nullptr;

    // Writes out the "new" flags that setVisibleCollectionImage cleared during the visit.
    globalData::sharedClass()->saveData();
    SoundManager::sharedSoundManager()->stopMusic();
    V15Util::setInterval(1);
    collectionStageNumber_ = -1;
    collectionRoomWidth_ = -1;
    touchAbleObjArray_.clear();
    backToMainToggle_ = false;
}

// ---------------------------------------------------------------- popup

void CollectionRoomET::showCollectionPopup(pf::Array* entry) {
    const CGPoint offset = scrollView_ ? scrollView_->contentOffset() : CGPointZero;
    CollectionRoomPopup* popup = CollectionRoomPopup::popupWithCollectionData(entry, this, offset);
    if (!popup) return;
    // The card is a child of the shifted room, so it is placed at the scroll offset to start at
    // the display's left edge: offset 200 on a room at -200 gives 0.
    popup->setPosition(CGPointMake(offset.x, 0));
    getCurrentLayer()->addChild(popup, 100);
}

void CollectionRoomET::popupWillShown() {
    // Room touches and scrolling are separate switches; both go off so that the page can neither
    // be tapped nor dragged behind the card.
    setIsTouchEnabled(false);
    collectionScrollViewEnable(false);
}

void CollectionRoomET::popupWillDisappear(bool) {
    setIsTouchEnabled(true);
    collectionScrollViewEnable(true);
}

void CollectionRoomET::collectionScrollViewEnable(bool enabled) {
    if (scrollView_) scrollView_->setScrollEnabled(enabled);
}

// ---------------------------------------------------------------- scrolling and touches

void CollectionRoomET::setBtn(CGPoint, CGPoint gap) {
    // Each fixed item gets its resting x plus the scroll position. At x = 100 the back button goes
    // to 112, and with the room at -100 it still shows at 12. The y of `gap` matters to children 2
    // and 3 alone.
    const float x = gap.x, y = gap.y;
    CCNode* layer = getCurrentLayer();
    if (CCNode* back = layer->getChildByTag(kBackButtonTag)) back->setPosition(CGPointMake(x + 12, back->position().y));
    if (CCNode* background = layer->getChildByTag(kBackgroundTag)) background->setPosition(CGPointMake(x, 0));
    if (CCNode* base = baseCollectionImageCCBNode_) {
        if (CCNode* n = base->getChildByTag(2)) n->setPosition(CGPointMake(x + 55, y));
        if (CCNode* n = base->getChildByTag(3)) n->setPosition(CGPointMake(x + 293, y));
        if (CCNode* n = base->getChildByTag(10)) n->setPosition(CGPointMake(x + 443, 291));
    }
    if (CCNode* title = layer->getChildByTag(kTitleTag)) title->setPosition(CGPointMake(x + 187, 295));
    if (fontMaker_ && fontMaker_->fontNode()) fontMaker_->fontNode()->setPosition(CGPointMake(x, 0));
}

void CollectionRoomET::backToMainPage() { screens::goToScreen(kETStageSelect); }

bool CollectionRoomET::isTouchInside(CCNode* node, pf::Touch* touch) const {
    return screens::isTouchInside(node, touch);
}

bool CollectionRoomET::isTouchInsideForCollectionImage(CCNode* node, pf::Touch* touch) const {
    if (!touch) return false;
    CGPoint p = screens::glPoint(touch);
    // Pictures are placed relative to the page, which starts 330 into the room: a touch at x 430
    // is tested at x 100.
    p.x -= kPageOffset;
    return screens::hits(node, p);
}

void CollectionRoomET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    CCNode* back = getCurrentLayer()->getChildByTag(kBackButtonTag);
    // Arms the back button. The release must also land on it, so a touch that starts elsewhere and
    // slides onto the button does nothing.
    for (pf::Touch* touch : touches)
        if (isTouchInside(back, touch)) backToMainToggle_ = true;
}

void CollectionRoomET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    for (pf::Touch* touch : touches) {
        CCNode* back = getCurrentLayer()->getChildByTag(kBackButtonTag);
        if (backToMainToggle_ && isTouchInside(back, touch)) {
            // The screen change is left to the animation's callback; input goes off meanwhile so
            // that a second tap cannot start it again.
            UiAniMaker::ButtonAnimation(back, kETCollectionRoom, callfunc_selector(CollectionRoomET::backToMainPage),
                                        UiAniMaker::kBounce);
            setIsTouchEnabled(false);
            collectionScrollViewEnable(false);
        }
        // Copied: opening a card may change what the room holds.
        const std::vector<pf::Ref<CCNode>> pictures = touchAbleObjArray_;
        for (const auto& picture : pictures) {
            if (!isTouchInsideForCollectionImage(picture, touch)) continue;
            if (auto* slot = dynamic_cast<CollectionObject*>(picture->parent())) slot->excute();
            // One touch opens at most one card: the search ends at the first picture hit, even if
            // excute then does nothing.
            break;
        }
    }
    // Disarmed after the whole set of touches, so a press released off the button does not count
    // for a later tap.
    backToMainToggle_ = false;
}

void CollectionRoomET::tellStage(int stage) {
    // close resets the stage to -1, so it has to be told again before every visit. If the screen
    // does not exist yet the number is dropped.
    if (auto* room = dynamic_cast<CollectionRoomET*>(KLETMgr::sharedMgr()->getET(kETCollectionRoom)))
        room->setCollectionStageNumber(stage);
}
