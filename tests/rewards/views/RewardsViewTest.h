// A key window on a hand-driven clock for the rewards views, a scratch data
// folder for their cached files, and the events their delegates receive.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "rewards/views/KPRewardNotification.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

namespace kl {

// Turns delegate callbacks into one ordered list of strings and gives each test a window, a clock
// and scratch storage. With `events` as a view's delegate, a test can step time with wait() and
// compare the log, which checks the order of callbacks as well as their presence. TearDown()
// undoes what is shared by the whole process, such as alerts, animations and the KPView settings.
class Events : public KPRewardNotificationDelegate {
public:
    std::vector<std::string> log;
    void willPresentNotification(KPNotification*) override { log.push_back("willPresent"); }
    void didPresentNotification(KPNotification*) override { log.push_back("didPresent"); }
    void willCloseNotification(KPNotification*) override { log.push_back("willClose"); }
    void didCloseNotification(KPNotification*) override { log.push_back("didClose"); }
    void willShowWebView(KPRewardNotification*) override { log.push_back("willShowWebView"); }
    void didShowWebView(KPRewardNotification*) override { log.push_back("didShowWebView"); }
    void webViewCancelled(KPRewardNotification*) override { log.push_back("webViewCancelled"); }
    void willCloseWebView(KPRewardNotification*) override { log.push_back("willCloseWebView"); }
    void didCloseWebView(KPRewardNotification*) override { log.push_back("didCloseWebView"); }
    void didStartFlock(const std::string& value) override { log.push_back("flock " + value); }
    // A null receipt logs 0, just as an empty one does: content "gem", quantity 5 and no receipt
    // give "content gem 5 0".
    void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) override {
        log.push_back("content " + content + " " + std::to_string(quantity) + " " +
                      std::to_string(receipt ? receipt->count() : 0));
    }
};

class RewardsViewTest : public testing::Test {
protected:
    void SetUp() override {
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        pf::AlertView::dismissAll();
        pf::View::stopAllAnimations();
        KPView::setGlobalOrientation(0);
        KPView::setStatusBarThickness(0);
        window = nullptr;
        pf::RunLoop::main().reset();
    }
    // Display refreshes on the clock, as the main loop turns them.
    void wait(double seconds) {
        // Rounds to whole refreshes: 0.5 seconds makes 30 turns, and less than 1/120 of a second
        // makes none.
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) {
            window->layoutIfNeeded();
            clock->advance(1.0 / 60);
            pf::RunLoop::main().runOnce(0);
        }
    }
    static pf::Dictionary* reward(std::initializer_list<std::pair<const char*, pf::Object*>> entries) {
        pf::Dictionary* d = pf::Dictionary::create();
        for (const auto& [key, value] : entries) d->setObject(value, key);
        return d;
    }

    // Members are built in this order and destroyed in reverse, so the data folder and the bundle
    // are in place before the clock starts at 100 and outlast the window and the events.
    ScopedDataHome home;
    ScopedBundle bundle{bundleDir()};
    pf::ScopedManualClock clock{100.0};
    pf::Ref<pf::Window> window;
    Events events;
};

}  // namespace kl
