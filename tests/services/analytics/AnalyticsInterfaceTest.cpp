// The public interface: the key, settings kept at class level and replayed
// onto each new session, forwarding, the continue threshold and the heartbeat.
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "services/analytics/TallyHeartBeater.h"
#include "tests/helpers/LogCapture.h"
#include "tests/services/analytics/AnalyticsFixture.h"

namespace {

using InterfaceTest = AnalyticsTest;

void post(const char* name) { pf::NotificationCenter::defaultCenter().postNotification(name); }

// Only the space character is taken out, wherever it stands; the tab inside the second key stays.
// The class and the session must both hold the shortened key.
TEST_F(InterfaceTest, KeyLosesItsSpacesButKeepsOtherWhiteSpace) {
    struct Case {
        const char* given;
        const char* used;
    } cases[] = {{"A B C", "ABC"}, {" K\tEY ", "K\tEY"}};
    for (const Case& c : cases) {
        TallyAnalytics::startSession(c.given);
        EXPECT_EQ(TallySession::applicationKey(), c.used);
        EXPECT_EQ(TallySession::currentSession()->apiKey()->str(), c.used);
        // Lets the upload of this start finish before the next pass starts another session.
        ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    }
}

TEST_F(InterfaceTest, SettingsGivenBeforeStartReachTheFirstSession) {
    // With no session there is nothing to record into, and the event isn't kept for later: both
    // counts are still 0 after the start.
    TallyAnalytics::logEvent("dropped");  // no session yet
    TallyAnalytics::logPageView();
    TallyAnalytics::setUserID("u-1");
    TallyAnalytics::setGender("m");
    TallyAnalytics::setAge(40);
    TallyAnalytics::setEventLoggingEnabled(false);
    TallyAnalytics::setSessionReportsOnCloseEnabled(false);
    TallyAnalytics::setSessionReportsOnPauseEnabled(false);
    TallyAnalytics::setAppVersion("9.9");
    TallyAnalytics::startSession("KEY");
    pf::Ref<TallySession> s = TallySession::currentSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->userID(), "u-1");
    EXPECT_EQ(s->gender(), 1);
    EXPECT_NE(s->age(), nullptr);
    EXPECT_FALSE(s->eventLoggingEnabled());
    EXPECT_FALSE(s->sessionReportsOnCloseEnabled());
    EXPECT_FALSE(s->sessionReportsOnPauseEnabled());
    EXPECT_EQ(s->appVersion()->str(), "9.9");
    EXPECT_EQ(s->eventCounts()->count(), 0u);
    EXPECT_EQ(s->pageViewCount(), 0);

    // After the start the version is refused with an alert and stays.
    {
        LogCapture log;  // no window here: the alert is only logged
        TallyAnalytics::setAppVersion("10.0");
        EXPECT_TRUE(log.contains("pf: alert"));
    }
    EXPECT_EQ(TallyAnalytics::appVersion()->str(), "9.9");

    // Event logging is off for this session, so the event is counted but not logged, and ending it
    // by name must cope with finding no entry.
    TallyAnalytics::logEvent("counted", nullptr, true);
    TallyAnalytics::endTimedEvent("counted");
    // The cast chooses the overload: a bare nullptr would fit the exception pointer as well as the
    // error pointer.
    TallyAnalytics::logError("E", "m", static_cast<const pf::Error*>(nullptr));
    EXPECT_EQ(s->eventCounts()->count(), 1u);
    EXPECT_EQ(s->totalErrorCount(), 1);
}

// Switching secure transport on replaces the address that was set by hand, and switching it off
// goes to the default one, so the hand-set address has to be given again.
TEST_F(InterfaceTest, SecureTransportSwitchesTheEndpointAndBackDiscardsAGivenURL) {
    EXPECT_EQ(TallyAnalytics::serverURL(), TallyAnalytics::defaultServerURL());
    TallyAnalytics::setServerURL("http://127.0.0.1:9/elsewhere/aas.do");
    EXPECT_EQ(TallyAnalytics::serverURL(), "http://127.0.0.1:9/elsewhere/aas.do");
    TallyAnalytics::setSecureTransportEnabled(true);
    EXPECT_EQ(TallyAnalytics::serverURL(), TallyAnalytics::secureServerURL());
    TallyAnalytics::setSecureTransportEnabled(false);
    EXPECT_EQ(TallyAnalytics::serverURL(), TallyAnalytics::defaultServerURL());
    EXPECT_EQ(TallyAnalytics::getTallyAgentVersion(), "68");
}

// A pause resumes the session while it is no longer than the threshold. With 10, a pause of 10.0 s
// resumes and 10.001 s doesn't. With 0 only an instant return resumes, and with -1 even a pause of
// 0 is too long.
TEST_F(InterfaceTest, ContinueThresholdDecidesBetweenResumingAndANewSession) {
    pf::ScopedManualClock clock(0);
    TallyAnalytics::setSessionReportsOnPauseEnabled(false);
    struct Case {
        int continueSeconds;
        double pause;
        bool sameSession;
    } cases[] = {
        {10, 10.0, true}, {10, 10.001, false}, {0, 0.0, true}, {0, 0.01, false}, {-1, 0.0, false},
    };
    for (const Case& c : cases) {
        // Clears the session and settings of the previous row, which is why reports on pause are
        // turned off again right after it.
        TallyAnalytics::purgeSharedState();
        TallyAnalytics::setSessionReportsOnPauseEnabled(false);
        TallyAnalytics::setSessionContinueSeconds(c.continueSeconds);
        TallyAnalytics::startSession("KEY");
        // The reference keeps the first session alive, so a new one can't be given the same
        // address and pass for it.
        pf::Ref<TallySession> first = TallySession::currentSession();
        post(pf::ApplicationWillResignActiveNotification);
        clock->advance(c.pause);
        post(pf::ApplicationDidBecomeActiveNotification);
        EXPECT_EQ(TallySession::currentSession() == first, c.sameSession) << c.continueSeconds << " " << c.pause;
        ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    }
}

// The activation comes with no resignation before it, as it does at launch, so there is no pause
// to measure against the threshold.
TEST_F(InterfaceTest, FirstActivationAfterLaunchContinuesTheSession) {
    TallyAnalytics::startSession("KEY");
    pf::Ref<TallySession> first = TallySession::currentSession();
    post(pf::ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(TallySession::currentSession(), first);
}

TEST_F(InterfaceTest, HeartbeatPostsOncePerIntervalFromOneTimer) {
    pf::ScopedManualClock clock(0);
    int beats = 0;
    pf::ObserverToken token = pf::NotificationCenter::defaultCenter().addObserver(kTallyHeartBeatNotification, nullptr,
                                                                                  [&](pf::Notification*) { ++beats; });
    TallyHeartBeater* beater = TallyHeartBeater::createAndStartInstance(1.0);
    // The running instance is handed back whatever interval is asked for. A second timer would add
    // to the three beats expected below.
    EXPECT_EQ(TallyHeartBeater::createAndStartInstance(0.1), beater);
    for (int i = 0; i < 3; ++i) {
        clock->advance(1.0);
        // Moving the clock only makes the timer due; it fires when the run loop gets its turn.
        pf::RunLoop::current().runOnce();
    }
    EXPECT_EQ(beats, 3);
    // The observer holds a reference to the local counter, so it must be gone before this function
    // returns.
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(InterfaceTest, NothingThrownInsideReachesTheCaller) {
    TallyAnalytics::startSession("KEY");
    // The upload from the start has to finish first, since the next line takes the session away.
    ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    TallySession::setCurrentSession(nullptr);
    // The pause upload needs a current session; without one it raises inside and is caught.
    EXPECT_NO_THROW(TallySession::sendSessionsToServerForSessionPause());
    EXPECT_NO_THROW(TallyAnalytics::endSession());
}

}  // namespace
