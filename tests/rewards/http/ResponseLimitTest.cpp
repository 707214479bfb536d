// Replies a request must not take whole: longer than the request allows,
// inflating past it, dripping in for ever, or compressed and cut short.
#include "RequestFixture.h"

#include "tests/helpers/TempDir.h"
#include "tools/standin/Standin.h"

using namespace kp;
using namespace kptest;
using standin::Hostile;

namespace {

class ResponseLimitTest : public RequestTest {
protected:
    KP_NetHTTPRequest* requestFor(Hostile hostile, double dripSeconds = 1.0) {
        server.script("/h", {.hostile = hostile, .dripSeconds = dripSeconds});
        return KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(server.httpBase() + "h"));
    }

    standin::Standin server{[] {
        standin::Options o;
        o.https = false;
        return o;
    }()};
};

TEST_F(ResponseLimitTest, LongBodiesFailAndAreDropped) {
    struct Case {
        Hostile hostile;
        bool inflateAtOnce;
        long code;
    } cases[] = {
        {Hostile::EndlessBody, false, KP_NetResponseTooLongErrorType},
        {Hostile::HugeLength, false, KP_NetResponseTooLongErrorType},
        {Hostile::GzipBomb, false, KP_NetResponseTooLongErrorType},
        {Hostile::GzipBomb, true, KP_NetCompressionError},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(standin::hostileName(c.hostile)) + (c.inflateAtOnce ? " on the fly" : "");
        KP_NetHTTPRequest* r = requestFor(c.hostile);
        r->setMaximumResponseLength(2u << 20);
        r->setShouldWaitToInflateCompressedResponses(!c.inflateAtOnce);
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d)) << what;
        ASSERT_NE(r->error(), nullptr) << what;
        EXPECT_EQ(r->error()->code(), c.code) << what;
        EXPECT_EQ(r->rawResponseData(), nullptr) << what;
        EXPECT_EQ(r->responseData(), nullptr) << what;
    }
}

TEST_F(ResponseLimitTest, ABodyThatKeepsDrippingTimesOutAfterAll) {
    // A byte every 50 ms keeps the request from ever being idle for its time-out.
    KP_NetHTTPRequest* r = requestFor(Hostile::Drip, 0.05);
    r->setTimeOutSeconds(0.3);
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    ASSERT_NE(r->error(), nullptr);
    EXPECT_EQ(r->error()->code(), KP_NetRequestTimedOutErrorType);
    EXPECT_GT(r->totalBytesRead(), 0u);
}

// The site's picture whose gzip body the server cuts short, into a file that
// has an older copy: inflated as it comes or once it is in, the request fails
// for it, and the old copy stays as it was, no partial file beside it.
TEST_F(ResponseLimitTest, ACompressedBodyCutShortLeavesNoPartialFile) {
    for (const bool asItComes : {true, false}) {
        SCOPED_TRACE(asItComes ? "inflated as it comes" : "inflated once it is in");
        kl::TempDir dir("kp-cut-short");
        dir.write("picture.png", "the old copy");
        KP_NetHTTPRequest* r =
            KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(server.httpBase() + "site/img/cut-short.png"));
        r->setShouldWaitToInflateCompressedResponses(!asItComes);
        r->setDownloadDestinationPath(dir.file("picture.png"));
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code(), KP_NetCompressionError) << r->error()->localizedDescription();
        std::vector<std::string> files;
        for (const auto& [name, what] : treeAt(dir.path())) files.push_back(name);
        EXPECT_EQ(files, std::vector<std::string>{"picture.png"});
        EXPECT_EQ(fileText(dir.file("picture.png")).substr(0, 40), "the old copy");
    }
}

}  // namespace
