// The Facebook client: reply parsing, URL and body serialisation, the sign-in
// callback, the dialogs' redirects, and requests against the service stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/net/ServiceDirectory.h"
#include "social/FBFeedObject.h"
#include "social/Facebook.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/standin/StandinServices.h"

namespace {

// Exercises a Facebook client at three levels: static helpers with fixed inputs, dialogs driven by
// calling their web-view callbacks directly, and whole requests against a local server. The log
// structs stand where an app's delegates would and write callbacks down as short strings in order
// of arrival, so a test can compare an exact sequence. Replies are delivered on the run loop,
// which means that a test has to run it through runLoopUntil before it reads the outcome, and can
// change the client's state between sending and reply. Tables of cases carry most of the parsing
// rules, and the trace added for a case names the input that failed.
constexpr double kWait = 20;
// The callback URLs in the tests below spell out "fb" followed by this ID as their scheme, so a
// change here has to be made there too.
const char* const kAppId = "100000000000001";

pf::Data* dataOf(std::string_view text) { return pf::Data::dataWithBytes(text.data(), text.size()); }

// A request reports "loading" first and ends with either "load" or "fail" and the code. The result
// and error are held by reference so that they can be checked after the callback has returned.
struct RequestLog : FBRequestDelegate {
    std::vector<std::string> events;
    pf::Ref<pf::Object> result;
    pf::Ref<pf::Error> error;
    void requestLoading(FBRequest*) override { events.push_back("loading"); }
    void requestDidLoad(FBRequest*, pf::Object* r) override {
        events.push_back("load");
        result = r;
    }
    void requestDidFailWithError(FBRequest*, pf::Error* e) override {
        events.push_back("fail " + std::to_string(e->code()));
        error = e;
    }
    // False both before the first event and while "loading" is the latest one, so it can serve
    // directly as the condition of a run-loop wait.
    bool done() const { return !events.empty() && events.back() != "loading"; }
};

struct SessionLog : FBSessionDelegate {
    std::vector<std::string> events;
    void fbDidLogin() override { events.push_back("login"); }
    void fbDidNotLogin(bool cancelled) override { events.push_back(cancelled ? "notLogin cancelled" : "notLogin"); }
    void fbDidExtendToken(const std::string& token, pf::Date*) override { events.push_back("extend " + token); }
    void fbDidLogout() override { events.push_back("logout"); }
    void fbSessionInvalidated() override { events.push_back("invalidated"); }
};

struct DialogLog : FBDialogDelegate {
    std::vector<std::string> events;
    // The answer given when the dialog asks whether a clicked link may open in the external
    // browser.
    bool allowBrowser = true;
    void dialogDidComplete(FBDialog*) override { events.push_back("complete"); }
    void dialogCompleteWithUrl(const std::string& url) override { events.push_back("completeWithUrl " + url); }
    void dialogDidNotCompleteWithUrl(const std::string& url) override { events.push_back("notCompleteWithUrl " + url); }
    void dialogDidNotComplete(FBDialog*) override { events.push_back("notComplete"); }
    void dialogDidFailWithError(FBDialog*, pf::Error* e) override {
        pf::String* msg = e->userInfo() ? e->userInfo()->stringForKey("error_msg") : nullptr;
        // A dash marks an error that carries no message at all, while an empty message leaves
        // nothing after the space. The redirect table relies on the difference with its "fail 100
        // ".
        events.push_back("fail " + std::to_string(e->code()) + " " + (msg ? msg->str() : "-"));
    }
    bool dialogShouldOpenURLInExternalBrowser(FBDialog*, const std::string&) override { return allowBrowser; }
};

struct LoginLog : FBLoginDialogDelegate {
    std::vector<std::string> events;
    // Kept apart from the event text, since an expiry relative to the present can only be compared
    // with a tolerance.
    pf::Ref<pf::Date> expiry;
    void fbDialogLogin(const std::string& token, pf::Date* date) override {
        events.push_back("login " + token);
        expiry = date;
    }
    void fbDialogNotLogin(bool cancelled) override { events.push_back(cancelled ? "notLogin cancelled" : "notLogin"); }
};

pf::URLRequest* requestFor(const std::string& url) {
    return pf::URLRequest::requestWithURL(pf::URL::URLWithString(url));
}

// Every service of the directory on a stand-in on 127.0.0.1.
class FacebookClient : public kl::StandinTest {
protected:
    void SetUp() override {
        kl::StandinTest::SetUp();
        if (HasFatalFailure()) return;
        fb = pf::make<Facebook>();
        fb->initWithAppId(kAppId, &session);
    }
    void signIn(const std::string& token, double seconds = 3600) {
        fb->setAccessToken(token);
        fb->setExpirationDate(pf::Date::dateWithTimeIntervalSinceNow(seconds));
        // An update time of now keeps the token from being due for extension, so a request in a
        // test does not set off a second one. The extension test leaves this line out for that
        // reason.
        fb->setLastAccessTokenUpdate(pf::Date::now());
    }
    void TearDown() override {
        // The client is given up before the base fixture is taken down.
        fb = nullptr;
        kl::StandinTest::TearDown();
    }
    // Declared ahead of the client, which holds a pointer to it: members are destroyed in reverse
    // order, so the delegate outlives the client.
    SessionLog session;
    pf::Ref<Facebook> fb;
};

// Result and error do not exclude each other. A reply with "error_msg" or "error_reason" gives a
// dictionary and error 10000 together, a nested "error" gives 10000 even beside an "error_code" of
// 5, and a lone "error_code" gives its own number. An array is passed through with its contents
// unchecked, and text that is not JSON yields neither result nor error.
TEST(FBRequestParse, RepliesBecomeResultsOrErrors) {
    struct Case {
        const char* reply;
        const char* result;  // kind of result: "dict", "array", "none"
        long error;          // 0: none
    } cases[] = {
        {"true", "dict", 0},
        {"false", "none", 10000},
        {R"({"error_code":190,"error_msg":"expired"})", "none", 190},
        {R"({"error":{"message":"x"},"error_code":5})", "none", 10000},
        {R"({"error_msg":"x","id":"1"})", "dict", 10000},
        {R"({"error_reason":"user_denied"})", "dict", 10000},
        {R"([{"error":"not checked"}])", "array", 0},
        {R"({"id":"1"})", "dict", 0},
        {"<html>not json</html>", "none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Cleared for each case, so that an error left by the case before cannot be taken for one
        // of this reply.
        pf::Error* error = nullptr;
        pf::Object* result = FBRequest::parseJsonResponse(dataOf(c.reply), &error);
        const std::string kind = pf::cast<pf::Dictionary>(result) ? "dict"
                                 : pf::cast<pf::Array>(result)    ? "array"
                                                                  : "none";
        EXPECT_EQ(kind, c.result);
        EXPECT_EQ(error ? error->code() : 0, c.error);
        if (error) {
            EXPECT_EQ(error->domain(), "facebookErrDomain");
            EXPECT_NE(error->userInfo(), nullptr);
        }
    }
    pf::Error* error = nullptr;
    // The bare words are no objects, so the parser wraps them: "true" becomes a dictionary with
    // the word under "result", and "false" becomes an error with a fixed message.
    auto* ok = pf::cast<pf::Dictionary>(FBRequest::parseJsonResponse(dataOf("true"), &error));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->stringForKey("result")->str(), "true");
    FBRequest::parseJsonResponse(dataOf("false"), &error);
    EXPECT_EQ(error->userInfo()->stringForKey("error_msg")->str(), "This operation can not be completed");
}

TEST(FBRequestSerialise, URLsAndMultipartBodies) {
    pf::AutoreleasePool pool;
    pf::Dictionary* params = pf::Dictionary::create();
    // The text holds a space, URL delimiters and a letter outside ASCII. In a URL they must be
    // escaped, the letter as its two UTF-8 bytes C3 A9; in a multipart body the same text stays as
    // it is.
    params->setObject(pf::String::create("a b&c=d/é"), "message");
    // Four bytes for each of the 2 x 2 pixels make the 16 given here.
    params->setObject(pf::Image::imageWithRGBA(2, 2, std::vector<uint8_t>(16, 200), true), "picture");
    params->setObject(pf::Data::dataWithBytes("xyz", 3), "blob");

    // An address that already has a query is continued with "&", any other with "?". The separator
    // is added even when there are no parameters to follow it.
    EXPECT_EQ(FBRequest::serializeURL("http://h/p?x=1", pf::Dictionary::create()), "http://h/p?x=1&");
    EXPECT_EQ(FBRequest::serializeURL("http://h/p", pf::Dictionary::create()), "http://h/p?");
    LogCapture log;
    // A GET cannot carry the image and the data, so both are left out with a log message and only
    // the text parameter reaches the URL.
    EXPECT_EQ(FBRequest::serializeURL("http://h/p", params, "GET"), "http://h/p?message=a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_TRUE(log.contains("can not use GET to upload a file"));

    // The request is built but not sent, which lets the body be examined without a server or a
    // delegate.
    pf::Ref<FBRequest> request(FBRequest::getRequestWithParams(params, "POST", nullptr, "http://h/me/photos"));
    const std::string body(request->generatePostBody()->view());
    const std::string b = FBRequest::kBoundary;
    // The parts come in the order in which the parameters were put in: message, picture, blob. The
    // comparison stops at the PNG signature, because the bytes after it depend on the encoder.
    const std::string head =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\na b&c=d/é\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"picture\"\r\nContent-Type: image/png\r\n\r\n"
        "\x89PNG";
    EXPECT_EQ(body.substr(0, head.size()), head);
    const std::string tail =
        "Content-Disposition: form-data; name=\"blob\"; filename=\"blob\"\r\nContent-Type: content/unknown\r\n\r\n"
        "xyz\r\n--" +
        b + "\r\n";
    // The sizes are unsigned. With a body shorter than the tail the subtraction below would wrap
    // round to a huge offset, and substr would throw.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    // The last part is followed by a plain boundary line, and the closing form with two more
    // hyphens is expected to be absent.
    EXPECT_EQ(body.find("--" + b + "--"), std::string::npos);
}

TEST_F(FacebookClient, APhotoPostCarriesItsMultipartBodyAndMarkers) {
    signIn("token-1");
    RequestLog log;
    pf::Dictionary* params = pf::Dictionary::create();
    params->setObject(pf::String::create("Hello\nthere"), "message");
    params->setObject(pf::Image::imageWithRGBA(4, 4, std::vector<uint8_t>(64, 90), true), "picture");
    fb->requestWithGraphPath("me/photos", params, "POST", &log);
    ASSERT_TRUE(kl::runLoopUntil([&] { return log.done(); }, kWait));
    // Comparing the whole list also rules out a second "loading" or a repeated result.
    EXPECT_EQ(log.events, (std::vector<std::string>{"loading", "load"}));
    auto* result = pf::cast<pf::Dictionary>(log.result.get());
    ASSERT_NE(result, nullptr) << (log.result ? log.result->description() : "none");
    EXPECT_EQ(result->stringForKey("id")->str(), "1001");
    auto got = server.received("/fb/graph/me/photos");
    ASSERT_EQ(got.size(), 1u);
    // The caller passed only the message and the picture. The other four fields are added by the
    // client on the way out.
    for (const char* key : {"format", "sdk", "sdk_version", "access_token", "message"})
        EXPECT_NE(got[0].param(key), "") << key;
    EXPECT_EQ(got[0].param("sdk"), "ios");
    EXPECT_EQ(got[0].param("access_token"), "token-1");
    EXPECT_EQ(got[0].header("User-Agent"), "FacebookConnect");
    // A finished request must leave the client's list, or the count would grow with each call.
    EXPECT_EQ(fb->requestCount(), 0u);
    EXPECT_TRUE(fb->isSessionValid());
}

// Error 190 means that the token is no longer accepted. The request's delegate hears of the
// failure, and the client also drops the token and tells the session delegate.
TEST_F(FacebookClient, ErrorCode190EndsTheSessionThatSentIt) {
    signIn("expired-1");
    RequestLog log;
    fb->requestWithGraphPath("me/photos", pf::Dictionary::create(), "POST", &log);
    ASSERT_TRUE(kl::runLoopUntil([&] { return log.done(); }, kWait));
    EXPECT_EQ(log.events.back(), "fail 190");
    EXPECT_FALSE(fb->isSessionValid());
    EXPECT_EQ(fb->accessToken(), "");
    EXPECT_EQ(session.events, (std::vector<std::string>{"invalidated"}));

    // A reply about a token replaced meanwhile (a new sign-in) leaves the new session alone.
    signIn("expired-2");
    RequestLog second;
    fb->requestWithGraphPath("me/photos", pf::Dictionary::create(), "POST", &second);
    // The order matters: the request has left with the old token, and no reply is handled until
    // the loop runs, so the new sign-in falls between the two.
    signIn("fresh-token");
    ASSERT_TRUE(kl::runLoopUntil([&] { return second.done(); }, kWait));
    EXPECT_EQ(second.events.back(), "fail 190");
    EXPECT_TRUE(fb->isSessionValid());
    EXPECT_EQ(fb->accessToken(), "fresh-token");
    // Still the one event of the first half. The late error went to its own request's delegate and
    // not to the session.
    EXPECT_EQ(session.events.size(), 1u);
}

TEST_F(FacebookClient, PlainWordRepliesAndOfflineCalls) {
    RequestLog yes, no;
    fb->requestWithGraphPath("echo/true", &yes);
    fb->requestWithGraphPath("echo/false", &no);
    // Both requests are under way together, each with its own log, so the order in which the
    // replies arrive does not matter.
    ASSERT_TRUE(kl::runLoopUntil([&] { return yes.done() && no.done(); }, kWait));
    auto* result = pf::cast<pf::Dictionary>(yes.result.get());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->stringForKey("result")->str(), "true");
    EXPECT_EQ(no.events.back(), "fail 10000");

    // Without an address for the service the call fails, later, as unreachable.
    pf::ServiceDirectory::shared().reset();
    // Loading a path that does not exist leaves the directory with no address for the service, and
    // the request has nowhere to go.
    pf::ServiceDirectory::shared().loadFile("/nonexistent");
    RequestLog offline;
    FBRequest* r = fb->requestWithGraphPath("me", &offline);
    ASSERT_NE(r, nullptr);
    // Only "loading" may have been reported so far. The failure waits for the run loop, so a
    // caller has the request in hand before its delegate hears that it failed.
    EXPECT_EQ(offline.events, (std::vector<std::string>{"loading"}));
    ASSERT_TRUE(kl::runLoopUntil([&] { return offline.done(); }, kWait));
    EXPECT_EQ(offline.events.back(), "fail " + std::to_string(pf::URLErrorBadURL));
    EXPECT_EQ(fb->requestCount(), 0u);

    LogCapture log;
    // Without a method among the parameters there is nothing to call, so no request is made and
    // the caller gets null.
    EXPECT_EQ(fb->requestWithParams(pf::Dictionary::create(), &offline), nullptr);
    EXPECT_TRUE(log.contains("API Method must be specified"));
}

TEST_F(FacebookClient, ARestoredTokenIsExtendedOnceOnTheNextRequest) {
    // The token is set by hand and not through signIn, which would mark it as updated just now and
    // so not due for extension.
    fb->setAccessToken("token-9");
    fb->setExpirationDate(pf::Date::dateWithTimeIntervalSinceNow(3600));  // restored: last update in the distant past
    ASSERT_TRUE(fb->shouldExtendAccessToken());
    RequestLog log;
    fb->requestWithGraphPath("echo/true", &log);
    // The request above has already started an extension. This second call must not start another,
    // which the count of one below confirms.
    fb->extendAccessTokenIfNeeded();  // one in flight already
    // The extension is a request of its own and may end after the first one, so the wait covers
    // the log, the extension flag and the list of requests.
    ASSERT_TRUE(kl::runLoopUntil([&] { return log.done() && !fb->isExtendingAccessToken() && fb->requestCount() == 0; },
                                 kWait));
    auto calls = server.received("/fb/api/method/auth.extendSSOAccessToken");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param("access_token"), "token-9");
    EXPECT_EQ(fb->accessToken(), "token-9-extended");
    // 59 days are 5,097,600 seconds, far beyond the 3600 set at the beginning, so the new expiry
    // must come from the reply.
    EXPECT_GT(fb->expirationDate()->timeIntervalSinceNow(), 59 * 24 * 3600.0);
    EXPECT_EQ(session.events, (std::vector<std::string>{"extend token-9-extended"}));
    EXPECT_FALSE(fb->shouldExtendAccessToken());  // updated just now

    // "expires_at" 0: no expiry.
    FBRequest* extension = FBRequest::getRequestWithParams(nullptr, "GET", fb.get(), "x");
    pf::Dictionary* reply = pf::Dictionary::create();
    reply->setObject(pf::String::create("t2"), "access_token");
    reply->setObject(pf::Number::numberWithInt(0), "expires_at");
    // The reply is handed to the client directly, with no network, to try an expiry value of the
    // test's own choosing.
    fb->requestDidLoad(extension, reply);
    EXPECT_EQ(fb->expirationDate()->timeIntervalSince1970(), Facebook::distantFuture()->timeIntervalSince1970());

    // Validity needs an expiry still to come, so a date equal to the present does not count as
    // valid.
    fb->setExpirationDate(pf::Date::now());
    EXPECT_FALSE(fb->isSessionValid());  // an expiry of now has passed
}

// A URL with another app's ID or another scheme is left unhandled and causes no event. Denied
// access alone counts as a cancel, but not once an "error_code" comes with it. The query is read
// when there is no fragment, and broken pairs such as "broken" or "=x" are passed over without
// losing the rest.
TEST_F(FacebookClient, TheCallbackURLSignsInOrReportsWhy) {
    struct Case {
        std::string url;
        bool handled;
        std::string event;
    } cases[] = {
        {"fb999://authorize#access_token=abc", false, ""},
        {"http://127.0.0.1/authorize#access_token=abc", false, ""},
        {"fb100000000000001://authorize#error=access_denied", true, "notLogin cancelled"},
        {"fb100000000000001://authorize#error=access_denied&error_code=200", true, "notLogin"},
        {"fb100000000000001://authorize?error_reason=x", true, "notLogin cancelled"},
        {"fb100000000000001://authorize#error=other&broken&=x", true, "notLogin"},
        {"fb100000000000001://authorize#access_token=a%2Bb&expires_in=0", true, "login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        session.events.clear();
        EXPECT_EQ(fb->handleOpenURL(c.url), c.handled);
        // An empty event in the table stands for no callback at all, not for a callback with empty
        // text.
        EXPECT_EQ(session.events, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }
    // The last case of the table is the one that signs in, so its values are what remains: "a%2Bb"
    // decoded to "a+b", and an expiry of 0 seconds taken as none.
    EXPECT_EQ(fb->accessToken(), "a+b");
    EXPECT_EQ(fb->expirationDate()->timeIntervalSince1970(), Facebook::distantFuture()->timeIntervalSince1970());

    ASSERT_TRUE(fb->handleOpenURL("fb100000000000001://authorize#access_token=tok&expires_in=7200"));
    EXPECT_TRUE(fb->isSessionValid());
    // The lifetime of 7200 seconds is counted from the moment the URL was handled, so a few
    // seconds may have passed by now.
    EXPECT_NEAR(fb->expirationDate()->timeIntervalSinceNow(), 7200, 5);
}

TEST_F(FacebookClient, SignInTriesTheAppThenTheBrowserThenTheDialog) {
    std::vector<std::string> asked;
    bool takeApp = true, takeBrowser = true;
    // Takes the place of the system's URL opening. It records what was asked for and answers
    // whether it was opened, with separate switches for the app's scheme and for other addresses.
    fb->setURLOpener([&](const std::string& url) {
        asked.push_back(url);
        return url.rfind("fbauth://", 0) == 0 ? takeApp : takeBrowser;
    });
    fb->authorize({"read_stream", "publish_stream", "offline_access"});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("fbauth://authorize?", 0), 0u);
    // The values are looked for in escaped form: the commas between permissions appear as %2C, and
    // the colon and slashes of the redirect as %3A and %2F.
    for (const char* part : {"client_id=100000000000001", "type=user_agent", "redirect_uri=fbconnect%3A%2F%2Fsuccess",
                             "display=touch", "sdk=ios", "scope=read_stream%2Cpublish_stream%2Coffline_access"})
        EXPECT_NE(asked[0].find(part), std::string::npos) << part;
    // The app accepted the URL, so neither the browser nor the dialog is tried.
    EXPECT_EQ(fb->loginDialog(), nullptr);

    // The callback asks for the browser next, then for the in-app dialog.
    asked.clear();
    takeApp = false;
    ASSERT_TRUE(fb->handleOpenURL("fb100000000000001://authorize#error=service_disabled_use_browser"));
    // One address only: the callback goes straight to the browser and does not ask the app again.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("/fb/m/dialog/oauth?"), std::string::npos);
    EXPECT_NE(asked[0].find("redirect_uri=fb100000000000001%3A%2F%2Fauthorize"), std::string::npos);

    asked.clear();
    pf::ServiceDirectory::shared().reset();
    pf::ServiceDirectory::shared().loadFile("/nonexistent");  // the dialog cannot load: no web engine needed
    ASSERT_TRUE(fb->handleOpenURL("fb100000000000001://authorize#error=service_disabled"));
    // This error rules out the app and the browser alike, so the opener is not asked and the
    // dialog comes up directly.
    EXPECT_TRUE(asked.empty());
    ASSERT_NE(fb->loginDialog(), nullptr);
    EXPECT_EQ(fb->loginDialog()->params()->stringForKey("redirect_uri")->str(), "fbconnect://success");
    // Unreachable, the sign-in is reported as not done (and not cancelled).
    ASSERT_TRUE(kl::runLoopUntil([&] { return !session.events.empty(); }, kWait));
    EXPECT_EQ(session.events, (std::vector<std::string>{"notLogin"}));
}

// The delegate given to logout is told in addition to the session delegate, each exactly once, and
// the expiry goes together with the token.
TEST_F(FacebookClient, LogoutForgetsTheTokenAndTellsBothDelegates) {
    signIn("token-1");
    SessionLog other;
    fb->logout(&other);
    EXPECT_FALSE(fb->isSessionValid());
    EXPECT_EQ(fb->expirationDate(), nullptr);
    EXPECT_EQ(session.events, (std::vector<std::string>{"logout"}));
    EXPECT_EQ(other.events, (std::vector<std::string>{"logout"}));
}

// Any of these fbconnect addresses ends the dialog and is not loaded, hence false; pages of the
// service load and leave it open. An "error_code" on a cancel turns it into a failure with the
// decoded message in place of the two cancel events. Reported addresses have gone through URL
// parsing, which is why a slash appears after the host.
TEST(FBDialogRedirects, RedirectsEndTheDialogOnce) {
    pf::AutoreleasePool pool;
    struct Case {
        std::string url;
        pf::WebViewNavigationType type;
        bool load;
        std::vector<std::string> events;
    } cases[] = {
        {"fbconnect://success#post_id=1",
         pf::WebViewNavigationType::Other,
         false,
         {"completeWithUrl fbconnect://success/#post_id=1", "complete"}},
        {"fbconnect://cancel",
         pf::WebViewNavigationType::LinkClicked,
         false,
         {"notCompleteWithUrl fbconnect://cancel/", "notComplete"}},
        {"fbconnect://cancel?error_code=100&error_msg=Invalid%20parameters",
         pf::WebViewNavigationType::Other,
         false,
         {"fail 100 Invalid parameters"}},
        {"fbconnect://cancel?error_code=100", pf::WebViewNavigationType::Other, false, {"fail 100 "}},
        {"fbconnect://s", pf::WebViewNavigationType::Other, false, {"completeWithUrl fbconnect://s/", "complete"}},
        // Static content of the service is no end of the dialog.
        {"http://127.0.0.1:9/fb/static/rsrc/app.js", pf::WebViewNavigationType::Other, true, {}},
        {"http://127.0.0.1:9/fb/m/other", pf::WebViewNavigationType::Other, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        DialogLog log;
        pf::Ref<FBDialog> dialog = pf::make<FBDialog>("", pf::Dictionary::create(), &log);
        EXPECT_EQ(dialog->webViewShouldStartLoadWithRequest(nullptr, requestFor(c.url), c.type), c.load);
        EXPECT_EQ(log.events, c.events);
        // A second redirect after closing is not reported again.
        dialog->webViewShouldStartLoadWithRequest(nullptr, requestFor("fbconnect://success"),
                                                  pf::WebViewNavigationType::Other);
        // Only a dialog that has ended must stay silent. In the cases where a page was loaded it
        // is still open, and the second redirect rightly ends it.
        if (!c.events.empty()) { EXPECT_EQ(log.events, c.events); }
    }

    DialogLog log;
    pf::Ref<FBDialog> dialog = pf::make<FBDialog>("", pf::Dictionary::create(), &log);
    // With the delegate refusing, the clicked link is neither loaded nor treated as an end, so the
    // dialog is still there for the cancel that follows.
    log.allowBrowser = false;
    EXPECT_FALSE(dialog->webViewShouldStartLoadWithRequest(nullptr, requestFor("http://127.0.0.1:9/help"),
                                                           pf::WebViewNavigationType::LinkClicked));
    EXPECT_TRUE(log.events.empty());
    dialog->cancel();
    // Cancelling from outside has no address to report, so the text after the event's name is
    // empty.
    EXPECT_EQ(log.events, (std::vector<std::string>{"notCompleteWithUrl ", "notComplete"}));
}

TEST(FBDialogRedirects, TheSignInDialogTakesTheTokenFromItsRedirect) {
    pf::AutoreleasePool pool;
    // Starts from empty defaults, so that the state read after the loop was written by this test.
    pf::UserDefaults::resetStandardUserDefaults();
    struct Case {
        std::string url;
        std::string event;
        double expiresIn;  // < 0: distant future
    } cases[] = {
        {"fbconnect://success#access_token=AB%2BC&expires_in=3600", "login AB+C", 3600},
        {"fbconnect://success#access_token=AB&expires_in=0", "login AB", -1},
        {"fbconnect://success#access_token=AB", "login AB", -1},
        {"fbconnect://success?error_reason=user_denied&error=access_denied", "notLogin cancelled", 0},
        {"fbconnect://cancel?error_code=500&error_msg=down", "notLogin", 0},
    };
    // The token is decoded, so "AB%2BC" arrives as "AB+C". An "expires_in" of 0 or none at all
    // means no expiry. A refusal by the user is reported as cancelled, an error from the service
    // as not cancelled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LoginLog log;
        pf::Ref<FBLoginDialog> dialog = pf::make<FBLoginDialog>("", pf::Dictionary::create(), &log);
        dialog->webViewShouldStartLoadWithRequest(nullptr, requestFor(c.url), pf::WebViewNavigationType::Other);
        EXPECT_EQ(log.events, std::vector<std::string>{c.event});
        // The two sign-outcomes without a token have 0 here and skip both checks, since no date
        // was passed to the log for them.
        if (c.expiresIn > 0) { EXPECT_NEAR(log.expiry->timeIntervalSinceNow(), c.expiresIn, 5); }
        if (c.expiresIn < 0) {
            EXPECT_EQ(log.expiry->timeIntervalSince1970(), Facebook::distantFuture()->timeIntervalSince1970());
        }
    }
    // The two cases at the end of the table did not sign in, and the stored state still says
    // "login", so an unsuccessful attempt does not overwrite it.
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("FaceBookState")->str(), "login");

    LoginLog log;
    pf::Ref<FBLoginDialog> dialog = pf::make<FBLoginDialog>("", pf::Dictionary::create(), &log);
    // A cancelled load is no failure of the sign-in. The dialog says nothing and stays open, which
    // is why the timeout after it can still be reported.
    dialog->webViewDidFailLoadWithError(nullptr, pf::urlError(pf::URLErrorCancelled, nullptr));
    EXPECT_TRUE(log.events.empty());
    dialog->webViewDidFailLoadWithError(nullptr, pf::urlError(pf::URLErrorTimedOut, nullptr));
    EXPECT_EQ(log.events, std::vector<std::string>{"notLogin"});
}

// On the phone 10 is kept free on each side: 480 - 20 = 460 and 320 - 20 = 300. The larger screen
// leaves much more, 1024 - 594 = 430 across and 768 - 440 = 328 down.
TEST(FBDialogLayout, TheDialogCoversTheWindowLessItsPadding) {
    const CGRect phone = FBDialog::frameForWindow(CGSizeMake(480, 320), false);
    EXPECT_EQ(phone.size.width, 460);
    EXPECT_EQ(phone.size.height, 300);
    EXPECT_EQ(phone.origin.x, 10);
    const CGRect pad = FBDialog::frameForWindow(CGSizeMake(1024, 768), true);
    EXPECT_EQ(pad.size.width, 594);
    EXPECT_EQ(pad.size.height, 440);
    // Unlike serializeURL, this adds no separator when there are no parameters.
    EXPECT_EQ(FBDialog::generateURL("http://h/d", pf::Dictionary::create()), "http://h/d");
    // The value runs from the end of the given name to the next "&" and is then unescaped, so
    // "b%20c" becomes "b c".
    EXPECT_EQ(FBDialog::getStringFromUrl("x#a=1&access_token=b%20c&z", "access_token="), "b c");
}

TEST(FBFeed, EntriesFillThePostAndBadIndicesKeepItEmpty) {
    pf::AutoreleasePool pool;
    kl::TempDir dir("kl-feed");
    pf::Array* entries = pf::Array::create();
    for (int i = 0; i < 5; ++i) {
        pf::Dictionary* e = pf::Dictionary::create();
        e->setObject(pf::String::create("desc " + std::to_string(i)), "desText");
        e->setObject(pf::String::create("http://pic/" + std::to_string(i)), "imgSrc");
        e->setObject(pf::String::create("Stage"), "propertyTitle");
        // Entry 1 has no picture, to show later that a missing field is read as empty text.
        if (i == 1) e->removeObjectForKey("imgSrc");
        entries->addObject(e);
    }
    ASSERT_TRUE(entries->writeToFile(dir.file("feed.plist")));
    // The feed file is written into the directory first, so it is already there when the directory
    // becomes the bundle and the feed object is made.
    kl::ScopedBundle bundle(dir.path());

    pf::Ref<FBFeedObject> feed = pf::make<FBFeedObject>();
    LogCapture log;
    // Five entries have the indices 0 to 4, which makes 5 the first one too high; -1 tries the
    // other end. Neither fills in anything.
    feed->setFeedDataWithFeedIndex(5);
    EXPECT_TRUE(log.contains("feed index range exception"));
    feed->setFeedDataWithFeedIndex(-1);
    feed->setFeedNameText("I just scored 10 in Kesklunge.");
    pf::Dictionary* params = feed->params();
    EXPECT_EQ(params->stringForKey("description")->str(), "");
    // The caption of an unfilled post is a single space, not empty text like the description.
    EXPECT_EQ(params->stringForKey("caption")->str(), " ");
    // The name is set by its own call and does not depend on an entry having been chosen.
    EXPECT_EQ(params->stringForKey("name")->str(), "I just scored 10 in Kesklunge.");

    feed->setFeedDataWithFeedIndex(1);
    EXPECT_EQ(feed->params()->stringForKey("picture")->str(), "");
    EXPECT_EQ(feed->params()->stringForKey("description")->str(), "desc 1");
    // Choosing another entry replaces the fields of the one before, including the picture that
    // entry 1 lacked.
    feed->setFeedDataWithFeedIndex(2);
    EXPECT_EQ(feed->params()->stringForKey("picture")->str(), "http://pic/2");
    // The text is compared as a whole, so the order of the keys counts. The entry's property title
    // becomes a key of its own under "properties", and links that were not set stay as empty
    // strings.
    EXPECT_EQ(feed->fbFeedString(),
              "{\"name\":\"I just scored 10 in Kesklunge.\",\"href\":\"\",\"description\":\"desc 2\",\"media\":[{"
              "\"type\":\"image\",\"src\":\"http://pic/2\",\"href\":\"\"}],\"properties\":{\"Stage\":{\"text\":\"\","
              "\"href\":\"\"}}}");
}

}  // namespace
