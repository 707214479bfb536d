// The card of an owned collection item, opened over the collection room: the
// item's picture, title and description, a close button and a post button.
// The card sits on the room's scrolled page, so touch x is reduced by the page
// offset it opened at.
#pragma once

#include <string>

#include "engine/core/nodes/CCLayer.h"
#include "framework/popupET.h"

class CollectionRoomPopup : public CCLayer {
public:
    PF_CLASS(CollectionRoomPopup)
    enum { kCloseTag = 10, kPostTag = 11, kFlagTag = 12 };

    CollectionRoomPopup();
    // The delegate hears popupWillShown now and popupWillDisappear(true) at close.
    static CollectionRoomPopup* popupWithCollectionData(pf::Array* entry, kspopupProtocol* delegate,
                                                        CGPoint currentScrollPoint);

    kspopupProtocol* delegate() const { return delegate_; }
    void setDelegate(kspopupProtocol* d) { delegate_ = d; }
    CGPoint currentPagePoint() const { return currentPagePoint_; }
    void setCurrentPagePoint(CGPoint p) { currentPagePoint_ = p; }
    pf::Array* collectionData() const { return collectionData_; }
    void setCollectionData(pf::Array* entry) { collectionData_ = entry; }

    void makeBaseNode();
    // The picture by its frame name, fitted into 140 x 140 points; none when the frame is missing.
    void addCollectionSprite(const std::string& frame);
    void addDescription(const std::string& text);
    void addTitle(const std::string& text);
    // Slides down out of sight, then closes.
    void fadeOutPopup();
    void closePopup();
    void postToFaceBook();

    bool isTouchInside(CCNode* node, pf::Touch* touch) const;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    // The two characters backslash and "n" made into line breaks.
    static std::string lineBreaks(const std::string& text);
    // Scale that fits a picture of that size into 140 x 140 points (1 when it fits).
    static float fitScale(CGSize size);

private:
    kspopupProtocol* delegate_ = nullptr;  // not retained
    CGPoint currentPagePoint_ = CGPointZero;
    pf::Array* collectionData_ = nullptr;  // not retained: the room's slot holds it
    bool closing_ = false;
};
