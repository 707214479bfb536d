// The earlier stage select: a fixed set of banners laid out in
// "ks_menu_ui.ccb" at fixed tags, paged by a 5760-point scroll view over the
// GL view while the screen moves at half the scroll speed. It stands under the
// stage select's index when registered there; the game registers the newer one.
#pragma once

#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "framework/V15EventTarget.h"
#include "framework/popupET.h"
#include "online/ui/DUVLib.h"
#include "online/ui/FBLikeDialog.h"
#include "platform/foundation/Selector.h"
#include "platform/ui/ScrollView.h"

class CCSprite;
class ScrollViewController;
class V15CCSprite;

// A stage banner of the scene: 200 the picture, 100 the lock, 222 the
// collection node with its bar 300 and its tap area 555. Its children sit in
// the scene's own coordinates; the node itself stays at the origin.
class MenuStageImage : public CCNode {
public:
    PF_CLASS(MenuStageImage)
    enum { kLock = 100, kImage = 200, kCollection = 222, kBar = 300, kCollectionTap = 555 };
    ~MenuStageImage() override;

    void setStage(int stageNumber, int pageOrder, bool withCounts);

    int stageNumber() const { return _stageNumber; }
    int pageOrder() const { return _pageOrder; }
    int collectionCount() const { return _collectionCount; }
    int collectedItemCout() const { return _collectedItemCount; }
    void setCollectedItemCout(int n) { _collectedItemCount = n; }
    bool stageLocked() const { return _isStageLocked; }
    void setStageLocked(bool locked);
    // Whether the banner is locked; a locked one shakes its lock and then tells why.
    virtual bool isStageLocked();
    // Starts the stage (once per banner).
    virtual void excuteStage();
    void excuteJumpToCollection();
    void collectionProgressBarSetting();
    CCNode* lockObj() const { return getChildByTag(kLock); }

protected:
    int _stageNumber = -1;
    int _pageOrder = -1;
    int _collectionCount = -1;
    int _collectedItemCount = -1;
    bool _isStageLocked = true;
    bool _isChanged = false;
};

// A locked banner of this kind opens the like page.
class XMasStageImage : public MenuStageImage {
public:
    PF_CLASS(XMasStageImage)
    void setTarget(pf::Object* target, pf::SEL_CallFunc selector) {
        _target = target;
        _faceBookSelector = selector;
    }
    bool isStageLocked() override;

private:
    pf::Object* _target = nullptr;  // not retained
    pf::SEL_CallFunc _faceBookSelector;
};

// A link page: never locked; its tap performs the selector on the target.
class GiftImage : public MenuStageImage {
public:
    PF_CLASS(GiftImage)
    GiftImage() { _isStageLocked = false; }
    void setTarget(pf::Object* target, pf::SEL_CallFunc selector) {
        _target = target;
        _excuteSelector = selector;
    }
    bool isStageLocked() override { return false; }
    void excuteStage() override;

private:
    pf::Object* _target = nullptr;  // not retained
    pf::SEL_CallFunc _excuteSelector;
};

// Twelve pages of 480; moves the screen at half the scroll speed and keeps its
// fixed nodes in view. Taps that are not drags go on to the GL view.
class MenuScrollView : public pf::ScrollView, public pf::ScrollViewDelegate {
public:
    PF_CLASS(MenuScrollView)
    static constexpr int kPages = 12;
    explicit MenuScrollView(const CGRect& frame);

    void loadView();
    void initPosition();
    void returnToMenu();
    void scrollViewDidScroll(pf::ScrollView*) override;
    void scrollViewDidEndDecelerating(pf::ScrollView*) override;

protected:
    void passTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void passTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

private:
    CCNode* topLayer_ = nullptr;  // the screen at the stage select's index
};

class menuET : public V15EventTarget, public DUVGeneralDelegate, public kspopupProtocol, public LikeDialogScreen {
public:
    PF_CLASS(menuET)
    enum { kBackground = 1, kBack = 19, kDuv = 20, kShop = 21, kFirstBanner = 1000, kLastBanner = 1011 };

    explicit menuET(float interval = 0);
    ~menuET() override;

    void start() override;
    void close() override;
    void loadRes();
    void initPosition();
    void imageSetting() override;
    void moveLeft();
    void moveRight();
    void startUnlockAnimation();
    void unlockAnimationEnd(pf::Object* sender = nullptr);
    void unlockSecondEnd(pf::Object* sender = nullptr);
    void finishUnlock();
    void setPosObj(float offsetX);

    // Button actions.
    void putButton();
    void goToShop();
    void DuvOn();
    void changeStageET();
    void changeCollectionET();
    void changeTestET(int stage);
    void showComingSoon();
    void showGift();
    void showPopup(int type);
    // The popup a locked banner asks for once its lock has shaken.
    void setLockPopupType(int type) { lockPopupType_ = type; }
    void showPopupForLock();
    void setLikeDialog();
    // The Facebook like dialog on the maker's like-via-sign-in page.
    void setLikeDialogFinal();
    void setScrollEnabled(bool on) override;

    void duvViewWillClose() override;
    void popupWillShown() override;
    void popupWillDisappear(bool) override;
    void setIsTouchEnabled(bool enabled) override;

    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    int currentPage() const { return _currentPage; }
    void setPage(int page) { _currentPage = page; }
    CCNode* builder() const { return m_Builder; }
    MenuStageImage* banner(int tag) const;
    MenuScrollView* scrollView() const;
    const std::vector<pf::Ref<CCNode>>& touchAbleArray() const { return _touchAbleArray; }
    popupET* popup() const { return popup_; }

private:
    void setupBanners();
    // The banner a tappable node belongs to.
    static MenuStageImage* bannerOf(CCNode* node);

    pf::Ref<CCNode> m_Builder;
    pf::Ref<V15CCSprite> m_Ani;
    pf::Ref<V15CCSprite> m_Ani_beside;
    pf::Ref<ScrollViewController> controller;
    pf::Ref<popupET> popup_;
    std::vector<pf::Ref<CCNode>> _touchAbleArray;
    int _currentPage = 0;
    bool _isUsedOneShot_Inner = false;
    bool _isUsedOneShot_Heart = false;
    bool loaded_ = false;
    bool afterStage4_ = false;
    int lockPopupType_ = 3;
};
