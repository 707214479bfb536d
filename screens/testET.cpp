/*
 * Shows three level buttons and turns the one released on into a level mode of 0, 1 or 2 in the
 * global game state, then changes to the game screen. start builds the scene and enables touches;
 * close undoes both, and the touch handlers ignore input while there is no scene.
 */
#include "screens/testET.h"

#include "framework/CCBReader.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "screens/ScreenKit.h"

void testET::start() {
    V15Util::addAtlasSprite("test_mode");
    m_Builder = CCBReader::nodeGraphFromFile("test_mode.ccb");
    // Keeps m_Builder non-null when the scene does not load; the screen is then empty and has no
    // buttons to find.
    if (!m_Builder) m_Builder = CCNode::node();
    setIsTouchEnabled(true);
    m_Builder->setScale(1.0f);
    addChild(m_Builder);
}

void testET::close() {
    V15Util::delAtlasSprite("test_mode");
    removeAllChildrenWithCleanup(true);
    m_Builder = nullptr;
    setIsTouchEnabled(false);
}

void testET::Easy() {
    globalData::sharedClass()->setLevelMode(0);
    Exit();
}

void testET::Normal() {
    globalData::sharedClass()->setLevelMode(1);
    Exit();
}

void testET::Hard() {
    globalData::sharedClass()->setLevelMode(2);
    Exit();
}

// Each level method stores its mode before calling this, so the mode is already set when the
// screen change is requested.
void testET::Exit() { screens::goToScreen(kETGame); }

void testET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    const CGPoint p = screens::glPoint(touch);
    for (int tag = kEasy; tag <= kFourth; ++tag) screens::hits(m_Builder->getChildByTag(tag), p);
}

void testET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    const CGPoint p = screens::glPoint(touch);
    if (screens::hits(m_Builder->getChildByTag(kEasy), p))
        Easy();
    else if (screens::hits(m_Builder->getChildByTag(kNormal), p))
        Normal();
    else if (screens::hits(m_Builder->getChildByTag(kHard), p))
        Hard();
}
