// The panels the local service stand-ins show: the tweet sheet (a text to
// edit, with Cancel and Send) and the leaderboard (a list of scores with
// Done). Each is a view controller presented modally over the game.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"

namespace pf {

// The sheet's root view: a dimmed window with a panel in its middle.
class PanelView : public View {
public:
    PF_CLASS(PanelView)
    explicit PanelView(const CGRect& frame, CGSize panelSize);
    View* panel() const { return panel_; }
    NavigationBar* navigationBar() const { return bar_; }
    NavigationItem* item() const { return item_; }
    void layoutSubviews() override;

private:
    CGSize panelSize_;
    Ref<View> panel_;
    Ref<NavigationBar> bar_;
    Ref<NavigationItem> item_;
};

class TweetSheetViewController : public ViewController, public TextViewDelegate {
public:
    PF_CLASS(TweetSheetViewController)
    enum Result { ResultCancelled = 0, ResultDone = 1 };
    static constexpr int kCharacterLimit = 140;

    // Whether a system account can send a tweet: none unless one is set up (tests set it).
    static bool canSendTweet();
    static void setCanSendTweet(bool can);

    // False (and nothing changes) once the sheet has been shown.
    bool setInitialText(const std::string& text);
    bool addURL(const std::string& url);
    const std::vector<std::string>& urls() const { return urls_; }
    // Runs on Send or Cancel; without one, the sheet dismisses itself.
    void setCompletionHandler(std::function<void(Result)> handler) { completion_ = std::move(handler); }

    // The text being written (the initial text until the view exists).
    std::string text() const;
    // Characters left of the limit (UTF-16 units); negative when over it.
    int remainingCharacters() const;
    TextView* textView() const { return textView_; }
    Label* countLabel() const { return count_; }
    NavigationBar* navigationBar() const;
    BarButtonItem* sendButton() const { return send_; }
    BarButtonItem* cancelButton() const { return cancel_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void textViewDidChange(TextView*) override { update(); }
    ~TweetSheetViewController() override;

private:
    void update();
    void finish(Result result);
    std::string initial_;
    std::vector<std::string> urls_;
    std::function<void(Result)> completion_;
    Ref<TextView> textView_;
    Ref<Label> count_;
    Ref<BarButtonItem> send_, cancel_;
    bool shown_ = false;
};

class LeaderboardViewController;

class LeaderboardViewControllerDelegate {
public:
    virtual ~LeaderboardViewControllerDelegate() = default;
    virtual void leaderboardViewControllerDidFinish(LeaderboardViewController*) = 0;
};

struct LeaderboardEntry {
    int rank = 0;
    std::string player;
    std::string formattedValue;
};

class LeaderboardViewController : public ViewController, public TableViewDataSource {
public:
    PF_CLASS(LeaderboardViewController)
    ~LeaderboardViewController() override;
    const std::string& category() const { return category_; }
    void setCategory(const std::string& c) { category_ = c; }
    int timeScope() const { return timeScope_; }
    void setTimeScope(int s) { timeScope_ = s; }
    LeaderboardViewControllerDelegate* leaderboardDelegate() const { return delegate_; }
    void setLeaderboardDelegate(LeaderboardViewControllerDelegate* d) { delegate_ = d; }  // not retained
    // The scores listed, best first.
    void setEntries(std::vector<LeaderboardEntry> entries);
    const std::vector<LeaderboardEntry>& entries() const { return entries_; }

    TableView* tableView() const { return table_; }
    BarButtonItem* doneButton() const { return done_; }
    // Done: tells the delegate, or, without one, dismisses the panel.
    void done();

    void loadView() override;
    int tableViewNumberOfRowsInSection(TableView*, int) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, IndexPath indexPath) override;
    std::string tableViewTitleForFooterInSection(TableView*, int) override;

private:
    std::string category_;
    int timeScope_ = 2;
    LeaderboardViewControllerDelegate* delegate_ = nullptr;
    std::vector<LeaderboardEntry> entries_;
    Ref<TableView> table_;
    Ref<BarButtonItem> done_;
};

}  // namespace pf
