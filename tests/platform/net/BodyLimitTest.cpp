// Replies a request must not take whole: bodies past the request's limit,
// announced or streamed, and bodies that never end or only drip.
#include "ConnectionRecorder.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace pf;
using kltest::pumpUntil;
using kltest::Recorder;
using kltest::requestFor;
using standin::Hostile;

namespace {

class BodyLimitTest : public ::testing::Test {
protected:
    // The ceiling is static and outlives a test. Resetting it here, which happens even after a
    // failed ASSERT, keeps the half second of the dripping test away from the others.
    void TearDown() override { URLConnection::setMaximumTimeout(0); }
    // Each call scripts the same path again, so a URL stands for the latest behaviour asked for
    // and should be loaded before the next call.
    std::string url(Hostile hostile, double dripSeconds = 1.0) {
        server.script("/h", {.hostile = hostile, .dripSeconds = dripSeconds});
        return server.httpBase() + "h";
    }

    AutoreleasePool pool;
    // The options are built in a lambda because the server takes them on construction; these tests
    // need plain HTTP only.
    standin::Standin server{[] {
        standin::Options o;
        o.https = false;
        return o;
    }()};
};

// Counts the body's deliveries, and the most that came in one turn of the loop.
struct CountingRecorder : Recorder {
    int inTurn = 0, mostInTurn = 0;
    void connectionDidReceiveData(URLConnection* c, Data* d) override {
        Recorder::connectionDidReceiveData(c, d);
        // Counts this delivery first, then keeps the highest count; inTurn is set back from
        // outside by a run loop observer.
        mostInTurn = std::max(mostInTurn, ++inTurn);
    }
};

TEST_F(BodyLimitTest, AnEndlessBodyFailsAtTheLimitAndReachesTheLoopOnceATurn) {
    // 4 * 1048576 = 4194304 bytes, far more than one delivery a turn would need if pieces were not
    // joined or spread over turns.
    constexpr uint64_t kLimit = 4u << 20;
    URLRequest* request = requestFor(url(Hostile::EndlessBody));
    request->setMaximumBodyLength(kLimit);
    CountingRecorder rec;
    // Starts the count again as the loop turns, so mostInTurn ends as the busiest turn and not as
    // the total.
    int observer = RunLoop::current().addObserver([&] { rec.inTurn = 0; });
    ASSERT_NE(URLConnection::connectionWithRequest(request, &rec), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return rec.ended; }));
    RunLoop::current().removeObserver(observer);
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code(), URLErrorDataLengthExceedsMaximum);
    EXPECT_LE(rec.body.size(), kLimit);
    EXPECT_EQ(rec.calls.back(), "fail");
    EXPECT_LE(rec.mostInTurn, 1);
}

TEST_F(BodyLimitTest, AnAnnouncedLengthPastTheLimitFailsBeforeAnyBody) {
    Recorder rec;
    // No limit is set here, so it is the request's default that the announced length exceeds.
    URLRequest* request = requestFor(url(Hostile::HugeLength));
    ASSERT_NE(URLConnection::connectionWithRequest(request, &rec), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return rec.ended; }));
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code(), URLErrorDataLengthExceedsMaximum);
    // Not even the response is reported: a lone "fail" means the load was refused on its headers.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"fail"}));
}

TEST_F(BodyLimitTest, SynchronousRequestsKeepTheLimitToo) {
    for (Hostile hostile : {Hostile::EndlessBody, Hostile::HugeLength}) {
        URLRequest* request = requestFor(url(hostile));
        request->setMaximumBodyLength(64 * 1024);
        URLResponse* response = nullptr;
        Error* error = nullptr;
        EXPECT_EQ(URLConnection::sendSynchronousRequest(request, &response, &error), nullptr);
        ASSERT_NE(error, nullptr) << standin::hostileName(hostile);
        EXPECT_EQ(error->code(), URLErrorDataLengthExceedsMaximum) << standin::hostileName(hostile);
    }
}

TEST_F(BodyLimitTest, ADrippingBodyEndsAtTheTimeOutCeiling) {
    URLConnection::setMaximumTimeout(0.5);
    Recorder rec;
    // Data keeps trickling in and the request's own limit is far off, so only the ceiling of 0.5
    // seconds can end this load.
    URLRequest* request = requestFor(url(Hostile::Drip, 0.1));  // its own time-out: a minute
    ASSERT_NE(URLConnection::connectionWithRequest(request, &rec), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return rec.ended; }, 60));
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code(), URLErrorTimedOut);
    // Some bytes did arrive, so the time-out cut off a live body and not a silent server.
    EXPECT_FALSE(rec.body.empty());
}

TEST_F(BodyLimitTest, RedirectsElsewhereFail) {
    struct Case {
        Hostile hostile;
        long code;
    } cases[] = {{Hostile::RedirectFile, URLErrorUnsupportedURL},
                 {Hostile::RedirectOtherHost, URLErrorCannotConnectToHost}};
    for (const Case& c : cases) {
        Recorder rec;
        // The recorder has no onRedirect and so agrees to each redirect; the failure has to come
        // from the loader itself.
        ASSERT_NE(URLConnection::connectionWithRequest(requestFor(url(c.hostile)), &rec), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return rec.ended; }));
        ASSERT_NE(rec.error, nullptr) << standin::hostileName(c.hostile);
        EXPECT_EQ(rec.error->code(), c.code) << standin::hostileName(c.hostile);
    }
}

}  // namespace
