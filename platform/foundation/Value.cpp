/*
 * Implements the byte block, null, date and error values. Equality goes through dynamic_cast, so
 * nullptr or an object of another type simply compares unequal. Dates take the current time from
 * clock(), and errors keep their readable text in the user-info dictionary, with a generic
 * sentence built from domain and code when there is none.
 */
#include "platform/foundation/Value.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pf {

// ----- Data -----------------------------------------------------------------------

Data::Data(const void* bytes, size_t length) : Object(ValueKind::Data) {
    if (bytes && length) bytes_.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
}

Data* Data::create() { return autoreleased<Data>(); }

Data* Data::dataWithBytes(const void* bytes, size_t length) { return autoreleased<Data>(bytes, length); }

Data* Data::dataWithContentsOfFile(const std::string& path) { return readFile(path); }

void Data::appendBytes(const void* bytes, size_t length) {
    if (!bytes || !length) return;
    auto* p = static_cast<const uint8_t*>(bytes);
    // The source must not lie inside this object's own buffer, which insert may move; appendData()
    // copies first for that reason.
    bytes_.insert(bytes_.end(), p, p + length);
}

void Data::appendData(const Data* other) {
    if (!other) return;
    std::vector<uint8_t> tail = other->bytes_;  // other may be this
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
}

bool Data::isEqual(const Object* other) const {
    auto* d = dynamic_cast<const Data*>(other);
    return d && d->bytes_ == bytes_;
}

size_t Data::hash() const { return std::hash<std::string_view>()(view()); }

std::string Data::description() const {
    static const char hex[] = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 15];
    }
    out += '>';
    return out;
}

// The new object has its own bytes and a reference that the caller owns, which is why plistCopy()
// adopts it.
Object* Data::copy() const { return new Data(bytes_); }

// ----- Null -----------------------------------------------------------------------

Null* Null::null() {
    static Null* shared = new Null();  // never released
    return shared;
}

// ----- Date -----------------------------------------------------------------------

Date* Date::now() { return autoreleased<Date>(clock().wallTime()); }

Date* Date::dateWithTimeIntervalSince1970(double seconds) { return autoreleased<Date>(seconds); }

Date* Date::dateWithTimeIntervalSinceNow(double seconds) { return autoreleased<Date>(clock().wallTime() + seconds); }

double Date::timeIntervalSinceNow() const { return t_ - clock().wallTime(); }

int Date::compare(const Date* other) const {
    // A missing date counts as time 0, so a date before 1970 sorts ahead of nullptr.
    double o = other ? other->t_ : 0;
    return t_ < o ? -1 : (t_ > o ? 1 : 0);
}

bool Date::isEqual(const Object* other) const {
    auto* d = dynamic_cast<const Date*>(other);
    return d && d->t_ == t_;
}

// -0.0 and 0.0 compare equal but may hash differently, so both are hashed as 0.0 to keep equal
// dates in the same place in a table.
size_t Date::hash() const { return std::hash<double>()(t_ == 0 ? 0.0 : t_); }

std::string Date::description() const {
    // Rounds down rather than toward zero: -0.5 becomes -1 and prints as 1969-12-31 23:59:59.
    double whole = std::floor(t_);
    char buf[64];
    // Must precede the cast below, since converting a NaN, an infinity or an out-of-range double
    // to an integer is undefined.
    if (!std::isfinite(whole) || std::fabs(whole) > 1.0e15) {
        std::snprintf(buf, sizeof buf, "%g", t_);
        return buf;
    }
    time_t secs = static_cast<time_t>(whole);
    struct tm tmv;
    if (!gmtime_r(&secs, &tmv)) {
        std::snprintf(buf, sizeof buf, "%g", t_);
        return buf;
    }
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tmv);
    return buf;
}

// ----- Error ----------------------------------------------------------------------

Error::Error(std::string_view domain, long code, const Dictionary* userInfo)
    : domain_(domain), code_(code), userInfo_(make<Dictionary>()) {
    // The entries go into a dictionary of the error's own, so adding or removing entries in the
    // caller's later does not affect it.
    userInfo_->addEntriesFromDictionary(userInfo);
}

Error* Error::errorWithDomain(std::string_view domain, long code, const Dictionary* userInfo) {
    return autoreleased<Error>(domain, code, userInfo);
}

Error* Error::errorWithDescription(std::string_view domain, long code, std::string_view description) {
    auto* e = autoreleased<Error>(domain, code);
    e->userInfo_->setObject(String::create(description), NSLocalizedDescriptionKey);
    return e;
}

std::string Error::localizedDescription() const {
    if (String* s = userInfo_->stringForKey(NSLocalizedDescriptionKey)) return s->str();
    char buf[64];
    // Domain "net" with code 7 ends the sentence with "(net error 7.)".
    std::snprintf(buf, sizeof buf, " error %ld.)", code_);
    return "The operation couldn't be completed. (" + domain_ + buf;
}

bool Error::isEqual(const Object* other) const {
    auto* e = dynamic_cast<const Error*>(other);
    return e && e->domain_ == domain_ && e->code_ == code_ && e->userInfo_->isEqual(userInfo_.get());
}

std::string Error::description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", code_);
    return "Error Domain=" + domain_ + " Code=" + buf + " \"" + localizedDescription() + "\"";
}

void setError(Error** out, Error* error) {
    // A caller that wants no details passes nullptr, and functions can report errors without
    // testing for that themselves.
    if (out) *out = error;
}

}  // namespace pf
