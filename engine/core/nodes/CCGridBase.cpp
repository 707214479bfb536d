/*
 * Switches GL between a flat window projection, under which a node's subtree is drawn, and a
 * perspective one, under which the grid itself is drawn. beforeDraw() sets the first; afterDraw()
 * sets the second, turns it for the device orientation, adds the node's camera and calls blit().
 * Both switches end in model-view mode, which the matrix calls after them rely on.
 */
#include "engine/core/nodes/CCGridBase.h"

#include <stdexcept>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccMatrix.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCCamera.h"
#include "engine/core/nodes/CCNode.h"
#include "platform/gles/GL.h"

void CCGridBase::setActive(bool active) {
    active_ = active;
    if (!active) {
        CCDirector* director = CCDirector::sharedDirector();
        director->setProjection(director->projection());
    }
}

void CCGridBase::beforeDraw() { set2DProjection(); }

void CCGridBase::afterDraw(CCNode* target) {
    set3DProjection();
    applyLandscape();
    if (target && target->camera_ && target->camera_->dirty()) {
        const CGPoint offset = target->anchorPointInPixels();
        // The camera works about the origin, so the anchor is moved there and back.
        // CCNode::transform() leaves the camera out while the grid is active.
        glTranslatef(offset.x, offset.y, 0);
        target->camera_->locate();
        glTranslatef(-offset.x, -offset.y, 0);
    }
    blit();
}

void CCGridBase::blit() {
    ccLog("GridBase: Abstract class needs implementation");
    throw std::logic_error("GridBase: Abstract class needs implementation");
}

void CCGridBase::set2DProjection() {
    const CGSize size = CCDirector::sharedDirector()->winSizeInPixels();
    glLoadIdentity();
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, size.width, 0, size.height, -1024, 1024);
    glMatrixMode(GL_MODELVIEW);
}

void CCGridBase::set3DProjection() {
    CCDirector* director = CCDirector::sharedDirector();
    const CGSize size = director->displaySizeInPixels();
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A 480 x 320 display gives the aspect 1.5; a height of 0 gives 1 instead of a division by
    // zero.
    ccPerspective(60, size.height > 0 ? size.width / size.height : 1.0f, 0.5f, 1500.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ccLookAt(size.width / 2, size.height / 2, director->getZEye(), size.width / 2, size.height / 2, 0, 0, 1, 0);
}

// The director's transform for its device orientation, about the display's centre.
void CCGridBase::applyLandscape() { CCDirector::sharedDirector()->applyOrientation(); }
