/*
 * Shows a full-window coloured card on the back layer, with a title when the atlas has one for the
 * role. start takes a reference on the atlas and close gives it back, so the two must be called in
 * pairs.
 */
#include "framework/PlaceholderET.h"

#include <functional>

#include "engine/core/director/CCDirector.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "framework/V15Util.h"

namespace {
constexpr const char* kAtlas = "placeholder";

// A calm colour per role, so screens are told apart at a glance.
ccColor4B backgroundFor(const std::string& role) {
    // Different bits of the hash feed each channel, and the remainders keep red and green within
    // 40 to 119 and blue within 60 to 159, so the casts to a byte lose nothing.
    size_t h = std::hash<std::string>()(role);
    return ccColor4B{static_cast<GLubyte>(40 + h % 80), static_cast<GLubyte>(40 + (h >> 8) % 80),
                     static_cast<GLubyte>(60 + (h >> 16) % 100), 255};
}
}  // namespace

PlaceholderET::PlaceholderET(float interval, std::string role) : V15EventTarget(interval), role_(std::move(role)) {}

void PlaceholderET::start() {
    V15Util::addAtlasSprite(kAtlas);
    CGSize win = CCDirector::sharedDirector()->winSize();
    auto card = pf::Ref<CCNode>(CCLayerColor::layerWithColor(backgroundFor(role_), win.width, win.height));
    std::string frame = "ph_" + role_ + ".png";
    // Without a frame for this role the card stays a plain colour.
    if (CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(frame)) {
        CCSprite* title = CCSprite::spriteWithSpriteFrameName(frame);
        title->setPosition(CGPointMake(win.width / 2, win.height / 2));
        card->addChild(title);
    }
    getBackLayer()->addChild(card);
    card_ = card;
}

void PlaceholderET::close() {
    if (card_) card_->removeFromParentAndCleanup(true);
    card_ = nullptr;
    V15Util::delAtlasSprite(kAtlas);
}
