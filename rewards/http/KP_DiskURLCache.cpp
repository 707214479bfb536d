/*
 * Keeps HTTP responses on disk behind the platform's memory cache. A store goes to memory first,
 * is then judged by policy, size and headers, and becomes a queued operation that archives the
 * response and enters its size and date in the index. A lookup that misses memory asks the index,
 * decodes the entry file and puts the response back in memory. Callers, the queue and the
 * maintenance timer share the index, its byte counter and its dirty flag. The index must be loaded
 * before the counter means anything, and a loaded index is changed under infoLock_.
 */
#include "rewards/http/KP_DiskURLCache.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Thread.h"
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>

namespace kp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInfoFile = "cacheInfo.plist";
constexpr double kMaintenanceInterval = 5.0;

// A key names an entry file inside the cache's folder: a plain file name, and
// not the index's. Anything else an index holds ("../x", "a/b") names no entry.
bool isEntryName(std::string_view key) {
    // The length of 2 makes the NUL part of the searched set; a view built from the bare literal
    // would end before it and look for the slash only.
    return !key.empty() && key != "." && key != ".." && key != kInfoFile &&
           key.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isEntryKey(const pf::Object* key) {
    auto* text = dynamic_cast<const pf::String*>(key);
    return text && isEntryName(text->str());
}

// An operation that runs a function.
class BlockOperation : public KP_NetOperation {
public:
    PF_CLASS(BlockOperation)
    explicit BlockOperation(std::function<void()> fn) : fn_(std::move(fn)) {}
    void main() override {
        if (fn_) fn_();
    }

private:
    std::function<void()> fn_;
};

// ---------------------------------------------------------------------------
// HTTP dates

bool sameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March, so a
// leap day comes last in its year and the month lengths follow one formula. For 2000-03-01, era is
// 5 and yoe, doy and doe are 0, which gives 5 * 146097 - 719468 = 11017.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the year that starts in March, from 0. For April 1 the month term is (153 * 1 +
    // 2) / 5 = 31, the length of March.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Matches one text against one pattern in a single pass. i_ is the position in s_; the helpers
// move it on and do not put it back on failure, so a reader whose read failed cannot try a second
// pattern, and dateFromHttpDateString makes a new one for each form. The text must outlive the
// reader, which only holds a view.
class DateReader {
public:
    explicit DateReader(std::string_view text) : s_(text) {}

    // Pattern letters: W weekday name, D day, M month name, Y four-digit year,
    // y two-digit year, h m s time fields, Z zone, ' ' one or more blanks;
    // anything else stands for itself.
    bool read(std::string_view pattern, double* seconds) {
        int day = 0, month = 0, hour = 0, minute = 0, second = 0;
        long long year = 0;
        // Seconds east of GMT, subtracted at the end: 12:00:00 +0100 is 11:00:00 GMT. It stays 0
        // for a pattern without a zone.
        long zone = 0;
        for (char p : pattern) {
            bool ok = true;
            switch (p) {
                case 'W': ok = weekday(); break;
                case 'D': ok = number(1, 2, &day); break;
                case 'M': ok = monthName(&month); break;
                case 'Y': {
                    int y = 0;
                    ok = number(4, 4, &y);
                    year = y;
                    break;
                }
                case 'y': {
                    int y = 0;
                    ok = number(2, 2, &y);
                    year = twoDigitYear(y);
                    break;
                }
                case 'h': ok = number(1, 2, &hour); break;
                case 'm': ok = number(1, 2, &minute); break;
                case 's': ok = number(1, 2, &second); break;
                case 'Z': ok = zoneOffset(&zone); break;
                case ' ': ok = blanks(); break;
                default: ok = literal(p); break;
            }
            if (!ok) return false;
        }
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
        if (i_ != s_.size()) return false;
        // Refuses dates such as April 31 or February 29 of 2023. Second 60 is let through for leap
        // seconds and works out as the first second of the next minute. No lower bounds are needed
        // for the time fields, since number reads digits without a sign.
        if (day < 1 || day > daysInMonth(static_cast<int>(year), month) || hour > 23 || minute > 59 || second > 60)
            return false;
        *seconds =
            static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                                hour * 3600 + minute * 60 + second - zone);
        return true;
    }

private:
    std::string_view word() {
        size_t start = i_;
        while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
        return s_.substr(start, i_ - start);
    }
    bool weekday() {
        static const char* kNames[][2] = {{"Mon", "Monday"},   {"Tue", "Tuesday"}, {"Wed", "Wednesday"},
                                          {"Thu", "Thursday"}, {"Fri", "Friday"},  {"Sat", "Saturday"},
                                          {"Sun", "Sunday"}};
        std::string_view w = word();
        for (const auto& n : kNames)
            if (sameText(w, n[0]) || sameText(w, n[1])) return true;
        return false;
    }
    bool monthName(int* month) {
        static const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::string_view w = word();
        for (int m = 0; m < 12; ++m)
            if (sameText(w, kNames[m])) {
                *month = m + 1;
                return true;
            }
        return false;
    }
    // Leaves digits beyond maxDigits unread, so "0530" read as two fields of two gives 5 and 30.
    // The callers ask for four digits at most, which cannot overflow an int.
    bool number(size_t minDigits, size_t maxDigits, int* out) {
        size_t start = i_;
        int value = 0;
        while (i_ < s_.size() && i_ - start < maxDigits && std::isdigit(static_cast<unsigned char>(s_[i_])))
            value = value * 10 + (s_[i_++] - '0');
        *out = value;
        return i_ - start >= minDigits;
    }
    bool blanks() {
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
        return i_ > start;
    }
    bool literal(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A two-digit year falls within the 80 years before and 20 after now.
    static long long twoDigitYear(int yy) {
        std::time_t now = static_cast<std::time_t>(pf::clock().wallTime());
        std::tm tm{};
        gmtime_r(&now, &tm);
        const long long current = tm.tm_year + 1900LL;
        // In 2024, 94 first becomes 2094, lies more than 20 years ahead and drops to 1994, while
        // 44 stays 2044. The second shift matters late in a century: in 2090, 05 gives 2005, which
        // is 85 years back, and becomes 2105.
        long long year = current - current % 100 + yy;
        if (year > current + 20) year -= 100;
        if (year <= current - 80) year += 100;
        return year;
    }
    // "GMT", "UTC", "UT" or "Z" with an optional "+hh:mm" / "+hhmm", a bare
    // "+hhmm", or one of the North American zone names of RFC 822.
    bool zoneOffset(long* offset) {
        static const std::pair<const char*, int> kNamed[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                                             {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
        *offset = 0;
        std::string_view name = word();
        if (!name.empty()) {
            for (const auto& [n, hours] : kNamed)
                if (sameText(name, n)) {
                    *offset = hours * 3600L;
                    return true;
                }
            if (!sameText(name, "GMT") && !sameText(name, "UTC") && !sameText(name, "UT") && !sameText(name, "Z"))
                return false;
            if (i_ >= s_.size() || (s_[i_] != '+' && s_[i_] != '-')) return true;
        }
        if (i_ >= s_.size() || (s_[i_] != '+' && s_[i_] != '-')) return false;
        const int sign = s_[i_++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0;
        size_t start = i_;
        if (!number(1, 2, &hours)) return false;
        // After a colon two minute digits are required; without one, minutes are looked for only
        // after a two-digit hour. "+0530" gives 19800 seconds and "+5" gives 18000, while "+530"
        // reads 53 as the hour and fails the range check below.
        if (literal(':')) {
            if (!number(2, 2, &minutes)) return false;
        } else if (i_ - start == 2) {
            number(0, 2, &minutes);
        }
        if (hours > 23 || minutes > 59) return false;
        *offset = sign * (hours * 3600L + minutes * 60L);
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// A signed integer as a scanner reads it: blanks, an optional sign, digits.
bool scanInteger(std::string_view text, long long* out) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t start = i;
    long long value = 0;
    // A digit is added only while value is below a tenth of the maximum, so value * 10 + 9 cannot
    // overflow. Later digits are passed over without counting, and a max-age of 30 digits still
    // comes out as a large positive number.
    constexpr long long kMax = std::numeric_limits<long long>::max() / 10;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        if (value < kMax) value = value * 10 + (text[i] - '0');
        ++i;
    }
    // Blanks or a sign alone are no number. Text after the digits is ignored, so "600, public"
    // gives 600.
    if (i == start) return false;
    *out = negative ? -value : value;
    return true;
}

bool contains(std::string_view text, std::string_view part) {
    return text::lower(text).find(part) != std::string::npos;
}

bool isHTTPResponse(const pf::URLResponse* response) {
    if (!response || !response->url()) return false;
    const std::string& scheme = response->url()->scheme();
    return scheme == "http" || scheme == "https";
}

double wallNow() { return pf::clock().wallTime(); }

}  // namespace

// ---------------------------------------------------------------------------
// Coded cached response

void KP_CodedCachedURLResponse::registerCoding() {
    // URLResponse is registered as well, because a coded response is archived with its response
    // inside. The cache's constructor calls this, so both classes are known before a cache decodes
    // an entry.
    static std::once_flag once;
    std::call_once(once, [] {
        pf::URLResponse::registerCoding();
        pf::KeyedUnarchiver::registerClass<KP_CodedCachedURLResponse>("KP_CodedCachedURLResponse");
    });
}

KP_CodedCachedURLResponse* KP_CodedCachedURLResponse::create(pf::CachedURLResponse* cachedResponse) {
    return pf::createWith<KP_CodedCachedURLResponse>([&](KP_CodedCachedURLResponse* c) {
        return cachedResponse && c->initWithResponse(cachedResponse->response(), cachedResponse->data(),
                                                     cachedResponse->userInfo(), cachedResponse->storagePolicy());
    });
}

// The four keys must match those in initWithCoder; changing one makes entries already on disk lose
// that value when read.
void KP_CodedCachedURLResponse::encodeWithCoder(pf::KeyedArchiver& coder) {
    coder.encodeObject(data(), "NS.data");  // the coder's data object
    coder.encodeObject(response(), "response");
    coder.encodeObject(userInfo(), "userInfo");
    coder.encodeInt(static_cast<int>(storagePolicy()), "storagePolicy");
}

bool KP_CodedCachedURLResponse::initWithCoder(pf::KeyedUnarchiver& coder) {
    auto* response = coder.decodeObjectOfClass<pf::URLResponse>("response");
    auto* data = coder.decodeObjectOfClass<pf::Data>("NS.data");
    auto* userInfo = coder.decodeObjectOfClass<pf::Dictionary>("userInfo");
    const int policy = coder.decodeIntForKey("storagePolicy");
    if (!response || !data) return false;
    // A number outside 0 to 2, say 7 from a damaged file, becomes NotAllowed instead of an invalid
    // enum value.
    const auto storage = policy >= 0 && policy <= 2 ? static_cast<pf::URLCacheStoragePolicy>(policy)
                                                    : pf::URLCacheStoragePolicy::NotAllowed;
    return initWithResponse(response, data, userInfo, storage);
}

// ---------------------------------------------------------------------------
// Class services

KP_DiskURLCache::KP_DiskURLCache() : ioQueue_(pf::make<KP_NetOperationQueue>()) {
    KP_CodedCachedURLResponse::registerCoding();
}

KP_DiskURLCache::~KP_DiskURLCache() {
    // A timer of another thread's loop finds the cache gone and stops itself.
    if (periodicMaintenanceTimer_ && timerLoop_ && timerLoop_->isCurrent()) periodicMaintenanceTimer_->invalidate();
}

KP_DiskURLCache* KP_DiskURLCache::create(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath) {
    return pf::createWith<KP_DiskURLCache>(
        [&](KP_DiskURLCache* c) { return c->initWithMemoryCapacity(memoryCapacity, diskCapacity, diskPath); });
}

bool KP_DiskURLCache::initWithMemoryCapacity(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath) {
    if (!URLCache::initWithMemoryCapacity(memoryCapacity, diskCapacity, diskPath)) return false;
    minCacheInterval_.store(300);
    diskCachePath_ = diskPath;
    ioQueue_->setMaxConcurrentOperationCount(1);
    ignoreMemoryOnly_.store(true);
    return true;
}

std::string KP_DiskURLCache::defaultCachePath() {
    return pf::path::appendingPathComponent(pf::cachesDirectory(), "DiskURLCache");
}

std::string KP_DiskURLCache::cacheKeyForURL(const pf::URL* url) {
    if (!url) return {};
    // The hash gives a file name of fixed length without slashes, whatever the URL holds. Only the
    // URL counts, so requests for it with different headers share one entry.
    return pf::crypto::hex(pf::crypto::md5(url->absoluteString()));
}

pf::Date* KP_DiskURLCache::dateFromHttpDateString(std::string_view text) {
    // Examples in this order: "Tue, 05 Mar 2024 10:00:00 GMT", "Tue Mar  5 10:00:00 2024" and
    // "Tuesday, 05-Mar-24 10:00:00 GMT". A blank in a pattern takes several in the text, which the
    // padded day of the second form needs.
    static const char* kForms[] = {"W, D M Y h:m:s Z", "W M D h:m:s Y", "W, D-M-y h:m:s Z"};
    for (const char* form : kForms) {
        double seconds = 0;
        if (DateReader(text).read(form, &seconds)) return pf::Date::dateWithTimeIntervalSince1970(seconds);
    }
    return nullptr;
}

pf::Date* KP_DiskURLCache::expirationDateFromHeaders(pf::Dictionary* headers, int statusCode) {
    static const int kCacheable[] = {200, 203, 300, 301, 302, 307, 410};
    if (std::find(std::begin(kCacheable), std::end(kCacheable), statusCode) == std::end(kCacheable)) return nullptr;
    if (pf::String* pragma = headerValue(headers, "Pragma"); pragma && sameText(text::trim(pragma->str()), "no-cache"))
        return nullptr;

    const double current = wallNow();
    double responseDate = current;
    if (pf::String* date = headerValue(headers, "Date")) {
        // An unreadable "Date" counts as now.
        if (pf::Date* parsed = dateFromHttpDateString(date->str())) responseDate = parsed->timeIntervalSince1970();
    }

    if (pf::String* control = headerValue(headers, "Cache-Control")) {
        const std::string lowered = text::lower(control->str());
        if (contains(lowered, "no-cache")) return nullptr;
        // The 8 skips "max-age=" itself. A value of 600 gives ten minutes from now, and 0 or less
        // gives no date. If no number follows, the field is passed over and the headers below
        // decide.
        if (size_t at = lowered.find("max-age="); at != std::string::npos) {
            long long maxAge = 0;
            if (scanInteger(std::string_view(lowered).substr(at + 8), &maxAge)) {
                if (maxAge < 1) return nullptr;
                return pf::Date::dateWithTimeIntervalSince1970(current + static_cast<double>(maxAge));
            }
        }
    }

    if (pf::String* expires = headerValue(headers, "Expires")) {
        pf::Date* date = dateFromHttpDateString(expires->str());
        // An unreadable Expires, such as "0", ends the search here and does not fall through to
        // Last-Modified.
        if (!date) return nullptr;
        // With a readable Date header both times come from the server, so a local clock that is
        // off does not distort the lifetime: Date 12:00, Expires 12:10 and a local time of 12:03
        // give 12:13.
        const double interval = date->timeIntervalSince1970() - responseDate;
        return interval > 0 ? pf::Date::dateWithTimeIntervalSince1970(current + interval) : nullptr;
    }

    // These temporary redirects need a lifetime stated in the headers above; none is estimated for
    // them.
    if (statusCode == 302 || statusCode == 307) return nullptr;
    pf::String* modified = headerValue(headers, "Last-Modified");
    if (!modified) return pf::Date::dateWithTimeIntervalSince1970(responseDate + 3600);
    pf::Date* lastModified = dateFromHttpDateString(modified->str());
    if (!lastModified) return nullptr;
    // A tenth of the age at response time serves as the lifetime: a resource last changed ten days
    // (864000 seconds) before is kept for about one day (86400 seconds).
    const double age = responseDate - lastModified->timeIntervalSince1970();
    if (age <= 0) return nullptr;
    return pf::Date::dateWithTimeIntervalSince1970(current + age * static_cast<double>(0.1f));
}

// ---------------------------------------------------------------------------
// Storing and reading

void KP_DiskURLCache::storeCachedResponse(pf::CachedURLResponse* cachedResponse, pf::URLRequest* request) {
    if (!cachedResponse || !request) return;
    const auto policy = request->cachePolicy();
    if (policy == pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData ||
        policy == pf::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData)
        return;
    // The base class gets the response before the disk rules are applied, so a refusal further
    // down concerns the disk only.
    URLCache::storeCachedResponse(cachedResponse, request);

    switch (cachedResponse->storagePolicy()) {
        case pf::URLCacheStoragePolicy::Allowed: break;
        case pf::URLCacheStoragePolicy::AllowedInMemoryOnly:
            if (!ignoreMemoryOnlyStoragePolicy()) return;
            break;
        default: return;
    }
    pf::URLResponse* response = cachedResponse->response();
    if (!isHTTPResponse(response) || !(cachedResponse->data()->length() < diskCapacity())) return;
    pf::Dictionary* headers = response->allHeaderFields();
    // A response with an Etag can be checked with the server later and is written whatever its
    // expiry. Without one it must stay fresh for longer than minCacheInterval: at 300 seconds,
    // max-age=600 leaves 300 and is written, while max-age=200 leaves -100 and is not.
    if (!headerValue(headers, "Etag")) {
        pf::Date* expiry = expirationDateFromHeaders(headers, response->statusCode());
        if (!expiry || expiry->timeIntervalSince1970() - wallNow() - minCacheInterval() <= 0) return;
    }

    pf::Ref<pf::Dictionary> context(pf::make<pf::Dictionary>());
    context->setObject(cachedResponse, "cachedResponse");
    context->setObject(request, "request");
    // This strong reference keeps the cache alive until the queued write has run, unlike the weak
    // ones in periodicMaintenance, whose work lapses with the cache.
    pf::Ref<KP_DiskURLCache> self(this);
    ioQueue_->addOperation(pf::make<BlockOperation>([self, context] { self->storeToDisk(context.get()); }).get());
}

void KP_DiskURLCache::storeToDisk(pf::Dictionary* context) {
    pf::AutoreleasePool pool;
    auto* request = pf::cast<pf::URLRequest>(context ? context->objectForKey("request") : nullptr);
    auto* given = pf::cast<pf::CachedURLResponse>(context ? context->objectForKey("cachedResponse") : nullptr);
    KP_CodedCachedURLResponse* coded = KP_CodedCachedURLResponse::create(given);
    const std::string key = cacheKeyForURL(request ? request->url() : nullptr);
    if (!coded || key.empty()) return;
    pf::Dictionary* info = diskCacheInfo();  // loaded first: it sets the counter
    createDiskCachePath();
    const std::string path = entryPath(key);
    // The file is written before the index is touched, so when archiving fails the index and the
    // counter stay as they were.
    if (!pf::KeyedArchiver::archiveRootObject(coded, path)) return;
    const long long written = pf::fileSize(path);
    const uint64_t size = written > 0 ? static_cast<uint64_t>(written) : 0;
    {
        std::lock_guard lock(infoLock_);
        pf::Dictionary* sizes = info->dictionaryForKey("sizes");
        // An entry that is replaced gives back its old size first: with 1000 bytes in use, 300 of
        // them for the old file, a new file of 500 leaves 1200.
        if (pf::Number* old = sizes->numberForKey(key)) takeOffUsage(old->unsignedLongLongValue());
        // Added in 64 bits and then capped, because the 32-bit counter would otherwise wrap round
        // to a small number.
        const uint64_t total = std::min<uint64_t>(uint64_t{diskCacheUsage_.load()} + size, UINT32_MAX);
        diskCacheUsage_.store(static_cast<uint32_t>(total));
        info->setObject(pf::Number::numberWithUnsignedLongLong(total), "diskUsage");
        info->dictionaryForKey("accesses")->setObject(pf::Date::now(), key);
        sizes->setObject(pf::Number::numberWithUnsignedLongLong(size), key);
    }
    saveCacheInfo();
}

pf::CachedURLResponse* KP_DiskURLCache::cachedResponseForRequest(pf::URLRequest* request) {
    if (pf::CachedURLResponse* hit = URLCache::cachedResponseForRequest(request)) return hit;
    const std::string key = cacheKeyForURL(request ? request->url() : nullptr);
    if (key.empty()) return nullptr;
    pf::Dictionary* info = diskCacheInfo();
    {
        // The index decides what is on disk: a file without a date in "accesses" is a miss and is
        // not opened. The lock is let go before the file is read, so slow reading does not hold up
        // other users of the index.
        std::lock_guard lock(infoLock_);
        if (!info->dictionaryForKey("accesses")->objectForKey(key)) return nullptr;
    }
    pf::Data* bytes = pf::readFile(entryPath(key));
    auto* cached =
        bytes ? pf::cast<KP_CodedCachedURLResponse>(pf::KeyedUnarchiver::unarchiveObjectWithData(bytes)) : nullptr;
    if (!cached) return nullptr;
    {
        std::lock_guard lock(infoLock_);
        // Balancing may have dropped the entry meanwhile; it is not brought back.
        if (pf::Dictionary* accesses = info->dictionaryForKey("accesses"); accesses->objectForKey(key)) {
            accesses->setObject(pf::Date::now(), key);
            // A hit only marks the index as changed and leaves the saving to a later timer run, so
            // reads cost no index write.
            diskCacheInfoDirty_.store(true);
        }
    }
    // The base class's method fills memory only; this class's own would queue a rewrite of the
    // file just read.
    URLCache::storeCachedResponse(cached, request);
    return cached;
}

// ---------------------------------------------------------------------------
// Removing

void KP_DiskURLCache::takeOffUsage(uint64_t bytes) {
    // Stops at zero instead of wrapping: 300 bytes off a usage of 100 leave 0. Load and store are
    // two steps, so the callers hold infoLock_ around them.
    const uint32_t usage = diskCacheUsage_.load();
    diskCacheUsage_.store(bytes >= usage ? 0 : static_cast<uint32_t>(usage - bytes));
}

void KP_DiskURLCache::removeCachedResponseForCachedKeys(const std::vector<std::string>& keys) {
    pf::AutoreleasePool pool;
    // Fetching the index may take loadLock_, so it comes before infoLock_. balanceDiskUsage calls
    // in here with infoLock_ already held, which works because that lock is recursive and the
    // index is loaded by then. Saving the index afterwards is left to the callers.
    pf::Dictionary* info = diskCacheInfo();
    std::lock_guard lock(infoLock_);
    pf::Dictionary* accesses = info->dictionaryForKey("accesses");
    pf::Dictionary* sizes = info->dictionaryForKey("sizes");
    moveAsideWhatIsNoFolder();
    for (const std::string& key : keys) {
        pf::Number* size = sizes->numberForKey(key);
        const uint64_t bytes = size ? size->unsignedLongLongValue() : 0;
        accesses->removeObjectForKey(key);
        sizes->removeObjectForKey(key);
        std::error_code ignored;
        // A key that names no entry still leaves the index but reaches no file; "../x" would lead
        // out of the folder.
        if (isEntryName(key)) fs::remove(entryPath(key), ignored);
        takeOffUsage(bytes);
        info->setObject(pf::Number::numberWithUnsignedLongLong(diskCacheUsage_.load()), "diskUsage");
    }
}

void KP_DiskURLCache::removeCachedResponseForRequest(pf::URLRequest* request) {
    URLCache::removeCachedResponseForRequest(request);
    const std::string key = cacheKeyForURL(request ? request->url() : nullptr);
    if (key.empty()) return;
    removeCachedResponseForCachedKeys({key});
    saveCacheInfo();
}

void KP_DiskURLCache::balanceDiskUsage() {
    const uint64_t capacity = diskCapacity();
    if (diskCacheUsage_.load() < capacity) return;
    std::vector<std::string> evicted;
    {
        pf::AutoreleasePool pool;
        pf::Dictionary* info = diskCacheInfo();
        std::lock_guard lock(infoLock_);
        // Signed, because the last entry evicted can take it below zero. With a capacity of 1000,
        // a usage of 1300 and the two oldest entries at 200 each, it goes 300, 100, -100: both are
        // evicted and 900 bytes remain.
        long long excess = static_cast<long long>(diskCacheUsage_.load()) - static_cast<long long>(capacity);
        std::vector<std::pair<double, std::string>> byDate;
        for (auto [key, date] : *info->dictionaryForKey("accesses"))
            if (auto* d = pf::cast<pf::Date>(date)) byDate.emplace_back(d->timeIntervalSince1970(), key->description());
        std::stable_sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        pf::Dictionary* sizes = info->dictionaryForKey("sizes");
        for (size_t i = 0; excess >= 1 && i < byDate.size(); ++i) {
            evicted.push_back(byDate[i].second);
            // An entry without a recorded size is evicted when its turn comes but frees nothing,
            // so the loop goes on to the next.
            pf::Number* size = sizes->numberForKey(byDate[i].second);
            excess -= size ? size->longLongValue() : 0;
        }
        removeCachedResponseForCachedKeys(evicted);
    }
    saveCacheInfo();
}

bool KP_DiskURLCache::isCached(const pf::URL* url) {
    if (!url) return false;
    pf::AutoreleasePool pool;
    pf::URLRequest* plain = pf::URLRequest::requestWithURL(const_cast<pf::URL*>(url));
    if (URLCache::cachedResponseForRequest(plain)) return true;
    // Goes by the file, not by the index, and does not decode it, so true is no promise that
    // cachedResponseForRequest returns a hit.
    return pf::fileExists(entryPath(cacheKeyForURL(url)));
}

bool KP_DiskURLCache::clearCache() {
    std::error_code error;
    // The status of the link itself is asked for, so a link that leads nowhere counts as present
    // and is removed.
    if (!fs::exists(fs::symlink_status(diskCachePath_, error))) return false;
    fs::remove_all(diskCachePath_, error);
    return !error;
}

// ---------------------------------------------------------------------------
// The index

std::string KP_DiskURLCache::entryPath(const std::string& key) const {
    return pf::path::appendingPathComponent(diskCachePath_, key);
}

void KP_DiskURLCache::moveAsideWhatIsNoFolder() {
    moveAsideWhatIsMisplaced("KP_DiskURLCache", {diskCachePath_}, Misplaced::AnythingButAFolder);
}

void KP_DiskURLCache::createDiskCachePath() {
    // This has to come first: a file in the folder's place would pass the existence check below,
    // and no folder would be made.
    moveAsideWhatIsNoFolder();
    if (!pf::fileExists(diskCachePath_)) pf::createDirectories(diskCachePath_);
}

namespace {
// The index as read, or a fresh one when the file is missing or not shaped
// like an index. Entries of the wrong type or with a key that is no entry
// name are dropped.
pf::Dictionary* readIndex(const std::string& path, uint64_t* usage) {
    pf::Error* error = nullptr;
    auto* read = pf::fileExists(path) ? pf::cast<pf::Dictionary>(pf::propertyListFromFile(path, &error)) : nullptr;
    pf::Dictionary* accesses = read ? read->dictionaryForKey("accesses") : nullptr;
    pf::Dictionary* sizes = read ? read->dictionaryForKey("sizes") : nullptr;
    pf::Dictionary* index = pf::Dictionary::create();
    auto* freshAccesses = pf::Dictionary::create();
    auto* freshSizes = pf::Dictionary::create();
    uint64_t total = 0;
    if (accesses && sizes) {
        for (auto [key, date] : *accesses)
            if (isEntryKey(key) && pf::cast<pf::Date>(date)) freshAccesses->setObject(date, key);
        for (auto [key, size] : *sizes) {
            auto* n = pf::cast<pf::Number>(size);
            if (!isEntryKey(key) || !n || n->longLongValue() < 0) continue;
            freshSizes->setObject(n, key);
            total += n->unsignedLongLongValue();
        }
    } else if (pf::fileExists(path)) {
        pf::logf("KP_DiskURLCache: %s is not a cache index; starting a fresh one", path.c_str());
    }
    uint64_t stored = 0;
    // A missing, zero or negative value counts as 0. The smallest of the three numbers wins: 5000
    // stored against sizes that add up to 3000 gives 3000, and the cap makes the result fit the
    // 32-bit counter.
    if (pf::Number* n = read ? read->numberForKey("diskUsage") : nullptr; n && n->longLongValue() > 0)
        stored = n->unsignedLongLongValue();
    *usage = std::min<uint64_t>({stored, total, UINT32_MAX});
    index->setObject(pf::Number::numberWithUnsignedLongLong(*usage), "diskUsage");
    index->setObject(freshAccesses, "accesses");
    index->setObject(freshSizes, "sizes");
    return index;
}
}  // namespace

pf::Dictionary* KP_DiskURLCache::diskCacheInfo() {
    // The quick way once loaded. The acquire pairs with the release store below, so a thread that
    // sees true also sees the finished index and counter.
    if (infoLoaded_.load(std::memory_order_acquire)) return diskCacheInfo_.get();
    std::lock_guard lock(loadLock_);
    // Another thread may have finished loading while this one waited. Loading again would replace
    // the index under its users and set a second timer.
    if (infoLoaded_.load(std::memory_order_relaxed)) return diskCacheInfo_.get();
    pf::AutoreleasePool pool;
    uint64_t usage = 0;
    moveAsideWhatIsNoFolder();
    diskCacheInfo_ = readIndex(pf::path::appendingPathComponent(diskCachePath_, kInfoFile), &usage);
    diskCacheUsage_.store(static_cast<uint32_t>(usage));
    diskCacheInfoDirty_.store(false);
    infoLoaded_.store(true, std::memory_order_release);
    scheduleMaintenance();
    return diskCacheInfo_.get();
}

void KP_DiskURLCache::scheduleMaintenance() {
    // The posted function and the timer both hold the cache weakly, so neither of them keeps it
    // alive.
    pf::Weak<KP_DiskURLCache> weak(this);
    auto schedule = [weak] {
        pf::Ref<KP_DiskURLCache> self = weak.lock();
        if (!self) return;
        pf::RunLoop& loop = pf::RunLoop::current();
        pf::Timer* timer = loop.scheduleTimer(kMaintenanceInterval, true, [weak](pf::Timer* t) {
            if (pf::Ref<KP_DiskURLCache> cache = weak.lock())
                cache->periodicMaintenance();
            else
                t->invalidate();
        });
        std::lock_guard lock(self->maintenanceLock_);
        self->periodicMaintenanceTimer_ = timer;
        self->timerLoop_ = &loop;
    };
    // A worker thread's loop may never turn: such a first use leaves the
    // timer to the main loop.
    if (pf::RunLoop::isMainThread())
        schedule();
    else
        pf::RunLoop::main().post(schedule);
}

void KP_DiskURLCache::saveCacheInfo() {
    // The folder is made again if need be before each save, since clearCache may have deleted it.
    createDiskCachePath();
    pf::Dictionary* info = diskCacheInfo();
    // Held during the write, so the index cannot change while it is being written out.
    std::lock_guard lock(infoLock_);
    pf::Error* error = nullptr;
    if (!pf::writePropertyListToFile(info, pf::path::appendingPathComponent(diskCachePath_, kInfoFile),
                                     pf::PropertyListFormat::XML, &error))
        pf::logf("KP_DiskURLCache: cannot save the index: %s", error ? error->localizedDescription().c_str() : "");
    diskCacheInfoDirty_.store(false);
}

KP_NetOperation* KP_DiskURLCache::periodicMaintenanceOperation() const {
    std::lock_guard lock(maintenanceLock_);
    return periodicMaintenanceOperation_.get();
}

void KP_DiskURLCache::periodicMaintenance() {
    pf::Ref<KP_NetOperation> previous;
    {
        std::lock_guard lock(maintenanceLock_);
        previous = std::move(periodicMaintenanceOperation_);
    }
    // Work left over from the last run gives way to a fresh look at the state below.
    if (previous) previous->cancel();
    pf::Weak<KP_DiskURLCache> weak(this);
    pf::Ref<KP_NetOperation> operation;
    // Balancing is checked first and saves the index itself when it runs, so one operation a run
    // is enough. A usage exactly at the capacity still fits and needs no balancing.
    if (diskCacheUsage_.load() > diskCapacity()) {
        operation = pf::make<BlockOperation>([weak] {
            if (auto self = weak.lock()) self->balanceDiskUsage();
        });
    } else if (diskCacheInfoDirty_.load()) {
        operation = pf::make<BlockOperation>([weak] {
            if (auto self = weak.lock()) self->saveCacheInfo();
        });
    } else {
        return;
    }
    {
        std::lock_guard lock(maintenanceLock_);
        periodicMaintenanceOperation_ = operation;
    }
    ioQueue_->addOperation(operation.get());
}

}  // namespace kp
