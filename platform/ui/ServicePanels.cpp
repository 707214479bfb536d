/*
 * Builds two modal panels in code, each a dimmed PanelView with a navigation bar and one main
 * control: an editable text with a character count, or a table of scores. The controls are made in
 * loadView, so values set earlier are only stored and loadView picks them up. In the tweet sheet,
 * changes to the text or links lead to update, which refreshes the count and the send button. Each
 * panel closes through a single method that hands over to the handler or delegate if there is one
 * and otherwise dismisses the controller.
 */
#include "platform/ui/ServicePanels.h"

#include <algorithm>

#include "platform/foundation/Value.h"

namespace pf {

namespace {
bool gCanTweet = false;
// Swaps the screen's sides: bounds of 320 x 480 give a window of 480 x 320.
CGRect windowRect() {
    const CGRect screen = Screen::main().bounds();
    return CGRectMake(0, 0, screen.size.height, screen.size.width);
}
}  // namespace

// ---------------------------------------------------------------- PanelView

PanelView::PanelView(const CGRect& frame, CGSize panelSize) : View(frame), panelSize_(panelSize) {
    setBackgroundColor(0x00000080);
    panel_ = make<View>();
    panel_->setBackgroundColor(0xeef1f6ff);
    panel_->setClipsToBounds(true);
    addSubview(panel_);
    bar_ = make<NavigationBar>();
    item_ = make<NavigationItem>();
    bar_->pushNavigationItem(item_);
    panel_->addSubview(bar_);
}

void PanelView::layoutSubviews() {
    const CGSize size = frame().size;
    // The panel shrinks when the view is smaller than its wanted size. Otherwise it is centred:
    // 400 x 220 in 480 x 320 lands at (40, 50).
    const float w = std::min(panelSize_.width, size.width), h = std::min(panelSize_.height, size.height);
    panel_->setFrame(CGRectMake((size.width - w) / 2, (size.height - h) / 2, w, h));
    bar_->setFrame(CGRectMake(0, 0, w, NavigationBar::kBarHeight));
}

// ---------------------------------------------------------------- tweet sheet

bool TweetSheetViewController::canSendTweet() { return gCanTweet; }
void TweetSheetViewController::setCanSendTweet(bool can) { gCanTweet = can; }

TweetSheetViewController::~TweetSheetViewController() {
    // The text view keeps a plain pointer to this controller and may outlive it if something else
    // holds a reference.
    if (textView_) textView_->setDelegate(nullptr);
}

bool TweetSheetViewController::setInitialText(const std::string& text) {
    if (shown_) return false;
    initial_ = text;
    if (textView_) textView_->setText(text);
    update();
    return true;
}

bool TweetSheetViewController::addURL(const std::string& url) {
    if (shown_ || url.empty()) return false;
    urls_.push_back(url);
    update();
    return true;
}

std::string TweetSheetViewController::text() const { return textView_ ? textView_->text() : initial_; }

int TweetSheetViewController::remainingCharacters() const {
    // A link counts as its text and a space before it.
    int used = static_cast<int>(make<String>(text())->length());
    // For example, 100 characters of text and one link of 25 use 126 and leave 14.
    for (const std::string& u : urls_) used += static_cast<int>(make<String>(u)->length()) + 1;
    return kCharacterLimit - used;
}

NavigationBar* TweetSheetViewController::navigationBar() const {
    auto* root = cast<PanelView>(view());
    return root ? root->navigationBar() : nullptr;
}

void TweetSheetViewController::loadView() {
    Ref<PanelView> root = make<PanelView>(windowRect(), CGSizeMake(400, 220));
    root->item()->setTitle("Tweet");
    Ref<TweetSheetViewController> self(this);
    // The actions capture a plain pointer: the controller owns the buttons, and a Ref inside them
    // would form a cycle that frees neither.
    cancel_ = make<BarButtonItem>(BarButtonItem::SystemItemCancel, this, [this](Object*) { finish(ResultCancelled); });
    send_ = make<BarButtonItem>("Send", BarButtonItem::StyleDone, this, [this](Object*) { finish(ResultDone); });
    root->item()->setLeftBarButtonItem(cancel_);
    root->item()->setRightBarButtonItem(send_);
    textView_ = make<TextView>(CGRectMake(10, 54, 380, 126));
    textView_->setText(initial_);
    textView_->setDelegate(this);
    root->panel()->addSubview(textView_);
    count_ = make<Label>(CGRectMake(250, 186, 140, 24));
    count_->setTextAlignment(TextAlignmentRight);
    count_->setFont("Helvetica-Bold", 15);
    root->panel()->addSubview(count_);
    setView(root);
    // Shows the count and sets the send button for the initial text and links, before any edit.
    update();
}

void TweetSheetViewController::viewDidAppear(bool) {
    // Set on appearing rather than on loading, so the text and links can still be changed in
    // between.
    shown_ = true;
    if (textView_) textView_->becomeFirstResponder();
}

void TweetSheetViewController::update() {
    // The setters call this before the view exists; loadView calls it again once there is a label.
    if (!count_) return;
    const int left = remainingCharacters();
    count_->setText(std::to_string(left));
    count_->setTextColor(left < 0 ? 0xd02020ff : 0x606060ff);
    // Exactly at the limit is still allowed: 140 used leaves 0 and Send stays on, while 141 leaves
    // -1 and turns it off.
    if (send_) send_->setEnabled(left >= 0);
}

void TweetSheetViewController::finish(Result result) {
    // The handler or the dismissal may drop the last outside reference, so the controller holds
    // itself until the method returns.
    Ref<TweetSheetViewController> keep(this);
    if (textView_) textView_->resignFirstResponder();
    if (completion_) {
        completion_(result);
    } else {
        dismissViewControllerAnimated(true);
    }
}

// ---------------------------------------------------------------- leaderboard

LeaderboardViewController::~LeaderboardViewController() {
    // As with the text view above, the table's plain pointer back must not outlast this object.
    if (table_) table_->setDataSource(nullptr);
}

void LeaderboardViewController::setEntries(std::vector<LeaderboardEntry> entries) {
    entries_ = std::move(entries);
    // The table caches its row count, so it must reload at once or it could ask for rows that
    // entries_ no longer has.
    if (table_) table_->reloadData();
}

void LeaderboardViewController::done() {
    // The delegate may release the controller while it is being told.
    Ref<LeaderboardViewController> keep(this);
    if (delegate_)
        delegate_->leaderboardViewControllerDidFinish(this);
    else
        dismissViewControllerAnimated(true);
}

void LeaderboardViewController::loadView() {
    Ref<PanelView> root = make<PanelView>(windowRect(), CGSizeMake(400, 280));
    // The title players read (the controller's), never the category's id.
    root->item()->setTitle(title().empty() ? "Leaderboard" : title());
    done_ = make<BarButtonItem>(BarButtonItem::SystemItemDone, this, [this](Object*) { done(); });
    root->item()->setRightBarButtonItem(done_);
    // Fills the panel below the bar; 280 here must match the panel height given to PanelView
    // above.
    table_ = make<TableView>(CGRectMake(0, NavigationBar::kBarHeight, 400, 280 - NavigationBar::kBarHeight));
    table_->setRowHeight(40);
    table_->setAllowsSelection(false);
    table_->setDataSource(this);
    root->panel()->addSubview(table_);
    setView(root);
}

int LeaderboardViewController::tableViewNumberOfRowsInSection(TableView*, int) {
    return static_cast<int>(entries_.size());
}

TableViewCell* LeaderboardViewController::tableViewCellForRowAtIndexPath(TableView* tableView, IndexPath ip) {
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier("score");
    // Autoreleased, so the caller gets a pointer it does not own, just as with a dequeued cell.
    if (!cell) cell = autoreleaseNew(new TableViewCell(TableViewCell::CellStyleValue1, "score"));
    // The index is not checked here: it relies on the table asking only for rows within the count
    // reported above.
    const LeaderboardEntry& e = entries_[static_cast<size_t>(ip.row)];
    cell->textLabel()->setText(std::to_string(e.rank) + ". " + e.player);
    cell->detailTextLabel()->setText(e.formattedValue);
    return cell;
}

std::string LeaderboardViewController::tableViewTitleForFooterInSection(TableView*, int) {
    // The footer doubles as the message for an empty list.
    return entries_.empty() ? "No scores yet" : std::string();
}

}  // namespace pf
