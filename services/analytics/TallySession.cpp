// The session's life cycle, attributes, recording, keyed-archive form and
// binary record.
#include "services/analytics/TallySession.h"

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Locale.h"
#include "platform/gles/Device.h"
#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallyEvent.h"
#include "services/analytics/TallyProtocolData.h"
#include "services/analytics/TallyUtil.h"

using pf::Ref;

namespace {
// Callers of the two accessors below hold this lock while they use the returned reference. It is
// not recursive, so code under it must not call applicationKey, currentSession or
// setCurrentSession.
std::mutex gClassLock;  // the current-session slot and the class-level key
// Never destroyed: an upload thread may still read it while the process exits.
Ref<TallySession>& currentSessionSlot() {
    static auto* session = new Ref<TallySession>();
    return *session;
}
// Never destroyed: an ad-state thread may still name its files while the process exits.
std::string& sessionApplicationKey() {
    static auto* key = new std::string();
    return *key;
}
// One for the process, not one per session: a new session's first page view is still measured
// against the last one counted before it.
Ref<pf::Date> gLastPageView;  // main thread only

// The locale identifier of the environment ("fi_FI" from "fi_FI.UTF-8").
std::string localeIdentifier() {
    std::string id = pf::environmentLocale();
    if (id.empty()) return "en_US";
    // The encoding and modifier go before the comparison, so that "C.UTF-8" becomes "C" and is
    // recognised there; "de_DE@euro" becomes "de_DE".
    id = id.substr(0, id.find_first_of(".@"));
    if (id == "C" || id == "POSIX") return "en_US_POSIX";
    return id;
}

// The local time zone's name ("Europe/Helsinki"), "UTC" when unknown.
std::string localTimeZoneName() {
    // A set, non-empty TZ wins over the system files; its optional leading colon is no part of the
    // name.
    if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
    char link[256];
    ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
        // readlink writes no terminator, so the length comes from n. A target of
        // /usr/share/zoneinfo/Europe/Helsinki gives Europe/Helsinki, the 9 skipped being the
        // length of "zoneinfo/".
        std::string target(link, static_cast<size_t>(n));
        size_t at = target.find("zoneinfo/");
        if (at != std::string::npos) return target.substr(at + 9);
    }
    std::ifstream in("/etc/timezone");
    std::string name;
    if (std::getline(in, name) && !name.empty()) return name;
    return "UTC";
}

pf::String* str(std::string_view s) { return pf::String::create(s); }
}  // namespace

TallySession::~TallySession() { TallyUtil::debugLog("TallyAnalytics: dealloc session"); }

std::string TallySession::getAgentVersion() { return std::to_string(68); }

// The unarchiver needs these two names to rebuild a session and its events, so this has to run
// before a session file is read; createActiveTallySession calls it first.
void TallySession::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        pf::KeyedUnarchiver::registerClass<TallySession>("TallySession");
        pf::KeyedUnarchiver::registerClass<TallyEvent>("TallyEvent");
    });
}

std::string TallySession::applicationKey() {
    std::lock_guard<std::mutex> lock(gClassLock);
    return sessionApplicationKey();
}

Ref<TallySession> TallySession::currentSession() {
    std::lock_guard<std::mutex> lock(gClassLock);
    return currentSessionSlot();
}

void TallySession::setCurrentSession(TallySession* session) {
    // Declared outside the locked block so that the former session's last reference, if this is
    // it, is dropped after the lock is released and its destructor does not run under gClassLock.
    Ref<TallySession> old;
    {
        std::lock_guard<std::mutex> lock(gClassLock);
        old = currentSessionSlot();
        currentSessionSlot() = session;
    }
}

// Starts a run's session. saveSession removes the current-session file, so a file found here
// belongs to a session that did not get that far: it is marked crashed and moved to the saved ones
// before the new session takes over the path. The new session becomes current after it is fully
// initialised.
TallySession* TallySession::createActiveTallySession(const std::string& apiKey) {
    registerClasses();
    {
        std::lock_guard<std::mutex> lock(gClassLock);
        sessionApplicationKey() = apiKey;
    }
    std::string path = currentSessionFilePath();
    TallySession* former = nullptr;
    try {
        if (pf::fileExists(path))
            former = dynamic_cast<TallySession*>(pf::KeyedUnarchiver::unarchiveObjectWithFile(path));
    } catch (...) {
        former = nullptr;
    }
    if (former) {
        former->setCrashed(true);
        addToSavedSessions(former);
        TallyUtil::debugLog("TallyAnalytics: Add crashed former session");
    }
    // The new session's initialiser writes the file anew; an unreadable one goes.
    pf::removeFile(path);

    // A version set by the application comes before the bundle's own. If neither exists the
    // session gets null, which the record writes as an empty string.
    pf::String* version = TallyAnalytics::appVersion();
    if (!version) {
        std::string info = pf::Bundle::main().pathForResource("Info", "plist");
        pf::Dictionary* plist = info.empty() ? nullptr : pf::Dictionary::dictionaryWithContentsOfFile(info);
        version = plist ? plist->stringForKey("CFBundleVersion") : nullptr;
    }
    auto session = pf::make<TallySession>();
    session->initWithAPIKey(str(apiKey), version);
    setCurrentSession(session);
    TallyUtil::debugLog("TallyAnalytics: Created active session with API[%s]", apiKey.c_str());
    // This extra reference balances the autorelease below, so the returned pointer outlives the
    // local Ref for now; the current-session slot holds a reference of its own.
    session->retain();
    return static_cast<TallySession*>(session->autorelease());
}

bool TallySession::initWithAPIKey(pf::String* apiKey, pf::String* appVersion) {
    // Stays 0 until encodeWithCoder sets it to 1; data() writes whatever value it then has.
    serializationVersion_ = 0;
    startTime_ = pf::Date::now();
    endTime_ = nullptr;
    pauseTime_ = nullptr;
    totalPauseIntervalMillis_ = 0;
    latitude_ = longitude_ = 0;
    accuracy_ = 0;
    crashed_ = false;
    apiKey_ = apiKey;
    appVersion_ = appVersion;
    userID_ = nullptr;
    eventCounts_ = pf::make<pf::Dictionary>();
    eventLog_ = pf::make<pf::Array>();
    eventLogComplete_ = true;
    errors_ = pf::make<pf::Array>();
    totalErrorCount_ = 0;
    adLog_ = pf::make<pf::Array>();
    promoSpotAdLog_ = pf::make<pf::Array>();
    eventLoggingEnabled_ = true;
    sessionReportsOnCloseEnabled_ = true;
    sessionReportsOnPauseEnabled_ = false;
    pageViewCount_ = 0;
    locale_ = str(localeIdentifier());
    timeZone_ = str(localTimeZoneName());
    internetAvailable_ = true;
    gender_ = -1;
    age_ = nullptr;
    // Comes after the other fields are set, since it stores the session as it stands. From here on
    // a file exists that marks the run as unfinished until saveSession removes it.
    saveToDisk();
    TallyUtil::debugLog("TallyAnalytics: Initialized session from scratch with startTime[%s]",
                        startTime_->description().c_str());
    return true;
}

void TallySession::setAppVersion(pf::String* version) {
    appVersion_ = Ref<pf::String>::adopt(version ? static_cast<pf::String*>(version->copy()) : nullptr);
}

void TallySession::setSessionReportsOnCloseEnabled(bool on) {
    TallyUtil::debugLog("TallyAnalytics: Session reports on close enabled[%d]", on);
    sessionReportsOnCloseEnabled_ = on;
}

void TallySession::setSessionReportsOnPauseEnabled(bool on) {
    TallyUtil::debugLog("TallyAnalytics: Session reports on pause enabled[%d]", on);
    sessionReportsOnPauseEnabled_ = on;
}

void TallySession::pauseSession() {
    pauseTime_ = pf::Date::now();
    saveToDisk();
    TallyUtil::debugLog("TallyAnalytics: Pause session with pauseTime[%s]", pauseTime_->description().c_str());
}

// Pausing at 10.0 s and resuming at 12.5 s adds 2500 ms to the total. Clearing pauseTime_ makes a
// repeated resume do nothing.
void TallySession::resumeSession() {
    if (!pauseTime_) return;
    pf::Date* now = pf::Date::now();
    // A clock set back during the pause adds nothing rather than a negative pause.
    int64_t pause = TallyProtocolData::timeIntervalFrom(pauseTime_, now);
    if (pause > 0) totalPauseIntervalMillis_ += pause;
    pauseTime_ = nullptr;
    saveToDisk();
    TallyUtil::debugLog("TallyAnalytics: Resume session with resumeTime[%s]", now->description().c_str());
}

// The order matters: the end time is set first because endTimedEvents stamps it on open events,
// and those are closed before sending so that the report has their ends. A session kept with
// removeCurrentSession false may be ended again later, which moves both the end time and the
// automatic ends.
void TallySession::endSessionAndSend(bool send, bool removeCurrentSession) {
    // saveSession empties the current-session slot, which may hold the last other reference;
    // without keep, the log line at the end could read a destroyed object.
    Ref<TallySession> keep(this);
    setEndTime(pf::Date::now());
    TallyUtil::debugLog("TallyAnalytics: Ending session with endTime[%s]", endTime_->description().c_str());
    endTimedEvents();
    if (sessionReportsOnCloseEnabled_ && send) sendSessionsToServerForEndOfSession();
    if (removeCurrentSession) saveSession();
    TallyUtil::debugLog("TallyAnalytics: Ending session with endTime[%s] complete", endTime_->description().c_str());
}

void TallySession::saveSession() {
    Ref<TallySession> keep(this);
    // Added to the saved sessions before its own file goes, so that a stop between the two steps
    // leaves the file for the next start to find instead of losing the session.
    addToSavedSessions(this);
    pf::removeFile(currentSessionFilePath());
    setCurrentSession(nullptr);
}

void TallySession::maybeIncrementPageView() {
    pf::Date* now = pf::Date::now();
    if (!gLastPageView) {
        setPageViewCount(pageViewCount() + 1);
        gLastPageView = now;
        return;
    }
    double since = now->timeIntervalSinceDate(gLastPageView);
    // Measured from the last counted view, not the last call: with one counted at 0 s, a call at
    // 0.2 s is dropped and one at 0.35 s counts. Notices close together thus count as one page.
    if (since > 0.3) {
        setPageViewCount(pageViewCount() + 1);
        gLastPageView = now;
    }
}

// The keys must match those in initWithCoder. The logging and report switches are not stored, so a
// session read back does not carry its former settings for them. Absent end, pause and age dates
// leave out their keys.
void TallySession::encodeWithCoder(pf::KeyedArchiver& c) {
    serializationVersion_ = 1;
    c.encodeInt32(serializationVersion_, "serializationVersion");
    c.encodeObject(startTime_, "startTime");
    if (endTime_) c.encodeObject(endTime_, "endTime");
    if (pauseTime_) c.encodeObject(pauseTime_, "pauseTime");
    c.encodeInt64(totalPauseIntervalMillis_, "pauseIntervalMillis");
    c.encodeObject(eventCounts_, "eventCounts");
    c.encodeObject(eventLog_, "eventLog");
    c.encodeBool(eventLogComplete_, "eventLogComplete");
    c.encodeObject(errors_, "errors");
    c.encodeInt32(totalErrorCount_, "totalErrorCount");
    c.encodeObject(adLog_, "adLog");
    c.encodeObject(promoSpotAdLog_, "promoSpotAdLog");
    c.encodeDouble(latitude_, "latitude");
    c.encodeDouble(longitude_, "longitude");
    c.encodeFloat(accuracy_, "accuracy");
    c.encodeBool(crashed_, "crashed");
    c.encodeObject(apiKey_, "apiKey");
    c.encodeObject(appVersion_, "appVersion");
    c.encodeObject(userID_, "userID");
    c.encodeInt32(pageViewCount_, "pageViewCount");
    c.encodeObject(locale_, "locale");
    c.encodeObject(timeZone_, "timeZone");
    c.encodeBool(internetAvailable_, "internetAvailable");
    if (age_) c.encodeObject(age_, "age");
    c.encodeInt32(gender_, "gender");
}

bool TallySession::initWithCoder(pf::KeyedUnarchiver& c) {
    serializationVersion_ = c.decodeInt32ForKey("serializationVersion");
    // A higher version is refused before other fields are touched, since their layout is not known
    // here. Raising the number in encodeWithCoder needs this limit raised too, or sessions written
    // by this code could not be read back.
    if (serializationVersion_ > 1) return false;
    startTime_ = c.decodeObjectOfClass<pf::Date>("startTime");
    endTime_ = c.decodeObjectOfClass<pf::Date>("endTime");
    pauseTime_ = c.decodeObjectOfClass<pf::Date>("pauseTime");
    totalPauseIntervalMillis_ = c.decodeInt64ForKey("pauseIntervalMillis");
    eventCounts_ = c.decodeObjectOfClass<pf::Dictionary>("eventCounts");
    eventLog_ = c.decodeObjectOfClass<pf::Array>("eventLog");
    eventLogComplete_ = c.decodeBoolForKey("eventLogComplete");
    errors_ = c.decodeObjectOfClass<pf::Array>("errors");
    totalErrorCount_ = c.decodeInt32ForKey("totalErrorCount");
    adLog_ = c.decodeObjectOfClass<pf::Array>("adLog");
    promoSpotAdLog_ = c.decodeObjectOfClass<pf::Array>("promoSpotAdLog");
    latitude_ = c.decodeDoubleForKey("latitude");
    longitude_ = c.decodeDoubleForKey("longitude");
    accuracy_ = c.decodeFloatForKey("accuracy");
    crashed_ = c.decodeBoolForKey("crashed");
    apiKey_ = c.decodeObjectOfClass<pf::String>("apiKey");
    appVersion_ = c.decodeObjectOfClass<pf::String>("appVersion");
    userID_ = c.decodeObjectOfClass<pf::String>("userID");
    pageViewCount_ = c.decodeInt32ForKey("pageViewCount");
    locale_ = c.decodeObjectOfClass<pf::String>("locale");
    timeZone_ = c.decodeObjectOfClass<pf::String>("timeZone");
    internetAvailable_ = c.decodeBoolForKey("internetAvailable");
    age_ = c.decodeObjectOfClass<pf::Date>("age");
    gender_ = c.decodeInt32ForKey("gender");
    // A session read back keeps recording within the same limits; collections
    // a damaged archive lacks start empty.
    if (!eventCounts_) eventCounts_ = pf::make<pf::Dictionary>();
    if (!eventLog_) eventLog_ = pf::make<pf::Array>();
    if (!errors_) errors_ = pf::make<pf::Array>();
    if (!adLog_) adLog_ = pf::make<pf::Array>();
    if (!promoSpotAdLog_) promoSpotAdLog_ = pf::make<pf::Array>();
    return true;
}

// ---------------------------------------------------------------- attributes

double TallySession::reduceLocationPrecision(double value) {
    // Cuts to three decimals toward zero: 60.16952 becomes 60.169 and -0.12345 becomes -0.123.
    double scaled = std::trunc(value * 1000.0);
    // Written as a negated test so that NaN, which fails both comparisons, also becomes 0; casting
    // it or a value out of range to int32_t would be undefined.
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) scaled = 0;  // out of the 32-bit range
    return static_cast<int32_t>(scaled) / 1000.0;
}

void TallySession::setLatitude(double latitude, double longitude, float horizontalAccuracy, float verticalAccuracy) {
    latitude_ = reduceLocationPrecision(latitude);
    longitude_ = reduceLocationPrecision(longitude);
    double accuracy =
        (std::fabs(static_cast<double>(horizontalAccuracy)) + std::fabs(static_cast<double>(verticalAccuracy))) / 2;
    accuracy_ = static_cast<float>(reduceLocationPrecision(accuracy));
    TallyUtil::debugLog("TallyAnalytics: New location set with lat[%f] long[%f] accuracy[%f]", latitude_, longitude_,
                        static_cast<double>(accuracy_));
    saveToDisk();
}

std::string TallySession::userID() const { return userID_ ? userID_->str() : std::string(); }

void TallySession::setUserID(pf::String* userID) {
    TallyUtil::debugLog("TallyAnalytics: Set userID[%s]", TallyUtil::describe(userID).c_str());
    userID_ = Ref<pf::String>::adopt(userID ? static_cast<pf::String*>(userID->copy()) : nullptr);
}

void TallySession::setGender(pf::String* gender) {
    // The match is exact, so "M" or "male" gives -1, the same as null; in the record -1 becomes
    // the byte FF.
    gender_ = !gender ? -1 : gender->isEqualToString("m") ? 1 : gender->isEqualToString("f") ? 0 : -1;
    TallyUtil::debugLog("given gender [%s], _gender = [%d]", TallyUtil::describe(gender).c_str(), gender_);
}

void TallySession::setAge(int years) {
    if (years < 1 || years > 150) return;
    time_t now = static_cast<time_t>(std::floor(pf::Date::now()->timeIntervalSince1970()));
    struct tm local {};
    localtime_r(&now, &local);
    // Just the birth year is worked out: an age of 30 set in year Y gives the start of year Y - 30
    // in local time. An age out of range has already returned above and leaves the former one in
    // place.
    int birthYear = local.tm_year + 1900 - years;
    struct tm jan1 {};
    jan1.tm_year = birthYear - 1900;
    jan1.tm_mon = 0;
    jan1.tm_mday = 1;
    jan1.tm_isdst = -1;
    time_t t = mktime(&jan1);
    age_ = pf::Date::dateWithTimeIntervalSince1970(static_cast<double>(t));
    TallyUtil::debugLog("TallyAnalytics: set age to [%s]", age_->description().c_str());
}

std::string TallySession::devicePlatform() { return pf::device().machineModel; }

int32_t TallySession::deviceMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    // Multiplied in 64 bits before dividing, so that large memories do not overflow: 2000000 pages
    // of 4096 bytes give 7812, in units of 1048576 bytes.
    long long mb = static_cast<long long>(pages) * size / 1048576;
    return static_cast<int32_t>(std::min<long long>(mb, INT32_MAX));
}

int32_t TallySession::deviceCPUFrequency() {
    std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long long khz = 0;
    if (!(in >> khz) || khz <= 0) return 0;
    // The file gives kilohertz. 1800000 becomes 1800000000 Hz, while 2400000 would pass the 32-bit
    // range and is held at 2147483647. An unreadable file gives 0.
    return static_cast<int32_t>(std::min<long long>(khz * 1000, INT32_MAX));
}

pf::Dictionary* TallySession::iTunesMetadataPlist() {
    pf::Dictionary* answer = pf::Dictionary::create();
    std::string folder = pf::path::deletingLastPathComponent(pf::Bundle::main().resourcePath());
    pf::Dictionary* plist = pf::Dictionary::dictionaryWithContentsOfFile(folder + "/iTunesMetadata.plist");
    // Without the file the dictionary is empty; with it the four keys are present, a missing value
    // being an empty string.
    if (!plist) return answer;
    auto textOf = [](pf::Object* o) { return str(o ? o->description() : std::string()); };
    pf::Dictionary* download = plist->dictionaryForKey("com.apple.iTunesStore.downloadInfo");
    answer->setObject(textOf(plist->objectForKey("itemId")), "store.id");
    answer->setObject(textOf(download ? download->objectForKey("purchaseDate") : nullptr), "pur.date");
    answer->setObject(textOf(plist->objectForKey("price")), "pur.price");
    answer->setObject(textOf(plist->objectForKey("releaseDate")), "rel.date");
    return answer;
}

// ---------------------------------------------------------------- recording

namespace {
// Plain pointers, not owned: a parser must live as long as it may be used. The setters' indexes
// are the ones tallyAdParser takes, 0 to 3, and an entry is null until set.
TallyAdParser* gParsers[4] = {};  // OfferRing, video, PromoSpot, Recall
}

void TallySession::setOfferRingAdParser(TallyAdParser* p) {
    gParsers[0] = p;
    TallyUtil::debugLog("TallyAnalytics: OfferRingAdParser set");
}
void TallySession::setVideoAdParser(TallyAdParser* p) {
    gParsers[1] = p;
    TallyUtil::debugLog("TallyAnalytics: ReelVideoAdParser set");
}
void TallySession::setPromoSpotAdParser(TallyAdParser* p) {
    gParsers[2] = p;
    TallyUtil::debugLog("TallyAnalytics: PromoSpotAdParser set");
}
void TallySession::setRecallAdParser(TallyAdParser* p) {
    gParsers[3] = p;
    TallyUtil::debugLog("TallyAnalytics: RecallAdParser set");
}

TallyAdParser* tallyAdParser(int which) { return gParsers[which]; }

void TallySession::setEventLoggingEnabled(bool on) {
    TallyUtil::debugLog("TallyAnalytics: Event logging enabled[%d]", on);
    eventLoggingEnabled_ = on;
}

// Counts an event by name and, where there is room, logs it too. The two have separate limits: a
// name already counted keeps counting when the table of names or the log is full. The method does
// not save; the event reaches the disk with the next call that does.
void TallySession::recordEvent(pf::String* name, pf::Dictionary* parameters, bool timed) {
    std::string n = TallyUtil::describe(name), p = TallyUtil::describe(parameters);
    TallyUtil::debugLog("TallyAnalytics: Recording event eventName[%s] with parameters[%s]", n.c_str(), p.c_str());
    if (!name || name->empty() || (parameters && parameters->count() > kMaxEventParameters)) {
        eventLogComplete_ = false;
        TallyUtil::debugLog("TallyAnalytics: Event eventName[%s] with parameters[%s] not recorded", n.c_str(),
                            p.c_str());
    } else {
        bool counted = false;
        pf::Number* previous = eventCounts_->numberForKey(name->str());
        if (previous || eventCounts_->count() < static_cast<size_t>(kMaxEventNames)) {
            int count = (previous ? previous->intValue() : 0) + 1;
            eventCounts_->setObject(pf::Number::numberWithInt(count), name);
            counted = true;
            TallyUtil::debugLog("TallyAnalytics: Event count for eventName[%s] updated to count[%d]", n.c_str(), count);
        }
        // counted is tested first, so a name the table had no room for does not enter the log
        // either. Logging switched off also marks the log as incomplete.
        if (counted && eventLog_->count() < static_cast<size_t>(kMaxLoggedEvents) && eventLoggingEnabled_) {
            auto event = pf::make<TallyEvent>();
            event->initWithName(name, timed, parameters);
            eventLog_->addObject(event);
            TallyUtil::debugLog("TallyAnalytics: Event log for eventName[%s] updated", n.c_str());
        } else {
            eventLogComplete_ = false;
        }
    }
    TallyUtil::debugLog("TallyAnalytics: Recording event eventName[%s] with parameters[%s] complete", n.c_str(),
                        p.c_str());
}

void TallySession::endTimedEvent(pf::String* name, pf::Dictionary* parameters) {
    pf::Date* now = pf::Date::now();
    // The loop does not stop at a match: events of this name that are still open end together,
    // with the same time. Null parameters leave the event's own untouched.
    for (pf::Object* o : *eventLog_) {
        auto* event = dynamic_cast<TallyEvent*>(o);
        if (!event || !event->isUnterminated() || !event->name() || !name || !event->name()->isEqualToString(name))
            continue;
        event->setEnded(now);
        if (parameters) event->setParameters(parameters);
        TallyUtil::debugLog("TallyAnalytics: event named[%s] ended at %s", name->utf8(), now->description().c_str());
    }
}

void TallySession::endTimedEvents() {
    TallyUtil::debugLog("TallyAnalytics: ending all unterminated timed events with _endTime[%s]...",
                        TallyUtil::describe(endTime_.get()).c_str());
    for (pf::Object* o : *eventLog_) {
        auto* event = dynamic_cast<TallyEvent*>(o);
        // Events ended here before are taken again, so that a session ended a second time gives
        // them the later end; events the application ended itself keep theirs.
        if (!event || !(event->isUnterminated() || event->automaticallyEnded())) continue;
        event->setEnded(endTime_);
        event->setAutomaticallyEnded(true);
        TallyUtil::debugLog("TallyAnalytics: forcefully terminated event named[%s]",
                            TallyUtil::describe(event->name()).c_str());
    }
    TallyUtil::debugLog("TallyAnalytics: ...finished ending un-ended timed events.");
}

void TallySession::recordError(pf::String* errorID, pf::String* message, const TallyException* exception) {
    std::string what = exception ? exception->name() + ": " + exception->reason() : "nil";
    TallyUtil::debugLog("TallyAnalytics: Recording error id[%s] with message[%s] and exception[%s]",
                        TallyUtil::describe(errorID).c_str(), TallyUtil::describe(message).c_str(), what.c_str());
    recordErrorString(errorID, message, str(what));
    TallyUtil::debugLog("TallyAnalytics: Recording error id[%s] with message[%s] and exception[%s] complete",
                        TallyUtil::describe(errorID).c_str(), TallyUtil::describe(message).c_str(), what.c_str());
}

void TallySession::recordError(pf::String* errorID, pf::String* message, const pf::Error* error) {
    std::string what = "nil";
    if (error) {
        pf::String* reason = error->userInfo()->stringForKey("NSLocalizedFailureReason");
        what = error->localizedDescription() + ": " + (reason ? reason->str() : std::string("(null)"));
    }
    TallyUtil::debugLog("TallyAnalytics: Recording error id[%s] with message[%s] and error[%s]",
                        TallyUtil::describe(errorID).c_str(), TallyUtil::describe(message).c_str(), what.c_str());
    recordErrorString(errorID, message, str(what));
    TallyUtil::debugLog("TallyAnalytics: Recording error id[%s] with message[%s] and error[%s] complete",
                        TallyUtil::describe(errorID).c_str(), TallyUtil::describe(message).c_str(), what.c_str());
}

void TallySession::recordErrorString(pf::String* errorID, pf::String* message, pf::String* exceptionString) {
    // Counts errors past the limit too, so the record can give the true total beside the shorter
    // list. That is also why the session is saved even when the entry is dropped.
    ++totalErrorCount_;
    pf::String* empty = str("");
    if (errors_->count() < static_cast<size_t>(kMaxErrors)) {
        // Four entries in a fixed order: time, id, message, exception text. data() reads them by
        // index and gives up on a shorter one; empty strings stand in for null so that the
        // positions hold.
        errors_->addObject(
            pf::Array::arrayWithObjects({pf::Date::now(), errorID ? errorID : empty, message ? message : empty,
                                         exceptionString ? exceptionString : empty}));
        TallyUtil::debugLog("TallyAnalytics: Error id[%s] updated", TallyUtil::describe(errorID).c_str());
    } else {
        TallyUtil::debugLog("TallyAnalytics: Error id[%s] not recorded", TallyUtil::describe(errorID).c_str());
    }
    saveToDisk();
}

void TallySession::recordImpression(pf::Array* log, pf::Data* impression) {
    if (!impression) return;
    // A full log refuses a replacement as well as an addition, since the limit is tested before
    // the search.
    if (log->count() < static_cast<size_t>(kMaxAdImpressions)) {
        size_t at = log->indexOfObject(impression);
        if (at == pf::NotFound) {
            TallyUtil::debugLog("TallyAnalytics: Recording ad impression [%p]", static_cast<void*>(impression));
            log->addObject(impression);
        } else {
            TallyUtil::debugLog("TallyAnalytics: Replacing ad impression [%p]", static_cast<void*>(impression));
            log->replaceObjectAtIndex(at, impression);
        }
        saveToDisk();
    } else {
        TallyUtil::debugLog("TallyAnalytics: Impression not recorded because max impression is reached");
    }
    TallyUtil::debugLog("TallyAnalytics: Recording ad impression complete");
}

void TallySession::recordAdImpression(pf::Data* impression) { recordImpression(adLog_, impression); }
void TallySession::recordPromoSpotAdImpression(pf::Data* impression) { recordImpression(promoSpotAdLog_, impression); }

// ---------------------------------------------------------------- binary record

int64_t TallySession::timeIntervalSinceSessionStart(const pf::Date* date) const {
    return TallyProtocolData::timeIntervalFrom(startTime_, date);
}

int64_t TallySession::sessionLength() const {
    // Not ended yet; the record then carries eight FF bytes.
    if (!endTime_) return -1;
    // An end before the start (the clock was set back) is a session of no length.
    int64_t length = timeIntervalSinceSessionStart(endTime_);
    return length < 0 ? 0 : length;
}

// Writes the record in the order isWellFormedRecord walks it; a field added, dropped or resized
// here needs the same change there. Each list is preceded by its count as an unsigned short, 0
// when the list is absent. An entry of an unexpected class ends the work with nullptr, so that no
// record goes out with a count that does not match its entries.
pf::Data* TallySession::data() const {
    using P = TallyProtocolData;
    auto out = pf::make<pf::Data>();
    pf::Data& d = *out;
    P::appendUshort(static_cast<unsigned>(serializationVersion_), d);
    P::appendString(appVersion_.get(), d);
    P::appendTimestamp(startTime_, d);
    P::appendLong(sessionLength(), d);
    P::appendLong(totalPauseIntervalMillis_, d);
    P::appendString(locale_.get(), d);
    P::appendString(timeZone_.get(), d);
    P::appendBoolean(internetAvailable_, d);
    P::appendString(userID_.get(), d);
    P::appendBoolean(true, d);
    P::appendDouble(latitude_, d);
    P::appendDouble(longitude_, d);
    P::appendFloat(accuracy_, d);
    P::appendInt(pageViewCount_, d);
    P::appendByte(gender_, d);
    // The flag tells the reader whether eight bytes of birth date follow.
    P::appendBoolean(age_ != nullptr, d);
    if (age_) P::appendTimestamp(age_, d);

    P::appendUshort(eventCounts_ ? static_cast<unsigned>(eventCounts_->count()) : 0, d);
    if (eventCounts_) {
        for (auto [key, value] : *eventCounts_) {
            auto* name = dynamic_cast<pf::String*>(key);
            if (!name) return nullptr;
            P::appendString(name, d);
            auto* number = dynamic_cast<pf::Number*>(value);
            auto* text = dynamic_cast<pf::String*>(value);
            // A count may be held as a number or as text; a value of neither kind is written as 0,
            // so the name is still followed by its four bytes.
            P::appendInt(number ? number->intValue() : text ? text->intValue() : 0, d);
        }
    }
    P::appendUshort(eventLog_ ? static_cast<unsigned>(eventLog_->count()) : 0, d);
    if (eventLog_) {
        for (pf::Object* o : *eventLog_) {
            auto* event = dynamic_cast<TallyEvent*>(o);
            if (!event) return nullptr;
            d.appendData(event->dataRelativeToSessionStart(startTime_));
        }
    }
    P::appendBoolean(eventLogComplete_, d);
    P::appendInt(totalErrorCount_, d);
    P::appendUshort(errors_ ? static_cast<unsigned>(errors_->count()) : 0, d);
    if (errors_) {
        for (pf::Object* o : *errors_) {
            auto* entry = dynamic_cast<pf::Array*>(o);
            if (!entry || entry->count() < 4) return nullptr;
            P::appendTimestamp(dynamic_cast<pf::Date*>(entry->objectAtIndex(0)), d);
            for (size_t i = 1; i < 4; ++i) P::appendString(entry->objectAtIndex(i)->description(), d);
        }
    }
    for (const pf::Array* log : {adLog_.get(), promoSpotAdLog_.get()}) {
        P::appendUshort(log ? static_cast<unsigned>(log->count()) : 0, d);
        if (!log) continue;
        for (pf::Object* o : *log) {
            auto* blob = dynamic_cast<pf::Data*>(o);
            if (!blob) return nullptr;
            // Written without a length, so a reader has to know the impression's own format to
            // find the next one.
            d.appendData(blob);
        }
    }
    return static_cast<pf::Data*>(out.detach()->autorelease());
}

namespace {
// Reads a record field by field without keeping anything.
struct RecordWalker {
    // Next unread byte, with left counting the bytes from here to the end. skip moves the two
    // together, and the other methods go through it, so they stay in step.
    const uint8_t* p;
    size_t left;
    bool skip(size_t n) {
        // Compared with what is left instead of by moving p first, so p does not pass the end; a
        // refused skip changes nothing.
        if (n > left) return false;
        p += n;
        left -= n;
        return true;
    }
    bool u16(unsigned& v) {
        if (left < 2) return false;
        v = (p[0] << 8) | p[1];
        return skip(2);
    }
    bool u8(unsigned& v) {
        if (left < 1) return false;
        v = p[0];
        return skip(1);
    }
    bool string() {
        unsigned n;
        return u16(n) && skip(n);
    }
};
}  // namespace

// Walks a record in the order data() writes it and fails at the first field that does not fit in
// the bytes left. The structure is checked, not the values. The smallest record that passes has 77
// bytes, with empty strings, no birth date and empty lists.
bool TallySession::isWellFormedRecord(const uint8_t* bytes, size_t length) {
    RecordWalker w{bytes, length};
    unsigned n, flag;
    if (!(w.u16(n) && w.string() && w.skip(8 + 8 + 8) && w.string() && w.string() && w.skip(1) && w.string() &&
          w.skip(1 + 8 + 8 + 4 + 4 + 1) && w.u8(flag)))
        return false;
    if (flag && !w.skip(8)) return false;
    if (!w.u16(n)) return false;
    // A count larger than the record can hold costs little: the walk stops at the first entry the
    // bytes run out on.
    for (unsigned i = 0; i < n; ++i)
        if (!(w.string() && w.skip(4))) return false;
    if (!w.u16(n)) return false;
    // A logged event is a name, a count of parameters with two strings each, and 16 more bytes.
    for (unsigned i = 0; i < n; ++i) {
        unsigned params;
        if (!(w.string() && w.u16(params))) return false;
        for (unsigned j = 0; j < params; ++j)
            if (!(w.string() && w.string())) return false;
        if (!w.skip(16)) return false;
    }
    if (!(w.skip(1 + 4) && w.u16(n))) return false;
    for (unsigned i = 0; i < n; ++i)
        if (!(w.skip(8) && w.string() && w.string() && w.string())) return false;
    unsigned ads, promos;
    if (!w.u16(ads)) return false;
    // Impressions carry no length of their own: with any, the rest is theirs.
    if (ads) return true;
    if (!w.u16(promos)) return false;
    // With promos the remaining bytes are theirs and are not examined; without them the record
    // must end exactly here, so trailing bytes fail.
    return promos ? true : w.left == 0;
}
