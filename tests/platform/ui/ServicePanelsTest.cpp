// The stand-in services' panels: the tweet sheet's counter, Send and Cancel,
// and the leaderboard's score list and Done.
#include <string>
#include <vector>

#include "platform/ui/ServicePanels.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

// Presents the panels on a root view controller and works them as a user would, with bar button
// taps and typing. Presenting and dismissing with animation take time, so the tests wait before
// looking at the result; panels shown without animation need just one frame. A panel's outcome
// goes to its handler or delegate, which is then the one to dismiss it, and a panel that has
// neither closes itself.
class PanelsTest : public kl::ViewTest {
protected:
    void SetUp() override {
        // The base goes first, because the lines below use its window.
        ViewTest::SetUp();
        root = pf::make<pf::ViewController>();
        window->setRootViewController(root);
    }
    void tapBarButton(pf::NavigationBar* bar, bool right) {
        // The frame is asked for at the moment of the tap, so it fits the bar's current layout.
        tap(centreOf(bar, right ? bar->rightButtonFrame() : bar->leftButtonFrame()));
    }
    pf::Ref<pf::ViewController> root;
};

TEST_F(PanelsTest, TheTweetSheetCountsDownToTheLimitAndReportsSendOrCancel) {
    pf::Ref<pf::TweetSheetViewController> sheet = pf::make<pf::TweetSheetViewController>();
    std::vector<int> results;
    sheet->setCompletionHandler([&](pf::TweetSheetViewController::Result r) {
        results.push_back(r);
        // The sheet stays up until this call; with a handler set, closing is the handler's task.
        root->dismissViewControllerAnimated(true);
    });
    EXPECT_TRUE(sheet->setInitialText(std::string(139, 'a')));
    root->presentViewController(sheet, true);
    wait(0.4);
    // Text can be preset only before the sheet is shown; afterwards the call is refused and the
    // text stays.
    EXPECT_FALSE(sheet->setInitialText("late"));
    EXPECT_TRUE(sheet->textView()->isFirstResponder());
    EXPECT_EQ(sheet->countLabel()->text(), "1");

    pf::keyboard::insertText("b");
    EXPECT_EQ(sheet->countLabel()->text(), "0");
    // 140 characters are still allowed: Send goes off only when the count drops below zero.
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    pf::keyboard::insertText("c");
    EXPECT_EQ(sheet->countLabel()->text(), "-1");
    EXPECT_EQ(sheet->countLabel()->textColor(), 0xd02020ffu);
    tapBarButton(sheet->navigationBar(), true);  // Send is off
    EXPECT_TRUE(results.empty());

    // Back to 140 characters, which turns Send on again.
    pf::keyboard::deleteBackward();
    tapBarButton(sheet->navigationBar(), true);
    EXPECT_EQ(results, std::vector<int>{pf::TweetSheetViewController::ResultDone});
    EXPECT_EQ(sheet->text(), std::string(139, 'a') + "b");
    wait(0.4);
    EXPECT_EQ(sheet->view()->superview(), nullptr);
}

TEST_F(PanelsTest, ATweetSheetWithoutAHandlerClosesItselfOnCancel) {
    pf::Ref<pf::TweetSheetViewController> sheet = pf::make<pf::TweetSheetViewController>();
    sheet->setInitialText("hello");
    sheet->addURL("http://127.0.0.1/x");
    root->presentViewController(sheet, false);
    frame();
    // The URL is 18 characters long and takes 19, one more than its length, which leaves 116.
    EXPECT_EQ(sheet->remainingCharacters(), 140 - 5 - 19);
    tapBarButton(sheet->navigationBar(), false);
    wait(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(pf::TextInput::firstResponder(), nullptr);
}

// Only counts the calls and dismisses nothing, which lets the test see that the board stays
// presented after Done.
class Finish : public pf::LeaderboardViewControllerDelegate {
public:
    int calls = 0;
    void leaderboardViewControllerDidFinish(pf::LeaderboardViewController*) override { ++calls; }
};

TEST_F(PanelsTest, TheLeaderboardListsTheScoresAndDoneEndsIt) {
    pf::Ref<pf::LeaderboardViewController> board = pf::make<pf::LeaderboardViewController>();
    board->setCategory("KESKLUNGE_SCORE");
    board->setTitle("High Scores");
    board->setEntries({{1, "Mari", "12,400"}, {2, "Jaan", "9,050"}});
    Finish finish;
    board->setLeaderboardDelegate(&finish);
    root->presentViewController(board, false);
    frame();
    // The cell exists only once the table has been laid out, hence the frame before it.
    pf::TableViewCell* first = board->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    // The rank and the name are joined for the main label, while the score is shown as the string
    // it was given as.
    EXPECT_EQ(first->textLabel()->text(), "1. Mari");
    EXPECT_EQ(first->detailTextLabel()->text(), "12,400");
    EXPECT_EQ(board->tableViewTitleForFooterInSection(board->tableView(), 0), "");

    auto* panel = pf::cast<pf::PanelView>(board->view());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->item()->title(), "High Scores");  // the title, not the category's id
    tapBarButton(panel->navigationBar(), true);
    EXPECT_EQ(finish.calls, 1);
    EXPECT_EQ(root->presentedViewController(), board.get());  // the delegate dismisses it

    // Without a delegate, done() has nobody to tell and dismisses the board itself.
    board->setLeaderboardDelegate(nullptr);
    board->setEntries({});
    EXPECT_EQ(board->tableViewTitleForFooterInSection(board->tableView(), 0), "No scores yet");
    board->done();
    wait(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
