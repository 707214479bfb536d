// State shared by every request and helpers of the request's sources.
#pragma once

#include "rewards/http/KP_NetHTTPRequest.h"
#include "rewards/http/KP_Reachability.h"

#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

namespace text {
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace text

// A header's value in a dictionary of header fields, the name compared
// without regard to case; nullptr when absent.
inline pf::String* headerValue(pf::Dictionary* headers, std::string_view name) {
    if (!headers) return nullptr;
    std::string wanted = text::lower(name);
    for (auto [k, v] : *headers)
        if (text::lower(k->description()) == wanted) return dynamic_cast<pf::String*>(v);
    return nullptr;
}

// String encodings (the platform's numbering).
enum : unsigned {
    kEncodingASCII = 1,
    kEncodingUTF8 = 4,
    kEncodingISOLatin1 = 5,
    kEncodingUTF16 = 10,
    kEncodingWindowsCP1252 = 12,
};
unsigned encodingForIANAName(std::string_view name);  // 0 when unknown
std::string ianaNameForEncoding(unsigned encoding);
pf::String* decodeText(const pf::Data* data, unsigned encoding);

// A new unique path in the temporary folder, named with the prefix.
std::string uniqueTemporaryPath(std::string_view prefix);
// Percent escapes of bytes: letters, digits and the `keep` characters stay.
std::string percentEscape(std::string_view bytes, std::string_view keep);

// The folders the caches keep their files in (KP_CacheFolders.cpp). A cache
// never follows a symbolic link at them or at anything below them.

// A folder itself at `path` (told by lstat), not a link to one.
bool isFolderItself(const std::string& path);
// What moveAsideWhatIsMisplaced takes for something other than a cache folder.
enum class Misplaced { Link, AnythingButAFolder };
// Renames each of `folders` where `misplaced` stands (told by lstat) to
// "<folder>.moved-aside" (a link as a link), or removes it when that name is
// taken by a folder; one log line from `who` tells what went where. Each is
// looked at once those before it are dealt with, so a link moved aside never
// leads the look at a folder below it elsewhere.
void moveAsideWhatIsMisplaced(const char* who, const std::vector<std::string>& folders, Misplaced misplaced);

// An error of the request's domain with its description (and cause).
pf::Error* requestError(long code, const std::string& description, pf::Error* underlying = nullptr);
// True while bandwidth throttling holds new reads back.
bool throttleHoldsReadsBack();

// Storage for a body of `length` bytes: the spare one a released body left
// when it fits (its pages are in use already, so receiving into it touches no
// fresh memory), else new storage with room for it.
std::vector<uint8_t> bodyStorageFor(size_t length);
// A response body on `storage`; when it goes, large storage is kept as the spare.
pf::Data* responseBodyData(std::vector<uint8_t> storage);

// One persistent connection of the pool.
struct KP_NetConnectionInfo {
    int id = 0;
    std::string host, scheme;
    int port = 0;
    int request = 0;  // requestID of the user; 0 while idle
    pf::Ref<pf::HTTPReadStream> stream;
    double expires = 0;  // pf::clock() seconds
};

struct KP_NetShared {
    static KP_NetShared& get();
    KP_NetShared();

    pf::Ref<KP_NetOperationQueue> sharedQueue;

    std::recursive_mutex connectionPoolLock;
    std::vector<std::shared_ptr<KP_NetConnectionInfo>> connectionPool;
    int runningRequestCount = 0;
    int nextConnectionID = 0, nextRequestID = 0;

    std::recursive_mutex progressLock;
    std::mutex throttleLock;
    std::vector<unsigned long> bandwidthHistory;
    double throttleResumeTime = 0, measurementWindowEnd = 0;
    unsigned long maxBandwidthPerSecond = 0, bandwidthUsedInLastSecond = 0, averageBandwidthUsedPerSecond = 0;
    bool onWWAN = false, throttleWWANOnly = false;
    pf::Ref<KP_Reachability> reachability;
    pf::ObserverToken reachabilityObserver = 0;

    std::recursive_mutex cookieStoreLock;
    std::vector<pf::Ref<pf::HTTPCookie>> sessionCookies;
    std::recursive_mutex credentialStoreLock;
    std::vector<pf::Ref<pf::Dictionary>> sessionCredentials, sessionProxyCredentials;
    std::recursive_mutex authenticationDelegateLock;

    std::recursive_mutex classMonitor;
    std::string defaultUserAgent;
    KP_NetCacheDelegate* defaultCache = nullptr;
    std::atomic<double> defaultTimeOutSeconds{10.0};
};

}  // namespace kp
