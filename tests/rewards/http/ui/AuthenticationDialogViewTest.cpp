/*
 * Drives the login sheet through its own fields and bar buttons while real requests run against a
 * local server that answers 401 until the right Basic credentials arrive. Each test starts its
 * requests, spins the run loop until the sheet is up, acts on it, then spins again until the
 * delegate has counted the outcomes. The presenter and the session are static state shared between
 * tests, so the fixture resets them around each one.
 */
#include "../RawServer.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationBar.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "rewards/http/ui/KP_NetAuthenticationDialogView.h"
#include "tests/helpers/RunLoopWait.h"

#include <gtest/gtest.h>

using namespace kp;
using namespace kptest;

namespace {

RawReply route(const RawRequest& req) {
    std::string expect = "Basic " + pf::crypto::base64Encode(std::string("ann:secret"));
    if (req.header("Authorization") == expect) return reply(200, {}, "in");
    return reply(401, {{"WWW-Authenticate", "Basic realm=\"lab\""}}, "");
}

// Counts success and failure alike, so a wait on it ends on either outcome; the tests then read
// the response or the error to tell which it was.
struct Ended : KP_NetHTTPRequestDelegate {
    int ended = 0;
    void requestFinished(KP_NetHTTPRequest*) override { ++ended; }
    void requestFailed(KP_NetHTTPRequest*) override { ++ended; }
};

class AuthenticationDialogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
        KP_NetAuthenticationDialogView::install();
        KP_NetHTTPRequest::clearSession();
    }
    void TearDown() override {
        KP_NetAuthenticationDialog::setPresenter({});
        KP_NetHTTPRequest::clearSession();
        window = nullptr;
    }
    // The delegate is the caller's local variable, so a test should wait for its requests to end
    // before returning.
    KP_NetHTTPRequest* start(const std::string& path, Ended& d) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(server.url(path)));
        r->setShouldPresentAuthenticationDialog(true);
        r->setDelegate(&d);
        r->startAsynchronous();
        return r;
    }
    // Declared first and so destroyed last: the server and the window go before the pool releases
    // what it holds.
    pf::AutoreleasePool pool;
    pf::Ref<pf::Window> window;
    RawServer server{route};
};

TEST_F(AuthenticationDialogViewTest, SheetShowsTheFormAndOneLoginAnswersBothRequests) {
    Ended d;
    KP_NetHTTPRequest* a = start("/a", d);
    KP_NetHTTPRequest* b = start("/b", d);
    ASSERT_TRUE(kl::runLoopUntil([] { return KP_NetAuthenticationDialogView::current() != nullptr; }, 60));
    // Of the two requests, one has the sheet and the other must be queued behind it, hence 1.
    // Logging in before the second is waiting would not test the shared answer.
    ASSERT_TRUE(kl::runLoopUntil([] { return KP_NetAuthenticationDialog::waitingRequestCount() == 1; }, 60));
    KP_NetAuthenticationDialogView* sheet = KP_NetAuthenticationDialogView::current();
    EXPECT_EQ(sheet->navigationItem()->title(), "127.0.0.1");
    EXPECT_EQ(sheet->navigationItem()->prompt(), "");  // the device is held in landscape
    EXPECT_EQ(sheet->navigationItem()->rightBarButtonItem()->title(), "Login");
    EXPECT_EQ(sheet->numberOfSectionsInTableView(sheet->tableView()), 1);
    // The header is the realm from the challenge that route sends.
    EXPECT_EQ(sheet->tableViewTitleForHeaderInSection(sheet->tableView(), 0), "lab");
    EXPECT_EQ(sheet->tableViewTitleForFooterInSection(sheet->tableView(), 0), "Password will be sent in the clear.");
    ASSERT_NE(sheet->usernameField(), nullptr);
    ASSERT_NE(sheet->passwordField(), nullptr);
    EXPECT_EQ(sheet->usernameField()->placeholder(), "User");
    EXPECT_TRUE(sheet->passwordField()->isSecureTextEntry());
    sheet->usernameField()->setText("ann");
    sheet->passwordField()->setText("secret");
    sheet->navigationItem()->rightBarButtonItem()->perform();
    // One press of Login must bring the count to 2, one for each request.
    ASSERT_TRUE(kl::runLoopUntil([&] { return d.ended == 2; }, 60));
    EXPECT_EQ(a->responseString()->str(), "in");
    EXPECT_EQ(b->responseString()->str(), "in");
    ASSERT_TRUE(kl::runLoopUntil([] { return KP_NetAuthenticationDialogView::current() == nullptr; }, 60));
}

TEST_F(AuthenticationDialogViewTest, CancelFailsTheRequestWithAuthenticationNeeded) {
    Ended d;
    KP_NetHTTPRequest* a = start("/a", d);
    ASSERT_TRUE(kl::runLoopUntil([] { return KP_NetAuthenticationDialogView::current() != nullptr; }, 60));
    KP_NetAuthenticationDialogView::current()->navigationItem()->leftBarButtonItem()->perform();
    ASSERT_TRUE(kl::runLoopUntil([&] { return d.ended == 1; }, 60));
    // Stops the test here on a null error, which the next line would dereference.
    ASSERT_NE(a->error(), nullptr);
    EXPECT_EQ(a->error()->code(), KP_NetAuthenticationErrorType);
}

}  // namespace
