// Class-level services every request shares: the network thread, the shared
// queue, the persistent-connection pool, session stores, defaults, MIME types,
// dates and bandwidth throttling.
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPCookieStorage.h"
#include "rewards/http/KP_Reachability.h"

#include <unistd.h>
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <thread>

namespace kp {

using pf::Ref;

// Requests reach process-wide state through one shared object, created on first use, while
// transfers and request steps run on the stream's run loop. Each group of shared fields has its
// own lock: the connection pool, the credential stores, the cookies, the class defaults and the
// throttle. Bandwidth control is a cycle: transferred bytes are added to a counter, measuring
// closes one-second windows and sets a resume time once the limit is passed, and performThrottling
// takes a request's read stream off or puts it back on its schedule from that time. The remaining
// functions are stateless helpers for dates, header values, text encodings, temporary files and
// errors.
KP_NetShared& KP_NetShared::get() {
    // Initialising a function-local static is thread-safe, so first calls from several threads
    // still build one object. Since it is not deleted, threads still running at exit don't find
    // its locks and stores destroyed.
    static KP_NetShared* s = new KP_NetShared();  // lives for the process
    return *s;
}

KP_NetShared::KP_NetShared() {
    sharedQueue = pf::make<KP_NetOperationQueue>();
    sharedQueue->setMaxConcurrentOperationCount(4);
}

// Requests run on the thread that runs their transfers: a stream's events and
// the request's next steps need no hop between threads.
pf::RunLoop* KP_NetHTTPRequest::threadForRequest(KP_NetHTTPRequest*) { return pf::HTTPReadStream::transferRunLoop(); }

KP_NetOperationQueue* KP_NetHTTPRequest::sharedQueue() { return KP_NetShared::get().sharedQueue.get(); }

// Posts a marker to the transfer run loop and waits until it has run, which shows that the loop is
// taking work. Returns false if the marker has not run within the given seconds.
bool KP_NetHTTPRequest::waitForNetworkThread(double seconds) {
    pf::RunLoop* transfers = pf::HTTPReadStream::transferRunLoop();
    // Waiting here on the loop's own thread would block the very thread that has to run the
    // marker, and the call would end only by timing out.
    if (transfers->isCurrent()) return true;
    struct Marker {
        std::mutex lock;
        std::condition_variable reached;
        bool done = false;
    };
    // Shared ownership matters on a timeout: this function returns while the posted block may
    // still be queued, and the block then needs a live marker to lock and set.
    auto marker = std::make_shared<Marker>();
    transfers->post([marker] {
        std::lock_guard l(marker->lock);
        marker->done = true;
        marker->reached.notify_all();
    });
    std::unique_lock l(marker->lock);
    // The predicate covers both a spurious wakeup and a marker that ran before the wait began,
    // when notify_all had nobody to wake.
    return marker->reached.wait_for(l, std::chrono::duration<double>(seconds), [&] { return marker->done; });
}

// The timeout is an atomic, so reading and setting it needs no lock, unlike the defaults below
// that share classMonitor.
double KP_NetHTTPRequest::defaultTimeOutSeconds() { return KP_NetShared::get().defaultTimeOutSeconds.load(); }
void KP_NetHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
    KP_NetShared::get().defaultTimeOutSeconds.store(seconds);
}

KP_NetCacheDelegate* KP_NetHTTPRequest::defaultCache() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.classMonitor);
    return s.defaultCache;
}

void KP_NetHTTPRequest::setDefaultCache(KP_NetCacheDelegate* cache) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.classMonitor);
    s.defaultCache = cache;
}

// The text is filled in on the first request for it and kept. Setting an empty agent therefore
// brings the built-in one back on the next call.
std::string KP_NetHTTPRequest::defaultUserAgentString() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.classMonitor);
    if (s.defaultUserAgent.empty()) {
        // Application name, version, device model, system name and version, locale.
        s.defaultUserAgent = "Kesklunge 1.0 (Linux; Linux 5.1; en_US)";
    }
    return s.defaultUserAgent;
}

void KP_NetHTTPRequest::setDefaultUserAgentString(std::string_view agent) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.classMonitor);
    s.defaultUserAgent = agent;
}

// Closes and drops pooled connections that are both idle and past their expiry. One whose request
// field is non-zero stays in the pool however old it is, so a stream is not closed under its
// request.
void KP_NetHTTPRequest::expirePersistentConnections() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.connectionPoolLock);
    double now = pf::clock().now();
    // The index moves on only when nothing was erased. After an erase the next connection has slid
    // into slot i, and advancing would skip it.
    for (size_t i = 0; i < s.connectionPool.size();) {
        auto& c = s.connectionPool[i];
        if (c->request == 0 && c->expires <= now) {
            // The stream is closed before the erase because c refers to the pool slot and is no
            // longer valid afterwards.
            if (c->stream) c->stream->close();
            s.connectionPool.erase(s.connectionPool.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// Counts busy connections and expired ones that expirePersistentConnections has not yet removed,
// as well as idle usable ones.
size_t KP_NetHTTPRequest::persistentConnectionCount() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.connectionPoolLock);
    return s.connectionPool.size();
}

// runningRequestCount is guarded by the connection pool's lock, so code that changes it must hold
// that same lock.
bool KP_NetHTTPRequest::isNetworkInUse() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.connectionPoolLock);
    return s.runningRequestCount > 0;
}

void KP_NetHTTPRequest::clearSession() {
    auto& s = KP_NetShared::get();
    {
        std::lock_guard lock(s.credentialStoreLock);
        s.sessionCredentials.clear();
    }
    setSessionCookies({});
    if (KP_NetCacheDelegate* cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(KP_NetCacheStorageSession);
}

// --- session credential stores ---

namespace {
// Keeps at most one record per credentials object. Identity is the pointer, not the contents: two
// dictionaries with the same user name and password count as different. Storing again with the
// same object replaces the old record and moves it to the end, which matters to searches that take
// the first match.
void storeIn(std::vector<Ref<pf::Dictionary>>& store, pf::Dictionary* record) {
    pf::Object* credentials = record->objectForKey("Credentials");
    std::erase_if(store, [&](auto& r) { return r->objectForKey("Credentials") == credentials; });
    store.emplace_back(record);
}
// Takes the credentials object itself, not the record around it. Erasing the first match is enough
// because storeIn keeps that object unique in the store; an unknown object changes nothing.
void removeFrom(std::vector<Ref<pf::Dictionary>>& store, pf::Dictionary* credentials) {
    auto it = std::find_if(store.begin(), store.end(),
                           [&](auto& r) { return r->objectForKey("Credentials") == credentials; });
    if (it != store.end()) store.erase(it);
}
}  // namespace

void KP_NetHTTPRequest::storeAuthenticationCredentialsInSessionStore(pf::Dictionary* record) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    storeIn(s.sessionCredentials, record);
}
void KP_NetHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(pf::Dictionary* record) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    storeIn(s.sessionProxyCredentials, record);
}
void KP_NetHTTPRequest::removeAuthenticationCredentialsFromSessionStore(pf::Dictionary* credentials) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    removeFrom(s.sessionCredentials, credentials);
}
void KP_NetHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(pf::Dictionary* credentials) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    removeFrom(s.sessionProxyCredentials, credentials);
}
// Returns a copy made under the lock, so the caller can walk the list while other threads store or
// remove records.
std::vector<Ref<pf::Dictionary>> KP_NetHTTPRequest::sessionCredentialsStore() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    return s.sessionCredentials;
}
std::vector<Ref<pf::Dictionary>> KP_NetHTTPRequest::sessionProxyCredentialsStore() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    return s.sessionProxyCredentials;
}

namespace {
// A null dictionary, a missing key and a value that is not a string all read as empty text, which
// spares the searches below separate checks.
std::string textOf(pf::Dictionary* d, std::string_view key) {
    auto* s = d ? dynamic_cast<pf::String*>(d->objectForKey(key)) : nullptr;
    return s ? s->str() : std::string();
}
}  // namespace

// Looks for a stored record that suits this request. A record with an equal URL wins as soon as it
// is found; otherwise the first one with the same scheme, host and port is returned. For a request
// to /a/b, a record for /a is kept as a fallback while the search goes on for one stored under
// /a/b.
pf::Dictionary* KP_NetHTTPRequest::findSessionAuthenticationCredentials() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    if (s.sessionCredentials.empty()) return nullptr;
    Ref<pf::URL> u = url();
    if (!u) return nullptr;
    std::string realm = authenticationRealm(), user = username(), pass = password();
    pf::Dictionary* partial = nullptr;
    for (auto& record : s.sessionCredentials) {
        auto* recordURL = dynamic_cast<pf::URL*>(record->objectForKey("URL"));
        if (!recordURL) continue;
        bool exact = recordURL->isEqual(u.get());
        if (!exact) {
            // One fallback is enough, so once it is found only exact URL matches are still
            // examined.
            if (partial) continue;
            if (recordURL->host() != u->host() || recordURL->port() != u->port() || recordURL->scheme() != u->scheme())
                continue;
        }
        std::string recordRealm = textOf(record.get(), "AuthenticationRealm");
        // Realms rule a record out only when both sides name one and they differ. Before a server
        // has sent a challenge the request may have no realm, and the record can still be used.
        if (!realm.empty() && !recordRealm.empty() && realm != recordRealm) continue;
        auto* creds = dynamic_cast<pf::Dictionary*>(record->objectForKey("Credentials"));
        // A request with both a user name and a password accepts only a record holding that same
        // pair. If either is empty, the stored credentials are taken as they are.
        if (!user.empty() && !pass.empty() && (textOf(creds, "Username") != user || textOf(creds, "Password") != pass))
            continue;
        if (exact) return record.get();
        partial = record.get();
    }
    return partial;
}

// Host and port must both match, and a record whose Port is missing or not a number is passed
// over. There is no looser fallback as in the search for server credentials.
pf::Dictionary* KP_NetHTTPRequest::findSessionProxyAuthenticationCredentials() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.credentialStoreLock);
    if (s.sessionProxyCredentials.empty()) return nullptr;
    std::string host = proxyHost();
    int port = proxyPort();
    for (auto& record : s.sessionProxyCredentials) {
        auto* p = dynamic_cast<pf::Number*>(record->objectForKey("Port"));
        if (textOf(record.get(), "Host") == host && p && p->intValue() == port) return record.get();
    }
    return nullptr;
}

// --- session cookies ---

std::vector<Ref<pf::HTTPCookie>> KP_NetHTTPRequest::sessionCookies() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.cookieStoreLock);
    return s.sessionCookies;
}

// Replaces the whole list. The old cookies are also deleted from the shared cookie storage, which
// has to happen before the move because the list is the record of which ones to delete.
// clearSession passes an empty list to get just this effect.
void KP_NetHTTPRequest::setSessionCookies(std::vector<Ref<pf::HTTPCookie>> cookies) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.cookieStoreLock);
    for (auto& c : s.sessionCookies) pf::HTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookie(c.get());
    s.sessionCookies = std::move(cookies);
}

void KP_NetHTTPRequest::addSessionCookie(pf::HTTPCookie* cookie) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.cookieStoreLock);
    // Domain, path and name together identify a cookie, so a new value replaces the old one, while
    // the same name under another path is kept beside it.
    auto it = std::find_if(s.sessionCookies.begin(), s.sessionCookies.end(), [&](auto& c) {
        return c->domain() == cookie->domain() && c->path() == cookie->path() && c->name() == cookie->name();
    });
    if (it != s.sessionCookies.end()) s.sessionCookies.erase(it);
    s.sessionCookies.emplace_back(cookie);
}

// --- files, MIME types, dates, Content-Type ---

bool KP_NetHTTPRequest::removeFileAtPath(const std::string& path, pf::Error** error) {
    if (path.empty() || !pf::fileExists(path)) return true;
    pf::Error* underlying = nullptr;
    if (pf::removeFile(path, &underlying)) return true;
    if (error)
        *error = requestError(KP_NetFileManagementError, "Failed to delete file at path '" + path + "'", underlying);
    return false;
}

// Returns an empty string when the file does not exist, and the generic binary type when the
// extension is not in the table. The extension is lowercased first, so photo.JPG gives image/jpeg.
std::string KP_NetHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
    if (!pf::fileExists(path)) return {};
    static const std::pair<const char*, const char*> kTypes[] = {
        {"png", "image/png"},         {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"txt", "text/plain"},      {"html", "text/html"},
        {"htm", "text/html"},         {"css", "text/css"},        {"js", "application/javascript"},
        {"json", "application/json"}, {"xml", "application/xml"}, {"plist", "application/x-plist"},
        {"pdf", "application/pdf"},   {"zip", "application/zip"}, {"gz", "application/x-gzip"},
        {"mp3", "audio/mpeg"},        {"wav", "audio/x-wav"},     {"caf", "audio/x-caf"},
    };
    std::string ext = kp::text::lower(pf::path::pathExtension(path));
    for (const auto& [e, type] : kTypes)
        if (ext == e) return type;
    return "application/octet-stream";
}

// Returns seconds since 1970, or NaN when the text can't be read, so callers must test with isnan.
// The format is built from the text: a comma means a leading weekday and two colons mean seconds
// are present. "Sun, 06 Nov 1994 08:49:37 GMT" has both and gives 784111777.
double KP_NetHTTPRequest::dateFromRFC1123String(std::string_view text) {
    std::string s(text);
    bool weekday = s.find(',') != std::string::npos;
    size_t colons = static_cast<size_t>(std::count(s.begin(), s.end(), ':'));
    std::string fmt = std::string(weekday ? "%a, " : "") + "%d %b %Y %H:%M" + (colons == 2 ? ":%S" : "") + " %Z";
    std::tm tm{};
    const char* end = strptime(s.c_str(), fmt.c_str(), &tm);
    if (!end) {
        // %Z does not read every zone name; read "GMT"/"UTC" by hand.
        std::string base = fmt.substr(0, fmt.size() - 3);
        end = strptime(s.c_str(), base.c_str(), &tm);
        if (!end) return std::nan("");
        std::string_view rest(end);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest != "GMT" && rest != "UTC" && rest != "Z") return std::nan("");
    }
    // timegm reads the fields as UTC. mktime would apply the device's local zone and shift the
    // result.
    return static_cast<double>(timegm(&tm));
}

// Takes the first source that gives a time: a non-zero maxAge from the caller, then max-age in
// Cache-Control, then the Expires header. Returns 0 when none does. It starts from wall time
// because an Expires value is a calendar date and the results must share one scale.
double KP_NetHTTPRequest::expiryDateForRequest(KP_NetHTTPRequest* request, double maxAge) {
    double now = pf::clock().wallTime();
    if (maxAge != 0) return now + maxAge;
    const pf::HeaderFields& h = request->responseHeaderFields();
    if (const std::string* cc = h.find("Cache-Control")) {
        std::string lower = kp::text::lower(*cc);
        size_t at = lower.find("max-age");
        if (at != std::string::npos) {
            size_t eq = lower.find('=', at);
            if (eq != std::string::npos) {
                // strtod stops at the first character that is not part of a number, so in
                // "max-age=600, public" the rest is ignored and the result is now plus 600. Text
                // with no number gives 0 and falls through to Expires.
                double age = std::strtod(lower.c_str() + eq + 1, nullptr);
                if (age != 0) return now + age;
            }
        }
    }
    if (const std::string* expires = h.find("Expires")) {
        double d = dateFromRFC1123String(*expires);
        if (!std::isnan(d)) return d;
    }
    return 0;
}

// Either output may be null, and an output is written only when the header supplies it. A caller
// can thus preset a default encoding that survives a missing header, a missing charset or a
// charset name that isn't recognised.
void KP_NetHTTPRequest::parseMimeType(std::string* mimeType, unsigned* encoding, const std::string* contentType) {
    if (!contentType) return;
    std::string_view v(*contentType);
    size_t semi = v.find(';');
    if (semi == std::string_view::npos) {
        if (mimeType) *mimeType = std::string(kp::text::trim(v));
        return;
    }
    if (mimeType) *mimeType = std::string(kp::text::trim(v.substr(0, semi)));
    size_t cs = v.find("charset=", semi);
    if (cs == std::string_view::npos) return;
    // Skips the eight characters of "charset=", then cuts at the next semicolon. From "text/html;
    // charset=utf-8; x=1" this leaves utf-8.
    std::string_view name = v.substr(cs + 8);
    name = name.substr(0, name.find(';'));
    unsigned e = encodingForIANAName(kp::text::trim(name));
    if (e && encoding) *encoding = e;
}

std::string KP_NetHTTPRequest::base64forData(const pf::Data* data) {
    return data ? pf::crypto::base64Encode(data->bytes(), data->length()) : std::string();
}

// Returns 0 for an unknown name, which parseMimeType takes as "leave the encoding alone".
unsigned encodingForIANAName(std::string_view name) {
    std::string n = kp::text::lower(name);
    if (n == "utf-8" || n == "utf8") return kEncodingUTF8;
    if (n == "iso-8859-1" || n == "latin1" || n == "iso_8859-1") return kEncodingISOLatin1;
    if (n == "us-ascii" || n == "ascii") return kEncodingASCII;
    if (n == "utf-16") return kEncodingUTF16;
    if (n == "windows-1252" || n == "cp1252") return kEncodingWindowsCP1252;
    return 0;
}

std::string ianaNameForEncoding(unsigned encoding) {
    switch (encoding) {
        case kEncodingASCII: return "us-ascii";
        case kEncodingISOLatin1: return "iso-8859-1";
        case kEncodingUTF16: return "utf-16";
        case kEncodingWindowsCP1252: return "windows-1252";
        // Encodings without a case of their own are named utf-8, so a caller gets a usable charset
        // name for any input.
        default: return "utf-8";
    }
}

pf::String* decodeText(const pf::Data* data, unsigned encoding) {
    if (!data) return nullptr;
    const auto* bytes = data->bytes();
    size_t n = data->length();
    if (encoding == kEncodingISOLatin1 || encoding == kEncodingWindowsCP1252 || encoding == kEncodingASCII) {
        std::string out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = bytes[i];
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                // Code points 0x80 to 0xFF take two bytes in UTF-8: the top two bits go into the
                // first and the low six into the second. For 0xE9 that gives 0xC3 and 0xA9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return pf::String::create(out);
    }
    return pf::String::stringWithUTF8Bytes(bytes, n);
}

// Only builds a path; no file is created. The process id separates processes, the salt separates
// runs that reuse an id, and the atomic counter separates calls within a run, even from several
// threads.
std::string uniqueTemporaryPath(std::string_view prefix) {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t salt = std::random_device{}();
    // The longest result is 50 characters plus the terminator: three dashes, up to 11 for the
    // process id, 16 hex digits and up to 20 for the counter. Widening the format means checking
    // this size again.
    char name[64];
    std::snprintf(name, sizeof name, "-%d-%016" PRIx64 "-%" PRIu64, static_cast<int>(getpid()), salt,
                  counter.fetch_add(1));
    const char* tmp = std::getenv("TMPDIR");
    return pf::path::appendingPathComponent(tmp && *tmp ? tmp : "/tmp", std::string(prefix) + name);
}

// Letters, digits and the ASCII characters in keep pass through; other bytes become a percent sign
// and two hex digits. It works on bytes, so a multi-byte UTF-8 character becomes several escapes.
// With an empty keep, "a b" gives a%20b.
std::string percentEscape(std::string_view bytes, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would make c >> 4 a negative index into hex.
    for (unsigned char c : bytes) {
        if (c < 0x80 && (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

pf::Error* requestError(long code, const std::string& description, pf::Error* underlying) {
    auto* info = pf::Dictionary::create();
    info->setObject(pf::String::create(description), pf::NSLocalizedDescriptionKey);
    if (underlying) info->setObject(underlying, pf::NSUnderlyingErrorKey);
    return pf::Error::errorWithDomain(kNetHTTPRequestErrorDomain, code, info);
}

// --- bandwidth ---

namespace {

// Callers hold throttleLock.
void recordBandwidthUsageLocked(KP_NetShared& s) {
    double now = pf::clock().now();
    // A window without traffic wipes the history, so the average drops to 0 at once and old bursts
    // don't linger after a pause.
    if (s.bandwidthUsedInLastSecond == 0) {
        s.bandwidthHistory.clear();
    } else {
        double gap = s.measurementWindowEnd - now;
        // Drops the oldest entry for each second, or part of one, that has passed since the window
        // ended, and also leaves room for at most six entries after the push. If the window ended
        // 2.5 seconds ago, gap goes from -2.5 to 0.5 and three entries are removed.
        while ((gap < 0 || s.bandwidthHistory.size() >= 6) && !s.bandwidthHistory.empty()) {
            s.bandwidthHistory.erase(s.bandwidthHistory.begin());
            gap += 1.0;
        }
    }
    s.bandwidthHistory.push_back(s.bandwidthUsedInLastSecond);
    s.measurementWindowEnd = now + 1.0;
    s.bandwidthUsedInLastSecond = 0;
    unsigned long long sum = 0;
    for (unsigned long v : s.bandwidthHistory) sum += v;
    // The push above ensures that the history has at least one entry, so the division is valid.
    // Windows of 1000, 2000 and 3000 bytes average 2000.
    s.averageBandwidthUsedPerSecond = static_cast<unsigned long>(sum / s.bandwidthHistory.size());
}

// A general limit applies on any network unless the limit was set for WWAN only; in that case it
// applies only while onWWAN is set.
bool throttledLocked(const KP_NetShared& s) {
    return s.onWWAN || (!s.throttleWWANOnly && s.maxBandwidthPerSecond != 0);
}

// Under throttleLock.
void measureBandwidthUsageLocked(KP_NetShared& s) {
    double now = pf::clock().now();
    if (s.measurementWindowEnd == 0 || s.measurementWindowEnd <= now) recordBandwidthUsageLocked(s);
    // onWWAN alone makes throttledLocked true, even with a limit of 0, so the separate test for a
    // non-zero limit protects the division below.
    if (throttledLocked(s) && s.maxBandwidthPerSecond != 0 && s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond) {
        double over = static_cast<double>(s.bandwidthUsedInLastSecond - s.maxBandwidthPerSecond);
        // The pause grows with the overrun. With a limit of 14800 and 22200 bytes used, the excess
        // is 7400, half a second's worth, so reading resumes half a second after the window ends.
        s.throttleResumeTime = s.measurementWindowEnd + over / static_cast<double>(s.maxBandwidthPerSecond);
    }
}

}  // namespace

void KP_NetHTTPRequest::measureBandwidthUsage() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    measureBandwidthUsageLocked(s);
}

void KP_NetHTTPRequest::recordBandwidthUsage() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    recordBandwidthUsageLocked(s);
}

bool KP_NetHTTPRequest::isBandwidthThrottled() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    return throttledLocked(s);
}

unsigned long KP_NetHTTPRequest::maxBandwidthPerSecond() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    return s.maxBandwidthPerSecond;
}

void KP_NetHTTPRequest::setMaxBandwidthPerSecond(unsigned long bytes) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    s.maxBandwidthPerSecond = bytes;
}

// Only adds to the counter. The effect on reading comes when a later measurement compares the
// total with the limit.
void KP_NetHTTPRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    s.bandwidthUsedInLastSecond += bytes;
}

unsigned long KP_NetHTTPRequest::averageBandwidthUsedPerSecond() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    return s.averageBandwidthUsedPerSecond;
}

// Says how many bytes an upload may read next: a quarter of the limit, or less when the window has
// less left. With a limit of 14800 the share is 3700; after 12000 bytes only 2800 remain, and
// after 14800 the answer is 0.
unsigned long KP_NetHTTPRequest::maxUploadReadLength() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    unsigned long allowance = s.maxBandwidthPerSecond / 4;
    if (s.maxBandwidthPerSecond && s.bandwidthUsedInLastSecond + allowance > s.maxBandwidthPerSecond) {
        // The values are unsigned, so subtracting after an overrun would wrap to a huge allowance;
        // this case gives 0 instead.
        allowance = s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond
                        ? 0
                        : s.maxBandwidthPerSecond - s.bandwidthUsedInLastSecond;
    }
    double now = pf::clock().now();
    if (allowance == 0) {
        // With nothing left, the resume time moves to the end of the window, when a fresh count
        // begins.
        s.throttleResumeTime = s.measurementWindowEnd;
        return 0;
    }
    // Once the window is over, this puts the resume time in the past, so an earlier pause no
    // longer holds the stream back.
    if (s.measurementWindowEnd == 0 || s.measurementWindowEnd <= now) s.throttleResumeTime = s.measurementWindowEnd;
    return allowance;
}

// Turning this on applies a limit of 14800 bytes per second. Turning it off stops the network
// observer and clears the limit itself, including one set through setMaxBandwidthPerSecond.
void KP_NetHTTPRequest::setShouldThrottleBandwidthForWWAN(bool on) {
    if (on) {
        throttleBandwidthForWWANUsingLimit(14800);
        return;
    }
    auto& s = KP_NetShared::get();
    if (s.reachabilityObserver != 0) {
        pf::NotificationCenter::defaultCenter().removeObserver(s.reachabilityObserver);
        s.reachabilityObserver = 0;
    }
    std::lock_guard lock(s.throttleLock);
    s.maxBandwidthPerSecond = 0;
    s.onWWAN = false;
    s.throttleWWANOnly = false;
}

void KP_NetHTTPRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
    auto& s = KP_NetShared::get();
    {
        std::lock_guard lock(s.throttleLock);
        s.throttleWWANOnly = true;
        s.maxBandwidthPerSecond = limit;
    }
    // The observer is registered once; later calls change only the limit. Its callback captures
    // nothing and fetches the shared object itself.
    if (s.reachabilityObserver == 0) {
        s.reachability = KP_Reachability::reachabilityForInternetConnection();
        if (s.reachability) s.reachability->startNotifier();
        s.reachabilityObserver = pf::NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, nullptr, [](pf::Notification*) {
                // Reachability is queried before the lock is taken, here and below, so threads
                // that are counting bytes don't wait for that query.
                bool wwan = isNetworkReachableViaWWAN();
                auto& sh = KP_NetShared::get();
                std::lock_guard l(sh.throttleLock);
                sh.onWWAN = wwan;
            });
    }
    // Notifications report changes only, so the current network has to be read once here for the
    // limit to take effect straight away.
    bool wwan = isNetworkReachableViaWWAN();
    std::lock_guard lock(s.throttleLock);
    s.onWWAN = wwan;
}

bool KP_NetHTTPRequest::isNetworkReachableViaWWAN() {
    KP_Reachability* r = KP_Reachability::reachabilityForInternetConnection();
    return r && r->currentReachabilityStatus() == KP_ReachableViaWWAN;
}

// Brings the stream's schedule into line with the throttle. While throttled, it is taken off until
// the resume time and put back once that has passed; without throttling, a stream left unscheduled
// is put back. The scheduled flag keeps repeated calls from doing either twice.
void KP_NetHTTPRequest::performThrottling() {
    if (!readStream_) return;
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    // Measuring comes first because it can move the resume time tested below. The variant without
    // locking is used since throttleLock is already held.
    measureBandwidthUsageLocked(s);
    double now = pf::clock().now();
    if (throttledLocked(s)) {
        // A resume time of 0 means that no pause has been set, so the schedule stays as it is.
        if (s.throttleResumeTime != 0) {
            if (s.throttleResumeTime > now) {
                if (readStreamIsScheduled_) unscheduleReadStream();
            } else if (!readStreamIsScheduled_) {
                scheduleReadStream();
            }
        }
    } else if (!readStreamIsScheduled_) {
        scheduleReadStream();
    }
}

// Answers from the last resume time and measures nothing itself, so it depends on
// performThrottling, measureBandwidthUsage or maxUploadReadLength to keep that time current.
bool throttleHoldsReadsBack() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.throttleLock);
    return throttledLocked(s) && s.throttleResumeTime > pf::clock().now();
}

}  // namespace kp
