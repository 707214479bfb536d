// The collection room: one stage's page of collectable items, owned ones as
// pictures and the rest as placeholders, with a "new" mark on items not yet
// seen, the stage's counts and the jelly-bean count with its decorations. The
// page is wider than the display and scrolls under a scroll view laid over the
// GL view; a tap on an owned picture opens the item's card.
//
// Each visit loads its page on a thread of its own, which hands every step
// that touches nodes or files to the main thread and waits for it. Leaving the
// room before the page is in ends that visit: its remaining steps do nothing.
#pragma once

#include <memory>
#include <vector>

#include "framework/V15EventTarget.h"
#include "framework/popupET.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ScrollView.h"

class NumberFontMaker;
class CCScene;
class CollectionRoomET;
struct CollectionRoomVisit;

namespace pf {
class Thread;
}

// One item slot of a page file. Children by tag: 41 the picture, 42 and 44 the
// placeholder, 43 the "new" mark. The slot of item n carries the tag n + 100.
class CollectionObject : public CCNode {
public:
    PF_CLASS(CollectionObject)
    enum { kPictureTag = 41, kPlaceholderTag = 42, kNewMarkTag = 43, kPlaceholderMarkTag = 44 };

    int collectionNumber() const { return collectionNumber_; }
    void setCollectionNumber(int n) { collectionNumber_ = n; }
    pf::Array* collectionDataArray() const { return collectionDataArray_; }
    void setCollectionDataArray(pf::Array* entry) { collectionDataArray_ = entry; }
    CollectionRoomET* target() const;
    void setTarget(CollectionRoomET* room);

    // Picture shown and placeholder hidden, or the other way; nothing unless all three are there.
    void showPicture(bool show);
    void showNewMark(bool show);
    // Opens the item's card on the target when the picture is shown.
    void excute();

private:
    int collectionNumber_ = -1;
    pf::Ref<pf::Array> collectionDataArray_;
    pf::Ref<CCNode> target_;
};

// Moves the room to follow its content offset and keeps the room's fixed
// items on screen; touches that are not drags go on to the GL view.
class CollectionScrollView : public pf::ScrollView, public pf::ScrollViewDelegate {
public:
    PF_CLASS(CollectionScrollView)
    explicit CollectionScrollView(const CGRect& frame);

    // Once: the running scene and the room.
    void loadView();
    void initPosition();
    CollectionRoomET* topLayer() const { return topLayer_; }
    CGPoint prevScrollLocation() const { return prevScrollLocation_; }

    void scrollViewDidScroll(pf::ScrollView*) override;
    void scrollViewWillBeginDragging(pf::ScrollView*) override;
    void scrollViewDidEndDecelerating(pf::ScrollView*) override;

protected:
    void passTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void passTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

private:
    CollectionRoomET* topLayer_ = nullptr;  // the room screen, which outlives the view
    CCScene* currentScene_ = nullptr;       // not retained
    CGPoint prevScrollLocation_ = CGPointZero;
};

class CollectionRoomET : public V15EventTarget, public kspopupProtocol {
public:
    PF_CLASS(CollectionRoomET)
    // Where the page starts in the room.
    static constexpr float kPageOffset = 330;
    enum { kBackButtonTag = -2, kBackgroundTag = 1, kTitleTag = 4, kCountTag = 11 };

    explicit CollectionRoomET(float interval = 0);
    ~CollectionRoomET() override;

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;

    void setCollectionStageNumber(int stage) { collectionStageNumber_ = stage; }
    // Sets the stage of the collection room's screen, when it is made.
    static void tellStage(int stage);
    int collectionStageNumber() const { return collectionStageNumber_; }
    void setStageName(int name) { stageName_ = name; }
    int stageName() const { return stageName_; }
    int collectionRoomWidth() const { return collectionRoomWidth_; }
    // The page of a stage: s - 1 below stage 6, s - 2 from stage 6 on.
    static int convertNumber(int stage);
    int pageNumber() const { return convertNumber(collectionStageNumber_); }

    // Steps of a visit (the page ones run on the main thread, handed over by the loader).
    void addBasicCCBFile();
    void load1();
    void addOtherCCBFile();
    void setVisibleCollectionImage();

    void showCollectionPopup(pf::Array* entry);
    void popupWillShown() override;
    void popupWillDisappear(bool yes) override;
    void collectionScrollViewEnable(bool enabled);

    // Keeps the fixed items in view at the scroll position `gap` (GL coordinates).
    void setBtn(CGPoint prev, CGPoint gap);
    void rotateGoToBackButton(CGPoint, CGPoint) {}
    void stopGoToBackButton(CGPoint, CGPoint) {}
    void backToMainPage();

    bool isTouchInside(CCNode* node, pf::Touch* touch) const;
    bool isTouchInsideForCollectionImage(CCNode* node, pf::Touch* touch) const;
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* baseNode() const { return baseCollectionImageCCBNode_; }
    CCNode* pageNode() const { return currentStageCollectionCCBNode_; }
    CollectionScrollView* scrollView() const { return scrollView_; }
    const std::vector<pf::Ref<CCNode>>& touchAbleObjArray() const { return touchAbleObjArray_; }
    // Whether the loader of the current visit is still at work.
    bool isLoading() const;

private:
    // The loader's body: each step handed to the main thread acts only while the visit is open.
    static void loadCollection(const std::shared_ptr<CollectionRoomVisit>& visit);

    int stageName_ = 0;
    int collectionStageNumber_ = -1;
    int collectionRoomWidth_ = -1;
    pf::Ref<CCNode> baseCollectionImageCCBNode_;
    pf::Ref<CCNode> currentStageCollectionCCBNode_;
    std::vector<pf::Ref<CCNode>> touchAbleObjArray_;
    pf::Ref<NumberFontMaker> fontMaker_;
    pf::Ref<CollectionScrollView> scrollView_;
    pf::Ref<pf::Thread> imageLoadThread_;
    std::shared_ptr<CollectionRoomVisit> visit_;
    bool backToMainToggle_ = false;
};
