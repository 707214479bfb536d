// The generic popup: showing a face over a screen, the class-wide flags, touch
// tracking through its menu, the buttons' actions and the delegate's callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "framework/CCBReader.h"
#include "framework/V15Util.h"
#include "framework/popupET.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Touch.h"
#include "tests/framework/FrameworkFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// One object acts as both delegate and services, so a single log shows the order of calls across
// the two interfaces.
class Recorder : public kspopupProtocol, public PopupServices {
public:
    std::vector<std::string> log;
    // Not owned. A test that makes a new popup has to point this at it, or the callbacks look at
    // the old one.
    popupET* popup = nullptr;
    V15EventTarget* showAgainOn = nullptr;

    // Records whether the popup already had a parent when the call came. The tests expect plain
    // "shown", which means the delegate is told first.
    void popupWillShown() override { log.push_back(popup && popup->parent() ? "shown (placed)" : "shown"); }
    void popupWillDisappear(bool yes) override {
        // " active" is added if the class-wide flag is still set during the callback. The expected
        // texts lack it, so closing must clear the flag before telling the delegate.
        log.push_back(std::string("disappear ") + (yes ? "YES" : "NO") + (popupET::isActive() ? " active" : ""));
        if (showAgainOn) {
            // Closing has already taken the delegate away, so it is set again, and before show()
            // so that the new "shown" call arrives too.
            popup->setDelegate(this);
            popup->show(3, showAgainOn);
            // Cleared so that the next close ends the popup instead of showing it once more.
            showAgainOn = nullptr;
        }
    }
    void rateIt() override { log.push_back("rateIt"); }
    void laterRate() override { log.push_back("laterRate"); }
    void giftApp() override { log.push_back("giftApp"); }
    void sendLogSendPresent() override { log.push_back("sendLogSendPresent"); }
};

// Reports its destruction.
class ProbePopup : public popupET {
public:
    explicit ProbePopup(bool* gone) : gone_(gone) {}
    ~ProbePopup() override { *gone_ = true; }

private:
    // Points at a flag in the test, which has to outlive the popup because the destructor writes
    // to it.
    bool* gone_;
};

class PopupTest : public klfw::FrameworkGLTest {
protected:
    // The view goes to the director before a popup is made, and the scene is entered before
    // anything is shown, so a popup added to the screen starts running at once.
    void SetUp() override {
        klfw::FrameworkGLTest::SetUp();
        pf::Bundle::setMainResourcePath(kl::bundleDir());
        view_ = EAGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view_, nullptr);
        CCDirector::sharedDirector()->setOpenGLView(view_);
        CCBReader::setDoubleSize(V15Util::isRetina());
        // These flags belong to the class and not to one popup, so they would carry over from test
        // to test. They are reset here and again in TearDown.
        popupET::setActive(false);
        popupET::setIsTouchedState(0);
        // The class keeps a plain pointer to a member of this fixture, so TearDown has to clear it
        // before the fixture goes.
        popupET::setServices(&rec);
        scene = pf::make<CCScene>();
        screen = pf::make<V15EventTarget>();
        scene->addChild(screen.get());
        scene->onEnter();
        popup = popupET::makeET(0);
        rec.popup = popup.get();
        popup->setDelegate(&rec);
    }
    // Works from the inside out: leave the scene, drop the references, drain the pool, and only
    // then take away the services, the dispatcher's delegates and the director. Popups that die in
    // the drain still find all of these in place.
    void TearDown() override {
        scene->onExit();
        popup = nullptr;
        screen = nullptr;
        scene = nullptr;
        pool.drain();
        popupET::setServices(nullptr);
        popupET::setActive(false);
        popupET::setIsTouchedState(0);
        CCBReader::setDoubleSize(false);
        CCTouchDispatcher::sharedDispatcher()->removeAllDelegates();
        CCDirector::purgeSharedDirector();
        klfw::FrameworkGLTest::TearDown();
    }

    // All the faces sit in one tree and carry their type as tag, so this finds hidden ones as
    // well.
    CCNode* face(int type) const { return popup->builderMenu()->getChildByTag(type); }
    // Tag 1 is YES and tag 2 is NO. Valid only while a face is shown: getMenu() is null before
    // show() and after closing.
    CCMenuItem* button(int tag) const { return static_cast<CCMenuItem*>(popup->getMenu()->getChildByTag(tag)); }
    // The result includes the node's scale and position at this moment, so it has to be read again
    // after the face has moved.
    static CGPoint centre(CCNode* n) {
        return n->convertToWorldSpace(CGPointMake(n->contentSize().width / 2, n->contentSize().height / 2));
    }
    // The tests think in GL coordinates, with y going up, while a touch carries view coordinates
    // with y going down; convertToUI() changes from one to the other.
    pf::Ref<pf::Touch> touchAt(CGPoint gl) {
        return pf::make<pf::Touch>(view_, nullptr, CCDirector::sharedDirector()->convertToUI(gl), 0.0);
    }
    // A finger through the touch dispatcher.
    pf::Ref<pf::Touch> began(CGPoint gl) {
        auto t = touchAt(gl);
        CCTouchDispatcher::sharedDispatcher()->touchesBegan({t.get()}, nullptr);
        return t;
    }
    // Moves the same touch object on instead of making a new one, so that the end belongs to the
    // press that began it.
    void ended(pf::Touch* t, CGPoint gl) {
        t->update(pf::TouchPhase::Ended, CCDirector::sharedDirector()->convertToUI(gl), 0.0);
        CCTouchDispatcher::sharedDispatcher()->touchesEnded({t}, nullptr);
    }
    void tap(CGPoint gl) { ended(began(gl).get(), gl); }

    // Members are destroyed in reverse order, so the pool goes after the references below it. For
    // the same reason rec stands before popup, which points to it.
    pf::AutoreleasePool pool;
    EAGLView* view_ = nullptr;
    Recorder rec;
    pf::Ref<CCScene> scene;
    pf::Ref<V15EventTarget> screen;
    pf::Ref<popupET> popup;
};

TEST_F(PopupTest, ShowPlacesTheFaceOverTheScreenAndSetsTheFlags) {
    for (int type = 0; type < popupET::kFaceCount; ++type) {
        SCOPED_TRACE(type);
        // A fresh popup for each type, so that nothing from the face shown before can affect this
        // one.
        popup = popupET::makeET(0);
        rec.popup = popup.get();
        rec.log.clear();
        popup->setDelegate(&rec);
        // Set to 1 beforehand, so that the 0 expected below proves that show() resets it.
        popupET::setIsTouchedState(1);
        LogCapture log;
        popup->show(type, screen.get());
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();

        EXPECT_EQ(rec.log, std::vector<std::string>{"shown"});  // before the popup is placed
        EXPECT_TRUE(popupET::isActive());
        EXPECT_EQ(popupET::isTouchedState(), 0);
        EXPECT_EQ(popup->parent(), screen.get());
        EXPECT_EQ(popup->zOrder(), 100);
        EXPECT_EQ(popup->target(), screen.get());
        EXPECT_TRUE(popup->isTouchEnabled());
        EXPECT_EQ(popup->getSelectTag(), type);
        ASSERT_TRUE(popup->builderMenu());
        EXPECT_EQ(popup->builderMenu()->parent(), popup.get());
        for (int other = 0; other < popupET::kFaceCount; ++other) EXPECT_EQ(face(other)->visible(), other == type);
        ASSERT_TRUE(popup->getMenu());
        EXPECT_EQ(popup->getMenu(), face(type)->getChildByTag(popupET::kMenuTag));

        // The face pops up from the scene file's scale.
        EXPECT_LT(face(type)->scaleX(), 1.0f);
        // Three ticks of 0.05 s give 0.15 s, after which the pop must have ended at exactly full
        // scale.
        CCScheduler::sharedScheduler()->tick(0.05f);
        CCScheduler::sharedScheduler()->tick(0.05f);
        CCScheduler::sharedScheduler()->tick(0.05f);
        EXPECT_FLOAT_EQ(face(type)->scaleX(), 1.0f);
        EXPECT_FLOAT_EQ(face(type)->scaleY(), 1.0f);

        // Takes the popup off the screen and clears the active flag, so the next type starts from
        // a clean state.
        popup->touchedNO();
    }
}

TEST_F(PopupTest, ButtonsRunTheTypesActionThenLeaveAndTellTheDelegate) {
    struct Case {
        int type;
        bool yes;
        std::vector<std::string> actions;
        // The value of the flag after closing. Type 1 leaves it at 1 for NO as well as for YES;
        // the other types here leave the 0 that show() set.
        int touchedState;
    };
    const Case cases[] = {
        {0, true, {"rateIt"}, 0},
        {0, false, {"laterRate"}, 0},
        {1, true, {"sendLogSendPresent", "giftApp"}, 1},
        {1, false, {}, 1},
        {2, true, {}, 0},
        {6, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.yes ? " YES" : " NO"));
        popup = popupET::makeET(0);
        rec.popup = popup.get();
        popup->setDelegate(&rec);
        popup->show(c.type, screen.get());
        // Drops the "shown" entry, so that only what the button causes is compared.
        rec.log.clear();
        c.yes ? popup->touchedYES() : popup->touchedNO();

        std::vector<std::string> expected = c.actions;
        expected.push_back(c.yes ? "disappear YES" : "disappear NO");  // not active any more
        EXPECT_EQ(rec.log, expected);
        EXPECT_EQ(popupET::isTouchedState(), c.touchedState);
        EXPECT_FALSE(popupET::isActive());
        EXPECT_EQ(popup->parent(), nullptr);
        EXPECT_EQ(popup->delegate(), nullptr);
        EXPECT_EQ(popup->builderMenu(), nullptr);
        EXPECT_EQ(popup->getMenu(), nullptr);
        // While shown there is a fourth child, the scene tree with the faces; closing must remove
        // that one and keep the rest.
        EXPECT_EQ(popup->children()->count(), 3u);  // the screen's empty sublayers
        EXPECT_FALSE(popup->isRunning());
    }
}

TEST_F(PopupTest, WithoutServicesTheButtonsStillClose) {
    // Only the services are gone. The recorder is still the delegate, so the closing call arrives
    // while "sendLogSendPresent" and "giftApp" stay out of the log.
    popupET::setServices(nullptr);
    popup->show(1, screen.get());
    popup->touchedYES();
    EXPECT_EQ(popupET::isTouchedState(), 1);
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(rec.log.back(), "disappear YES");
}

// The question faces (rating and gift) carry YES and NO; the messages one OK.
TEST_F(PopupTest, TouchesReachTheMenuThroughTheScreensDispatcher) {
    popup->show(1, screen.get());
    CCMenu* menu = popup->getMenu();
    CCMenuItem* yes = button(1);
    CCMenuItem* no = button(2);
    const CGPoint nowhere = CGPointMake(20, 300);

    // Outside every item: nothing, begin or end.
    tap(nowhere);
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_EQ(menu->selectedItem(), nullptr);
    EXPECT_TRUE(popupET::isActive());

    // A press is tracked; a second finger meanwhile is ignored.
    pf::Ref<pf::Touch> first = began(centre(yes));
    EXPECT_EQ(menu->state(), kCCMenuStateTrackingTouch);
    EXPECT_TRUE(yes->isSelected());
    // The menu is already tracking the first finger, so this press must neither select NO nor take
    // the selection away from YES.
    began(centre(no));
    EXPECT_EQ(menu->selectedItem(), yes);
    EXPECT_FALSE(no->isSelected());

    // Ending elsewhere still activates the pressed item.
    ended(first.get(), nowhere);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"shown", "sendLogSendPresent", "giftApp", "disappear YES"}));
    EXPECT_FALSE(popupET::isActive());
}

TEST_F(PopupTest, ClearTouchStateForgetsAPress) {
    popup->show(1, screen.get());
    CCMenu* menu = popup->getMenu();
    CCMenuItem* no = button(2);
    pf::Ref<pf::Touch> t = began(centre(no));
    ASSERT_EQ(menu->state(), kCCMenuStateTrackingTouch);
    menu->clearTouchState();
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_EQ(menu->selectedItem(), nullptr);
    EXPECT_FALSE(no->isSelected());
    // The finger lifts right on the NO button, but the press was forgotten, so nothing may run.
    // The log still holds the single "shown" entry.
    ended(t.get(), centre(no));
    EXPECT_TRUE(popupET::isActive());
    EXPECT_EQ(rec.log.size(), 1u);
}

TEST_F(PopupTest, OffsetXShiftsTouchesAndMovePositionMovesTheFace) {
    popup->show(4, screen.get());
    // The offset is taken from a touch's x before the menu looks at it: a tap at x is tested at x
    // - 200.
    popup->setOffsetX(200);
    const CGPoint yes = centre(button(1));
    tap(yes);  // lands 200 points left of the button
    EXPECT_TRUE(popupET::isActive());

    const CGPoint before = face(4)->position();
    // Moves the face by the given amounts, not to them.
    popup->movePosition(CGPointMake(200, -10));
    EXPECT_EQ(face(4)->position().x, before.x + 200);
    EXPECT_EQ(face(4)->position().y, before.y - 10);
    const CGPoint moved = centre(button(1));
    EXPECT_EQ(moved.x, yes.x + 200);
    // The button now stands at yes.x + 200 and the offset still takes 200 off the touch, so the
    // finger has to come down at yes.x + 400 to hit it.
    tap(CGPointMake(moved.x + 200, moved.y));  // the face moved with the page: offset twice
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(rec.log.back(), "disappear YES");
}

TEST_F(PopupTest, TypesWithoutAFaceStillLockTheScreensUntilThePopupGoes) {
    // One type past the faces and one before them. show() must cope with both without finding a
    // face or a menu.
    for (int type : {7, -1}) {
        SCOPED_TRACE(type);
        pf::Ref<popupET> p = popupET::makeET(0);
        p->show(type, screen.get());
        EXPECT_TRUE(popupET::isActive());
        EXPECT_TRUE(p->isTouchEnabled());
        EXPECT_EQ(p->getMenu(), nullptr);
        for (int t = 0; t < popupET::kFaceCount; ++t) EXPECT_FALSE(p->builderMenu()->getChildByTag(t)->visible());
        tap(CGPointMake(170, 105));  // where a YES button would be: nothing
        // There is no visible face to move, and the call must simply do nothing harmful to the
        // popup's state.
        p->movePosition(CGPointMake(5, 5));
        EXPECT_TRUE(popupET::isActive());

        // Its screen dropping it (a scene change) releases the lock.
        p->removeFromParentAndCleanup(true);
        // No button was pressed, so the flag has to be cleared by the popup's going. The test's
        // reference and those in the pool are dropped before it is read.
        p = nullptr;
        pool.drain();
        EXPECT_FALSE(popupET::isActive());
    }
}

TEST_F(PopupTest, APopupHeldOnlyByItsScreenOutlivesItsButton) {
    bool gone = false;
    {
        auto probe = pf::make<ProbePopup>(&gone);
        probe->setDelegate(&rec);
        probe->show(1, screen.get());
        popup = probe;
    }
    // Read while popup is still set, because button() goes through it.
    const CGPoint no = centre(button(2));
    popupET* raw = popup.get();
    popup = nullptr;  // the screen holds it alone
    // Routed by hand (the dispatcher would keep its receiver): the button
    // removes the popup from the screen in the middle of its own touch.
    const auto press = touchAt(no);
    raw->ccTouchesBegan({press.get()}, nullptr);
    raw->ccTouchesEnded({press.get()}, nullptr);
    EXPECT_EQ(rec.log.back(), "disappear NO");
    // An ASSERT, since the lines below use the raw pointer. The popup left its only parent during
    // the touch and must still be alive until the pool is drained.
    ASSERT_FALSE(gone);
    // Touches that still arrive find no menu.
    const auto t = touchAt(no);
    raw->ccTouchesBegan({t.get()}, nullptr);
    raw->ccTouchesEnded({t.get()}, nullptr);
    // An empty set of touches is accepted too.
    raw->ccTouchesBegan({}, nullptr);
    pool.drain();
    EXPECT_TRUE(gone);
}

// The callback runs inside touchedYES(), and it shows type 3 before that call returns. Whatever
// closing does after the callback must not undo the new showing, so the flag, delegate and parent
// are checked.
TEST_F(PopupTest, TheDelegateMayShowThePopupAgainFromItsCallback) {
    popup->show(2, screen.get());
    rec.showAgainOn = screen.get();
    popup->touchedYES();
    EXPECT_TRUE(popupET::isActive());
    EXPECT_EQ(popup->getSelectTag(), 3);
    EXPECT_EQ(popup->delegate(), &rec);
    EXPECT_EQ(popup->parent(), screen.get());
    popup->touchedNO();
    EXPECT_EQ(rec.log.back(), "disappear NO");
}

TEST_F(PopupTest, ShowRefusesANullScreenAndAShownPopupMovesWhole) {
    {
        LogCapture log;
        // Refused before anything changes: the delegate hears nothing, no flag is set and the
        // popup has no parent.
        popup->show(0, nullptr);
        EXPECT_TRUE(log.contains("WARNING!"));
    }
    EXPECT_TRUE(rec.log.empty());
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(popup->parent(), nullptr);

    pf::Ref<V15EventTarget> other = pf::make<V15EventTarget>();
    scene->addChild(other.get());
    popup->show(0, screen.get());
    // The popup is still on the first screen. It has to leave that one and replace its scene tree;
    // a tree left over would make 5 children instead of 4.
    popup->show(2, other.get());
    EXPECT_EQ(popup->parent(), other.get());
    EXPECT_EQ(popup->children()->count(), 4u);  // sublayers and one scene tree
    EXPECT_FALSE(face(0)->visible());
    EXPECT_TRUE(face(2)->visible());
}

TEST_F(PopupTest, IsTouchInsideUsesPositionAnchorAndSize) {
    pf::Ref<CCNode> node = pf::make<CCNode>();
    node->setPosition(CGPointMake(100, 100));
    node->setContentSize(CGSizeMake(40, 20));
    node->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    // The size is halved unless the display is retina. Then 40 x 20 becomes 20 x 10, and around
    // (100, 100) the box covers x 90..110 and y 95..105; on retina it is x 80..120 and y 90..110.
    const float scale = V15Util::isRetina() ? 1.0f : 0.5f;
    const float w = 40 * scale, h = 20 * scale;
    struct Case {
        CGPoint p;
        bool inside;
    };
    const Case cases[] = {
        {{100, 100}, true},
        {{100 - w / 2, 100 - h / 2}, true},  // left and bottom edges
        {{100 + w / 2, 100}, false},         // right edge
        {{100, 100 + h / 2}, false},         // top edge
        {{100 - w / 2 - 1, 100}, false},
        {{100, 100 - h / 2 - 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y);
        // The temporary reference keeps the touch alive until the call has returned.
        EXPECT_EQ(popup->isTouchInside(node.get(), touchAt(c.p).get()), c.inside);
    }
    EXPECT_FALSE(popup->isTouchInside(nullptr, touchAt({100, 100}).get()));
    EXPECT_FALSE(popup->isTouchInside(node.get(), nullptr));
}

}  // namespace
