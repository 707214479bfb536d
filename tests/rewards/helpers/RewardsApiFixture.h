// The rewards client against the service stand-in on 127.0.0.1: a scratch
// home for its files and defaults, and a delegate that records every outcome.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceDirectory.h"
#include "rewards/api/KPAPIClient.h"
#include "rewards/loading/KPRewardManager.h"
#include "rewards/http/KP_DiskURLCache.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/standin/StandinServices.h"

namespace kptest {

struct ClientRecorder : KPAPIClientDelegate {
    std::vector<std::string> log;
    pf::Ref<pf::Object> lastReply;
    pf::Ref<pf::Error> lastError;
    void reply(const char* what, pf::Object* r) {
        lastReply = r;
        log.push_back(std::string(what) + (pf::cast<pf::Null>(r) ? " null" : ""));
    }
    void failure(const char* what, pf::Error* e) {
        lastError = e;
        log.push_back(std::string(what) + " " + (e ? e->domain() + " " + std::to_string(e->code()) : "-"));
    }
    void clientDidStartSession(KPAPIClient*, pf::Object* r) override { reply("started", r); }
    void clientDidEndSession(KPAPIClient*, pf::Object* r) override { reply("ended", r); }
    void clientDidUnlockAchievement(KPAPIClient*, pf::Object* r) override { reply("unlocked", r); }
    void clientDidUpdateScore(KPAPIClient*, pf::Object* r) override { reply("scored", r); }
    void clientDidGetActivePromos(KPAPIClient*, pf::Object* r) override { reply("promos", r); }
    void clientSessionFailedWithError(KPAPIClient*, pf::Error* e) override { failure("session failed", e); }
    void clientAchievementFailedWithError(KPAPIClient*, pf::Error* e) override { failure("achievement failed", e); }
    void clientLeaderboardFailedWithError(KPAPIClient*, pf::Error* e) override { failure("leaderboard failed", e); }
    void clientPromoActiveFailedWithError(KPAPIClient*, pf::Error* e) override { failure("promos failed", e); }
};

class RewardsApiTest : public kl::StandinTest {
protected:
    void SetUp() override {
        kl::StandinTest::SetUp();
        if (HasFatalFailure()) return;
        KPAPIClient::setAPIBase("");
        kp::KP_NetDownloadCache::sharedCache()->setStoragePath(home.file("download-cache"));
        KPImageLoader::sharedLoader();  // installs its URL cache once; each test gets a fresh one
        pf::URLCache::setSharedURLCache(kp::KP_DiskURLCache::create(
            KPImageLoader::kImageMemoryCapacity, KPImageLoader::kImageDiskCapacity, home.file("url-cache")));
    }
    void TearDown() override {
        KPAPIClient::setSharedClient(nullptr);
        KPRewardManager::purgeSharedManager();
        pf::URLCache::setSharedURLCache(nullptr);
        KPAPIClient::setAPIBase("");
        kl::StandinTest::TearDown();
    }
    // Turns the main loop until the recorder holds `count` entries (or 30 s).
    static bool waitFor(const ClientRecorder& recorder, size_t count) {
        return kl::runLoopUntil([&] { return recorder.log.size() >= count; }, 30);
    }
    // Turns the main loop until `count` requests under the prefix arrived (or 30 s).
    bool waitForRequests(std::string_view prefix, size_t count) {
        return kl::runLoopUntil([&] { return server.received(prefix).size() >= count; }, 30);
    }
    // The main loop for a while, for what should not arrive.
    static void settle(double seconds = 0.3) {
        kl::runLoopUntil([] { return false; }, seconds);
    }
};

}  // namespace kptest
