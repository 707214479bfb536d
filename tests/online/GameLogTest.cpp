#include "online/V15Analytics.h"

#include "framework/V15Util.h"
#include "online/ZezHttpRequest.h"
#include "platform/gles/Device.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace pf;

namespace {

// The body's keys, sorted, a repeated key as often as it came.
std::vector<std::string> keys(const standin::Received& r) {
    std::vector<std::string> out;
    // params is walked entry by entry, so a key sent twice appears twice here and fails the
    // comparison with keySet, which holds each key once.
    for (const auto& [k, v] : r.params) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

// Sorted, each once; "VS" only when the bundle has a version.
std::vector<std::string> keySet(std::vector<std::string> keys) {
    if (getBundleVersion().empty()) std::erase(keys, "VS");
    std::sort(keys.begin(), keys.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

class GameLog : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        // Gives the country code KR that the tests expect in CC and N.
        setenv("LANG", "ko_KR.UTF-8", 1);
        // Not this machine's interfaces: the device has none with an address.
        pf::device().networkInterface = "no-such-if0";
        // Made after the locale and the device facts are set, so whatever it reads of them is the
        // test's own.
        log = make<V15Analytics>();
    }
    void TearDown() override {
        // Puts back the whole set of facts; they are global and would otherwise reach other tests.
        pf::device() = savedDevice_;
        OnlineTest::TearDown();
    }
    // The one request of the next post, after `send`.
    standin::Received posted(const std::function<void()>& send, const std::string& prefix = "/log/") {
        // Clearing first means the last request received belongs to this send. If none arrives,
        // the expectation fails and an empty request is returned, so back() is never called on an
        // empty list.
        server.clearReceived();
        send();
        EXPECT_TRUE(server.waitForRequests(prefix, 1, 5));
        auto got = server.received(prefix);
        return got.empty() ? standin::Received{} : got.back();
    }

    Ref<V15Analytics> log;

private:
    // Copied when the fixture is built, before SetUp changes the device.
    pf::DeviceFacts savedDevice_ = pf::device();
};

TEST_F(GameLog, EveryRecordKindPostsItsFieldsToItsPath) {
    const std::vector<std::string> head = {"PID", "MAD", "GMID", "VID", "VS"};
    // Builds a record's expected keys: the common head, its own fields, then CC. The ad cases list
    // CC as well; keySet folds the two into one, so the request must still carry it only once.
    auto with = [&](std::vector<std::string> mid) {
        std::vector<std::string> all = head;
        all.insert(all.end(), mid.begin(), mid.end());
        all.push_back("CC");
        return keySet(all);
    };
    struct Case {
        std::string name;
        std::function<void()> send;
        std::string path;
        std::vector<std::string> keys;
    };
    const std::vector<std::string> basic = {"DEV", "OSVS", "HT1", "HT2", "HT3"};
    const std::vector<Case> cases = {
        {"launch", [&] { log->sendLogBasic(1); }, "/log/85.hl", with(basic)},
        {"resign", [&] { log->sendLogBasic(2); }, "/log/86.hl", with(basic)},
        {"foreground", [&] { log->sendLogBasic(3); }, "/log/87.hl", with(basic)},
        {"terminate", [&] { log->sendLogBasic(4); }, "/log/47.hl", with({"ST", "DEV", "OSVS", "HT1", "HT2", "HT3"})},
        {"app store", [&] { log->sendLogAppStore(); }, "/log/3.hl", with({})},
        {"share", [&] { log->sendLogSNS(2, 5); }, "/log/2.hl", with({"TP", "TMTP"})},
        {"present", [&] { log->sendLogSendPresent(); }, "/log/4.hl", with({})},
        {"push run", [&] { log->sendLogRunPushNotification(1); }, "/log/59.hl", with({"DEV", "OSVS", "RUNTYPE"})},
        {"ad", [&] { log->sendLogClickAD(7, 2, 9); }, "/log/60.hl", with({"CC", "ADID", "POS", "MAXP"})},
        {"title ad", [&] { log->sendLogClickAD_Title(1, 2, 3); }, "/log/65.hl", with({"CC", "TM", "VT", "ST"})},
        {"buy", [&] { log->sendLogBuyItem("kl.pack2", 3, 1, 4); }, "/log/40.hl",
         with({"FROM", "STG", "ITID", "HT1", "HT2", "HT3", "EVT"})},
        {"collection", [&] { log->sendLogCollection(5, 12); }, "/log/39.hl", with({"STGID", "CNTCL"})},
        {"banner", [&] { log->sendLogInnerFreeHarrowlakeBannerClick(2, 1, 0); }, "/log/84.hl",
         with({"POS", "AD", "STG"})},
    };
    for (const Case& c : cases) {
        standin::Received r = posted(c.send);
        EXPECT_EQ(r.method, "POST") << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
        // The left side keeps repeats and the right has none, so this catches a missing key, an
        // extra one and a doubled one.
        EXPECT_EQ(keys(r), c.keys) << c.name << ": each key once";
        EXPECT_EQ(r.param("MAD"), log->macAddress()) << c.name;
        EXPECT_EQ(r.param("GMID"), "3") << c.name;
        EXPECT_EQ(r.param("CC"), "KR") << c.name;
    }
    standin::Received terminate = posted([&] { log->sendLogBasic(4); });
    EXPECT_EQ(terminate.param("ST"), "4");
    EXPECT_EQ(terminate.param("OSVS").find('.'), std::string::npos) << "a float is sent as its whole part";
    // The arguments do not follow the order of the keys: 3 goes to FROM, 1 to EVT and 4 to STG.
    standin::Received buy = posted([&] { log->sendLogBuyItem("kl.pack2", 3, 1, 4); });
    EXPECT_EQ(buy.param("ITID"), "kl.pack2");
    EXPECT_EQ(buy.param("FROM"), "3");
    EXPECT_EQ(buy.param("STG"), "4");
    EXPECT_EQ(buy.param("EVT"), "1");
}

TEST_F(GameLog, ADeviceWithoutAnAddressSendsItEmpty) {
    ASSERT_EQ(log->macAddress(), "");
    // Checks the count as well as the value, so that a key left out is not taken for a key sent
    // empty.
    auto sentEmpty = [](const standin::Received& r, const std::string& key) {
        return std::ranges::count(keys(r), key) == 1 && r.param(key).empty();
    };
    EXPECT_TRUE(sentEmpty(posted([&] { log->sendLogBasic(1); }), "MAD"));
    EXPECT_TRUE(sentEmpty(posted([&] { log->sendGameRecord(90, {{"STGID", 3}}); }), "MAD"));
    EXPECT_TRUE(sentEmpty(posted([&] { log->requestToken(); }, "/push/"), "M"));
    Ref<ZezHttpRequest> push = make<ZezHttpRequest>();
    log->innerSendLogHead_Push(push, 2);
    auto* gid = dynamic_cast<String*>(push->bodyValue("GID"));
    ASSERT_NE(gid, nullptr);
    EXPECT_EQ(gid->str(), "");
}

TEST_F(GameLog, TheTokenGoesToThePushServer) {
    UserDefaults::standard().setObject(String::create("0a1b2c"), "Push");
    standin::Received r = posted([&] { log->requestToken(); }, "/push/");
    EXPECT_EQ(r.path, "/push/2.hl");
    EXPECT_EQ(keys(r), keySet({"PID", "M", "N", "TOKEN"}));
    EXPECT_EQ(r.param("PID"), "2");
    EXPECT_EQ(r.param("N"), "KR");
    EXPECT_EQ(r.param("TOKEN"), "0a1b2c");

    // No token stored: the key stays out.
    UserDefaults::standard().removeObjectForKey("Push");
    // Checks the path without a token: the post still goes out, and only TOKEN is missing from it.
    r = posted([&] { log->requestToken(); }, "/push/");
    EXPECT_EQ(keys(r), keySet({"PID", "M", "N"}));
}

TEST_F(GameLog, TheGameRecordCarriesTheDeathLog) {
    // Before the first run the death log reads zero everywhere.
    standin::Received r = posted([&] { log->sendGameRecord(90, {{"STGID", 3}}); });
    EXPECT_EQ(r.path, "/log/90.hl");
    EXPECT_EQ(r.param("DD_IND"), "0");

    log->initDeadLog();
    // Traces the counters: this death comes with 0 modules passed and counts in DD_CNT0. After one
    // pass, the two deaths below count in DD_CNT1. DD_POS is the number of modules passed, here 1,
    // and DD_IND is the 12 set last.
    log->deadAtModule();  // no module passed yet
    log->passModule();
    log->deadAtModule();
    log->deadAtModule();
    log->setDeadPosModule(12);
    r = posted([&] { log->sendGameRecord(90, {{"STGID", 3}, {"CLR_ST", 0}}); });
    std::vector<std::string> expected = {"PID", "MAD", "VS", "STGID", "CLR_ST", "DD_POS", "DD_IND"};
    // There are 24 counters, DD_CNT0 to DD_CNT23, and all of them are sent, zeros included.
    for (int d = 0; d < 24; ++d) expected.push_back("DD_CNT" + std::to_string(d));
    expected.push_back("CC");
    EXPECT_EQ(keys(r), keySet(expected)) << "no GMID, VID nor B_ID";
    EXPECT_EQ(r.param("DD_POS"), "1");
    EXPECT_EQ(r.param("DD_IND"), "12");
    EXPECT_EQ(r.param("DD_CNT0"), "1");
    EXPECT_EQ(r.param("DD_CNT1"), "2");

    // Deaths after 24 passed modules change no counter.
    log->initDeadLog();
    // After 24 passes the index would be 24, one past the last counter, so the death is dropped
    // while DD_POS still says 24. DD_IND is -1 because initDeadLog ran and no position was set
    // since; before the first initDeadLog it read 0.
    for (int i = 0; i < 24; ++i) log->passModule();
    log->deadAtModule();
    r = posted([&] { log->sendGameRecord(90, {}); });
    EXPECT_EQ(r.param("DD_POS"), "24");
    EXPECT_EQ(r.param("DD_IND"), "-1");
    for (int d = 0; d < 24; ++d) EXPECT_EQ(r.param("DD_CNT" + std::to_string(d)), "0") << d;
}

TEST_F(GameLog, AStalledServerNeverHoldsTheGameUp) {
    server.script("/", standin::Script{.stall = true});
    // In place before the calls, so the token callback's line is caught whenever it comes.
    LogCapture capture;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) log->sendLogBasic(2);
    log->requestToken();
    // Six calls return in less than one post's time-out.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              ZezHttpRequest::kTimeout);
    EXPECT_TRUE(server.waitForRequests("/", 6, 60));
    // The posts end in their time-out; the token's callback logs a nil reply.
    EXPECT_TRUE(kl::runLoopUntil([&] { return capture.contains("TOKEN RESULT : (null)"); }, 60));
}

TEST(GameLogOffline, WithoutALogServerNothingIsPosted) {
    // There is no fixture here to provide a pool, so the test holds its own.
    AutoreleasePool pool;
    ServiceDirectory::shared().reset();
    Ref<V15Analytics> log = make<V15Analytics>();
    log->sendLogBasic(1);
    log->requestToken();
    // The calls are recorded even though no server is set. With no token stored, the second record
    // ends after its blank.
    EXPECT_EQ(log->sentRecords(), (std::vector<std::string>{"basic 1", "token "}));
}

// The code is what follows the underscore, without the encoding or modifier and in capitals:
// "de_de@euro" gives DE. A name without an underscore gives an empty string, and so does "x_1",
// where a digit stands in the country's place.
TEST(GameLogLocale, CountryCodeOfTheLocaleName) {
    EXPECT_EQ(V15Analytics::countryOfLocale("en_US.UTF-8"), "US");
    EXPECT_EQ(V15Analytics::countryOfLocale("ko_KR"), "KR");
    EXPECT_EQ(V15Analytics::countryOfLocale("de_de@euro"), "DE");
    EXPECT_EQ(V15Analytics::countryOfLocale("C"), "");
    EXPECT_EQ(V15Analytics::countryOfLocale("C.UTF-8"), "");
    EXPECT_EQ(V15Analytics::countryOfLocale("x_1"), "");
}

}  // namespace
