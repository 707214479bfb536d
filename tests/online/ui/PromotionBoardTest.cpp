// The promotion board against the stand-in: the list request with its version,
// the two sections, lazy icons, failures and their alerts, the board's slide
// and its tracking reports.
#include "online/ui/DUVDataTrackingRequest.h"
#include "online/ui/DUVLib.h"
#include "online/ui/DUVTableViewController.h"
#include "online/ui/DUVViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Device.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLSchemes.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"
#include "tools/standin/routes/Routes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace pf;

namespace {

constexpr const char* kAppId = "100000001";

class RecordingDelegate : public DUVGeneralDelegate {
public:
    void duvViewWillClose() override { ++closes; }
    int closes = 0;
};

class PromotionBoard : public OnlineTest {
protected:
    // The order matters: initialising sets the server type back to 0, so the production type has
    // to be chosen after it.
    void SetUp() override {
        OnlineTest::SetUp();
        // The country in the list request comes from here: ko_KR gives the CC=KR that the first
        // list test expects.
        setenv("LANG", "ko_KR.UTF-8", 1);
        // An item whose launch scheme is installed counts as the player's own game. With this one
        // scheme, Hook Harbour goes to the first section and the rest to the second.
        setInstalledURLSchemes({"hookharbour"});
        DUVLib::initWithAppID(kAppId);
        DUVLib::setServerType(DUVLib::kServerProduction);
        window = make<Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
    }
    // The library, the alerts, the animations, the installed schemes and the run loop are shared
    // by the whole process, so each is cleared here, or the next test would start with this one's
    // leftovers.
    void TearDown() override {
        DUVLib::releaseAllStaticVariables();
        DUVLib::setDUVDelegate(nullptr);
        AlertView::dismissAll();
        View::stopAllAnimations();
        setInstalledURLSchemes({});
        standin::setBoardListReply(server, "");
        RunLoop::main().reset();
        window = nullptr;
        OnlineTest::TearDown();
    }

    // A list controller whose view is loaded, asked for the list once.
    Ref<DUVTableViewController> loadedList() {
        // 267 is also the height the list has inside the landscape panel, so as many rows are on
        // screen here as on the real board.
        Ref<DUVTableViewController> list = make<DUVTableViewController>(267);
        list->view();
        requestAndWait(list);
        return list;
    }
    // Returns when the request has ended, whether it succeeded or not. Callers that need a list
    // must check its version or contents themselves. A time-out here fails the test but returns
    // only from this helper.
    void requestAndWait(DUVTableViewController* list) {
        list->reloadDataFromServer();
        ASSERT_TRUE(kl::runLoopUntil([&] { return !list->isLoading(); }, 60));
    }
    std::vector<standin::Received> boardPosts() { return server.received("/duv/2.hl"); }
    static std::vector<std::string> names(const std::vector<Ref<DUVItem>>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item->gameName());
        return out;
    }
    // A list of one item. Its scheme "nothere" is never installed, so the item lands in moreGames.
    // The name is pasted into the JSON as it is and must hold no quote or backslash.
    std::string listWith(int version, const std::string& name) {
        return "{\"VERSION\":" + std::to_string(version) + ",\"LIST\":[{\"APPID\":\"9\",\"NAME\":\"" + name +
               "\",\"LAUNCH\":\"nothere\",\"ICON\":\"" + server.httpBase() + "duv/icon/x.png\"}]}";
    }

    Ref<Window> window;
};

// A plain TEST without the online fixture, so it brings its own pool and bundle and resets the
// service directory before and after.
TEST(PromotionBoardLibrary, ServerAddressesFollowTheTypeAndTheInitialisation) {
    pf::AutoreleasePool pool;
    kl::ScopedBundle bundle{kl::bundleDir()};
    ServiceDirectory::shared().reset();
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase("http://board.example:9000/"));
    DUVLib::releaseAllStaticVariables();
    // Without an initialisation there is no app id, and both address calls give an empty string,
    // although a services base is set.
    EXPECT_EQ(DUVLib::getAppID(), "");
    EXPECT_EQ(DUVLib::getServerUrlWithPid(2), "");
    EXPECT_EQ(DUVLib::getTrackingServerUrlWithPid(66), "");

    // Set before the initialisation on purpose, to show that the 2 does not survive it.
    DUVLib::setServerType(2);
    DUVLib::initWithAppID(kAppId);
    EXPECT_EQ(DUVLib::getServerType(), 0) << "initialising resets the type";
    EXPECT_EQ(DUVLib::getAppID(), kAppId);
    // Types 0 and 1 move the board to port 8080 but leave tracking on the base's own port 9000,
    // under another folder. Type 2 uses the base for both. Types outside 0 to 2 give no address at
    // all.
    struct Case {
        int type;
        std::string board, tracking;
    } cases[] = {
        {0, "http://board.example:8080/duv/2.hl", "http://board.example:9000/tracking-staging/66.hl"},
        {1, "http://board.example:8080/duv/2.hl", "http://board.example:9000/tracking-staging/66.hl"},
        {2, "http://board.example:9000/duv/2.hl", "http://board.example:9000/tracking/66.hl"},
        {3, "", ""},
        {-1, "", ""},
    };
    // Changing the type is enough to change the addresses; the library is not initialised again
    // between the cases.
    for (const Case& c : cases) {
        DUVLib::setServerType(c.type);
        EXPECT_EQ(DUVLib::getServerUrlWithPid(2), c.board) << c.type;
        EXPECT_EQ(DUVLib::getTrackingServerUrlWithPid(66), c.tracking) << c.type;
    }
    // The loop left the type at -1, which has no address. The type given as second argument is
    // used instead of the one held.
    EXPECT_EQ(DUVLib::getServerUrlWithPid(67, 2), "http://board.example:9000/duv/67.hl");
    EXPECT_EQ(DUVLib::getVersion(), "1.3.5");
    EXPECT_EQ(DUVLib::getDateOfLastUpdate(), 1335312000.0);
    EXPECT_EQ(DUVLib::platformString("iPad2,2"), "iPad 2 (GSM)");
    EXPECT_EQ(DUVLib::platformString("x86_64"), "Simulator");
    // A model that is not in the table comes back unchanged.
    EXPECT_EQ(DUVLib::platformString("KL-Phone1,1"), "KL-Phone1,1");
    DUVLib::releaseAllStaticVariables();
    EXPECT_EQ(DUVLib::getServerUrlWithPid(2), "");
    ServiceDirectory::shared().reset();
}

TEST_F(PromotionBoard, FirstListSplitsIntoSectionsInListOrder) {
    Ref<DUVTableViewController> list = loadedList();
    auto posts = boardPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    // VERSION is 0.0 because no list is held yet, and the PID is the number in the path, 2.hl.
    EXPECT_EQ(posts[0].body, "PID=2&VERSION=0.0&CC=KR&APPID=100000001");
    EXPECT_FLOAT_EQ(list->version(), 1);
    EXPECT_EQ(names(list->myGames()), (std::vector<std::string>{"Hook Harbour"}));
    EXPECT_EQ(names(list->moreGames()), (std::vector<std::string>{"Jelly Courier", "Kesklunge Night Run"}));
    // srcList keeps the order of the reply. Each section is picked out of it in that same order,
    // so Jelly Courier stays ahead of Kesklunge Night Run.
    EXPECT_EQ(names(list->srcList()),
              (std::vector<std::string>{"Jelly Courier", "Hook Harbour", "Kesklunge Night Run"}));
    TableView* table = list->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).size.height, 68);
    // Index paths are {section, row}: this is the second row of the second section.
    auto* cell = dynamic_cast<DUVTableViewCell*>(table->cellForRowAtIndexPath({1, 1}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->nameLabel()->text(), "Kesklunge Night Run");
    EXPECT_EQ(cell->backgroundView()->backgroundColor(), 0xFFFED8FFu);
    auto* mine = dynamic_cast<DUVTableViewCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->backgroundView()->backgroundColor(), 0u);
    EXPECT_NE(mine->btn()->currentImage(), nullptr);
}

// The cases run in turn on one controller, so each meets the list the last one left. "newer" has
// to stay last, as it replaces the list that the others expect to find.
TEST_F(PromotionBoard, OnlyAStrictlyNewerWellFormedListReplacesTheOneHeld) {
    Ref<DUVTableViewController> list = loadedList();
    struct Case {
        const char* what;
        std::string reply;
        bool garbage;
        float version;
        const char* firstMoreGame;
    } cases[] = {
        {"same version", listWith(1, "Same"), false, 1, "Jelly Courier"},
        {"lower version", listWith(0, "Lower"), false, 1, "Jelly Courier"},
        {"not JSON", listWith(5, "Garbage"), true, 1, "Jelly Courier"},
        {"an array", "[1, 2]", false, 1, "Jelly Courier"},
        {"no list", "{\"VERSION\":7}", false, 1, "Jelly Courier"},
        {"no version", "{\"LIST\":[]}", false, 1, "Jelly Courier"},
        {"newer", listWith(2, "Newer"), false, 2, "Newer"},
    };
    // The reply and the script are set afresh for each case, and the received requests are cleared
    // so that exactly one post can be expected.
    for (const Case& c : cases) {
        server.clearReceived();
        standin::setBoardListReply(server, c.reply);
        // The reply set above has version 5 and would win if it were read. The script spoils it on
        // the way, so only the failed parse keeps the old list.
        if (c.garbage) server.script("/duv/2.hl", {.garbage = true});
        requestAndWait(list);
        server.clearScripts();
        auto posts = boardPosts();
        ASSERT_EQ(posts.size(), 1u) << c.what;
        // The request carries the version held before the reply, so even the "newer" case sends
        // 1.0 and holds 2 only afterwards.
        EXPECT_EQ(posts[0].param("VERSION"), "1.0") << c.what;
        EXPECT_FLOAT_EQ(list->version(), c.version) << c.what;
        ASSERT_FALSE(list->moreGames().empty()) << c.what;
        EXPECT_EQ(list->moreGames()[0]->gameName(), c.firstMoreGame) << c.what;
        // A bad or old reply raises no alert while a list is held.
        EXPECT_EQ(AlertView::visibleAlert(), nullptr) << c.what;
    }
    // The new list replaces the old one and is not merged with it: three items have become one.
    EXPECT_EQ(list->srcList().size(), 1u);
}

TEST_F(PromotionBoard, IconsLoadForTheRowsOnScreenAfterTheReply) {
    Ref<DUVTableViewController> list = loadedList();
    // Icons are fetched after the list reply, so the end of loading says nothing about them. The
    // wait is for the data of all three items.
    ASSERT_TRUE(kl::runLoopUntil(
        [&] {
            for (const auto& item : list->srcList())
                if (!item->iconData()) return false;
            return true;
        },
        60));
    auto icons = server.received("/duv/icon/");
    ASSERT_EQ(icons.size(), 3u) << "one download per item";
    // Small icons live under s/. None may be asked for here, as the screen scale of 2 picks the
    // large ones.
    for (const auto& r : icons) EXPECT_FALSE(r.path.starts_with("/duv/icon/s/")) << "scale 2 takes ICON";
    for (TableViewCell* c : list->tableView()->visibleCells()) {
        auto* cell = static_cast<DUVTableViewCell*>(c);
        EXPECT_NE(cell->iconView()->image(), nullptr) << cell->nameLabel()->text();
        EXPECT_FALSE(cell->activityView()->isAnimating());
    }
    // Asking again loads nothing more.
    list->loadImagesForOnscreenRows();
    // Gives a wrongly repeated download time to reach the server before the count is taken.
    RunLoop::main().runOnce(0.2);
    EXPECT_EQ(server.received("/duv/icon/").size(), 3u);
}

TEST_F(PromotionBoard, TheIconOfTheScreenScale) {
    Ref<DUVItem> both = make<DUVItem>();
    Ref<Dictionary> info = Dictionary::create();
    info->setObject(String::create("http://h/big.png"), "ICON");
    info->setObject(String::create("http://h/small.png"), "SICON");
    // A key the item does not know must do no harm to the others.
    info->setObject(String::create("odd"), "EXTRA");
    both->setValuesWithDictionary(info);
    Ref<DUVItem> bigOnly = make<DUVItem>(std::string("7"), std::string("http://h/big.png"));
    // The device is shared by all tests, so its scale is saved here and put back at the end. The
    // checks between are EXPECTs, which let the test run on to that line.
    const float scale = device().contentScale;
    device().contentScale = 1;
    EXPECT_EQ(both->iconURLForScreen(), "http://h/small.png");
    // Without a small icon, scale 1 falls back to the large one.
    EXPECT_EQ(bigOnly->iconURLForScreen(), "http://h/big.png");
    device().contentScale = 2;
    EXPECT_EQ(both->iconURLForScreen(), "http://h/big.png");
    device().contentScale = scale;
}

// Two ways to get something that is no image: a web page served as it is, and a picture whose
// bytes the server script spoils.
TEST_F(PromotionBoard, AnIconThatIsNotAnImageIsDroppedAndNotTriedAgain) {
    for (const bool webPage : {true, false}) {
        server.clearReceived();
        const std::string icon = webPage ? "duv/icon/page.html" : "duv/icon/broken.png";
        if (!webPage) server.script("/duv/icon/broken.png", {.garbage = true});
        Ref<DUVItem> item = make<DUVItem>(std::string("9"), server.httpBase() + icon);
        item->loadIconData();
        // This shows only that the request reached the server. The pause after it, a wait whose
        // condition is never true, lets the reply arrive and be handled.
        ASSERT_TRUE(kl::runLoopUntil([&] { return server.received("/duv/icon/").size() == 1; }, 60));
        kl::runLoopUntil([] { return false; }, 0.3);
        EXPECT_EQ(item->iconData(), nullptr) << icon;
        // The loading mark stays set after the failure. The second loadIconData below then sends
        // no request, and the count stays at 1.
        EXPECT_TRUE(item->isLoadingIcon()) << icon;
        item->loadIconData();
        kl::runLoopUntil([] { return false; }, 0.3);
        EXPECT_EQ(server.received("/duv/icon/").size(), 1u) << icon;
        server.clearScripts();
    }
}

// Each case begins with a new controller that holds no list, lets the first request fail, repairs
// the network and then presses Try Again.
TEST_F(PromotionBoard, FailuresAlertOnlyWithoutAListAndTryAgainAsksAgain) {
    struct Case {
        const char* what;
        bool offline;
        std::string title;
    } cases[] = {
        {"no network", true, "No Internet Connection"},
        {"refused", false, ""},
    };
    for (const Case& c : cases) {
        if (c.offline) {
            URLConnection::setOffline(true);
        } else {
            // Nothing is expected to listen on port 1 of this machine, so the connection is
            // refused at once.
            ServiceDirectory::shared().setServicesBase("http://127.0.0.1:1/");
        }
        // Each change of the services base is followed by a new initialisation, and that resets
        // the type, so the type is set again too.
        DUVLib::initWithAppID(kAppId);
        DUVLib::setServerType(2);
        Ref<DUVTableViewController> list = make<DUVTableViewController>(267);
        list->view();
        requestAndWait(list);
        // The network is put right before the alert is answered, because the button itself starts
        // the next request.
        URLConnection::setOffline(false);
        ServiceDirectory::shared().setServicesBase(server.httpBase());
        DUVLib::initWithAppID(kAppId);
        DUVLib::setServerType(2);
        AlertView* alert = AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr) << c.what;
        EXPECT_EQ(alert->title(), c.title) << c.what;
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "Try Again"})) << c.what;
        server.clearReceived();
        // Index 1 is "Try Again", the second of the two titles checked above.
        alert->dismissWithClickedButtonIndex(1);
        // Loading also stops after a failure, so only version 1 proves that the retry brought the
        // list.
        ASSERT_TRUE(kl::runLoopUntil([&] { return !list->isLoading() && list->version() == 1; }, 60)) << c.what;
        EXPECT_EQ(boardPosts().size(), 1u);

        // With a list held, a failure is silent.
        URLConnection::setOffline(true);
        // The controller now holds version 1, so this failed request must end without an alert,
        // and the two games of the second section must stay.
        requestAndWait(list);
        URLConnection::setOffline(false);
        EXPECT_EQ(AlertView::visibleAlert(), nullptr) << c.what;
        EXPECT_EQ(list->moreGames().size(), 2u);
    }
}

// Other failures are silent while a list is held; a time-out is not. The list itself survives it.
TEST_F(PromotionBoard, ATimeOutCancelsTheRequestAndAlertsEvenWithAListHeld) {
    Ref<DUVTableViewController> list = loadedList();
    RunLoop::main().reset();  // the first request's timer runs on the system clock
    // The clock stands at 100 and moves only by advance(). At 159, 59 seconds into the request,
    // nothing has happened; at 161 the time-out has fired, so the limit lies between 59 and 61
    // seconds.
    ScopedManualClock clock(100);
    // The server holds its answer back, so nothing but the timer can end the request.
    server.script("/duv/2.hl", {.stall = true});
    list->reloadDataFromServer();
    ASSERT_TRUE(list->isLoading());
    clock->advance(59);
    // A turn with no waiting time: it fires the timers that are due by the manual clock and
    // returns.
    RunLoop::main().runOnce(0);
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    clock->advance(2);
    RunLoop::main().runOnce(0);
    EXPECT_FALSE(list->isLoading());
    ASSERT_NE(AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(AlertView::visibleAlert()->title(), "Sorry, Connection Error Occured!");
    EXPECT_EQ(AlertView::visibleAlert()->message(), "");
    server.clearReceived();
    // Index 0 is "Cancel". The turn of the loop after it would let a request begin if the button
    // had asked for one.
    AlertView::visibleAlert()->dismissWithClickedButtonIndex(0);
    RunLoop::main().runOnce(0);
    EXPECT_FALSE(list->isLoading()) << "Cancel asks nothing";
    EXPECT_EQ(list->moreGames().size(), 2u);
    // Lets go of the reply the server still holds, so that the teardown does not meet a stalled
    // connection.
    server.releaseStalls();
}

TEST_F(PromotionBoard, ReturningToTheAppResortsWithoutAskingTheServer) {
    Ref<DUVTableViewController> list = loadedList();
    server.clearReceived();
    // The second scheme belongs to Jelly Courier, as if the player had installed it while away.
    setInstalledURLSchemes({"hookharbour", "jellycourier"});
    NotificationCenter::defaultCenter().postNotification(ApplicationDidBecomeActiveNotification);
    // The sections are right as soon as the notification is posted, with no turn of the run loop.
    // Jelly Courier comes first because the reply listed it first, not because it was installed
    // later.
    EXPECT_EQ(names(list->myGames()), (std::vector<std::string>{"Jelly Courier", "Hook Harbour"}));
    EXPECT_EQ(names(list->moreGames()), (std::vector<std::string>{"Kesklunge Night Run"}));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(boardPosts().empty());
}

// ---------------------------------------------------------------- the board on screen

class PromotionBoardShown : public PromotionBoard {
protected:
    // Waits for `count` reports, then a little longer, and returns everything received. A report
    // too many therefore makes the caller's size check fail instead of going unseen.
    std::vector<standin::Received> reports(size_t count) {
        EXPECT_TRUE(server.waitForRequests("/tracking/", count, 60));
        kl::runLoopUntil([] { return false; }, 0.05);
        return server.received("/tracking/");
    }
    // Takes window coordinates and fails unless the view found there is a control. A failure
    // returns only from this helper, not from the test.
    void tapAt(float x, float y) {
        // Touches reach the views through their hit test, as the window hands them out.
        View* hit = window->hitTest(CGPointMake(x, y));
        ASSERT_NE(hit, nullptr);
        auto* button = dynamic_cast<Control*>(hit);
        ASSERT_NE(button, nullptr) << "no control at " << x << "," << y;
        button->sendActionsForControlEvents(ControlEventTouchUpInside);
    }
    RecordingDelegate delegate;
};

// The first pass closes with the button, the second by a tap beside the panel. The second pass
// also shows that a board once closed can be opened again.
TEST_F(PromotionBoardShown, ShowingAndClosingSlideTheBoardAndReportOnce) {
    for (const bool byCloseButton : {true, false}) {
        server.clearReceived();
        delegate.closes = 0;
        DUVLib::requestDUVViewWithDelegate(&delegate);
        DUVViewController* board = DUVLib::viewController();
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->view()->superview(), window.get());
        View* panel = board->wrapperViewController()->view();
        // frame() is already the final place, while presentationFrame() follows the slide. Just
        // after opening, the two must differ.
        EXPECT_EQ(panel->frame().origin.y, 0) << "the model is shown at once";
        EXPECT_LT(panel->presentationFrame().origin.y, 0) << "the panel starts above the screen";
        EXPECT_EQ(board->view()->backgroundColor(), DUVViewController::kDimColour);

        auto shown = reports(1);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].path, "/tracking/66.hl");
        EXPECT_EQ(shown[0].param("TYPE"), "0");
        // The five are TYPE, APPID, VERSION, MAC and TIMESTAMP.
        EXPECT_EQ(shown[0].params.size(), 5u);
        EXPECT_EQ(shown[0].param("APPID"), kAppId);
        EXPECT_EQ(shown[0].param("VERSION"), "1.3.5");
        EXPECT_EQ(shown[0].param("MAC"), DUVLib::getMacAddress());
        // The slide in has to end before the taps, so that they meet the panel at rest.
        kl::runLoopUntil([&] { return !panel->hasAnimations(); }, 2);

        if (byCloseButton) {
            // The panel starts at x 160 and its close button covers 270 to 322 within it, so 160 +
            // 290 = 450 falls on the button; y 20 is the middle of its height of 40.
            tapAt(160 + 290, 20);
            tapAt(160 + 290, 20);  // a second press while it slides out
        } else {
            // x 40 is left of the panel, on the dimmed part of the screen, which closes the board
            // as well.
            tapAt(40, 200);
            tapAt(40, 200);
        }
        // The delegate is told at the press, before the slide out ends, and the second press is
        // not counted.
        EXPECT_EQ(delegate.closes, 1);
        // The received requests were not cleared since the opening, so the report with TYPE 0
        // comes first and the closing one, TYPE 1, second.
        auto both = reports(2);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[1].param("TYPE"), "1");
        EXPECT_NE(both[0].param("TIMESTAMP"), both[1].param("TIMESTAMP"));
        ASSERT_TRUE(kl::runLoopUntil([&] { return board->view()->superview() == nullptr; }, 60))
            << "the board leaves the screen when the slide ends";
        EXPECT_EQ(server.received("/tracking/").size(), 2u);
        EXPECT_EQ(delegate.closes, 1);
        // The closed board is only taken off the screen; the library keeps the same controller for
        // the next request.
        EXPECT_EQ(DUVLib::viewController(), board) << "reused";
    }
}

// The window is 480 by 320. The panel is 320 wide and starts at 160, so it fills the right side;
// the list is 300 wide, with 10 left free on each side.
TEST_F(PromotionBoardShown, TheLandscapePanelAndItsList) {
    DUVLib::requestDUVView();
    DUVWrapperViewController* wrapper = DUVLib::viewController()->wrapperViewController();
    EXPECT_EQ(wrapper->view()->frame(), CGRectMake(160, 0, 320, 320));
    EXPECT_EQ(wrapper->imgMiddle()->frame(), CGRectMake(0, 40, 320, 261));
    EXPECT_EQ(wrapper->tableViewContoller()->view()->frame(), CGRectMake(10, 40, 300, 267));
    EXPECT_EQ(wrapper->closeButton()->frame(), CGRectMake(270, 0, 52, 40));
    const CGRect spinner = wrapper->activityView()->frame();
    EXPECT_FLOAT_EQ(spinner.origin.x + spinner.size.width / 2, 160);
    // The spinner is centred on the list, not on the panel: 40 + 133.5 = 173.5, where the panel's
    // own middle would be 160.
    EXPECT_FLOAT_EQ(spinner.origin.y + spinner.size.height / 2, 40 + 267 / 2.0f);
    EXPECT_NE(wrapper->imgTop()->image(), nullptr) << "the board's images are in the bundle";
    EXPECT_NE(wrapper->closeButton()->currentImage(), nullptr);
    // No reload is called here: opening the board asks for the list by itself.
    ASSERT_TRUE(kl::runLoopUntil([&] { return wrapper->tableViewContoller()->version() == 1; }, 60));
}

TEST_F(PromotionBoardShown, ARowButtonReportsSixPairsUnescaped) {
    // Set before the board opens, since opening it sends the list request.
    standin::setBoardListReply(server, listWith(1, "Jelly & Co Deluxe"));
    DUVLib::requestDUVView();
    DUVTableViewController* list = DUVLib::viewController()->wrapperViewController()->tableViewContoller();
    ASSERT_TRUE(kl::runLoopUntil([&] { return list->version() == 1; }, 60));
    // The only item has a scheme that is not installed, so it is row 0 of the second section.
    auto* cell = static_cast<DUVTableViewCell*>(list->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_NE(cell, nullptr);
    // Drops what opening the board has sent so far. Row reports go to 67.hl, those of opening and
    // closing to 66.hl.
    server.clearReceived();
    cell->btn()->sendActionsForControlEvents(ControlEventTouchUpInside);
    ASSERT_TRUE(server.waitForRequests("/tracking/67.hl", 1, 60));
    standin::Received row = server.received("/tracking/67.hl")[0];
    // The name goes out with its bare "&", which would end the GAME value early if the body were
    // split into pairs. The raw body is searched for that reason.
    EXPECT_NE(row.body.find("GAME=Jelly & Co Deluxe"), std::string::npos) << row.body;
    EXPECT_NE(row.body.find("TYPE=1"), std::string::npos) << row.body;
    // Each key adds one at most, however often it occurs, so 6 means that every one of them is
    // present.
    size_t pairs = 0;
    for (const char* key : {"APPID=", "MAC=", "GAME=", "TYPE=", "TIMESTAMP=", "VERSION="})
        pairs += row.body.find(key) != std::string::npos;
    EXPECT_EQ(pairs, 6u);
}

}  // namespace
