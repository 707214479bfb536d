/*
 * Builds and closes a pop-up card for one collection entry. popupWithCollectionData tells the
 * delegate first, then stores the page offset and adds the frames, picture and texts read from the
 * entry. A touch that ends on the close frame starts a slide, whose last action calls closePopup
 * to remove the card and tell the delegate. The close and post frames are found again by tag, so
 * the tags given in makeBaseNode are what makes them respond.
 */
#include "online/CollectionRoomPopup.h"

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/labels/CCLabelTTF.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/state/CollectionEntry.h"
#include "online/PageTouch.h"
#include "platform/foundation/Log.h"

namespace {
constexpr float kPictureBox = 140;

// A missing entry, an index past its end or an element that is not a string gives an empty string,
// so a short entry yields a card with blanks.
std::string stringAt(pf::Array* entry, size_t element) {
    if (!entry || element >= entry->count()) return {};
    auto* s = pf::cast<pf::String>(entry->objectAtIndex(element));
    return s ? s->str() : std::string();
}

CCSprite* addFrame(CCNode* parent, const char* frame, CGPoint position, int tag = -1) {
    CCSprite* sprite = CCSprite::spriteWithSpriteFrameName(frame);
    if (!sprite) return nullptr;
    sprite->setPosition(position);
    parent->addChild(sprite, 0, tag);
    return sprite;
}
}  // namespace

CollectionRoomPopup::CollectionRoomPopup() {
    setIsTouchEnabled(true);
    setScale(0);
    runAction(CCScaleTo::actionWithDuration(0.1f, 1.0f));
}

CollectionRoomPopup* CollectionRoomPopup::popupWithCollectionData(pf::Array* entry, kspopupProtocol* delegate,
                                                                  CGPoint currentScrollPoint) {
    CollectionRoomPopup* popup = pf::autoreleaseNew(new CollectionRoomPopup());
    popup->setDelegate(delegate);
    if (delegate) delegate->popupWillShown();
    popup->setCurrentPagePoint(currentScrollPoint);
    popup->setCollectionData(entry);
    // The background goes in first: children of equal depth draw in the order they were added, so
    // the picture and texts land above it.
    popup->makeBaseNode();
    popup->addCollectionSprite(stringAt(entry, CollectionEntry::kFrame));
    popup->addDescription(stringAt(entry, CollectionEntry::kText));
    popup->addTitle(stringAt(entry, CollectionEntry::kTitle));
    return popup;
}

void CollectionRoomPopup::makeBaseNode() {
    addFrame(this, "ks_collection_fbpoppup_bg.png", CGPointMake(245, 161));
    addFrame(this, "ks_collection_fbpoppup_flag.png", CGPointMake(67, 289), kFlagTag);
    addFrame(this, "ks_collection_fbpoppup_post.png", CGPointMake(251, 51), kPostTag);
    addFrame(this, "ks_collection_fbpoppup_x0.png", CGPointMake(456, 297), kCloseTag);
}

// The height is fitted first and the width is then tested at that scale. A 400 x 200 picture gets
// 140 / 200 = 0.7, its width would be 280, so the result is 140 / 400 = 0.35. Smaller pictures
// keep 1 and are not enlarged.
float CollectionRoomPopup::fitScale(CGSize size) {
    float scale = 1;
    if (size.height > kPictureBox) scale = kPictureBox / size.height;
    if (size.width * scale > kPictureBox) scale = kPictureBox / size.width;
    return scale;
}

void CollectionRoomPopup::addCollectionSprite(const std::string& frame) {
    CCSprite* picture = frame.empty() ? nullptr : CCSprite::spriteWithSpriteFrameName(frame);
    if (!picture) {
        pf::logf("CollectionRoomPopup :: no picture \"%s\"", frame.c_str());
        return;
    }
    picture->setPosition(CGPointMake(127, frame == "ks_collect2_3.png" ? 175 : 165));
    picture->setScale(fitScale(picture->contentSize()));
    addChild(picture);
}

std::string CollectionRoomPopup::lineBreaks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound is tested before the next character is read, so a backslash at the very end is
        // copied as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void CollectionRoomPopup::addDescription(const std::string& text) {
    const std::string shown = lineBreaks(text);
    int lines = 1;
    for (char c : shown) lines += c == '\n';
    // The box gets one line more than counted: two breaks make three lines and a height of (3 + 1)
    // * 14 = 56.
    CCLabelTTF* label = CCLabelTTF::labelWithString(shown, CGSizeMake(200, (lines + 1) * 14.0f), pf::TextAlignmentLeft,
                                                    pf::LineBreakModeClip, "Helvetica-Bold", 14);
    if (!label) return;
    label->setPosition(CGPointMake(338, 159));
    label->setColor(ccc3(111, 68, 30));
    addChild(label);
}

void CollectionRoomPopup::addTitle(const std::string& text) {
    CCLabelTTF* label =
        CCLabelTTF::labelWithString(text, CGSizeMake(200, 30), pf::TextAlignmentCenter, "Helvetica-Bold", 21);
    if (!label) return;
    label->setPosition(CGPointMake(307, 228));
    addChild(label);
}

void CollectionRoomPopup::fadeOutPopup() {
    // A second tap during the 0.2 s slide would otherwise queue another closePopup.
    if (closing_) return;
    closing_ = true;
    runAction(
        CCSequence::actions({CCMoveBy::actionWithDuration(0.2f, CGPointMake(0, -320)),
                             CCCallFunc::actionWithTarget(this, callfunc_selector(CollectionRoomPopup::closePopup))}));
}

void CollectionRoomPopup::closePopup() {
    // Removal from the parent may drop the last reference; keep holds the card until the delegate
    // has been told.
    pf::Ref<CollectionRoomPopup> keep(this);
    removeAllChildrenWithCleanup(true);
    if (parent()) removeFromParentAndCleanup(true);
    if (kspopupProtocol* d = delegate_) {
        // Cleared before the call, so that a repeated close cannot tell the delegate twice.
        delegate_ = nullptr;
        d->popupWillDisappear(true);
    }
}

void CollectionRoomPopup::postToFaceBook() {
    // The game has no Facebook client to post through yet.
    pf::logf("CollectionRoomPopup :: posting is not available");
}

bool CollectionRoomPopup::isTouchInside(CCNode* node, pf::Touch* touch) const {
    return online::isTouchInsideOnPage(node, touch, currentPagePoint_);
}

void CollectionRoomPopup::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    for (pf::Touch* touch : touches) {
        if (isTouchInside(getChildByTag(kCloseTag), touch))
            fadeOutPopup();
        else if (isTouchInside(getChildByTag(kPostTag), touch))
            postToFaceBook();
    }
}
