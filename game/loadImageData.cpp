/*
 * Builds the loading picture of a stage from an image atlas loaded on demand. The factory runs
 * initWithStageNum, which loads the atlas and stacks a visible blurred sprite under a sharp one at
 * zero opacity; fadeOutBlurImage later reveals the sharp one. The destructor rebuilds the atlas
 * name from stageNum_ to release it, so that field must still hold the loaded stage.
 */
#include "game/loadImageData.h"

#include <cstdio>

#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/base/CCArray.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/V15Util.h"

namespace {
// The longest int takes 11 characters, so with "ld" and the terminator the name needs at most 14
// of the 16 bytes.
std::string atlasName(int stage) {
    char name[16];
    std::snprintf(name, sizeof name, "ld%d", stage);
    return name;
}
constexpr int kEffectTag = 300;
}  // namespace

loadImageData::~loadImageData() {
    if (atlasLoaded_) V15Util::delAtlasSpriteJPG(atlasName(stageNum_));
    clearData();
}

loadImageData* loadImageData::makeWithStageNum(int stage) {
    auto* picture = pf::autoreleaseNew(new loadImageData());
    picture->initWithStageNum(stage);
    return picture;
}

std::string loadImageData::imageFile(int stage) { return atlasName(stage) + ".jpg"; }

void loadImageData::initWithStageNum(int stage) {
    setStageNum(stage);
    ccbNode_ = CCNode::node();
    const std::string atlas = atlasName(stage);
    V15Util::addAtlasSpriteJPG(atlas);
    atlasLoaded_ = true;
    CCSprite* blur = CCSprite::spriteWithSpriteFrameName(atlas + "_bu01.png");
    CCSprite* sharp = CCSprite::spriteWithSpriteFrameName(atlas + "_1.jpg");
    if (blur) {
        blur->setAnchorPoint(CGPointZero);
        blur->setScale(4.0f);
        blur->setTag(kBlurTag);
        ccbNode_->addChild(blur);
    }
    if (sharp) {
        sharp->setAnchorPoint(CGPointZero);
        sharp->setTag(kSharpTag);
        sharp->setOpacity(0);
        // Added after the blurred sprite at the same depth, so it draws on top and covers it once
        // opaque.
        ccbNode_->addChild(sharp);
    }
    addChild(ccbNode_);
}

void loadImageData::setStageNum(int stage) {
    clearData();
    stageNum_ = stage;
}

// The blurred sprite keeps its opacity; the sharp one simply covers it.
void loadImageData::fadeOutBlurImage() {
    if (CCNode* sharp = ccbNode_ ? ccbNode_->getChildByTag(kSharpTag) : nullptr)
        sharp->runAction(CCFadeIn::actionWithDuration(1.0f));
}

void loadImageData::runEffect() {
    if (!ccbNode_ || !ccbNode_->children()) return;
    for (pf::Object* child : *ccbNode_->children()) {
        auto* node = static_cast<CCNode*>(child);
        if (node->tag() != kEffectTag) continue;
        node->runAction(
            CCSequence::actions({CCEaseExponentialIn::actionWithAction(CCScaleTo::actionWithDuration(0.5f, 1.2f)),
                                 CCScaleTo::actionWithDuration(0.25f, 1.0f)}));
    }
}
