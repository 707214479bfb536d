// The analytics client's public face: class-level settings and calls. The
// host starts it once with its application key; from then on the
// application's resign-active, become-active and will-terminate
// notifications drive the sessions. No call lets anything thrown inside the
// client reach the caller.
#pragma once

#include <cstdint>
#include <string>

namespace pf {
class Dictionary;
class Error;
class Notification;
class Object;
class String;
}  // namespace pf
class TallyException;

class TallyAnalytics {
public:
    // The collection endpoint: the "Analytics" service of the service
    // directory followed by "aas.do", over http, or over https for the secure one.
    static std::string defaultServerURL();
    static std::string secureServerURL();

    static void setAppVersion(const std::string& version);
    static std::string getTallyAgentVersion();
    static void setDebugLogEnabled(bool on);
    static void setOfferRingEnabled(bool on);
    static void setVideoAdsEnabled(bool on);
    static void setPromoSpotEnabled(bool on);
    static void setRecallEnabled(bool on);
    static bool offerRingEnabled();
    static bool videoAdsEnabled();
    static bool promoSpotEnabled();
    static bool recallEnabled();
    static void setSessionContinueSeconds(int32_t seconds);
    static void setMaxSessionsSaved(int32_t maximum);

    static void startSession(const std::string& applicationKey);
    static void createAndSendSession();
    static void setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy);
    static void endSession();
    static void pauseSession();
    static void stopBackgroundTask();
    static void resumeSession();

    static void logEvent(const std::string& name, pf::Dictionary* parameters = nullptr, bool timed = false);
    static void endTimedEvent(const std::string& name, pf::Dictionary* parameters = nullptr);
    static void logError(const std::string& errorID, const std::string& message, const TallyException* exception);
    static void logError(const std::string& errorID, const std::string& message, const pf::Error* error);
    static void logPageView();
    // Counts a page view on each page change of a navigation bar (see
    // TallyPageViewDelegate); any other object is left alone.
    static void logAllPageViews(pf::Object* target);

    static void setUserID(const std::string& userID);
    static void setEventLoggingEnabled(bool on);
    static void setSavedResponseURL(const std::string& url);
    static void setServerURL(const std::string& url);
    static void setSecureTransportEnabled(bool on);
    static void setSessionReportsOnCloseEnabled(bool on);
    static void setSessionReportsOnPauseEnabled(bool on);
    // "m" or "f".
    static void setGender(const std::string& gender);
    static void setAge(int32_t years);
    static void setShowErrorInLogEnabled(bool on);

    static bool udidEnabled();
    static bool sendUsageInfo() { return true; }
    // "" when not set.
    static std::string savedResponseURL();
    static std::string serverURL();
    // nullptr when not set (autoreleased copy).
    static pf::String* appVersion();

    // Back to the state at load: no session, settings at their defaults,
    // notifications no longer observed, the shared caches and heartbeater gone.
    static void purgeSharedState();
    // Waits (real time) until the upload threads the client started have ended
    // (true) or `seconds` have passed (false); the process's exit waits 3 s.
    static bool waitForUploads(double seconds);
};
