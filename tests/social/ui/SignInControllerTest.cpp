// The Twitter sign-in controller on the real web view, against the stand-in's
// authorisation pages. The web engine starts slowly on a busy machine, so the
// waits are generous; a passing test ends as soon as its page answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Pasteboard.h"
#include "social/ui/SA_OAuthTwitterController.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Twitter.h"

using namespace pf;
namespace tw = standin::twitter;

namespace {

// Drives a whole sign-in against a local server: the fixture points the service addresses at it,
// makes a window and gives the engine the server's consumer key and secret. A test opens the
// controller, clicks a button of the page by script and waits for the delegate to note an event.
// That order matters, because a click needs a loaded page and the wait ends at once if an older
// event is still listed. The server also holds the form of the PIN page, the tokens issued and any
// scripted refusals, so results are compared with what it really gave out.
constexpr double kPageWait = 90;

class Outcome : public SA_OAuthTwitterControllerDelegate {
public:
    // Kept as text in order of arrival, so one comparison proves both which calls came and that no
    // others did.
    std::vector<std::string> events;
    void OAuthTwitterControllerAuthenticatedWithUsername(SA_OAuthTwitterController*, const std::string& name) override {
        events.push_back("authenticated " + name);
    }
    void OAuthTwitterControllerFailed(SA_OAuthTwitterController*) override { events.push_back("failed"); }
    void OAuthTwitterControllerCanceled(SA_OAuthTwitterController*) override { events.push_back("canceled"); }
};

class SignInControllerTest : public kl::GLTest {
protected:
    SignInControllerTest() : kl::GLTest(960, 640) {}
    void SetUp() override {
        kl::GLTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // local server.
        ASSERT_TRUE(kl::pointServicesAt(server));
        // Gives the pasteboard a temporary directory, so that text set by a test is not kept in
        // the usual place.
        Pasteboard::setStorageDirectory(pasteboards.path());
        window = make<Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        engine = make<SA_OAuthTwitterEngine>();
        engine->initOAuthWithDelegate(nullptr);
        engine->setConsumerKey(tw::kConsumerKey);
        engine->setConsumerSecret(tw::kConsumerSecret);
    }
    void TearDown() override {
        // The controller is null if a test stopped before making one, and its view is asked for
        // only once it is known to exist.
        if (controller && controller->isViewLoaded()) controller->view()->removeFromSuperview();
        controller.reset();
        window.reset();
        // Let go of here because the temporary directory is deleted after this method, along with
        // the other members.
        Pasteboard::setStorageDirectory({});
        kl::releaseServices(server);
        kl::GLTest::TearDown();
    }

    // Makes the controller, shows its view and waits for the first page.
    bool open() {
        controller = SA_OAuthTwitterController::controllerToEnterCredentialsWithTwitterEngine(engine.get(), &outcome);
        // An engine that is already signed in gets no controller, so there is no page to wait for.
        if (!controller) return false;
        window->addSubview(controller->view());
        // An early failure ends the wait too, so true does not prove that a page loaded; a test
        // that depends on it should also check that no event came.
        return kl::runLoopUntil([&] { return !controller->isFirstLoad() || !outcome.events.empty(); }, kPageWait);
    }
    void click(const char* id) {
        // The id is pasted between single quotes and must not contain one. The closing 1 gives the
        // script a plain value, as click() itself returns undefined.
        controller->webView()->stringByEvaluatingJavaScriptFromString(std::string("document.getElementById('") + id +
                                                                      "').click(); 1");
    }
    bool waitForOutcome() {
        return kl::runLoopUntil([&] { return !outcome.events.empty(); }, kPageWait);
    }

    AutoreleasePool pool;
    kl::ScopedBundle bundle{kl::bundleDir()};
    standin::Standin server{kl::httpOnlyStandin()};
    kl::TempDir pasteboards;
    Ref<Window> window;
    Ref<SA_OAuthTwitterEngine> engine;
    Ref<SA_OAuthTwitterController> controller;
    // The controller is given a pointer to this object; it is released in TearDown, while the
    // object still exists.
    Outcome outcome;
};

TEST_F(SignInControllerTest, ThePinIsFoundInEachFormOfThePage) {
    for (tw::PinPage page : {tw::PinPage::Element, tw::PinPage::Underscore, tw::PinPage::Code}) {
        SCOPED_TRACE(static_cast<int>(page));
        // Must come before the controller opens, so that the server uses this form for the whole
        // pass.
        tw::setPinPage(server, page);
        outcome.events.clear();
        // The engine is shared by the passes; left signed in from the last one, it would get no
        // controller and open() would fail.
        engine->clearAccessToken();
        ASSERT_TRUE(open());
        EXPECT_TRUE(outcome.events.empty());
        // The first page is scrolled down once, on the turn after it loaded.
        EXPECT_TRUE(kl::runLoopUntil(
            [&] {
                return controller->webView()->stringByEvaluatingJavaScriptFromString("window.pageYOffset") == "200";
            },
            60));
        click("allow");
        ASSERT_TRUE(waitForOutcome());
        const std::string authenticated = std::string("authenticated ").append(tw::kScreenName);
        EXPECT_EQ(outcome.events, std::vector<std::string>{authenticated});
        EXPECT_TRUE(engine->isAuthorized());
        // The server keeps the tokens of earlier passes, so the last one belongs to this sign-in.
        EXPECT_EQ(engine->pin(), tw::pinFor(server, tw::requestTokens(server).back()));
        controller->view()->removeFromSuperview();
        controller.reset();
    }
}

TEST_F(SignInControllerTest, APinShownAsTextIsTakenFromThePasteboard) {
    tw::setPinPage(server, tw::PinPage::PlainText);
    ASSERT_TRUE(open());
    click("allow");
    // The prompt bar being attached to a view is the sign that the page was read and no PIN was
    // found in it.
    ASSERT_TRUE(kl::runLoopUntil([&] { return controller->pinCopyPromptBar()->superview() != nullptr; }, kPageWait));
    EXPECT_TRUE(outcome.events.empty());
    const std::string pin = tw::pinFor(server, tw::requestTokens(server).back());
    // Seven characters with a letter, or eight digits: not a PIN.
    for (const std::string& text : {std::string("12a4567"), pin + "0"}) {
        Pasteboard::generalPasteboard()->setString(text);
        // One turn of the loop gives the controller its chance to look at the pasteboard, so an
        // empty list means the text was turned down and not merely unseen.
        RunLoop::main().runOnce();
        EXPECT_TRUE(outcome.events.empty()) << text;
    }
    Pasteboard::generalPasteboard()->setString(pin);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome.events, std::vector<std::string>{std::string("authenticated ") + tw::kScreenName});
}

TEST_F(SignInControllerTest, ARefusedGrantIsNotLoadedAndFails) {
    ASSERT_TRUE(open());
    click("deny");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome.events, std::vector<std::string>{"failed"});
    // The condition is never true, so this just turns the loop for 0.3 s and lets a late request
    // reach the server before its log is read.
    kl::runLoopUntil([] { return false; }, 0.3);
    // Loading the page itself also appears under this path; a POST is what would carry the answer.
    for (const auto& r : server.received("/twitter/oauth/authorize"))
        EXPECT_NE(r.method, "POST") << "the refusal reached the service";
}

TEST_F(SignInControllerTest, FailedTokenStepsEndInFailureNotSuccess) {
    // The request token is refused: there is no page, and the sign-in fails.
    server.script("/twitter/oauth/request_token", standin::Script{.status = 500, .times = 1});
    controller = SA_OAuthTwitterController::controllerToEnterCredentialsWithTwitterEngine(engine.get(), &outcome);
    // A controller is made even though the token request will fail; the failure comes later,
    // through the delegate.
    ASSERT_TRUE(controller);
    ASSERT_TRUE(kl::runLoopUntil([&] { return !outcome.events.empty(); }, 60));
    EXPECT_EQ(outcome.events, std::vector<std::string>{"failed"});

    // The access token is refused after a grant: failure, nothing signed in.
    outcome.events.clear();
    server.script("/twitter/oauth/access_token", standin::Script{.status = 401, .times = 1});
    // The second attempt starts from an engine with no tokens or errors left from the first. It
    // replaces the member because open() uses that one.
    Ref<SA_OAuthTwitterEngine> fresh = make<SA_OAuthTwitterEngine>();
    fresh->initOAuthWithDelegate(nullptr);
    fresh->setConsumerKey(tw::kConsumerKey);
    fresh->setConsumerSecret(tw::kConsumerSecret);
    engine = fresh;
    ASSERT_TRUE(open());
    click("allow");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcome.events, std::vector<std::string>{"failed"});
    EXPECT_FALSE(engine->isAuthorized());
}

TEST_F(SignInControllerTest, CancelReportsAndAStoredSignInNeedsNoController) {
    ASSERT_TRUE(open());
    controller->navigationBar()->topItem()->leftBarButtonItem()->perform();
    // Checked with no wait: the button reports before perform() returns.
    EXPECT_EQ(outcome.events, std::vector<std::string>{"canceled"});

    class Stored : public SA_OAuthTwitterEngineDelegate {
        std::string cachedTwitterOAuthDataForUsername(const std::string&) override {
            // Carries a token, a secret and a screen name in the form of a token reply, which is
            // enough for the engine to count as signed in.
            return "oauth_token=1-a&oauth_token_secret=b&screen_name=someone";
        }
    } stored;
    Ref<SA_OAuthTwitterEngine> signedIn = make<SA_OAuthTwitterEngine>();
    signedIn->initOAuthWithDelegate(&stored);
    EXPECT_EQ(SA_OAuthTwitterController::controllerToEnterCredentialsWithTwitterEngine(signedIn.get(), &outcome),
              nullptr);
}

TEST_F(SignInControllerTest, TheWaitingBoxIsCentredAfterARotation) {
    ASSERT_TRUE(open());
    View* root = controller->view();
    // Half of 480 by 288 is (240, 144). The height differs from the window's 320, so a box left at
    // the old centre, 160, would be noticed.
    root->setFrame(CGRectMake(0, 0, 480, 288));
    controller->didRotateFromInterfaceOrientation(3);
    EXPECT_FLOAT_EQ(controller->blockerView()->center().x, 240);
    EXPECT_FLOAT_EQ(controller->blockerView()->center().y, 144);
    EXPECT_EQ(controller->orientation(), 3);
}

}  // namespace
