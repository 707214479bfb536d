// The stage select: one banner per page on a paging scroll view over the GL
// view. The data table "StageSetting_INNERSPACE_Paid" chooses which banners
// show and in which order; saved progress locks and opens the stage banners.
// After a run that opened a stage, the screen moves one page on and plays the
// unlock effect there.
#pragma once

#include <vector>

#include "framework/V15EventTarget.h"
#include "framework/popupET.h"
#include "online/ui/DUVLib.h"
#include "online/ui/LikeViewController.h"
#include "platform/ui/ScrollView.h"

class MenuScrollView_New;
class StageSelectMenuImage;
struct StageBannerRow;

class MenuET_New : public V15EventTarget,
                   public DUVGeneralDelegate,
                   public pf::ScrollViewDelegate,
                   public kspopupProtocol,
                   public StageLockListener {
public:
    PF_CLASS(MenuET_New)
    explicit MenuET_New(float interval = 0);
    ~MenuET_New() override;

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;
    void stageImageObjSetup();
    // The page order the stage table gives the stage's banner (-2 when it shows none).
    static int pageOrderOfStage(int stage);
    // The words on a banner's art: the line over the name ("STAGE 5") and the
    // name ("GUT INSTINCT"). The stage numbers are the game's own, which the
    // banners' lines do not follow from 5 on.
    struct BannerWords {
        const char* line = nullptr;
        const char* name = nullptr;
    };
    // The stage's banner's words; both null for a number that is no stage.
    static BannerWords stageBannerWords(int stage);
    // What tapping the open banner of the stage leaves for its run, for a run
    // opened without the stage select: the chosen stage and page, and the page
    // this screen comes back to.
    void chooseStageToRun(int stage);
    void stageLockSetting() override;
    void makeNewStageOpenAnimation();
    void animationEndWithUnlockStage(pf::Object* sender);

    // Tap actions (the object is the banner's popup type).
    void runStage(pf::Object* = nullptr);
    void showPopup(pf::Object* type);
    void setFBLikeDialog(pf::Object* = nullptr);
    void openKesk2LinkURL(pf::Object* = nullptr);
    void openKLPaidLinkshareURL(pf::Object* = nullptr);
    void openTolvLinkshareURL(pf::Object* = nullptr);
    void openNorkLinkURL(pf::Object* = nullptr);
    // Shows one of the TV pictures on the node for 3 s.
    void makeTVBannerImage(CCNode* node);
    void backToTitle();
    void goToCollection();
    void goToShop();
    void runDUV();

    void duvViewWillClose() override;
    void popupWillShown() override;
    void popupWillDisappear(bool) override;
    void setIsTouchEnabled(bool enabled) override;

    void scrollViewDidScroll(pf::ScrollView* view) override;
    void scrollViewDidEndDecelerating(pf::ScrollView* view) override;
    void moveObjectWithScroll(CGPoint point);
    bool isTouchInside(CCNode* node, pf::Touch* touch) const;

    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page) { currentPage_ = page; }
    float menuWidth() const { return menuWidth_; }
    int eternalPageOrder() const { return eternalPageOrder_; }
    bool readyToNewStageOpenAnimation() const { return readyToNewStageOpenAnimation_; }
    MenuScrollView_New* scrollView() const { return menuScrollView_; }
    CCNode* baseNode() const { return baseMenuCCBNode_; }
    const std::vector<pf::Ref<CCNode>>& touchArray() const { return touchArray_; }

private:
    void addBanner(const StageBannerRow& row);
    void addBar(int order, int stage);
    static int pageOrderOf(CCNode* node);
    static void setPageOrderOf(CCNode* node, int order);
    CCNode* entryForCurrentPage() const;
    // Logs the banner click (position 2, the given type) and opens the link.
    static void openStoreLink(int bannerType, const char* link);

    pf::Ref<CCNode> baseMenuCCBNode_;
    pf::Ref<MenuScrollView_New> menuScrollView_;
    std::vector<pf::Ref<CCNode>> touchArray_;
    int currentPage_ = 1;
    int eternalPageOrder_ = 0;
    int samternalPageOrder_ = 0;
    int rainbowPageOrder_ = 0;
    bool readyToNewStageOpenAnimation_ = false;
    float menuWidth_ = 0;
};
