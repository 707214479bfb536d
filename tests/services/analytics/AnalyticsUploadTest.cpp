// Uploads against the stand-in's collector on 127.0.0.1: start, pause,
// resume, terminate, overlapping uploads, replies and ad-state callbacks.
#include <atomic>
#include <string>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Application.h"
#include "services/analytics/TallyHTTP.h"
#include "services/analytics/TallyUtil.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/services/analytics/AnalyticsFixture.h"
#include "tools/standin/AnalyticsCollector.h"
#include "tools/standin/Standin.h"

namespace {

// Fills the static session store or starts a session, triggers an upload through the public calls
// or an application notification, and checks both the payload the local server recorded and what
// is left in the store. Uploads begun by startSession or a pause run beside the test, so
// waitForUploads has to come before the checks; a termination is checked without a wait. A stalled
// script holds a request open so that a test can act in the middle of an upload, and releaseStalls
// must then come before the wait. The session in memory, the store and the callback queue are
// shared static state, and the order of calls in a test matters for that reason.
class UploadTest : public AnalyticsTest {
protected:
    void SetUp() override {
        AnalyticsTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with the
        // services still pointing elsewhere. TearDown runs all the same.
        ASSERT_TRUE(kl::pointServicesAt(server));
    }
    void TearDown() override {
        // A test that leaves early through a failed ASSERT may still have a request held by a
        // stall. It is let go before the base teardown runs.
        server.releaseStalls();
        AnalyticsTest::TearDown();
        // The directory is shared by the whole process, while the server is a member and ends with
        // the fixture. Without the reset a later test would inherit the address of a server that
        // is gone.
        pf::ServiceDirectory::shared().reset();
    }

    std::vector<standin::Received> uploads() const { return server.received("/analytics/aas.do"); }
    // The index counts POSTs alone, so a GET under the same path does not shift it. An index out
    // of range records a failure and gives a default payload; ASSERT_LT cannot be used here, since
    // it needs a function returning void.
    standin::AnalyticsPayload upload(size_t i) const {
        auto all = server.received("/analytics/");
        std::vector<standin::Received> posts;
        for (auto& r : all)
            if (r.method == "POST") posts.push_back(r);
        EXPECT_LT(i, posts.size());
        return i < posts.size() ? standin::decodeAnalyticsPayload(posts[i].body) : standin::AnalyticsPayload{};
    }
    // Stores `n` finished sessions under the key, with no session current.
    void storeSessions(int n) {
        // With n = 0 the loop adds nothing, but the call still drops the current session and its
        // file. The pause test uses it for just that.
        TallySession::createActiveTallySession("KEY");
        for (int i = 0; i < n; ++i) {
            auto s = pf::make<TallySession>();
            s->initWithAPIKey(pf::String::create("KEY"), nullptr);
            s->recordEvent(pf::String::create("stored"), nullptr);
            s->endSessionAndSend(false, false);
            TallySession::addToSavedSessions(s);
        }
        // The current session goes from memory and from its file, so that a following startSession
        // uploads the n stored sessions and no leftover one.
        TallySession::setCurrentSession(nullptr);
        pf::removeFile(TallySession::currentSessionFilePath());
    }
    static void post(const char* name) { pf::NotificationCenter::defaultCenter().postNotification(name); }

    kl::ScopedBundle bundle{kl::bundleDir()};
    // GoogleTest builds a new fixture for each test, so the request list starts empty and a script
    // set by one test does not reach the next.
    standin::Standin server{kl::httpOnlyStandin()};
};

// The stall proves that the upload has its own thread: on the calling thread, startSession would
// wait for a reply that is released only after it returns. The spaced key also shows that blanks
// are removed before the key is used.
TEST_F(UploadTest, StoredSessionsArePostedOnAThreadAtStart) {
    storeSessions(2);
    server.script("/analytics/", standin::Script{.stall = true});
    TallyAnalytics::startSession(" K E Y ");  // returns while the upload waits on the server
    ASSERT_TRUE(server.waitForRequests("/analytics/", 1, 60));
    EXPECT_EQ(TallySession::applicationKey(), "KEY");
    // The release must precede the wait. In the other order waitForUploads would spend its 10
    // seconds on a request that cannot finish.
    server.releaseStalls();
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));

    standin::AnalyticsPayload p = upload(0);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.apiKey, "KEY");
    // Two stored sessions give two records; the session that startSession has just opened is not
    // among them.
    EXPECT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].events.at(0).name, "stored");
    EXPECT_EQ(p.generatedIDStatus, 1);
    EXPECT_EQ(p.macDigest.size(), 20u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the ID begins with this prefix.
    EXPECT_EQ(p.phoneID.rfind("IPHONE", 0), 0u);
    EXPECT_EQ(p.properties.at(0).first, "device.model.1");
    EXPECT_EQ(server.received("/analytics/").at(0).header("Content-Type"), "application/octet-stream");
    // An accepted upload empties the store and sets both flags below. The test with status 500
    // checks the opposite of all three.
    EXPECT_EQ(TallySession::savedSessions()->count(), 0u);
    EXPECT_TRUE(TallySession::sentSession());
    EXPECT_TRUE(TallySession::currentSession()->internetAvailable());
}

TEST_F(UploadTest, ResignActiveUploadsTheCurrentSessionAndLeavesTheStore) {
    TallyAnalytics::startSession("KEY");
    // The upload begun by the start has to be over before the store is changed, or it could
    // overlap with the sends that follow.
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    storeSessions(0);
    auto s = pf::make<TallySession>();
    s->initWithAPIKey(pf::String::create("KEY"), nullptr);
    TallySession::addToSavedSessions(s);  // one waiting in the store
    TallyAnalytics::createAndSendSession();
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    ASSERT_EQ(TallySession::savedSessions()->count(), 0u);
    // The same session goes back into the store after the send above emptied it, so the pause
    // finds one stored session and one current one.
    TallySession::addToSavedSessions(s);
    TallyAnalytics::logEvent("paused-here");
    // Earlier uploads are forgotten here, which makes upload(0) the one sent by the pause.
    server.clearReceived();

    post(pf::ApplicationWillResignActiveNotification);
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    standin::AnalyticsPayload p = upload(0);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.records.size(), 2u);  // the stored one, then the current one
    EXPECT_EQ(p.records[1].events.at(0).name, "paused-here");
    EXPECT_GE(p.records[1].length, 0);
    // The upload succeeded, yet the stored session stays and the current one remains open, unlike
    // an upload at start, which empties the store.
    EXPECT_EQ(TallySession::savedSessions()->count(), 1u);
    EXPECT_NE(TallySession::currentSession(), nullptr);
}

// The limit itself still belongs to the old session. Away from 0 to 10 s is 10 s, not more than
// the 10 allowed, so the session goes on with 10000 ms of pause; away from 10 to 20.001 s is
// 10.001 s, and a new session begins.
TEST_F(UploadTest, ReturnAfterTheContinueTimeStartsANewSession) {
    pf::ScopedManualClock clock(0);
    // Pauses are not to upload in this test, so that the payload checked at the end belongs to the
    // return.
    TallyAnalytics::setSessionReportsOnPauseEnabled(false);
    TallyAnalytics::setSessionContinueSeconds(10);
    TallyAnalytics::startSession("KEY");
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    // The reference keeps the first session alive after it is replaced. Otherwise the new one
    // might be given the same address and the pointer comparison below would mean nothing.
    pf::Ref<TallySession> first = TallySession::currentSession();

    // Exactly the continue time: the same session.
    post(pf::ApplicationWillResignActiveNotification);
    clock->advance(10);
    post(pf::ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(TallySession::currentSession(), first);
    EXPECT_EQ(first->totalPauseIntervalMillis(), 10000);

    TallyAnalytics::logEvent("before");
    post(pf::ApplicationWillResignActiveNotification);
    clock->advance(10.001);
    server.clearReceived();
    post(pf::ApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    pf::Ref<TallySession> second = TallySession::currentSession();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->eventCounts()->count(), 0u);

    standin::AnalyticsPayload p = upload(0);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].events.at(0).name, "before");
    // The session began at 0 and its second pause began at 10 s, which gives 10000 ms. The first
    // time away counts in the length, the second does not.
    EXPECT_EQ(p.records[0].length, 10000);  // ended at the pause
    EXPECT_EQ(p.generatedIDStatus, 2);
    EXPECT_EQ(TallySession::savedSessions()->count(), 0u);
}

// The stalled first upload holds the network lock while the test thread asks for another. The
// second call returns at once, and the single request at the end shows that it was skipped and not
// put off until later.
TEST_F(UploadTest, AnOverlappingUploadIsSkipped) {
    storeSessions(1);
    // The message looked for below is read from the debug log, so logging is switched on for it
    // and off again afterwards, as the setting is static.
    TallyUtil::setDebugLogEnabled(true);
    server.script("/analytics/", standin::Script{.stall = true});
    TallyAnalytics::startSession("KEY");
    ASSERT_TRUE(server.waitForRequests("/analytics/", 1, 60));
    {
        LogCapture log;
        TallySession::sendSessionsToServerForOfferRing();
        EXPECT_TRUE(log.contains("Could not acquire network lock. Skipping"));
    }
    TallyUtil::setDebugLogEnabled(false);
    server.releaseStalls();
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    EXPECT_EQ(server.received("/analytics/").size(), 1u);
}

TEST_F(UploadTest, OnlyWhatWasSentLeavesTheStore) {
    storeSessions(1);
    server.script("/analytics/", standin::Script{.stall = true});
    TallyAnalytics::startSession("KEY");
    // Once the request has arrived its contents are settled. A session stored before that point
    // might still have been packed into it.
    ASSERT_TRUE(server.waitForRequests("/analytics/", 1, 60));
    auto late = pf::make<TallySession>();
    late->initWithAPIKey(pf::String::create("KEY"), nullptr);
    late->recordEvent(pf::String::create("late"), nullptr);
    TallySession::addToSavedSessions(late);  // stored while the upload runs
    server.releaseStalls();
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    pf::Array* left = TallySession::savedSessions();
    ASSERT_EQ(left->count(), 1u);
    // The store holds the sessions in their data form, so the comparison is with the data of the
    // late session and not with the object.
    EXPECT_TRUE(left->objectAtIndex(0)->isEqual(late->data()));
}

// The server does answer, but status 500 counts as a failed upload: one request with no retry,
// both sessions kept, and the current session marked as having no internet.
TEST_F(UploadTest, AFailedUploadKeepsTheStoreAndMarksNoInternet) {
    storeSessions(2);
    server.script("/analytics/", standin::Script{.status = 500});
    TallyAnalytics::startSession("KEY");
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    EXPECT_EQ(server.received("/analytics/").size(), 1u);
    EXPECT_EQ(TallySession::savedSessions()->count(), 2u);
    EXPECT_FALSE(TallySession::sentSession());
    EXPECT_FALSE(TallySession::currentSession()->internetAvailable());
}

TEST_F(UploadTest, TerminateSendsAtOnceOnTheCallingThreadAndStoresTheSession) {
    TallyAnalytics::startSession("KEY");
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    TallyAnalytics::logEvent("last");
    server.clearReceived();
    post(pf::ApplicationWillTerminateNotification);
    // No wait comes before this check. The request must have arrived by the time the notification
    // call returns, since a terminating process gives a background thread no time to finish.
    ASSERT_EQ(server.received("/analytics/").size(), 1u);
    standin::AnalyticsPayload p = upload(0);
    ASSERT_TRUE(p.ok) << p.error;
    // The current session is the last record, after whatever the store contributed.
    EXPECT_EQ(p.records.back().events.at(0).name, "last");
    EXPECT_EQ(TallySession::currentSession(), nullptr);
    EXPECT_EQ(TallySession::savedSessions()->count(), 1u);  // a short upload leaves the store
}

TEST_F(UploadTest, SavedResponseStandsInForTheServer) {
    storeSessions(1);
    // storeSessions leaves no current session, so one is made before the direct send.
    TallySession::createActiveTallySession("KEY");
    std::string reply = home.file("reply.plist");
    pf::Dictionary* record = pf::Dictionary::create();
    // The file plays the part of a reply with status 200. The store is emptied as after a real
    // upload, although the server sees no request.
    record->setObject(pf::Number::numberWithInt(200), "statusCode");
    ASSERT_TRUE(record->writeToFile(reply));
    TallyAnalytics::setSavedResponseURL(reply);
    TallySession::sendSessionsToServer(false, false, false, false, false, false, false);
    EXPECT_TRUE(server.received("/analytics/").empty());
    EXPECT_EQ(TallySession::savedSessions()->count(), 0u);
}

// ---------------------------------------------------------------- replies

class CountingParser : public TallyAdParser {
public:
    // The result is the position behind the bytes taken, six for a block. With fewer than six left
    // it stops at the end of the buffer, so the cursor never passes it.
    const uint8_t* parseData(const uint8_t* cursor, int32_t length) override {
        ++calls;
        return length >= 6 ? cursor + 6 : cursor + length;
    }
    int calls = 0;
};

TEST_F(UploadTest, ReplyBlocksGoToTheParsersOfTheSwitchesThatAreOn) {
    TallySession::createActiveTallySession("KEY");
    CountingParser offers, promo;
    TallySession::setOfferRingAdParser(&offers);
    TallySession::setPromoSpotAdParser(&promo);
    struct Case {
        const char* kind;
        bool offerRing, promoSpot;
        int offerCalls, promoCalls;
    } cases[] = {
        {"both", true, true, 1, 1},    {"both", true, false, 1, 0},  // the promo block is left unread: no loop
        {"promo", false, false, 0, 0}, {"unknown", true, true, 0, 0}, {"ok", true, true, 0, 0},
    };
    for (const Case& c : cases) {
        offers.calls = promo.calls = 0;
        TallyAnalytics::setOfferRingEnabled(c.offerRing);
        TallyAnalytics::setPromoSpotEnabled(c.promoSpot);
        // The kind becomes a part of the path, and by it the server chooses which blocks its reply
        // holds.
        TallyAnalytics::setServerURL(server.httpBase() + "analytics/" + c.kind + "/aas.do");
        // The third and fifth arguments repeat the two switches set above, so the request and the
        // settings agree in each case.
        TallySession::sendSessionsToServer(false, false, c.offerRing, false, c.promoSpot, false, false);
        EXPECT_EQ(offers.calls, c.offerCalls) << c.kind;
        EXPECT_EQ(promo.calls, c.promoCalls) << c.kind;
    }
    // Both parsers are locals of this test while the session class keeps pointers to them in
    // static state, so they are taken out before they go out of scope.
    TallySession::setOfferRingAdParser(nullptr);
    TallySession::setPromoSpotAdParser(nullptr);
    // Every upload above carried the six-byte ad-request block and a valid checksum.
    for (auto& r : server.received("/analytics/")) {
        standin::AnalyticsPayload p = standin::decodeAnalyticsPayload(r.body);
        EXPECT_TRUE(p.ok) << p.error;
    }
}

// One try comes from the detached call and four from the queue, five in all. Six rounds give the
// queue more chances than it may use, so a sixth try would show up in the count.
TEST_F(UploadTest, AFailingAdStateURLIsTriedExactlyFiveTimes) {
    TallySession::createActiveTallySession("KEY");
    server.script("/analytics/adstate/", standin::Script{.status = 500});
    TallySession::asyncNotifyAdStateCompleted(server.httpBase() + "analytics/adstate/1");
    ASSERT_TRUE(server.waitForRequests("/analytics/adstate/", 1, 60));
    // The server sees the first request before its failure has put the entry in the queue. Round 0
    // therefore polls up to 400 times at 5 ms, about 2 seconds; later rounds do not wait.
    for (int round = 0; round < 6; ++round) {
        // Wait for the detached first try to queue its entry before delivering the queue.
        for (int i = 0; i < 400 && round == 0 && TallySession::savedAdStateCallbacks()->count() == 0; ++i)
            pf::Thread::sleepForTimeInterval(0.005);
        TallySession::sendSavedAdStateCallbacks();
    }
    EXPECT_EQ(server.received("/analytics/adstate/").size(), 5u);
    EXPECT_EQ(TallySession::savedAdStateCallbacks()->count(), 0u);
}

TEST_F(UploadTest, AdStateCallbacksAreDeliveredFiveAtATime) {
    TallySession::createActiveTallySession("KEY");
    for (int i = 0; i < 12; ++i) {
        pf::Dictionary* entry = pf::Dictionary::create();
        entry->setObject(pf::String::create(server.httpBase() + "analytics/adstate/" + std::to_string(i)), "url");
        entry->setObject(pf::Number::numberWithInt(0), "attempts");
        TallySession::addToSavedAdStateCallbacks(entry);
    }
    // One call takes five of the twelve entries and leaves seven. The requests are counted
    // straight after it, so the delivery has to happen within the call.
    TallySession::sendSavedAdStateCallbacks();
    EXPECT_EQ(server.received("/analytics/adstate/").size(), 5u);
    EXPECT_EQ(TallySession::savedAdStateCallbacks()->count(), 7u);
    // The queue on disk matches.
    TallySession::purgeSharedCallbacks();
    EXPECT_EQ(TallySession::savedAdStateCallbacks()->count(), 7u);
}

TEST(AnalyticsCollector, RefusesPayloadsWithAWrongChecksumOrTruncatedRecords) {
    EXPECT_EQ(standin::analyticsChecksum("abcd"), 0xD31156FDu);
    // The explicit length of 4 keeps the zero bytes. Built from the literal alone, the string
    // would end at the first one and be empty.
    standin::AnalyticsPayload p = standin::decodeAnalyticsPayload(std::string("\x00\x13\x00\x00", 4) + "xxxxxxxx");
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.error.empty());
}

// The transport's web-view mode: the request goes out through a web view made
// on the main thread, as a GET with its header fields; the calling thread
// waits only for the hand-over. The suite's one stand-in serves it, for the
// web engine keeps its connections.
TEST_F(AnalyticsTest, WebViewModeSendsThroughAWebViewAndAnswersNothing) {
    standin::Standin& server = kl::suiteStandin();
    // The web view reaches the services' server alone.
    ASSERT_TRUE(kl::pointServicesAt(server));
    const std::string url = server.httpBase() + "analytics/adstate/webview?n=1";
    // The flag is atomic because the main thread polls it while the caller runs. The plain bool
    // beside it is read only after the join, which orders the two threads.
    std::atomic<bool> returned{false};
    bool answeredNothing = false;
    // The call needs a thread of its own, as the web view is made on the main thread. Were the
    // main thread to block in join at once, instead of running its loop, the hand-over could not
    // take place.
    std::thread caller([&] {
        pf::AutoreleasePool pool;
        pf::Dictionary* headers = pf::Dictionary::create();
        headers->setObject(pf::String::create("web"), "X-Tally-Check");
        // A method of POST and this body are passed on purpose: the checks at the end expect a GET
        // with an empty body.
        const std::string body = "not sent";
        answeredNothing = TallyHTTPEater::sendMethod("POST", pf::URL::URLWithString(url),
                                                     pf::make<pf::Data>(body.data(), body.size()).get(), headers, 20,
                                                     true) == nullptr;
        returned = true;
    });
    const bool handedOver = kl::runLoopUntil([&] { return returned.load(); }, 60);
    // The join stands before the assertion because ASSERT_TRUE returns on failure, and destroying
    // a thread that is still joinable ends the process.
    caller.join();
    ASSERT_TRUE(handedOver);
    EXPECT_TRUE(answeredNothing);
    // The hand-over says nothing about the request having gone out, so the loop runs on until the
    // server has seen it.
    ASSERT_TRUE(kl::runLoopUntil([&] { return !server.received("/analytics/adstate/webview").empty(); }, 60));
    const standin::Received r = server.received("/analytics/adstate/webview")[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.query, "n=1");
    EXPECT_EQ(r.header("X-Tally-Check"), "web");
    EXPECT_TRUE(r.body.empty());
    // This test uses the base fixture, so the reset in UploadTest's teardown does not cover it.
    pf::ServiceDirectory::shared().reset();
}

}  // namespace
