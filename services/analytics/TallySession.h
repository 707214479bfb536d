// One analytics session (times, pauses, events, errors, ad impressions,
// location and demographics), the current-session slot, the session's binary
// record, the upload payload, the stored sessions and other files, the
// uploads and the device identifiers.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class TallyException;

// A reader of one kind of block of the collector's reply. It is given the
// bytes after the cursor and answers the position just past what it consumed.
class TallyAdParser {
public:
    virtual ~TallyAdParser() = default;
    // False for a parser that cannot read blocks; the reply reading then stops.
    virtual bool respondsToParseData() const { return true; }
    virtual const uint8_t* parseData(const uint8_t* cursor, int32_t length) = 0;
    virtual const char* parserClassName() const { return "TallyAdParser"; }
};

class TallySession : public pf::Object, public pf::Coding {
public:
    PF_CLASS(TallySession)
    TallySession() = default;
    ~TallySession() override;

    // ---------------------------------------------------------- life cycle
    static std::string getAgentVersion();  // "68"
    // Stores a session left in the current-session file as crashed, then
    // makes a new session current and answers it.
    static TallySession* createActiveTallySession(const std::string& apiKey);
    // The current session, retained for the caller (any thread).
    static pf::Ref<TallySession> currentSession();
    static void setCurrentSession(TallySession* session);
    // The application key given at creation.
    static std::string applicationKey();

    bool initWithAPIKey(pf::String* apiKey, pf::String* appVersion);
    void setSessionReportsOnCloseEnabled(bool on);
    bool sessionReportsOnCloseEnabled() const { return sessionReportsOnCloseEnabled_; }
    void setSessionReportsOnPauseEnabled(bool on);
    bool sessionReportsOnPauseEnabled() const { return sessionReportsOnPauseEnabled_; }
    void pauseSession();
    void resumeSession();
    void endSession() { endSessionAndSend(true, true); }
    void endSessionAndSend(bool send, bool removeCurrentSession);
    void saveSession();
    void maybeIncrementPageView();

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

    // ---------------------------------------------------------- attributes
    void setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy);
    // "" when none is set.
    std::string userID() const;
    void setUserID(pf::String* userID);
    // "m" 1, "f" 0, anything else -1.
    void setGender(pf::String* gender);
    // Stores 1 January of (this year - years); ages outside 1-150 are ignored.
    void setAge(int years);
    static std::string devicePlatform();
    static int32_t deviceMemory();
    static int32_t deviceCPUFrequency();
    static pf::Dictionary* iTunesMetadataPlist();

    // ---------------------------------------------------------- recording
    static constexpr int kMaxEventParameters = 10;
    static constexpr int kMaxEventNames = 100;
    static constexpr int kMaxLoggedEvents = 1000;
    static constexpr int kMaxErrors = 10;
    static constexpr int kMaxAdImpressions = 1000;

    void setEventLoggingEnabled(bool on);
    bool eventLoggingEnabled() const { return eventLoggingEnabled_; }
    void recordEvent(pf::String* name, pf::Dictionary* parameters, bool timed = false);
    void endTimedEvent(pf::String* name, pf::Dictionary* parameters);
    void endTimedEvents();
    // nullptr: the text "nil".
    void recordError(pf::String* errorID, pf::String* message, const TallyException* exception);
    void recordError(pf::String* errorID, pf::String* message, const pf::Error* error);
    void recordErrorString(pf::String* errorID, pf::String* message, pf::String* exceptionString);
    void recordAdImpression(pf::Data* impression);
    void recordPromoSpotAdImpression(pf::Data* impression);
    // Not owned.
    static void setOfferRingAdParser(TallyAdParser* parser);
    static void setVideoAdParser(TallyAdParser* parser);
    static void setPromoSpotAdParser(TallyAdParser* parser);
    static void setRecallAdParser(TallyAdParser* parser);

    // ---------------------------------------------------------- binary record
    // The session's record (autoreleased), nullptr when a collection holds
    // something of the wrong kind.
    pf::Data* data() const;
    int64_t sessionLength() const;
    int64_t timeIntervalSinceSessionStart(const pf::Date* date) const;
    static double reduceLocationPrecision(double value);
    // Walks a record's fields; false when it is cut short or runs past its end.
    static bool isWellFormedRecord(const uint8_t* bytes, size_t length);

    bool crashed() const { return crashed_; }
    void setCrashed(bool on) { crashed_ = on; }
    pf::Date* startTime() const { return startTime_.get(); }
    pf::String* apiKey() const { return apiKey_.get(); }
    pf::String* appVersion() const { return appVersion_.get(); }
    void setAppVersion(pf::String* version);
    int32_t pageViewCount() const { return pageViewCount_; }
    void setPageViewCount(int32_t n) { pageViewCount_ = n; }
    bool internetAvailable() const { return internetAvailable_; }
    void setInternetAvailable(bool on) { internetAvailable_ = on; }
    pf::Date* endTime() const { return endTime_.get(); }
    void setEndTime(pf::Date* date) { endTime_ = date; }
    pf::Date* pauseTime() const { return pauseTime_.get(); }
    int64_t totalPauseIntervalMillis() const { return totalPauseIntervalMillis_; }
    int32_t serializationVersion() const { return serializationVersion_; }
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    float accuracy() const { return accuracy_; }
    int32_t gender() const { return gender_; }
    pf::Date* age() const { return age_.get(); }
    pf::Dictionary* eventCounts() const { return eventCounts_.get(); }
    pf::Array* eventLog() const { return eventLog_.get(); }
    bool eventLogComplete() const { return eventLogComplete_; }
    pf::Array* errors() const { return errors_.get(); }
    int32_t totalErrorCount() const { return totalErrorCount_; }
    pf::Array* adLog() const { return adLog_.get(); }
    pf::Array* promoSpotAdLog() const { return promoSpotAdLog_.get(); }
    pf::String* locale() const { return locale_.get(); }
    pf::String* timeZone() const { return timeZone_.get(); }

    // ---------------------------------------------------------- payload
    // The upload body: head, the records of `sessions` (TallySession objects
    // or Data records), checksum. Autoreleased.
    static pf::Data* dataForSessions(pf::Array* sessions, bool offerRing, bool video, bool promoSpot, bool recall);
    static pf::Data* dataForSessions(pf::Array* sessions) { return dataForSessions(sessions, true, true, true, true); }
    static void appendSessionsDataChecksum(pf::Data& data);
    static uint32_t sessionsDataChecksum(const uint8_t* bytes, size_t length);

    // ---------------------------------------------------------- files
    static std::string sessionsFilePath();
    static std::string currentSessionFilePath();
    static std::string sessionSentFilePath();
    static std::string initialTimestampFilePath();
    static std::string adStateCallbacksFilePath();
    static std::string oldSessionsFilePath();
    static std::string oldCurrentSessionFilePath();
    static std::string oldSessionSentFilePath();
    static std::string oldInitialTimestampFilePath();
    static std::string oldAdStateCallbacksFilePath();

    // The stored records, oldest first (a new array). A file that cannot be
    // read is moved aside (".corrupt" added) and reads as empty; entries that
    // are not well-formed records are left out.
    static pf::Array* savedSessions();
    static void setSavedSessions(pf::Array* records);
    static void addToSavedSessions(TallySession* session);
    static pf::Array* removeOldSessionsIfNecessary(pf::Array* records);
    // Removes from the stored list one entry equal to each record given
    // (what an upload delivered); records stored meanwhile stay.
    static void removeSentSessions(pf::Array* sent);
    // 50 unless changed; values outside 0-65535 (the payload's record count)
    // are brought into that range.
    static void setMaxSessions(int maximum);
    static int maxSessions();
    void saveToDisk();

    static bool sentSession();
    static void setSentSession();
    static pf::Date* initialTimestamp();

    static constexpr int kMaxAdStateCallbacks = 100;
    static constexpr int kAdStateCallbacksPerBatch = 5;
    static constexpr int kAdStateCallbackAttempts = 5;
    static pf::Array* savedAdStateCallbacks();
    static void setSavedAdStateCallbacks(pf::Array* callbacks);
    static void addToSavedAdStateCallbacks(pf::Dictionary* entry);
    static pf::Array* removeOldAdStateCallbacksIfNecessary(pf::Array* callbacks);
    static void removeAdStateCallbackIfExists(pf::Dictionary* entry);
    static void asyncNotifyAdStateCompleted(const std::string& url);
    static void sendAdStateCompleted(pf::Dictionary* entry);
    static void sendAdStateCompleted(pf::Dictionary* entry, bool saveData);
    static void sendSavedAdStateCallbacks();
    // Forgets the loaded callback queue and the class-level state kept
    // between calls.
    static void purgeSharedCallbacks();

    // ---------------------------------------------------------- upload
    static std::mutex& getNetworkLock();
    static void sendSessionsToServer(bool withTimeout, bool useWebView, bool offerRing, bool video, bool promoSpot,
                                     bool recall, bool sendCurrentSession);
    static void sendSessionsToServerForOfferRing();
    static void sendSessionsToServerForSessionPause();
    static void sendSessionsToServerForEndOfSession();
    static void sendSessionsToServerForAdditionalInfo();
    // Hands the reply's tagged blocks to the registered parsers.
    static void readReply(const pf::Data* body);

    // ---------------------------------------------------------- identifiers
    static std::string phoneID();
    static pf::Data* tallyID();
    static pf::Data* hashData(const pf::Data* data);
    static std::string hashDataToHexString(const uint8_t* bytes, size_t length);
    static pf::Data* getMACBasedUID();
    static pf::Data* getMACUID();
    static std::string generateCFUUID();
    static std::string generateCFUUIDBasedUID();
    static uint32_t generateCFUUIDBasedUIDChecksum(const std::string& text);
    static std::string getCFUUIDBasedUIDWithChecksum(const std::string& identifier);
    // The generated identifier kept on the general pasteboard; *status 1 new,
    // 2 found valid, 3 bad checksum, 4 bad length.
    static std::string getCFUUIDBasedUIDAndStatus(int* status);
    static constexpr const char* kPasteboardType = "net.kesklunge.tally.uid";

private:
    static void registerClasses();
    void recordImpression(pf::Array* log, pf::Data* impression);

    int32_t serializationVersion_ = 0;
    pf::Ref<pf::Date> startTime_;
    pf::Ref<pf::Date> endTime_;
    pf::Ref<pf::Date> pauseTime_;
    int64_t totalPauseIntervalMillis_ = 0;
    double latitude_ = 0;
    double longitude_ = 0;
    float accuracy_ = 0;
    bool crashed_ = false;
    pf::Ref<pf::String> apiKey_;
    pf::Ref<pf::String> appVersion_;
    pf::Ref<pf::String> userID_;
    pf::Ref<pf::Dictionary> eventCounts_;
    pf::Ref<pf::Array> eventLog_;
    bool eventLogComplete_ = true;
    pf::Ref<pf::Array> errors_;
    int32_t totalErrorCount_ = 0;
    pf::Ref<pf::Array> adLog_;
    pf::Ref<pf::Array> promoSpotAdLog_;
    bool eventLoggingEnabled_ = false;
    bool sessionReportsOnCloseEnabled_ = false;
    bool sessionReportsOnPauseEnabled_ = false;
    int32_t pageViewCount_ = 0;
    pf::Ref<pf::String> locale_;
    pf::Ref<pf::String> timeZone_;
    bool internetAvailable_ = false;
    int32_t gender_ = -1;
    pf::Ref<pf::Date> age_;
};

// The link-level address of the named interface as "AA:BB:CC:DD:EE:FF";
// empty when it has none.
std::string macAddressForInterface(const std::string& name);
