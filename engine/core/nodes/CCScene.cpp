#include "engine/core/nodes/CCScene.h"

#include "engine/core/director/CCDirector.h"

CCScene::CCScene() {
    isRelativeAnchorPoint_ = false;
    // Written straight into the field: the pixel anchor point follows from the
    // content size below.
    anchorPoint_ = CGPointMake(0.5f, 0.5f);
    setContentSize(CCDirector::sharedDirector()->winSize());
}

CCScene* CCScene::node() { return pf::autoreleased<CCScene>(); }
