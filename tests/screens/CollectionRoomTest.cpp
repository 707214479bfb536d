// The collection room on a hand-driven clock: its page loaded on a thread of
// its own, owned pictures and placeholders, the new mark shown once, the
// jelly-bean decorations, the item card, scrolling, leaving mid-load and a page
// that is missing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/V15ETMgr.h"
#include "framework/state/CollectionEntry.h"
#include "framework/state/globalData.h"
#include "online/ui/CollectionRoomPopup.h"
#include "online/ui/FaceBookManager.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Application.h"
#include "screens/CollectionRoomET.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/MenuFixture.h"
#include "tests/screens/layout/ScreenLayout.h"
#include "tools/standin/Standin.h"

namespace {

// Drives the collection room inside the headless application and checks what it shows, saves and
// leaves behind. A test changes the shared progress, calls open() to choose a page and turn frames
// until its loader is done, then finds slots and the card by tag and taps at display points.
// Progress has to be set before open(), because the slots copy their entries while the page is
// built. CollectionPost extends the fixture with network services for the posting test.
class CollectionRoom : public kl::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        frames(100);  // past the logo: the title is up
    }
    static CollectionRoomET* room() {
        return static_cast<CollectionRoomET*>(V15ETMgr::sharedMgr()->getET(kETCollectionRoom));
    }
    // Opens the room on the stage's page and turns the main loop until the loader is done.
    CollectionRoomET* open(int stage) {
        // The page follows from this number, so it is set before the room is entered.
        room()->setCollectionStageNumber(stage);
        reserve(kETCollectionRoom);
        // The scene switches on a drawn frame (every second refresh here), then the page comes in.
        for (int i = 0; i < 2000 && (room()->collectionRoomWidth() == -1 || room()->isLoading()); ++i) {
            // Neither condition is enough alone: isLoading() is still false before the scene has
            // switched, and a width of -1 means that no page has been settled yet. The limit of
            // 2000 turns keeps a stuck loader from hanging the suite.
            frames(1);
            // frames() moves only the manual clock; the loader's thread needs real time to get on.
            pf::Thread::sleepForTimeInterval(0.001);
        }
        // A function that returns a value cannot use the ASSERT macros, so a timeout is recorded
        // here and the test runs on.
        EXPECT_NE(room()->collectionRoomWidth(), -1);
        EXPECT_FALSE(room()->isLoading());
        frames(2);
        return room();
    }
    // Hands out the array held by the shared progress, not a copy, so own() changes what the room
    // reads when it next opens.
    static pf::Array* entry(int item) {
        return pf::cast<pf::Array>(
            globalData::sharedClass()->collectionDataDict()->objectForKey(CollectionEntry::key(item)));
    }
    static void own(int item, bool fresh) {
        CollectionEntry::setBoolAt(entry(item), CollectionEntry::kOwned, true);
        CollectionEntry::setBoolAt(entry(item), CollectionEntry::kNew, fresh);
    }
    // Slots are tagged with their item number plus 100, so item 11 is child 111. The page must be
    // loaded, since pageNode() is used unchecked.
    static CollectionObject* slot(int item) {
        return dynamic_cast<CollectionObject*>(room()->pageNode()->getChildByTag(item + 100));
    }
    // A null parent or an absent child counts as not shown, so callers need not tell a missing
    // node from a hidden one.
    static bool shown(CCNode* parent, int tag) {
        CCNode* n = parent ? parent->getChildByTag(tag) : nullptr;
        return n && n->visible();
    }
    // The index of the screen shown, or -1.
    static int runningScreen() {
        // Two screens at once give -1 just as none does, so a match with an index means that
        // screen runs alone.
        const std::vector<int> shown = screens();
        return shown.size() == 1 ? shown[0] : -1;
    }
    // The card over the room, or nullptr.
    static CollectionRoomPopup* card() {
        CCNode* layer = room()->getCurrentLayer();
        if (!layer->children()) return nullptr;
        for (pf::Object* child : *layer->children())
            if (auto* popup = dynamic_cast<CollectionRoomPopup*>(child)) return popup;
        return nullptr;
    }
    // Looks among the views on the GL view rather than asking the room, so a scroll view left over
    // from an earlier visit is counted too.
    static int roomScrollViews() {
        int n = 0;
        if (EAGLView* gl = CCDirector::sharedDirector()->openGLView())
            for (const auto& v : gl->subviews()) n += dynamic_cast<CollectionScrollView*>(v.get()) != nullptr;
        return n;
    }
    // The on-screen centre of an item's picture (page at 330, scrolled by `offset`).
    static CGPoint pictureOnScreen(int item, float offset = 0) {
        // A picture at x 100 with the page scrolled by 150 is at 100 + 330 - 150 = 280 on the
        // display. Scrolling is sideways only, so y stays as it is.
        CCNode* picture = slot(item)->getChildByTag(CollectionObject::kPictureTag);
        return CGPointMake(picture->position().x + CollectionRoomET::kPageOffset - offset, picture->position().y);
    }
};

TEST_F(CollectionRoom, StagesMapToTheirPages) {
    // Stages 5 and 6 share page 4, so the page is one less than the stage up to 5 and two less
    // from 6 on.
    const int pages[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {8, 6}};
    for (const auto& p : pages) EXPECT_EQ(CollectionRoomET::convertNumber(p[0]), p[1]) << p[0];
}

TEST_F(CollectionRoom, OwnedItemsShowTheirPicturesAndTheRestPlaceholders) {
    // Item 1 is owned and new, item 2 only owned, which lets the loop below tell the new mark from
    // the picture.
    own(1, true);
    own(2, false);
    CollectionRoomET* r = open(1);
    ASSERT_NE(r->pageNode(), nullptr);
    // The room's width is the page plus the 330 points to its left, and the scroll view has to
    // cover exactly that.
    EXPECT_EQ(r->collectionRoomWidth(), static_cast<int>(r->pageNode()->contentSize().width) + 330);
    EXPECT_FLOAT_EQ(r->pageNode()->position().x, 330);
    EXPECT_EQ(r->touchAbleObjArray().size(), 10u);
    ASSERT_EQ(roomScrollViews(), 1);
    EXPECT_FLOAT_EQ(r->scrollView()->contentSize().width, static_cast<float>(r->collectionRoomWidth()));

    for (int item = 1; item <= 10; ++item) {
        CollectionObject* s = slot(item);
        ASSERT_NE(s, nullptr) << item;
        const bool owned = item <= 2;
        EXPECT_EQ(s->collectionNumber(), item);
        EXPECT_EQ(shown(s, CollectionObject::kPictureTag), owned) << item;
        EXPECT_EQ(shown(s, CollectionObject::kPlaceholderTag), !owned) << item;
        EXPECT_EQ(shown(s, CollectionObject::kPlaceholderMarkTag), !owned) << item;
        EXPECT_EQ(shown(s, CollectionObject::kNewMarkTag), item == 1) << item;
        EXPECT_EQ(s->target(), r);
    }
    // The slot keeps its own copy, taken after the mark was cleared.
    EXPECT_NE(slot(1)->collectionDataArray(), entry(1));
    // The mark is visible on this same slot although its flag is already false: what is shown was
    // decided before the flag was cleared.
    EXPECT_FALSE(CollectionEntry::boolAt(slot(1)->collectionDataArray(), CollectionEntry::kNew));
}

TEST_F(CollectionRoom, TheNewMarkShowsOnceAndItsClearingIsSaved) {
    own(5, true);
    open(1);
    EXPECT_TRUE(shown(slot(5), CollectionObject::kNewMarkTag));
    reserve(kETStageSelect);  // leaving saves
    frames(2);
    // A fresh start reads the saved progress.
    globalData::purgeSharedClass();
    // Both flags are checked because a lost entry would also have no new mark; ownership has to
    // survive the save.
    EXPECT_TRUE(CollectionEntry::boolAt(entry(5), CollectionEntry::kOwned));
    EXPECT_FALSE(CollectionEntry::boolAt(entry(5), CollectionEntry::kNew));
    open(1);
    EXPECT_TRUE(shown(slot(5), CollectionObject::kPictureTag));
    EXPECT_FALSE(shown(slot(5), CollectionObject::kNewMarkTag));
}

// One row of the table: a bean count and the nodes under the room's base that should be visible at
// it.
struct Decorations {
    int beans;
    bool full, few, hint, pile, bow, crown, trophy;
};

TEST_F(CollectionRoom, JellyBeanDecorationsComeByThreshold) {
    // The rows pin two steps exactly: 10 to 11 swaps `few` and `hint` for `full`, and 30 to 31
    // adds the pile. The others are only bracketed: the bow comes somewhere after 31 and by 51,
    // the crown and the trophy after 100 and by 201.
    const Decorations cases[] = {
        {0, false, true, true, false, false, false, false},   {10, false, true, true, false, false, false, false},
        {11, true, false, false, false, false, false, false}, {30, true, false, false, false, false, false, false},
        {31, true, false, false, true, false, false, false},  {51, true, false, false, true, true, false, false},
        {100, true, false, false, true, true, false, false},  {201, true, false, false, true, true, true, true},
    };
    for (const Decorations& c : cases) {
        globalData::sharedClass()->setCollectionJellyBean(c.beans);
        CCNode* base = open(2)->baseNode();
        EXPECT_EQ(shown(base, 0), c.full) << c.beans;
        EXPECT_EQ(shown(base, 300), c.few) << c.beans;
        EXPECT_EQ(shown(base, 7), c.hint) << c.beans;
        EXPECT_EQ(shown(base, 21), c.pile) << c.beans;
        EXPECT_EQ(shown(base, 22), c.bow) << c.beans;
        EXPECT_EQ(shown(base, 23), c.crown) << c.beans;
        EXPECT_EQ(shown(base, 24), c.trophy) << c.beans;
        // Leaving ends the visit, so the next case enters the room anew with its own count.
        reserve(kETStageSelect);
        frames(2);
    }
}

TEST_F(CollectionRoom, ATapOnAnOwnedPictureOpensItsCardAndAPlaceholderNothing) {
    own(11, false);
    CollectionRoomET* r = open(2);
    // Item 16 is not owned, yet its hidden picture node still gives the place to tap.
    const CGPoint missing = pictureOnScreen(16);  // the first column shows beside the jar
    tap(missing.x, missing.y);
    frames(2);
    EXPECT_EQ(card(), nullptr);

    const CGPoint owned = pictureOnScreen(11);
    tap(owned.x, owned.y);
    frames(12);
    CollectionRoomPopup* popup = card();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(CollectionEntry::intAt(popup->collectionData(), CollectionEntry::kNumber), 11);
    // Room and scroll view are both switched off under the card, and closing it has to restore
    // both.
    EXPECT_FALSE(r->isTouchEnabled());
    EXPECT_FALSE(r->scrollView()->isScrollEnabled());
    // The back button does not answer while the card is up.
    tap(40, 300);
    // The same tap and wait leave the room in TheBackButtonReturnsToTheStageSelect, so still being
    // here means that the tap was ignored, not that the change is under way.
    frames(60);
    EXPECT_EQ(runningScreen(), kETCollectionRoom);

    CCNode* close = popup->getChildByTag(CollectionRoomPopup::kCloseTag);
    ASSERT_NE(close, nullptr);
    tap(close->position().x, close->position().y);
    frames(20);
    EXPECT_EQ(card(), nullptr);
    EXPECT_TRUE(r->isTouchEnabled());
    EXPECT_TRUE(r->scrollView()->isScrollEnabled());
}

TEST_F(CollectionRoom, ADragScrollsThePageAndKeepsTheHeaderInView) {
    own(3, false);
    CollectionRoomET* r = open(1);
    drag(400, 200, 10);
    frames(90);
    const float offset = r->scrollView()->contentOffset().x;
    // Without a real scroll the checks below would compare against an offset of about 0 and prove
    // little.
    ASSERT_GT(offset, 100);
    EXPECT_EQ(card(), nullptr);  // the drag opened nothing
    // The room moves left by the offset while the header's nodes move right by as much, so on the
    // display they stay at 12, 187 and 443.
    EXPECT_FLOAT_EQ(r->position().x, -offset);
    EXPECT_FLOAT_EQ(r->getCurrentLayer()->getChildByTag(CollectionRoomET::kBackButtonTag)->position().x, offset + 12);
    EXPECT_FLOAT_EQ(r->getCurrentLayer()->getChildByTag(CollectionRoomET::kTitleTag)->position().x, offset + 187);
    EXPECT_FLOAT_EQ(r->baseNode()->getChildByTag(10)->position().x, offset + 443);
    // A tap on the scrolled page still finds its picture.
    const CGPoint at = pictureOnScreen(3, offset);
    tap(at.x, at.y);
    frames(12);
    ASSERT_NE(card(), nullptr);
    // The room itself sits at -offset, so a card placed at +offset lines up with the display
    // again.
    EXPECT_FLOAT_EQ(card()->position().x, offset);
}

TEST_F(CollectionRoom, LeavingBeforeThePageHasLoadedLeavesNothingBehind) {
    // open() would wait for the loader to finish, so the room is entered by hand here.
    room()->setCollectionStageNumber(1);
    reserve(kETCollectionRoom);
    // The room starts on a drawn frame; the loader's first step waits for the next turn of the loop.
    for (int i = 0; i < 10 && !room()->isLoading(); ++i) frames(1);
    ASSERT_TRUE(room()->isLoading());
    // The loader's thread gets real time while the main loop stands still, so the page cannot have
    // been attached when the room closes.
    pf::Thread::sleepForTimeInterval(0.02);
    ASSERT_EQ(room()->pageNode(), nullptr);
    room()->removeFromParentAndCleanup(true);  // the room closes at once
    // Gives the abandoned load time to finish and deliver; without these turns the checks below
    // would pass merely because nothing had run yet.
    for (int i = 0; i < 100; ++i) {
        frames(1);
        pf::Thread::sleepForTimeInterval(0.001);
    }
    EXPECT_EQ(room()->pageNode(), nullptr);
    EXPECT_EQ(room()->scrollView(), nullptr);
    EXPECT_EQ(roomScrollViews(), 0);
    EXPECT_EQ(room()->parent(), nullptr);
    EXPECT_EQ(room()->collectionRoomWidth(), -1);
    // The room opens again as usual.
    EXPECT_EQ(open(1)->touchAbleObjArray().size(), 10u);
    EXPECT_EQ(roomScrollViews(), 1);
}

TEST_F(CollectionRoom, APageThatIsMissingLeavesTheRoomEmpty) {
    // A missing page still ends the load: the width becomes 330, the page offset with nothing
    // added, and no longer -1, which lets open() return.
    CollectionRoomET* r = open(9);  // no page for it
    EXPECT_EQ(r->pageNode(), nullptr);
    EXPECT_EQ(r->collectionRoomWidth(), 330);
    EXPECT_TRUE(r->touchAbleObjArray().empty());
    EXPECT_EQ(roomScrollViews(), 1);
    // Nothing is expected afterwards; the tap only has to get through a room with no touchable
    // objects.
    tap(240, 160);
    frames(2);
}

TEST_F(CollectionRoom, AnEntryWithAMissingPictureOpensItsCardWithoutOne) {
    pf::Array* e = entry(21);
    own(21, false);
    // Swapped before the room opens, since a slot keeps its own copy of the entry and would not
    // see a later change.
    e->replaceObjectAtIndex(CollectionEntry::kFrame, pf::String::create("no_such_picture.png"));
    open(3);
    const CGPoint at = pictureOnScreen(21);
    tap(at.x, at.y);
    frames(12);
    ASSERT_NE(card(), nullptr);
    EXPECT_NE(card()->getChildByTag(CollectionRoomPopup::kCloseTag), nullptr);
}

TEST_F(CollectionRoom, TheBackButtonReturnsToTheStageSelect) {
    open(1);
    tap(40, 300);
    frames(60);
    EXPECT_EQ(runningScreen(), kETStageSelect);
    // Leaving also resets the stage number to -1 and takes the scroll view off the GL view.
    EXPECT_EQ(room()->collectionStageNumber(), -1);
    EXPECT_EQ(roomScrollViews(), 0);
}

TEST_F(CollectionRoom, TheMouseReachesTheRoomFromTheTitle) {
    frames(110);    // the title's entrance
    tap(407, 163);  // START
    frames(60);
    ASSERT_EQ(runningScreen(), kETStageSelect);
    tap(245, 31);  // the first stage's collection bar
    for (int i = 0; i < 120 && runningScreen() != kETCollectionRoom; ++i) frames(1);
    ASSERT_EQ(runningScreen(), kETCollectionRoom);
    // The number was set by the tapped bar, not by the test as in open().
    EXPECT_EQ(room()->collectionStageNumber(), 1);
}

TEST_F(CollectionRoom, LooksAsDrawn) {
    // 57 lies between the 51 and 100 rows of the threshold test, which show the same decorations.
    globalData::sharedClass()->setCollectionJellyBean(57);
    for (int item : {1, 2, 6, 9}) own(item, item == 9);
    open(1);
    auto shot = [&](const std::string& name) {
        pf::RGBAImage image;
        // The hook runs at each present and overwrites the image, so the last frame drawn is kept.
        // It holds a reference to a local, so it must be removed before the lambda returns.
        app_->mainDrawable()->setPresentHook([&image](int w, int h) { image = kl::readPixels(0, 0, w, h); });
        frames(2);
        app_->mainDrawable()->setPresentHook({});
        // A failed ASSERT leaves only this lambda; the remaining shots are still taken.
        ASSERT_GT(image.width, 0);
        EXPECT_TRUE(kl::matchesGolden(image, "screens/" + name, 12, 3000)) << name;
        EXPECT_TRUE(kl::looksTidy()) << name;
    };
    shot("collection_room");
    drag(420, 120, 12);
    frames(120);
    shot("collection_room_scrolled");
    const CGPoint at = pictureOnScreen(9, room()->scrollView()->contentOffset().x);
    tap(at.x, at.y);
    frames(20);
    shot("collection_card");
}

TEST(CollectionCard, FitsPicturesAndBreaksLines) {
    // The longer side is brought down to 140 and small pictures are not enlarged: 280 gives 140 /
    // 280 = 0.5, a side of 300 gives 140 / 300 whether it is width or height, and 100 by 100 stays
    // at 1.
    EXPECT_FLOAT_EQ(CollectionRoomPopup::fitScale(CGSizeMake(100, 280)), 0.5f);
    EXPECT_FLOAT_EQ(CollectionRoomPopup::fitScale(CGSizeMake(100, 300)), 140.0f / 300);
    EXPECT_FLOAT_EQ(CollectionRoomPopup::fitScale(CGSizeMake(300, 100)), 140.0f / 300);
    EXPECT_FLOAT_EQ(CollectionRoomPopup::fitScale(CGSizeMake(100, 100)), 1.0f);
    // The input holds a backslash and an n as two characters, which become one line break. A lone
    // backslash at the end has nothing after it to pair with and stays.
    EXPECT_EQ(CollectionRoomPopup::lineBreaks("one\\ntwo"), "one\ntwo");
    EXPECT_EQ(CollectionRoomPopup::lineBreaks("end\\"), "end\\");
}

// The room with every service on a stand-in on 127.0.0.1.
class CollectionPost : public CollectionRoom {
protected:
    void beforeStart() override {
        ASSERT_TRUE(kl::pointServicesAt(server));
        kl::withoutInterstitials(server);
    }
    void afterAppDestroyed() override { pf::ServiceDirectory::shared().reset(); }
    // Turns the loop, in real time too, until the condition holds.
    bool until(const std::function<bool()>& done) {
        // Allows at least 20 seconds of real time (4000 turns of 5 ms). The condition is asked
        // once more on return, so one met on the last turn still counts.
        for (int i = 0; i < 4000 && !done(); ++i) {
            frames(1);
            pf::Thread::sleepForTimeInterval(0.005);
        }
        return done();
    }
    // An empty title stands for no alert, so an untitled alert would look the same as none.
    static std::string alertTitle() {
        pf::AlertView* alert = pf::AlertView::visibleAlert();
        return alert ? alert->title() : std::string();
    }
    void tapPost() {
        CCNode* post = card()->getChildByTag(CollectionRoomPopup::kPostTag);
        ASSERT_NE(post, nullptr);
        tap(post->position().x, post->position().y);
    }
    // As a member it exists before SetUp() reaches beforeStart() and outlives the application,
    // which is gone by the end of TearDown().
    standin::Standin server{kl::httpOnlyStandin()};
};

TEST_F(CollectionPost, ThePostDownloadsThePictureOnceAndReportsHowItWent) {
    own(11, false);
    open(2);
    const CGPoint owned = pictureOnScreen(11);
    tap(owned.x, owned.y);
    frames(12);
    ASSERT_NE(card(), nullptr);
    Facebook* fb = FaceBookManager::sharedManager()->facebook();

    // Signed out, the post button starts a sign-in (here the Facebook app
    // takes it) and downloads nothing.
    std::vector<std::string> opened;
    fb->setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    tapPost();
    frames(2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("scope=read_stream%2Cpublish_stream%2Coffline_access"), std::string::npos);
    EXPECT_TRUE(server.received("/file/").empty());
    EXPECT_FALSE(card()->isPosting());

    // A token, an expiry an hour ahead and a fresh update time make a current session, so the
    // button now posts instead of signing in.
    fb->setAccessToken("token-1");
    fb->setExpirationDate(pf::Date::dateWithTimeIntervalSinceNow(3600));
    fb->setLastAccessTokenUpdate(pf::Date::now());
    struct Case {
        const char* name;
        standin::Script script;
        const char* alert;
    } cases[] = {
        {"picture", {}, "Facebook post successful"},
        {"missing", {.status = 404}, "Post unsuccessful"},
        {"not an image", {.garbage = true}, "Post unsuccessful"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and scripts are cleared for each case, so the counts below belong to it alone.
        server.clearReceived();
        server.clearScripts();
        if (c.script.status || c.script.garbage) server.script("/file/", c.script);
        tapPost();
        // No frame is turned between the taps, so the second one arrives while the first post is
        // still under way.
        tapPost();  // a double tap posts once
        EXPECT_TRUE(card()->isPosting());
        ASSERT_TRUE(until([] { return !alertTitle().empty(); }));
        EXPECT_EQ(alertTitle(), c.alert);
        EXPECT_FALSE(card()->isPosting());
        auto downloads = server.received("/file/kesk/fb_collection/");
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads[0].path, "/file/kesk/fb_collection/" +
                                         pf::cast<pf::String>(card()->collectionData()->objectAtIndex(3))->str());
        // A failed download must stop before the upload, so a photo post is expected only in the
        // successful case.
        auto posts = server.received("/fb/graph/me/photos");
        EXPECT_EQ(posts.size(), std::string(c.alert) == "Facebook post successful" ? 1u : 0u);
        if (!posts.empty()) {
            const std::string title = pf::cast<pf::String>(card()->collectionData()->objectAtIndex(6))->str();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the title and a blank line.
            EXPECT_EQ(posts[0].param("message").rfind(title + "\n\n", 0), 0u);
        }
        // An alert left up would end the next case's wait at once with the old title.
        pf::AlertView::dismissAll();
    }
}

TEST_F(CollectionRoom, ASpriteDrawsIntoAnImageThroughARenderTexture) {
    own(1, false);
    open(1);
    auto* sprite = dynamic_cast<CCSprite*>(slot(1)->getChildByTag(CollectionObject::kPictureTag));
    ASSERT_NE(sprite, nullptr);
    // The sprite stays on the page after the conversion, so its anchor has to come back unchanged.
    const CGPoint anchor = sprite->anchorPoint();
    pf::Image* image = CollectionRoomPopup::convertSpriteToImage(sprite);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(sprite->anchorPoint().x, anchor.x);
    EXPECT_GT(image->width(), 0);
    // The button was drawn: a good share of the pixels is opaque.
    const std::vector<uint8_t>& px = image->pixels();
    size_t opaque = 0;
    // Pixels are four bytes each with alpha last, hence the start at 3 and the step of 4.
    for (size_t i = 3; i < px.size(); i += 4) opaque += px[i] > 200;
    // The bound works out to more than an eighth of the pixels: 80 by 80 is 6400 pixels or 25600
    // bytes, so opaque * 4 must exceed 3200, which means over 800 opaque pixels.
    EXPECT_GT(opaque * 4, px.size() / 4 / 2) << "opaque " << opaque << " of " << px.size() / 4;
}

}  // namespace
