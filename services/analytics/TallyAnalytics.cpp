/*
 * Turns the host's static calls and the application's lifecycle notifications into work on the
 * current TallySession, and sends sessions from detached upload threads. User ID, gender, age and
 * the reporting switches are kept in statics that outlive a session, so createAndSendSession can
 * hand them to the next one. The strings and the pause date sit under gLock, while the numbers and
 * switches are atomics. A session has to be started before events, errors or page views are
 * logged, because without a current session those calls do nothing. Pausing ends the session and
 * may upload it; resuming continues it or, after a longer absence, starts a new one.
 */
#include "services/analytics/TallyAnalytics.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "services/analytics/TallyFileCache.h"
#include "services/analytics/TallyHeartBeater.h"
#include "services/analytics/TallyPageViewDelegate.h"
#include "services/analytics/TallyProtocolData.h"
#include "services/analytics/TallySession.h"
#include "services/analytics/TallyUtil.h"

using pf::Ref;

namespace {
// Strings are read by the upload threads too, so they sit under a lock.
std::mutex gLock;
std::string gApplicationKey;
Ref<pf::String> gAppVersion;
Ref<pf::String> gUserID;
Ref<pf::String> gGender;
// The two the upload threads read are never destroyed: an upload the exit
// gave up waiting for may still read them while the process exits.
std::string& serverURLSlot() {
    static auto* url = new std::string();  // empty: the default endpoint
    return *url;
}
// serverURL() goes by this flag, not by whether the slot is empty, so the flag and the slot must
// change together under gLock.
bool gServerURLSet = false;
std::string& savedResponseURLSlot() {
    static auto* url = new std::string();
    return *url;
}
// Written by pauseSession and read by resumeSession to measure how long the application was away.
Ref<pf::Date> gPauseDate;

// These settings are atomics so that they can be read and set without gLock. An age of -1 stands
// until setAge is called and is handed to new sessions as it is.
std::atomic<int32_t> gAge{-1};
std::atomic<int32_t> gContinueSeconds{10};
std::atomic<bool> gReportsOnClose{true};
std::atomic<bool> gReportsOnPause{true};
std::atomic<bool> gEventLogging{true};
std::atomic<bool> gOfferRing{false}, gVideoAds{false}, gPromoSpot{false}, gRecall{false};
// Doubles as the "already observing" mark: startSession registers only while this is empty. gLock
// does not cover it.
std::vector<pf::ObserverToken> gObservers;

pf::String* copyOf(const std::string& s) { return pf::String::create(s); }

std::string endpoint(bool secure) {
    std::string base = pf::ServiceDirectory::shared().baseURLString("Analytics");
    if (base.empty()) return {};
    if (secure && base.rfind("http://", 0) == 0) base = "https://" + base.substr(7);
    return base + "aas.do";
}

// Allocated once and never deleted, so an upload thread that outlasts the exit wait does not find
// its bookkeeping destroyed.
pf::DetachedWork& uploads() {
    static auto* work = new pf::DetachedWork();
    return *work;
}

// How long exit lets the last reports go out, and then lets an aborted
// upload end.
constexpr double kExitGrace = 0.3;

// At exit an upload still running gets a moment to finish; one that waits on
// a server that does not answer is then aborted, its sessions stored for the
// next run. What an upload reads outlives the statics, for one that is still
// running when this gives up.
void waitForUploadsAtExit() {
    if (TallyAnalytics::waitForUploads(kExitGrace)) return;
    pf::URLConnection::abortAllTransfers();
    TallyAnalytics::waitForUploads(kExitGrace);
}

// Starts an upload on its own thread. The first call also registers the exit wait, once per
// process. Registering this late matters: exit handlers run in reverse order, so the wait comes
// before the destruction of statics that were already constructed by then.
void detach(void (*upload)(), const char* name) {
    static const bool exitWaitRegistered = [] { return std::atexit(waitForUploadsAtExit) == 0; }();
    (void)exitWaitRegistered;
    // The guard has to be inside the thread's function, since a guard around the caller cannot
    // catch what is thrown on another thread.
    uploads().start([upload] { tallyGuard(upload); }, name);
}
}  // namespace

std::string TallyAnalytics::defaultServerURL() { return endpoint(false); }
std::string TallyAnalytics::secureServerURL() { return endpoint(true); }

// Takes effect only while there is no current session; otherwise the host sees an alert and the
// stored version stays as it was.
void TallyAnalytics::setAppVersion(const std::string& version) {
    tallyGuard([&] {
        if (TallySession::currentSession()) {
            pf::AlertView::show("", "TallyAnalytics: Please call setAppVersion before startSession.", "Cancel", {},
                                nullptr);
            return;
        }
        TallyUtil::debugLog("TallyAnalytics: setAppVersion[%s]", version.c_str());
        std::lock_guard<std::mutex> lock(gLock);
        gAppVersion = copyOf(version);
    });
}

// Builds a new string under the lock, so the caller's object is independent of a later
// setAppVersion or purge.
pf::String* TallyAnalytics::appVersion() {
    std::lock_guard<std::mutex> lock(gLock);
    return gAppVersion ? pf::String::create(gAppVersion->str()) : nullptr;
}

std::string TallyAnalytics::getTallyAgentVersion() { return TallySession::getAgentVersion(); }
void TallyAnalytics::setDebugLogEnabled(bool on) { TallyUtil::setDebugLogEnabled(on); }
void TallyAnalytics::setShowErrorInLogEnabled(bool on) { TallyUtil::setShowErrorInLogEnabled(on); }
void TallyAnalytics::setOfferRingEnabled(bool on) { gOfferRing = on; }
void TallyAnalytics::setVideoAdsEnabled(bool on) { gVideoAds = on; }
void TallyAnalytics::setPromoSpotEnabled(bool on) { gPromoSpot = on; }
void TallyAnalytics::setRecallEnabled(bool on) { gRecall = on; }
bool TallyAnalytics::offerRingEnabled() { return gOfferRing; }
bool TallyAnalytics::videoAdsEnabled() { return gVideoAds; }
bool TallyAnalytics::promoSpotEnabled() { return gPromoSpot; }
bool TallyAnalytics::recallEnabled() { return gRecall; }
void TallyAnalytics::setSessionContinueSeconds(int32_t seconds) { gContinueSeconds = seconds; }
void TallyAnalytics::setMaxSessionsSaved(int32_t maximum) { TallySession::setMaxSessions(maximum); }
bool TallyAnalytics::udidEnabled() { return true; }

// Stores the key, sets up the heartbeater and the file cache, then creates the session. A repeated
// call replaces the key and creates another session, but adds no second set of observers.
void TallyAnalytics::startSession(const std::string& applicationKey) {
    tallyGuard([&] {
        TallyUtil::debugLog("TallyAnalytics: Start session called with apiKey[%s]", applicationKey.c_str());
        // Drops every space character, inner ones included: " ab c " becomes "abc". Tabs and line
        // breaks stay in the key.
        std::string key;
        for (char c : applicationKey)
            if (c != ' ') key += c;
        {
            std::lock_guard<std::mutex> lock(gLock);
            gApplicationKey = key;
        }
        TallyUtil::debugLog("TallyAnalytics: Trim white space and use apiKey[%s]", key.c_str());
        TallyHeartBeater::createAndStartInstance(1.0);
        TallyFileCache::createInstanceWithApiKey(key, TallySession::getAgentVersion());
        createAndSendSession();
        // Observed once, however often the client is started.
        if (gObservers.empty()) {
            auto& center = pf::NotificationCenter::defaultCenter();
            gObservers.push_back(center.addObserver(pf::ApplicationWillTerminateNotification, nullptr,
                                                    [](pf::Notification*) { endSession(); }));
            gObservers.push_back(center.addObserver(pf::ApplicationWillResignActiveNotification, nullptr,
                                                    [](pf::Notification*) { pauseSession(); }));
            gObservers.push_back(center.addObserver(pf::ApplicationDidBecomeActiveNotification, nullptr,
                                                    [](pf::Notification*) { resumeSession(); }));
        }
        TallyUtil::debugLog("TallyAnalytics: Finish starting session with apiKey[%s]", key.c_str());
    });
}

// Also used by resumeSession, so it works from the remembered key and settings and takes no
// arguments.
void TallyAnalytics::createAndSendSession() {
    tallyGuard([] {
        std::string key;
        Ref<pf::String> userID, gender;
        {
            // Copies are taken and the lock is let go before the setters below run: setUserID and
            // setGender lock gLock themselves, and a std::mutex must not be locked twice by one
            // thread.
            std::lock_guard<std::mutex> lock(gLock);
            key = gApplicationKey;
            userID = gUserID;
            gender = gGender;
        }
        TallySession::createActiveTallySession(key);
        // The public setters are reused to pass the remembered values to the new session; they
        // store the same values back. This comes before the upload starts, so the session is
        // configured by then.
        setSessionReportsOnCloseEnabled(gReportsOnClose);
        setSessionReportsOnPauseEnabled(gReportsOnPause);
        setEventLoggingEnabled(gEventLogging);
        setAge(gAge);
        // User ID and gender are passed on only when the host has set them, unlike the age above.
        if (userID) setUserID(userID->str());
        if (gender) setGender(gender->str());
        detach(&TallySession::sendSessionsToServerForOfferRing, "tally-upload");
    });
}

// Goes to the current session only. The position is not remembered here, so a session created
// later does not receive it from this client.
void TallyAnalytics::setLatitude(double latitude, double longitude, float horizontal, float vertical) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->setLatitude(latitude, longitude, horizontal, vertical);
    });
}

void TallyAnalytics::endSession() {
    tallyGuard([] {
        if (auto s = TallySession::currentSession()) s->endSession();
    });
}

// The pause time is recorded even without a session. With one, the session is paused, then ended,
// and the upload starts only after that and only if the session reports on pause.
void TallyAnalytics::pauseSession() {
    tallyGuard([] {
        {
            std::lock_guard<std::mutex> lock(gLock);
            gPauseDate = pf::Date::now();
        }
        Ref<TallySession> session = TallySession::currentSession();
        if (!session) return;
        session->pauseSession();
        session->endSessionAndSend(false, false);
        if (session->sessionReportsOnPauseEnabled()) {
            // This platform offers no background tasks: the upload simply runs on its thread.
            detach(&TallySession::sendSessionsToServerForSessionPause, "tally-pause-upload");
        }
    });
}

void TallyAnalytics::stopBackgroundTask() {
    // No background task is ever held here (the platform has none to begin).
}

// Compares the absence with the limit in milliseconds. With the default of 10 seconds the limit is
// 10000: an absence of 10000 continues the old session, one of 10001 starts a new one.
void TallyAnalytics::resumeSession() {
    tallyGuard([] {
        Ref<pf::Date> paused;
        {
            std::lock_guard<std::mutex> lock(gLock);
            paused = gPauseDate;
        }
        int64_t interval = TallyProtocolData::timeIntervalFrom(paused, pf::Date::now());
        // Widened before multiplying, because seconds times 1000 can exceed 32 bits, as 3000000
        // seconds would.
        int64_t threshold = static_cast<int64_t>(gContinueSeconds.load()) * 1000;
        Ref<TallySession> session = TallySession::currentSession();
        if (interval <= threshold) {
            if (session) session->resumeSession();
            return;
        }
        // The old session is saved first, while it is still at hand, before createAndSendSession
        // sets up the next.
        if (session) session->saveSession();
        createAndSendSession();
    });
}

void TallyAnalytics::logEvent(const std::string& name, pf::Dictionary* parameters, bool timed) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->recordEvent(copyOf(name), parameters, timed);
    });
}

void TallyAnalytics::endTimedEvent(const std::string& name, pf::Dictionary* parameters) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->endTimedEvent(copyOf(name), parameters);
    });
}

void TallyAnalytics::logError(const std::string& errorID, const std::string& message, const TallyException* exception) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->recordError(copyOf(errorID), copyOf(message), exception);
    });
}

void TallyAnalytics::logError(const std::string& errorID, const std::string& message, const pf::Error* error) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->recordError(copyOf(errorID), copyOf(message), error);
    });
}

void TallyAnalytics::logPageView() {
    tallyGuard([] {
        if (auto s = TallySession::currentSession()) s->maybeIncrementPageView();
    });
}

void TallyAnalytics::logAllPageViews(pf::Object* target) {
    tallyGuard([&] { TallyPageViewDelegate::createDelegateOnTarget(target); });
}

// Works before a session exists too: the value is kept and createAndSendSession applies it. The
// session is called before gLock is taken, so no session code runs under the lock. setGender
// follows the same pattern.
void TallyAnalytics::setUserID(const std::string& userID) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->setUserID(copyOf(userID));
        TallyUtil::debugLog("TallyAnalytics: setUserID[%s]", userID.c_str());
        std::lock_guard<std::mutex> lock(gLock);
        gUserID = copyOf(userID);
    });
}

// Stores the switch for later sessions and changes the current one, if there is one. The two
// report switches and setAge work alike.
void TallyAnalytics::setEventLoggingEnabled(bool on) {
    tallyGuard([&] {
        gEventLogging = on;
        if (auto s = TallySession::currentSession()) s->setEventLoggingEnabled(on);
    });
}

void TallyAnalytics::setSavedResponseURL(const std::string& url) {
    tallyGuard([&] {
        std::lock_guard<std::mutex> lock(gLock);
        savedResponseURLSlot() = url;
    });
}

std::string TallyAnalytics::savedResponseURL() {
    std::lock_guard<std::mutex> lock(gLock);
    return savedResponseURLSlot();
}

void TallyAnalytics::setServerURL(const std::string& url) {
    tallyGuard([&] {
        std::lock_guard<std::mutex> lock(gLock);
        serverURLSlot() = url;
        gServerURLSet = true;
    });
}

// The lock covers only the stored address; the default is worked out after it is released, afresh
// on each call.
std::string TallyAnalytics::serverURL() {
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (gServerURLSet) return serverURLSlot();
    }
    return defaultServerURL();
}

// Shares its slot with setServerURL, so either setting replaces an address the host set before.
// Switching on stores the secure address as it is now, and later changes in the service directory
// do not reach it.
void TallyAnalytics::setSecureTransportEnabled(bool on) {
    tallyGuard([&] {
        if (on) {
            // Called without gLock held, because setServerURL takes it; only the other branch
            // locks here.
            setServerURL(secureServerURL());
        } else {
            // Back to the plain endpoint, which follows the service directory.
            std::lock_guard<std::mutex> lock(gLock);
            serverURLSlot().clear();
            gServerURLSet = false;
        }
    });
}

void TallyAnalytics::setSessionReportsOnCloseEnabled(bool on) {
    tallyGuard([&] {
        gReportsOnClose = on;
        if (auto s = TallySession::currentSession()) s->setSessionReportsOnCloseEnabled(on);
    });
}

void TallyAnalytics::setSessionReportsOnPauseEnabled(bool on) {
    tallyGuard([&] {
        gReportsOnPause = on;
        if (auto s = TallySession::currentSession()) s->setSessionReportsOnPauseEnabled(on);
    });
}

void TallyAnalytics::setGender(const std::string& gender) {
    tallyGuard([&] {
        if (auto s = TallySession::currentSession()) s->setGender(copyOf(gender));
        TallyUtil::debugLog("TallyAnalytics: setGender[%s]", gender.c_str());
        std::lock_guard<std::mutex> lock(gLock);
        gGender = copyOf(gender);
    });
}

void TallyAnalytics::setAge(int32_t years) {
    tallyGuard([&] {
        gAge = years;
        if (auto s = TallySession::currentSession()) s->setAge(years);
    });
}

bool TallyAnalytics::waitForUploads(double seconds) { return uploads().waitForAll(seconds); }

// Observers go first, so that no lifecycle notification reaches a half-reset client, and emptying
// the list lets the next startSession register again. Uploads already running are neither stopped
// nor waited for; call waitForUploads for that.
void TallyAnalytics::purgeSharedState() {
    for (pf::ObserverToken token : gObservers) pf::NotificationCenter::defaultCenter().removeObserver(token);
    gObservers.clear();
    TallySession::setCurrentSession(nullptr);
    {
        std::lock_guard<std::mutex> lock(gLock);
        gApplicationKey.clear();
        gAppVersion = gUserID = gGender = nullptr;
        serverURLSlot().clear();
        gServerURLSet = false;
        savedResponseURLSlot().clear();
        gPauseDate = nullptr;
    }
    gAge = -1;
    gContinueSeconds = 10;
    gReportsOnClose = gReportsOnPause = gEventLogging = true;
    gOfferRing = gVideoAds = gPromoSpot = gRecall = false;
    TallySession::purgeSharedCallbacks();
    TallyHeartBeater::purgeSharedHeartBeater();
    TallyImageCache::purgeSharedImageCache();
    TallyFileCache::purgeSharedFileCache();
}
