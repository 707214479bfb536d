// The analytics collector: takes the binary upload, recomputes its checksum,
// decodes the head and every session record, and answers 400 with the reason
// when any of it is wrong. The reply body is chosen by the path:
//   /analytics/aas.do            success, empty body
//   /analytics/<kind>/aas.do     success with the tagged blocks of <kind>
//                                (offers, promo, both, unknown, ok)
//   /analytics/adstate/...       ad-state notifications (GET), answered "OK"
#include "tools/standin/AnalyticsCollector.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <cstring>
#include <stdexcept>

namespace standin {

namespace {
// A posted upload goes from the route to collect, which has decodeAnalyticsPayload split off the
// last four bytes as the sent checksum and walk the rest with one Reader. Fields have no tags, so
// the order of the reads is the format, and readRecord carries on from wherever the head left the
// Reader. A failed check or a read past the end throws Cut, whose text becomes the payload's error
// and then the body of the 400 reply. Only a body that passes both the walk and the checksum
// reaches analyticsReplyBody.
struct Cut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    size_t left() const { return b_.size() - at_; }
    // Values are big-endian: the bytes 01 2C read as 300. The whole width is checked first, so a
    // short value throws without moving the position.
    uint64_t number(int bytes, const char* what) {
        need(static_cast<size_t>(bytes), what);
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(b_[at_++]);
        return v;
    }
    unsigned u8(const char* what) { return static_cast<unsigned>(number(1, what)); }
    unsigned u16(const char* what) { return static_cast<unsigned>(number(2, what)); }
    int32_t i32(const char* what) { return static_cast<int32_t>(number(4, what)); }
    int64_t i64(const char* what) { return static_cast<int64_t>(number(8, what)); }
    double f64(const char* what) {
        uint64_t bits = number(8, what);
        double d;
        // The bits are copied, not converted: 3F F0 followed by six zero bytes gives 1.0, where a
        // cast would turn the integer into a huge double.
        std::memcpy(&d, &bits, 8);
        return d;
    }
    float f32(const char* what) {
        uint32_t bits = static_cast<uint32_t>(number(4, what));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::string bytes(size_t n, const char* what) {
        need(n, what);
        std::string s(b_.substr(at_, n));
        at_ += n;
        return s;
    }
    // A 16-bit length comes before the text, so a string holds at most 65535 bytes, and length 0
    // gives an empty string without an error.
    std::string string(const char* what) { return bytes(u16(what), what); }

private:
    void need(size_t n, const char* what) {
        // Comparing with what is left, not adding n to the position, cannot overflow, and it keeps
        // at_ from ever passing the end, which left() relies on.
        if (left() < n) throw Cut(std::string("cut short in ") + what);
    }
    // Only a view is held, so the body must outlive the Reader; bytes() hands out copies that may
    // be kept.
    std::string_view b_;
    size_t at_ = 0;
};

// A record has no overall length, so its end is known only by reading every field in order. One
// field misread shifts all that follow, later records included.
AnalyticsRecord readRecord(Reader& r) {
    AnalyticsRecord rec;
    rec.serializationVersion = r.u16("record version");
    rec.appVersion = r.string("record app version");
    rec.start = r.i64("record start");
    rec.length = r.i64("record length");
    rec.pause = r.i64("record pause");
    rec.locale = r.string("record locale");
    rec.timeZone = r.string("record time zone");
    rec.internetAvailable = r.u8("record internet") != 0;
    rec.userID = r.string("record user id");
    if (r.u8("record location mark") != 1) throw Cut("record location mark is not 1");
    rec.latitude = r.f64("record latitude");
    rec.longitude = r.f64("record longitude");
    rec.accuracy = r.f32("record accuracy");
    rec.pageViews = r.i32("record page views");
    rec.gender = static_cast<int8_t>(r.u8("record gender"));
    rec.hasAge = r.u8("record age mark") != 0;
    // The eight age bytes are present only when the mark is not 0; reading them regardless would
    // swallow the event counts.
    if (rec.hasAge) rec.age = r.i64("record age");
    for (unsigned n = r.u16("event counts"); n > 0; --n) {
        // The name is read in its own statement because C++ does not fix the order in which
        // arguments are evaluated; with both reads in one call the count could be taken first.
        std::string name = r.string("event count name");
        rec.eventCounts.emplace_back(name, r.i32("event count"));
    }
    for (unsigned n = r.u16("events"); n > 0; --n) {
        AnalyticsEvent e;
        e.name = r.string("event name");
        for (unsigned p = r.u16("event parameters"); p > 0; --p) {
            std::string key = r.string("parameter key");
            e.parameters.emplace_back(key, r.string("parameter value"));
        }
        e.startOffset = r.i64("event offset");
        e.duration = r.i64("event duration");
        rec.events.push_back(std::move(e));
    }
    rec.eventLogComplete = r.u8("event log complete") != 0;
    rec.totalErrors = r.i32("total errors");
    for (unsigned n = r.u16("errors"); n > 0; --n) {
        AnalyticsError e;
        e.when = r.i64("error time");
        e.id = r.string("error id");
        e.message = r.string("error message");
        e.exception = r.string("error exception");
        rec.errors.push_back(std::move(e));
    }
    rec.adImpressions = r.u16("ad impressions");
    // Impressions carry no length: a record holding any cannot be followed.
    if (rec.adImpressions) throw Cut("ad impressions cannot be delimited");
    rec.promoSpotImpressions = r.u16("promo impressions");
    if (rec.promoSpotImpressions) throw Cut("promo impressions cannot be delimited");
    return rec;
}

Reply collect(const Received& request) {
    AnalyticsPayload payload = decodeAnalyticsPayload(request.body);
    if (!payload.ok) {
        Reply bad = Reply::text("bad payload: " + payload.error + "\n");
        bad.status = 400;
        return bad;
    }
    std::string kind = "ok";
    const std::string prefix = "/analytics/";
    // The 7 is the length of "/aas.do". "/analytics/aas.do" has 17 characters, not more than 11 +
    // 7, so kind stays "ok"; "/analytics/offers/aas.do" has 24, which leaves the 6 characters of
    // "offers".
    if (request.path.size() > prefix.size() + 7)
        kind = request.path.substr(prefix.size(), request.path.size() - prefix.size() - 7);
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.body = analyticsReplyBody(kind);
    return reply;
}
}  // namespace

uint32_t analyticsChecksum(std::string_view bytes) {
    if (bytes.size() < 4) return 0;
    // The window slides one bit at a time over its own output.
    std::vector<uint8_t> bits(bytes.size() * 8);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1;
    uint32_t last = 0;
    // Each result is written back before the window moves, so the next one starts with 31 altered
    // bits and the order cannot change. Four bytes make one window, six bytes make 17, and the
    // last window's value is the checksum.
    for (size_t i = 0; i + 32 <= bits.size(); ++i) {
        uint32_t w = 0;
        for (size_t j = 0; j < 32; ++j) w = w << 1 | bits[i + j];
        w ^= 0xB2733599u;
        for (size_t j = 0; j < 32; ++j) bits[i + j] = (w >> (31 - j)) & 1;
        last = w;
    }
    return last;
}

AnalyticsPayload decodeAnalyticsPayload(std::string_view body) {
    AnalyticsPayload p;
    // Six bytes are the leading mark and the checksum; the test also keeps size() - 4 from
    // wrapping below zero.
    if (body.size() < 6) {
        p.error = "too short";
        return p;
    }
    std::string_view head = body.substr(0, body.size() - 4);
    Reader tail(body.substr(body.size() - 4));
    p.checksum = static_cast<uint32_t>(tail.number(4, "checksum"));
    p.computedChecksum = analyticsChecksum(head);
    try {
        Reader r(head);
        if (r.u16("leading mark") != 19) throw Cut("leading mark is not 19");
        unsigned blocks = r.u16("ad request");
        if (blocks != 0 && blocks != 3) throw Cut("ad request count is neither 0 nor 3");
        if (blocks) {
            p.adRequest.push_back(r.u16("ad request"));
            p.adRequest.push_back(r.u16("ad request"));
        }
        p.imageCacheStamp = r.i64("image cache stamp");
        for (unsigned n = r.u16("stored images"); n > 0; --n) {
            if (r.u8("image marker") != 1) throw Cut("image marker is not 1");
            p.storedImageIds.push_back(r.i64("image id"));
        }
        p.deviceKind = r.u16("device kind");
        p.agentMark = r.u16("second mark");
        if (p.agentMark != 68) throw Cut("second mark is not 68");
        p.sentAt = r.i64("sent at");
        p.apiKey = r.string("application key");
        p.appVersion = r.string("application version");
        if (r.u16("identifier count") != 3) throw Cut("identifier count is not 3");
        if (r.u16("identifier kind") != 0) throw Cut("first identifier kind is not 0");
        p.phoneID = r.string("device identifier");
        if (r.u16("identifier kind") != 2) throw Cut("second identifier kind is not 2");
        p.macDigest = r.bytes(r.u16("digest length"), "digest");
        if (r.u16("identifier kind") != 3) throw Cut("third identifier kind is not 3");
        p.generatedID = r.string("generated identifier");
        p.generatedIDStatus = static_cast<int>(r.u8("identifier status"));
        p.firstUse = r.i64("first use");
        p.sessionStart = r.i64("session start");
        for (unsigned n = r.u16("properties"); n > 0; --n) {
            std::string key = r.string("property name");
            p.properties.emplace_back(key, r.string("property value"));
        }
        for (unsigned n = r.u16("records"); n > 0; --n) p.records.push_back(readRecord(r));
        // Leftover bytes mean that a count or length was misread somewhere, even though every
        // single read succeeded.
        if (r.left()) throw Cut(std::to_string(r.left()) + " bytes after the last record");
    } catch (const Cut& cut) {
        // Fields decoded before the fault stay filled in, so callers must look at ok before using
        // them.
        p.error = cut.what();
        return p;
    }
    // Compared after the walk, so a malformed body reports the field at fault, not just a
    // mismatch.
    if (p.checksum != p.computedChecksum) {
        p.error = "checksum mismatch";
        return p;
    }
    p.ok = true;
    return p;
}

std::string analyticsReplyBody(std::string_view kind) {
    const std::string offers("\x01\x02OFFR", 6), promo("\x02\x01PROM", 6);
    if (kind == "offers") return offers;
    if (kind == "promo") return promo;
    if (kind == "both") return offers + promo;
    // The explicit length is needed: built from the bare literal, the string would end at its
    // first zero byte.
    if (kind == "unknown") return std::string("\x03\x00\x00\x00", 4);
    return {};
}

void addAnalyticsRoutes(Standin& standin) {
    standin.addRoute("POST", "/analytics/*", [](const Received& r) {
        // collect subtracts the length of this ending from the path, so the check must come first.
        if (!r.path.ends_with("/aas.do")) return Reply::notFound();
        return collect(r);
    });
    standin.addRoute("GET", "/analytics/adstate/*", [](const Received&) { return Reply::text("OK"); });
}

}  // namespace standin
