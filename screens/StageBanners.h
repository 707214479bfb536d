// The stage select's pages: a banner per page (a stage, a special mode or a
// link page) with its lock, the collection bar under a stage banner, and the
// paging scroll view over the GL view that hands taps through to it.
//
// Banners sit 240 points apart and follow the scroll at half speed, so one is
// centred per 480-point page and its neighbours peek in at the sides.
#pragma once

#include "engine/core/sprites/CCSprite.h"
#include "platform/foundation/Selector.h"
#include "platform/ui/ScrollView.h"

class StageSelectMenuImage : public CCSprite {
public:
    PF_CLASS(StageSelectMenuImage)
    static constexpr int kLockTag = 50;

    // nullptr when the frame is not loaded.
    static StageSelectMenuImage* spriteWithSpriteFrameName(const std::string& frame, int pageOrder, int stageNumber,
                                                           int popupType, int stageDifficult,
                                                           pf::SEL_CallFuncO lockedStageExcuteSel,
                                                           pf::SEL_CallFuncO unlockedStageExcuteSel,
                                                           bool openStartsRun);
    static CGPoint positionForPage(int pageOrder) { return CGPointMake(249 + 240.0f * pageOrder, 162); }

    int stageNumber() const { return stageNumber_; }
    void setStageNumber(int n) { stageNumber_ = n; }
    int pageOrder() const { return pageOrder_; }
    void setPageOrder(int order);
    int popupType() const { return popupType_; }
    bool isStageLocked() const { return isStageLocked_; }
    void setIsStageLocked(bool locked);
    CCSprite* lockObj() const { return lockObj_; }
    pf::SEL_CallFuncO lockedStageExcuteSelector() const { return lockedSel_; }
    pf::SEL_CallFuncO excuteSelector() const { return openSel_; }

    void addLockImage();
    void addDifficultImage(int difficulty);
    void stageSetup();
    // Records the stage and page chosen for a run, and the collection room's stage.
    static void recordChoice(int stage, int pageOrder);
    void excute();

private:
    CCSprite* lockObj_ = nullptr;  // child 50
    int stageNumber_ = -1;
    int pageOrder_ = -1;
    int popupType_ = -1;
    bool isStageLocked_ = true;
    pf::SEL_CallFuncO lockedSel_;
    pf::SEL_CallFuncO openSel_;
    bool openStartsRun_ = false;  // the open tap plays the stage: the choice is recorded first
};

class CollectionImage : public CCSprite {
public:
    PF_CLASS(CollectionImage)
    static CollectionImage* spriteWithSpriteFrameName(const std::string& frame, int pageOrder, int stageNumber);
    static CGPoint positionForPage(int pageOrder) { return CGPointMake(245 + 240.0f * pageOrder, 31); }

    int stageNumber() const { return stageNumber_; }
    int pageOrder() const { return pageOrder_; }
    void setPageOrder(int order);
    int collectionCount() const { return collectionCount_; }
    int collectedItemCout() const { return collectedItemCount_; }
    CCSprite* yellowCollectionBar() const { return yellowBar_; }

    void collectionProgressBarSetting();
    void excute();

private:
    CCSprite* yellowBar_ = nullptr;
    int stageNumber_ = -1;
    int pageOrder_ = -1;
    int collectionCount_ = 0;
    int collectedItemCount_ = 0;
};

// The collection progress under a banner: the bar's texture cut to owned / total
// of its width (none when nothing is owned), the slash at (87, 14) and the owned
// and total counts either side of it, added to `node`.
void showCollectionProgress(CCNode* node, CCSprite* bar, int total, int owned);

// Taps that do not become drags go on to the director's GL view, located in
// the scroll content's coordinates.
class MenuScrollView_New : public pf::ScrollView {
public:
    PF_CLASS(MenuScrollView_New)
    explicit MenuScrollView_New(const CGRect& frame) : ScrollView(frame) {}
    void setScrollViewPositionWithPage(int page);
    CGPoint oldDragPoint() const { return oldDragPoint_; }
    void setOldDragPoint(CGPoint p) { oldDragPoint_ = p; }

protected:
    void passTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void passTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;
    void passTouchesCancelled(const pf::TouchList& touches, pf::Event* event) override;

private:
    CGPoint oldDragPoint_ = CGPointZero;
};
