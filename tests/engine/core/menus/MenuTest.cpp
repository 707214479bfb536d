// Menus and menu items: tracking synthetic touches through the touch
// dispatcher, the point-driven tracking operations, the item kinds, and the
// layouts.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/labels/CCLabelTTF.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/menus/CCMenuItem.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTextureCache.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "tests/engine/helpers/SharedLoop.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"

namespace {

// The target of the items' callbacks.
struct Receiver : pf::Object {
    PF_CLASS(Receiver)
    std::vector<pf::Object*> senders;
    std::vector<uint32_t> toggleIndices;
    // Senders are kept as plain pointers and compared by address, so the list does not keep an
    // item alive.
    void pressed(pf::Object* sender) { senders.push_back(sender); }
    void toggled(pf::Object* sender) {
        // The cast holds only for toggle items, so no other kind may use this callback. The index
        // is read during the call, which shows whether the toggle moves on before or after it
        // reports.
        toggleIndices.push_back(static_cast<CCMenuItemToggle*>(sender)->selectedIndex());
    }
};

// A receiver behind the menu that never claims; counts the touches it sees.
struct Behind : pf::Object, CCTargetedTouchDelegate {
    PF_CLASS(Behind)
    int began = 0;
    bool ccTouchBegan(pf::Touch*, pf::Event*) override {
        ++began;
        // Refusing the touch leaves it to others, so began rises exactly when nothing ahead has
        // swallowed the touch.
        return false;
    }
};

using kl::tick;

// A plain item of the given size that reports to the receiver.
CCMenuItem* box(Receiver* r, float w, float h) {
    CCMenuItem* item = CCMenuItem::itemWithTarget(r, callfuncO_selector(Receiver::pressed));
    // The item has no picture to take a size from, and hit tests and layouts both work from the
    // content size.
    item->setContentSize(CGSizeMake(w, h));
    return item;
}

// Fixture with a 480 x 320 view. Tests drive a menu in two ways: began, moved and ended send a
// touch through the dispatcher to a menu that has entered, while touchBegin and touchEnd call the
// menu directly.
class MenuTest : public kl::GLTest {
protected:
    void SetUp() override {
        kl::GLTest::SetUp();
        // The scale factor is global and may have been left changed. At 1, points and pixels agree
        // and the coordinates in the tests hold.
        ccSetContentScaleFactor(1);
        view_ = EAGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view_, nullptr);
        CCDirector::sharedDirector()->setOpenGLView(view_);
        receiver = pf::make<Receiver>();
    }
    void TearDown() override {
        // Delegates go first, while the objects behind them still exist. The shared objects follow
        // before the base class tears down its part, so no menu, action or texture reaches the
        // next test.
        CCTouchDispatcher::sharedDispatcher()->removeAllDelegates();
        CCDirector::purgeSharedDirector();
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
        CCTextureCache::purgeSharedTextureCache();
        kl::GLTest::TearDown();
    }

    // A finger going down at a GL point (points), through the dispatcher.
    pf::Ref<pf::Touch> began(CGPoint gl) {
        // Touches carry view coordinates, with y downwards, while the tests think in GL points, so
        // each point is converted on its way in.
        auto t = pf::make<pf::Touch>(view_, nullptr, CCDirector::sharedDirector()->convertToUI(gl), 0.0);
        CCTouchDispatcher::sharedDispatcher()->touchesBegan({t.get()}, nullptr);
        return t;
    }
    void moved(pf::Touch* t, CGPoint gl) {
        // The same touch object is updated and sent again, so the dispatcher can match it to the
        // delegate that claimed it. A new object would look like another finger.
        t->update(pf::TouchPhase::Moved, CCDirector::sharedDirector()->convertToUI(gl), 0.0);
        CCTouchDispatcher::sharedDispatcher()->touchesMoved({t}, nullptr);
    }
    void ended(pf::Touch* t, CGPoint gl) {
        t->update(pf::TouchPhase::Ended, CCDirector::sharedDirector()->convertToUI(gl), 0.0);
        CCTouchDispatcher::sharedDispatcher()->touchesEnded({t}, nullptr);
    }
    // The centre of a node in GL coordinates.
    static CGPoint centre(CCNode* n) {
        // Going through world space takes in the position and scale of the node and its parents,
        // so the result is right only after the layout is done.
        return n->convertToWorldSpace(CGPointMake(n->contentSize().width / 2, n->contentSize().height / 2));
    }

    EAGLView* view_ = nullptr;
    pf::Ref<Receiver> receiver;
};

TEST_F(MenuTest, PressDragReleaseSelectsZoomsAndActivates) {
    CCMenuItemFont* play = CCMenuItemFont::itemFromString("Play", receiver, callfuncO_selector(Receiver::pressed));
    CCMenuItemFont* quit = CCMenuItemFont::itemFromString("Quit", receiver, callfuncO_selector(Receiver::pressed));
    ASSERT_TRUE(play && quit);
    EXPECT_GT(play->contentSize().height, 20);
    CCMenu* menu = CCMenu::menuWithItems({play, quit});
    menu->alignItemsVerticallyWithPadding(20);
    // Entering puts the menu in reach of the dispatcher and lets its items run actions. Without it
    // the touches below would go straight to behind.
    menu->onEnter();
    auto behind = pf::make<Behind>();
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(behind, 0, false);
    const CGPoint playAt = centre(play), quitAt = centre(quit), nowhere = CGPointMake(10, 10);

    // Nothing hit: the menu does not claim the touch.
    pf::Ref<pf::Touch> t = began(nowhere);
    EXPECT_EQ(behind->began, 1);
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    ended(t, nowhere);

    t = began(playAt);
    EXPECT_EQ(behind->began, 1);  // claimed and swallowed
    EXPECT_EQ(menu->state(), kCCMenuStateTrackingTouch);
    EXPECT_EQ(menu->selectedItem(), play);
    EXPECT_TRUE(play->isSelected());
    // The first tick starts the action without using up time. The 0.11 s that follow carry the
    // zoom to its end at 1.2 times the resting scale.
    tick(0);
    tick(0.11f);
    EXPECT_FLOAT_EQ(play->scale(), 1.2f);

    // One move does both halves of the change: play is unselected and shrinks while quit is
    // selected and grows, so one pair of ticks finishes both zooms.
    moved(t, quitAt);
    EXPECT_FALSE(play->isSelected());
    EXPECT_TRUE(quit->isSelected());
    tick(0);
    tick(0.11f);
    EXPECT_FLOAT_EQ(play->scale(), 1.0f);
    EXPECT_FLOAT_EQ(quit->scale(), 1.2f);

    moved(t, nowhere);
    EXPECT_EQ(menu->selectedItem(), nullptr);
    EXPECT_FALSE(quit->isSelected());
    // The menu goes on tracking while the finger is off every item, so sliding back selects play
    // again and the release activates it.
    moved(t, playAt);
    ended(t, playAt);
    EXPECT_EQ(receiver->senders, std::vector<pf::Object*>{play});
    EXPECT_FLOAT_EQ(play->scale(), 1.0f);  // activation ends the zoom at once
    EXPECT_FALSE(play->isSelected());
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_EQ(menu->selectedItem(), play);  // kept until the next touch

    // A touch that ends off every item activates nothing.
    t = began(quitAt);
    moved(t, nowhere);
    ended(t, nowhere);
    // Still the single entry from play: the slide off quit cleared the selection before the
    // release.
    EXPECT_EQ(receiver->senders.size(), 1u);

    // An invisible menu claims nothing.
    menu->setVisible(false);
    t = began(playAt);
    // The first touch missed and counted once. The touches on play and quit were claimed, so this
    // one makes two.
    EXPECT_EQ(behind->began, 2);
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    menu->onExit();
}

TEST_F(MenuTest, HitTestTakesTheFirstVisibleEnabledItem) {
    CCMenuItem* a = box(receiver, 20, 20);
    CCMenuItem* b = box(receiver, 20, 20);
    CCMenuItem* disabled = box(receiver, 20, 20);
    CCMenuItem* hidden = box(receiver, 20, 20);
    // The nullptr ends the list, so the 5 x 5 box after it is created but not added.
    CCMenu* menu = CCMenu::menuWithItems({a, b, disabled, hidden, nullptr, box(receiver, 5, 5)});
    EXPECT_EQ(menu->children()->count(), 4u);  // the list ends at nullptr
    // A menu starts at the middle of the 480 x 320 view, so an item at (x, 0) has its centre at
    // (240 + x, 160) in GL.
    EXPECT_EQ(menu->position(), CGPointMake(240, 160));
    a->setPosition(CGPointMake(0, 0));  // covers x 230..250, y 150..170 in GL
    // Covers x 240 to 260, so it shares 240 to 250 with a.
    b->setPosition(CGPointMake(10, 0));
    disabled->setPosition(CGPointMake(100, 0));
    disabled->setIsEnabled(false);
    hidden->setPosition(CGPointMake(-100, 0));
    hidden->setVisible(false);

    struct Case {
        CGPoint at;
        CCMenuItem* expected;
    };
    // Item areas are half open: a contains x = 230 but not x = 250, which falls to b. At x = 245
    // both match, and the earlier child wins.
    const Case cases[] = {
        {{245, 160}, a},                                  // overlap: the lower z order wins
        {{255, 160}, b},                                  //
        {{230, 150}, a},                                  // left and bottom edges are inside
        {{250, 160}, b},                                  // a's right edge is outside
        {{235, 170}, nullptr},                            // top edge outside
        {{229.5f, 160}, nullptr}, {{340, 160}, nullptr},  // disabled
        {{140, 160}, nullptr},                            // invisible
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(menu->itermForTouchAtPos(c.at), c.expected);
    }

    // A scaled item is hit over its scaled area.
    a->setScale(2);
    // At scale 2 item a covers x 220 to 260, so 222 now hits although it lay outside the original
    // 230 to 250.
    EXPECT_EQ(menu->itermForTouchAtPos(CGPointMake(222, 160)), a);
}

TEST_F(MenuTest, PointDrivenTracking) {
    CCMenuItem* a = box(receiver, 40, 40);
    CCMenuItem* b = box(receiver, 40, 40);
    CCMenu* menu = CCMenu::menuWithItems({a, b});
    // Two widths of 40 and a gap of 10 make 90, so the centres lie 25 to each side of the menu, at
    // x = 215 and 265 in GL.
    menu->alignItemsHorizontallyWithPadding(10);
    const CGPoint aAt = centre(a), bAt = centre(b), nowhere = CGPointMake(10, 10);

    // A touch that begins outside every item does nothing, nor does its end.
    EXPECT_FALSE(menu->touchBegin(nowhere));
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_EQ(menu->selectedItem(), nullptr);
    // The point lies on a, but with no touch being tracked the end is ignored.
    menu->touchEnd(aAt);
    EXPECT_TRUE(receiver->senders.empty());

    EXPECT_TRUE(menu->touchBegin(aAt));
    EXPECT_EQ(menu->state(), kCCMenuStateTrackingTouch);
    EXPECT_TRUE(a->isSelected());
    // Refused without touching the running selection, so a second finger cannot take over the
    // menu.
    EXPECT_FALSE(menu->touchBegin(bAt));  // already tracking
    EXPECT_EQ(menu->selectedItem(), a);
    // touchEnd acts on the selected item and not on the point it is given. The dispatcher test
    // could cancel by sliding off because a move had already cleared the selection.
    menu->touchEnd(nowhere);  // activates wherever the touch ends
    EXPECT_EQ(receiver->senders, std::vector<pf::Object*>{a});
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_EQ(menu->selectedItem(), a);

    EXPECT_TRUE(menu->touchBegin(bAt));
    // Drops the selection without activating it, so the touchEnd that follows finds the menu
    // waiting and the senders stay at one.
    menu->clearTouchState();
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
    EXPECT_EQ(menu->selectedItem(), nullptr);
    menu->touchEnd(bAt);
    menu->clearTouchState();  // nothing while waiting
    EXPECT_EQ(receiver->senders.size(), 1u);

    menu->setVisible(false);
    EXPECT_FALSE(menu->touchBegin(aAt));
    menu->setVisible(true);

    // Items without a target or a selector activate without effect.
    CCMenuItem* inert = CCMenuItem::itemWithTarget(nullptr, {});
    inert->setContentSize(CGSizeMake(40, 40));
    menu->addChild(inert);
    // The new item sits at the menu's origin, x = 240 in GL. Its area overlaps its neighbours, but
    // a ends at 235 and b starts at 245, so its centre hits it alone.
    EXPECT_TRUE(menu->touchBegin(centre(inert)));
    menu->touchEnd(centre(inert));
    EXPECT_EQ(receiver->senders.size(), 1u);
}

TEST_F(MenuTest, ItemRemovedWhileTrackedGetsNoMoreMessages) {
    CCMenuItem* a = box(receiver, 40, 40);
    CCMenuItem* b = box(receiver, 40, 40);
    CCMenu* menu = CCMenu::menuWithItems({a, b});
    menu->alignItemsHorizontally();
    menu->onEnter();
    const CGPoint aAt = centre(a), bAt = centre(b);

    ASSERT_TRUE(menu->touchBegin(aAt));
    // The menu may hold the last reference, so this one keeps the item alive for the checks after
    // its removal.
    pf::Ref<CCMenuItem> keepA(a);
    a->removeFromParentAndCleanup(true);
    // Removing the tracked child also clears the menu's pointer to it. Otherwise touchEnd would
    // activate an item that has left the menu.
    EXPECT_EQ(menu->selectedItem(), nullptr);
    menu->touchEnd(aAt);
    EXPECT_TRUE(receiver->senders.empty());
    EXPECT_TRUE(a->isSelected());  // not even unselected

    pf::Ref<pf::Touch> t = began(bAt);
    pf::Ref<CCMenuItem> keepB(b);
    // Here all children go while the dispatcher still has the touch. The later move and end find
    // nothing under the finger, yet the end must still bring the menu back to waiting.
    menu->removeAllChildrenWithCleanup(true);
    moved(t, aAt);
    ended(t, bAt);
    EXPECT_TRUE(receiver->senders.empty());
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);

    // Leaving the scene while tracking unselects the item.
    CCMenuItem* c = box(receiver, 40, 40);
    menu->addChild(c);
    ASSERT_TRUE(menu->touchBegin(centre(c)));
    // Unlike removal, leaving the scene keeps the item as a child, so it has to be unselected or
    // it would look pressed when the menu returns.
    menu->onExit();
    EXPECT_FALSE(c->isSelected());
    EXPECT_EQ(menu->selectedItem(), nullptr);
    EXPECT_EQ(menu->state(), kCCMenuStateWaiting);
}

TEST_F(MenuTest, ToggleCyclesThroughItsSubItems) {
    CCMenuItemFont* on = CCMenuItemFont::itemFromString("On");
    CCMenuItemFont* off = CCMenuItemFont::itemFromString("Off");
    CCMenuItemFont* automatic = CCMenuItemFont::itemFromString("Automatic");
    CCMenuItemToggle* toggle =
        CCMenuItemToggle::itemWithTarget(receiver, callfuncO_selector(Receiver::toggled), {on, off, automatic});
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    // Only the current sub-item is a child, under a fixed tag. It sits at half its own size, so it
    // fills the toggle, whose content size is taken from it.
    EXPECT_EQ(toggle->getChildByTag(kCCCurrentItemTag), on);
    EXPECT_EQ(toggle->contentSize(), on->contentSize());
    EXPECT_EQ(on->position(), CGPointMake(on->contentSize().width / 2, on->contentSize().height / 2));

    // Tapped through the menu: the callback sees the new index.
    CCMenu* menu = CCMenu::menuWithItems({toggle});
    menu->onEnter();
    pf::Ref<pf::Touch> t = began(centre(toggle));
    // The toggle passes the press on to the sub-item being shown.
    EXPECT_TRUE(on->isSelected());
    ended(t, centre(toggle));
    // The index moves before the callback runs, so the first tap reports 1, not 0.
    EXPECT_EQ(receiver->toggleIndices, (std::vector<uint32_t>{1}));
    EXPECT_EQ(toggle->selectedItem(), off);
    EXPECT_EQ(on->parent(), nullptr);
    EXPECT_EQ(off->parent(), toggle);
    EXPECT_EQ(toggle->contentSize(), off->contentSize());
    toggle->activate();
    toggle->activate();
    // With three sub-items the index goes 0, 1, 2 and then wraps to 0.
    EXPECT_EQ(receiver->toggleIndices, (std::vector<uint32_t>{1, 2, 0}));

    toggle->setIsEnabled(false);
    // The index is back at 0, so on is the one shown. Disabling therefore reaches a sub-item that
    // is not on display too.
    EXPECT_FALSE(off->isEnabled());
    toggle->activate();
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(receiver->toggleIndices.size(), 3u);
    menu->onExit();

    // A toggle without sub-items has nothing to show or cycle.
    LogCapture log;
    CCMenuItemToggle* empty = CCMenuItemToggle::itemWithTarget(receiver, callfuncO_selector(Receiver::toggled), {});
    ASSERT_NE(empty, nullptr);
    // With no sub-items there is no count to wrap the index by and no child to pass the press to,
    // so both calls must cope with an empty list.
    empty->activate();
    empty->selected();
    EXPECT_EQ(empty->selectedItem(), nullptr);
    EXPECT_TRUE(log.contains("CCMenuItemToggle: no sub-item at index 0"));
}

TEST_F(MenuTest, LabelItemZoomKeepsItsScaleAndGreysOutWhenDisabled) {
    CCLabelTTF* text = CCLabelTTF::labelWithString("Go", "Arial", 20);
    pf::Object* sender = nullptr;
    CCMenuItemLabel* item = CCMenuItemLabel::itemWithLabel(text, [&](pf::Object* s) { sender = s; });
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->contentSize(), text->contentSize());
    // The label's corner is moved to the item's origin, so the text covers exactly the area in
    // which the item is hit.
    EXPECT_EQ(text->anchorPoint(), CGPointZero);
    // The zoom is an action, and actions advance only on a node that has entered.
    item->onEnter();
    item->setScale(0.5f);

    // Pressed again while the zoom runs: the zoom still starts from 0.5.
    item->selected();
    tick(0);
    tick(0.05f);
    item->unselected();
    item->selected();
    tick(0);
    tick(0.2f);
    // 1.2 times the resting 0.5. Had the second press taken the half-zoomed scale as its base, the
    // result would be above 0.6.
    EXPECT_FLOAT_EQ(item->scale(), 0.6f);
    item->unselected();
    item->activate();
    EXPECT_EQ(sender, item);
    // Activation stops the zoom and restores the resting scale itself, with no tick in between.
    EXPECT_FLOAT_EQ(item->scale(), 0.5f);
    EXPECT_EQ(item->numberOfRunningActions(), 0u);

    text->setColor(ccc3(10, 200, 30));
    item->setIsEnabled(false);
    EXPECT_EQ(text->color(), ccc3(126, 126, 126));
    sender = nullptr;
    item->selected();
    item->activate();
    // A disabled label item ignores both calls: it is not selected, starts no zoom and sends
    // nothing.
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->numberOfRunningActions(), 0u);
    EXPECT_EQ(sender, nullptr);
    item->setIsEnabled(false);  // no change: the saved colour stays
    item->setIsEnabled(true);
    // If the repeated disabling had saved the colour again, the grey of 126 would come back here.
    EXPECT_EQ(text->color(), ccc3(10, 200, 30));

    item->setString("Go on");
    EXPECT_EQ(text->string(), "Go on");
    // The item copies the label's size, so a new text must update it or the hit area would stay
    // that of "Go".
    EXPECT_EQ(item->contentSize(), text->contentSize());
    item->onExit();
}

TEST_F(MenuTest, FontItemsUseTheDefaultsOfTheirTime) {
    EXPECT_EQ(CCMenuItemFont::defaultFontName(), "Marker Felt");
    EXPECT_EQ(CCMenuItemFont::defaultFontSize(), 32u);
    CCMenuItemFont* before = CCMenuItemFont::itemFromString("Old");
    CCMenuItemFont::setDefaultFontName("Arial");
    CCMenuItemFont::setDefaultFontSize(16);
    CCMenuItemFont* after = CCMenuItemFont::itemFromString("New");
    // The defaults are shared by the whole process, so they go back before the checks. An item
    // takes its font when it is made, so this changes neither of the two.
    CCMenuItemFont::setDefaultFontName("Marker Felt");
    CCMenuItemFont::setDefaultFontSize(32);
    EXPECT_EQ(before->fontName(), "Marker Felt");
    EXPECT_EQ(after->fontName(), "Arial");
    auto* label = static_cast<CCLabelTTF*>(after->label());
    EXPECT_FLOAT_EQ(label->fontSize(), 16);

    const float height = after->contentSize().height;
    after->setFontSize(32);
    auto* bigger = static_cast<CCLabelTTF*>(after->label());
    // Changing the size builds a new label instead of altering the old one. Label pointers fetched
    // earlier are out of date afterwards.
    EXPECT_NE(bigger, label);
    EXPECT_EQ(bigger->string(), "New");
    EXPECT_GT(after->contentSize().height, height);
    // One child means the old label was taken out; otherwise both texts would be drawn over each
    // other.
    EXPECT_EQ(after->children()->count(), 1u);
}

TEST_F(MenuTest, SpriteItemShowsTheImageOfItsState) {
    auto sprite = [](float w) {
        CCSprite* s = CCSprite::spriteWithTexture(nullptr);
        // The widths of 30, 31 and 32 differ so that the content size tells which sprite it came
        // from.
        s->setTextureRect(CGRectMake(0, 0, w, 20));
        return s;
    };
    // The three flags are compared together, so a state passes only if the right image shows and
    // the other two are hidden.
    struct Visible {
        bool normal, selected, disabled;
        bool operator==(const Visible&) const = default;
    };
    CCSprite* normal = sprite(30);
    CCSprite* pressed = sprite(31);
    CCSprite* off = sprite(32);
    CCMenuItemSprite* full =
        CCMenuItemSprite::itemFromNormalSprite(normal, pressed, off, receiver, callfuncO_selector(Receiver::pressed));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->contentSize(), CGSizeMake(30, 20));
    auto state = [&] { return Visible{normal->visible(), pressed->visible(), off->visible()}; };
    EXPECT_EQ(state(), (Visible{true, false, false}));
    full->selected();
    EXPECT_EQ(state(), (Visible{false, true, false}));
    full->unselected();
    EXPECT_EQ(state(), (Visible{true, false, false}));
    full->setIsEnabled(false);
    EXPECT_EQ(state(), (Visible{false, false, true}));
    full->selected();  // acts while disabled too
    // Unlike a label item, this one does not check whether it is enabled, so the pressed image
    // replaces the disabled one.
    EXPECT_EQ(state(), (Visible{false, true, false}));
    full->setIsEnabled(true);
    EXPECT_EQ(state(), (Visible{true, false, false}));

    CCSprite* only = sprite(30);
    CCMenuItemSprite* plain = CCMenuItemSprite::itemFromNormalSprite(only, nullptr);
    plain->selected();
    // With no image for the new state the normal one stays visible, so the item does not vanish.
    EXPECT_TRUE(only->visible());
    plain->setIsEnabled(false);
    EXPECT_TRUE(only->visible());

    full->setColor(ccc3(1, 2, 3));
    full->setOpacity(40);
    // Colour and opacity reach the hidden images as well, so a later change of state does not
    // bring back the old look.
    EXPECT_EQ(off->color(), ccc3(1, 2, 3));
    EXPECT_EQ(pressed->opacity(), 40);
    EXPECT_EQ(full->opacity(), 40);

    LogCapture log;
    CCMenuItemImage* missing = CCMenuItemImage::itemFromNormalImage("missing.png", "");
    // A missing image still yields an item, with no sprite and an empty size. Selecting it must
    // cope with having nothing to show.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->normalImage(), nullptr);
    EXPECT_EQ(missing->contentSize(), CGSizeZero);
    missing->selected();
    EXPECT_TRUE(log.contains("CCMenuItemImage: cannot load the image missing.png"));
}

TEST_F(MenuTest, Layouts) {
    auto makeMenu = [&](int n, float w, float h) {
        CCMenu* menu = CCMenu::menuWithItems({});
        // The index is passed as the z order, which keeps the children in the order they were made
        // and lets positions() be read as item 0, 1, 2.
        for (int i = 0; i < n; ++i) menu->addChild(box(receiver, w, h), i);
        return menu;
    };
    auto positions = [](CCMenu* menu) {
        std::vector<CGPoint> out;
        for (pf::Object* o : *menu->children()) out.push_back(static_cast<CCNode*>(o)->position());
        return out;
    };
    using P = std::vector<CGPoint>;

    CCMenu* column = makeMenu(3, 60, 40);
    column->alignItemsVertically();
    // Three heights of 40 with gaps of 5 make 130. From the top at 65, the first centre is 65 - 20
    // = 45, and each next one is 45 lower.
    EXPECT_EQ(positions(column), (P{{0, 45}, {0, 0}, {0, -45}}));
    static_cast<CCNode*>(column->children()->objectAtIndex(1))->setScaleY(2);
    column->alignItemsVertically();
    // The middle item now counts as 80 high, so the total is 170 and the first centre is 85 - 20 =
    // 65. Layouts use the scaled height.
    EXPECT_EQ(positions(column), (P{{0, 65}, {0, 0}, {0, -65}}));

    CCMenu* row = makeMenu(3, 60, 40);
    row->alignItemsHorizontally();
    // The same sum on the widths: 3 * 60 + 2 * 5 = 190, so the first centre is -95 + 30 = -65.
    EXPECT_EQ(positions(row), (P{{-65, 0}, {0, 0}, {65, 0}}));

    CCMenu* grid = makeMenu(3, 60, 40);
    grid->alignItemsInColumns({2, 1});
    // Each number is a row's item count. Two items divide the 480 width into three parts of 160,
    // giving x = -80 and 80, and a lone item is centred. The rows total 85, whose half counts as
    // 42, so y is 42 - 20 = 22 and then 45 lower.
    EXPECT_EQ(positions(grid), (P{{-80, 22}, {80, 22}, {0, -23}}));

    CCMenu* byColumns = makeMenu(3, 40, 20);
    byColumns->alignItemsInRows({2, 1});
    // Each number is a column's item count. The columns lie 45 apart, a width of 40 plus 5, and
    // items within a column 30 apart, a height of 20 plus 10. The first item sits at half its
    // column's height: 45 / 2 = 22.5 for two items and 20 / 2 = 10 for one.
    EXPECT_EQ(positions(byColumns), (P{{-25, 22.5f}, {-25, -7.5f}, {20, 10}}));

    // Lists shorter than the items are refused and move nothing.
    LogCapture log;
    CCMenu* shortList = makeMenu(3, 40, 20);
    shortList->alignItemsInColumns({1});
    shortList->alignItemsInRows({2});
    // The lists have room for one and two of the three items. They are refused before anything
    // moves, so no half-finished layout is left behind.
    EXPECT_EQ(positions(shortList), (P{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_TRUE(log.contains("alignItemsInColumns: the 1 rows given hold fewer than the 3 items"));
    EXPECT_TRUE(log.contains("alignItemsInRows: the 1 columns given hold fewer than the 3 items"));
}

TEST_F(MenuTest, ColourAndOpacityReachTheItems) {
    CCMenuItemFont* a = CCMenuItemFont::itemFromString("A");
    CCMenuItem* plain = box(receiver, 10, 10);
    CCMenu* menu = CCMenu::menuWithItems({a, plain});
    // The menu starts at opacity 0 and black, which are its own stored values. Setting them is
    // what passes a colour or an opacity on to the items.
    EXPECT_EQ(menu->opacity(), 0);
    EXPECT_EQ(menu->color(), ccBLACK);
    menu->setColor(ccc3(5, 6, 7));
    menu->setOpacity(99);
    EXPECT_EQ(a->color(), ccc3(5, 6, 7));
    EXPECT_EQ(a->opacity(), 99);
    EXPECT_EQ(menu->opacity(), 99);
}

}  // namespace
