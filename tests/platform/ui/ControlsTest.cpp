// Buttons and their target-action pairs, labels, the spinner, the text field
// and text view under the keyboard, and the navigation bar's buttons.
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/TextInput.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

using kl::ViewTest;

// Each test builds one kind of control, feeds it through the fixture's tap, drag and wait or
// through the keyboard functions, and checks the state, the painted pixels or the log its
// callbacks left behind. Controls that are touched or painted go into the window first; the label
// and spinner tests work on the control alone. Callbacks capture the test's locals by reference,
// so a test that registers a notification observer removes it by its token before those locals go
// away.
TEST_F(ViewTest, AButtonSendsItsActionsForTouchesThatEndInsideOrOutside) {
    pf::Ref<pf::Button> button = pf::make<pf::Button>(pf::Button::ButtonTypeRoundedRect, CGRectMake(100, 100, 80, 40));
    window->addSubview(button);
    std::vector<std::string> log;
    pf::Ref<pf::Object> owner = pf::make<pf::Object>();
    // Registered under owner, unlike the two actions below with their null target, so that the
    // removals further down can tell the entries apart.
    button->addTarget(
        owner, [&](pf::Object* sender) { log.push_back(sender == button.get() ? "up inside" : "?"); },
        pf::ControlEventTouchUpInside);
    button->addTarget(
        nullptr, [&](pf::Object*) { log.push_back("up outside"); }, pf::ControlEventTouchUpOutside);
    button->addTarget(
        nullptr, [&](pf::Object*) { log.push_back("down"); }, pf::ControlEventTouchDown);

    tap(CGPointMake(140, 120));
    // The button covers x 100 to 180 and y 100 to 140, so the touch starts inside it and is lifted
    // well outside: "down" is followed by "up outside" instead of "up inside".
    drag(CGPointMake(140, 120), CGPointMake(400, 300), 4);
    EXPECT_EQ(log, (std::vector<std::string>{"down", "up inside", "down", "up outside"}));
    EXPECT_FALSE(button->isHighlighted());

    log.clear();
    button->setEnabled(false);
    tap(CGPointMake(140, 120));
    EXPECT_TRUE(log.empty());
    button->setEnabled(true);
    // The null target together with the two event bits matches the second and third entries. The
    // one under owner stays, so the next tap logs a single "up inside".
    button->removeTarget(nullptr, pf::ControlEventTouchDown | pf::ControlEventTouchUpOutside);
    tap(CGPointMake(140, 120));
    // With no event mask given, the entry for owner goes whatever its event. The tap after it adds
    // nothing to the log and the target count reaches zero.
    button->removeTarget(owner);
    tap(CGPointMake(140, 120));
    EXPECT_EQ(log, std::vector<std::string>{"up inside"});
    EXPECT_EQ(button->targetCount(), 0u);
}

TEST_F(ViewTest, AButtonFallsBackToItsNormalTitleAndImage) {
    pf::Ref<pf::Button> button = pf::make<pf::Button>();
    // 4 by 4 pixels of 4 bytes each make the 64 bytes.
    pf::Ref<pf::Image> dot = pf::Image::imageWithRGBA(4, 4, std::vector<uint8_t>(64, 255), true);
    button->setTitle("Play");
    button->setTitle("Wait", pf::ControlStateDisabled);
    button->setImage(dot);
    EXPECT_EQ(button->titleForState(pf::ControlStateHighlighted), "Play");
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Wait");
    // No image was set for the disabled state, so the normal one is still current, although the
    // title has already switched to its disabled text.
    EXPECT_EQ(button->currentImage(), dot.get());
    button->sizeToFit();
    EXPECT_GT(button->frame().size.width, 24);
    EXPECT_GE(button->frame().size.height, 30);
}

TEST_F(ViewTest, AnImageViewScalesItsImageToItsFrameAndShowsTheHighlightedOne) {
    // Red, green, blue and half-transparent white quarters.
    const std::vector<uint8_t> quarters{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    pf::Ref<pf::ImageView> view = pf::make<pf::ImageView>(pf::Image::imageWithRGBA(2, 2, quarters, true));
    // Made from an image alone, the view takes its frame from the image's size.
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 2, 2));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    view->setFrame(CGRectMake(10, 10, 40, 40));
    window->addSubview(view);
    pf::Raster raster;
    // Paints anew on every call, so a change to the view shows in the next px without further
    // steps. The buffer is row by row, 480 pixels wide with 4 bytes each: (15, 45) starts at byte
    // (45 * 480 + 15) * 4 = 86460.
    auto px = [&](int x, int y) {
        pf::overlay::paint(raster, 480, 320);
        const uint8_t* p = &raster.rgba[(size_t(y) * 480 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(15, 15), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(px(45, 15), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(px(15, 45), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(px(45, 45), (std::vector<int>{128, 128, 128, 128}));  // premultiplied
    // The view ends at x = 50, so this pixel is outside it and stays fully transparent.
    EXPECT_EQ(px(55, 15)[3], 0);

    view->setHighlightedImage(pf::Image::imageWithRGBA(1, 1, {9, 9, 9, 255}, false));
    // Giving the view a highlighted image changes nothing on screen until the view is highlighted.
    EXPECT_EQ(px(15, 15)[0], 255);
    view->setHighlighted(true);
    EXPECT_EQ(px(15, 15), (std::vector<int>{9, 9, 9, 255}));
}

TEST_F(ViewTest, ALabelMeasuresWrapsAndTruncatesItsText) {
    pf::Ref<pf::Label> label = pf::make<pf::Label>(CGRectMake(0, 0, 100, 20));
    label->setFont("Helvetica", 17);
    label->setText("Tap");
    label->sizeToFit();
    // Kept as the measure of a single line; the height of the wrapped text is compared with it
    // below.
    const CGSize one = label->frame().size;
    EXPECT_GT(one.width, 20);
    EXPECT_LT(one.width, 40);
    EXPECT_NEAR(one.height, 20, 2);  // one line of 17 points

    // sizeToFit has shrunk the frame to the word "Tap", so the width of 100 is put back before the
    // long text is tried.
    label->setFrame(CGRectMake(0, 0, 100, 20));
    label->setText("a rather long sentence for a narrow label");
    pf::TextLayout cut = label->layout();
    ASSERT_EQ(cut.lines.size(), 1u);  // one line, ending in an ellipsis
    EXPECT_LE(cut.lines[0].width, 100);

    // Zero lifts the limit on lines. sizeToFit then keeps to the width of 100 and grows downwards,
    // where the one-line label had to cut its text.
    label->setNumberOfLines(0);
    label->sizeToFit();
    EXPECT_GT(label->frame().size.height, 3 * one.height);
    EXPECT_LE(label->frame().size.width, 100);
    for (const pf::TextLine& line : label->layout().lines) EXPECT_LE(line.width, 100);

    // An explicit line break makes a line; an unknown font lays out nothing.
    label->setText("one\ntwo");
    EXPECT_EQ(label->layout().lines.size(), 2u);
    label->setFont("No Such Font", 17);
    EXPECT_TRUE(label->layout().lines.empty());
}

TEST_F(ViewTest, ALabelAskedToFitItsWidthShrinksItsFontDownToTheMinimum) {
    pf::Ref<pf::Label> label = pf::make<pf::Label>(CGRectMake(0, 0, 120, 20));
    label->setFont("Helvetica-Bold", 17);
    label->setText("a sentence too long for the label");
    EXPECT_FLOAT_EQ(label->drawnStyle().pointSize, 17);  // not asked: it is cut instead
    label->setAdjustsFontSizeToFitWidth(true);
    const pf::TextStyle fitted = label->drawnStyle();
    EXPECT_LT(fitted.pointSize, 17);
    // Measured on its own, the text in the fitted size may exceed the label's 120 points by at
    // most one.
    EXPECT_LE(pf::sizeOfText(label->text(), fitted, 0).width, 121);
    ASSERT_EQ(label->layout().lines.size(), 1u);
    label->setMinimumFontSize(12);
    // The width alone would ask for a smaller size than 12, so the minimum wins.
    EXPECT_FLOAT_EQ(label->drawnStyle().pointSize, 12);
    label->setText("fits");
    EXPECT_FLOAT_EQ(label->drawnStyle().pointSize, 17);  // short text keeps its size
}

TEST_F(ViewTest, TheSpinnerTurnsOnTheClockAndHidesWhenStopped) {
    pf::Ref<pf::ActivityIndicatorView> spinner =
        pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhiteLarge);
    EXPECT_EQ(spinner->frame().size, CGSizeMake(37, 37));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    wait(0.5);
    // Half a second brings the phase to 6, which is twelve steps a second.
    EXPECT_EQ(spinner->phase(), 6);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    wait(0.5);
    // The clock ran on for another half second, but a stopped spinner keeps its phase.
    EXPECT_EQ(spinner->phase(), 6);
    // Takes effect at once on a spinner that is already stopped: it shows again without being
    // started.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
}

// Writes each call into one log, so that the order of calls can be compared as a whole. A change
// is written as location+length and the replacement in quotes: "1+1 ''" takes out one character
// after the first.
class FieldDelegate : public pf::TextFieldDelegate {
public:
    std::vector<std::string> log;
    bool refuseDigits = false;
    bool textFieldShouldChangeCharactersInRange(pf::TextField*, pf::TextRange r, const std::string& s) override {
        log.push_back("change " + std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        // A deletion arrives with an empty replacement and is let through even while digits are
        // refused. The cast is needed because isdigit is undefined for negative values, which the
        // bytes of UTF-8 text can be where char is signed.
        return !(refuseDigits && !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])));
    }
    bool textFieldShouldReturn(pf::TextField*) override {
        log.push_back("return");
        return true;
    }
    void textFieldDidBeginEditing(pf::TextField*) override { log.push_back("begin"); }
    void textFieldDidEndEditing(pf::TextField*) override { log.push_back("end"); }
};

TEST_F(ViewTest, ATappedTextFieldTakesTheKeyboardAndPostsEachChange) {
    pf::Ref<pf::TextField> field = pf::make<pf::TextField>(CGRectMake(20, 20, 200, 31));
    field->setBorderStyle(pf::TextField::BorderStyleRoundedRect);
    window->addSubview(field);
    FieldDelegate d;
    field->setDelegate(&d);
    int posts = 0;
    // Only this field's notifications are counted, since it is given as the object to observe.
    auto token = pf::NotificationCenter::defaultCenter().addObserver(pf::TextFieldTextDidChangeNotification, field,
                                                                     [&](pf::Notification*) { ++posts; });

    pf::keyboard::insertText("lost");  // nobody has the keyboard yet
    EXPECT_EQ(field->text(), "");
    tap(CGPointMake(60, 35));
    EXPECT_TRUE(field->isFirstResponder());
    pf::keyboard::insertText("é1");
    d.refuseDigits = true;
    pf::keyboard::insertText("2");
    pf::keyboard::deleteBackward();
    pf::keyboard::returnKey();
    EXPECT_EQ(field->text(), "é");
    // Inserting "é1" and deleting the "1" post one notification each; the refused "2" posts none.
    EXPECT_EQ(posts, 2);
    // Locations count characters, not bytes: "é1" takes three bytes in UTF-8, yet the next
    // insertion is at 2. The refused "2" is still logged, as the delegate is asked first.
    EXPECT_EQ(d.log,
              (std::vector<std::string>{"begin", "change 0+0 'é1'", "change 2+0 '2'", "change 1+1 ''", "return"}));

    field->setSecureTextEntry(true);
    EXPECT_EQ(field->displayedText(), "\u2022");
    field->setText("set");  // programmatic: no notification
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(d.log.back(), "end");
    EXPECT_EQ(pf::TextInput::firstResponder(), nullptr);
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ViewTest, ATextViewWrapsGrowsAndScrollsToTheEndAsItIsTyped) {
    pf::Ref<pf::TextView> text = pf::make<pf::TextView>(CGRectMake(0, 0, 200, 60));
    window->addSubview(text);
    std::vector<std::string> seen;
    // A null object means that text views are not told apart here, so the callback takes the view
    // from the notification.
    auto token = pf::NotificationCenter::defaultCenter().addObserver(
        pf::TextViewTextDidChangeNotification, nullptr,
        [&](pf::Notification* n) { seen.push_back(static_cast<pf::TextView*>(n->object())->text()); });
    text->setText("start");
    tap(CGPointMake(50, 30));
    ASSERT_TRUE(text->isFirstResponder());
    pf::keyboard::insertText(" and");
    pf::keyboard::returnKey();
    for (int i = 0; i < 6; ++i) pf::keyboard::insertText(" more words");
    // setText("start") posted nothing; the first entry comes from the first typed text, which went
    // in at the end.
    EXPECT_EQ(seen.front(), "start and");
    // One for " and", one for the return key and six from the loop.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_GT(text->contentSize().height, 60);
    EXPECT_EQ(text->contentOffset().y, text->maxOffset().y);

    // Ending editability also takes the keyboard away, and later taps no longer bring it back.
    text->setEditable(false);
    EXPECT_FALSE(text->isFirstResponder());
    tap(CGPointMake(50, 30));
    EXPECT_FALSE(text->isFirstResponder());
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ViewTest, TheNavigationBarRunsItsButtonsAndPopsWithTheBackButton) {
    pf::Ref<pf::NavigationBar> bar = pf::make<pf::NavigationBar>();
    window->addSubview(bar);
    std::vector<std::string> log;
    pf::Ref<pf::NavigationItem> first = pf::make<pf::NavigationItem>("Scores");
    pf::Ref<pf::NavigationItem> second = pf::make<pf::NavigationItem>("Login");
    pf::Ref<pf::BarButtonItem> login = pf::make<pf::BarButtonItem>(
        "Login", pf::BarButtonItem::StyleDone, nullptr,
        [&](pf::Object* sender) { log.push_back(static_cast<pf::BarButtonItem*>(sender)->title()); });
    second->setRightBarButtonItem(login);
    bar->pushNavigationItem(first);
    // The item pushed last is on top, and the title of the one beneath it labels the back button.
    bar->pushNavigationItem(second);
    second->setPrompt("Login to this secure server.");
    bar->sizeToFit();
    // The prompt makes the bar 74 points high; without one it is 44, as checked after the pop.
    EXPECT_EQ(bar->frame().size, CGSizeMake(480, 74));
    EXPECT_EQ(bar->leftButtonTitle(), "Scores");

    tap(centreOf(bar, bar->rightButtonFrame()));
    login->setEnabled(false);
    // The disabled button ignores this tap, so the log still holds one "Login".
    tap(centreOf(bar, bar->rightButtonFrame()));
    EXPECT_EQ(log, std::vector<std::string>{"Login"});

    tap(centreOf(bar, bar->leftButtonFrame()));
    EXPECT_EQ(bar->topItem(), first.get());
    // The first item has nothing beneath it, hence no back button and an empty frame.
    EXPECT_EQ(bar->leftButtonFrame(), CGRectZero);
    bar->sizeToFit();
    EXPECT_EQ(bar->frame().size.height, 44);

    pf::Ref<pf::BarButtonItem> cancel = pf::make<pf::BarButtonItem>(pf::BarButtonItem::SystemItemCancel, nullptr,
                                                                    [&](pf::Object*) { log.push_back("cancel"); });
    // The item is already on top, and the bar shows its new left button without another push.
    first->setLeftBarButtonItem(cancel);
    EXPECT_EQ(bar->leftButtonTitle(), "Cancel");
    tap(centreOf(bar, bar->leftButtonFrame()));
    EXPECT_EQ(log.back(), "cancel");
}

}  // namespace
