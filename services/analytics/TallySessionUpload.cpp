// The upload payload with its checksum, the upload itself and the reading
// of the collector's reply.
#include <mutex>

#include "platform/foundation/Thread.h"
#include "platform/gles/Device.h"
#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallyFileCache.h"
#include "services/analytics/TallyHTTP.h"
#include "services/analytics/TallyProtocolData.h"
#include "services/analytics/TallySession.h"
#include "services/analytics/TallyUtil.h"

using pf::Ref;

// Looks up a parser by the index in BlockReader::parser, which here is 0 to 3. The result can be
// null, and readReply checks for that.
TallyAdParser* tallyAdParser(int which);

namespace {
// Spreads bytes into one element per bit, most significant bit first, so 0x80 becomes 1 followed
// by seven zeros. The checksum needs this form because its window moves by single bits, not bytes.
std::vector<uint8_t> toBits(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> bits(length * 8);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
    return bits;
}
}  // namespace

// Slides a 32-bit window over the data one bit at a time, XORs it with K and writes the result
// back before moving on, so each step works on bits the earlier steps changed. The value of the
// last window is the checksum. Four bytes give one window, hence simply their big-endian value XOR
// K; five bytes give nine windows. Input shorter than one window yields 0.
uint32_t TallySession::sessionsDataChecksum(const uint8_t* bytes, size_t length) {
    if (length < 4) return 0;
    const uint32_t K = 0xB2733599;
    std::vector<uint8_t> bits = toBits(bytes, length);
    uint32_t last = 0;
    // Written as a sum because size() - 32 on an unsigned type would need its own guard against
    // wrapping.
    for (size_t i = 0; i + 31 < bits.size(); ++i) {
        uint32_t w = 0;
        for (size_t j = 0; j < 32; ++j) w = (w << 1) | bits[i + j];
        uint32_t x = w ^ K;
        // Must happen before the next step: the following window shares 31 of these bits.
        for (size_t j = 0; j < 32; ++j) bits[i + j] = (x >> (31 - j)) & 1;
        last = x;
    }
    return last;
}

// The sum covers everything already in the buffer and is computed before its own four bytes are
// added, so this has to be the last append to a payload.
void TallySession::appendSessionsDataChecksum(pf::Data& data) {
    TallyProtocolData::appendInt(static_cast<int32_t>(sessionsDataChecksum(data.bytes(), data.length())), data);
}

// Builds the payload as one sequence of fields without names, so the order and width of the
// appends are the format itself. Moving or dropping one shifts everything after it. Elements of
// sessions may be live TallySession objects or records already serialized; a null array gives a
// record count of 0.
pf::Data* TallySession::dataForSessions(pf::Array* sessions, bool offerRing, bool video, bool promoSpot, bool recall) {
    using P = TallyProtocolData;
    Ref<TallySession> current = currentSession();
    pf::Data* out = pf::Data::create();
    pf::Data& d = *out;
    P::appendUshort(19, d);
    // With a flag set this section is three numbers, otherwise a single 0. Offer ring alone writes
    // 3, 4, 0; promo spot alone writes 3, 0, 1; both write 3, 4, 1.
    if (offerRing || video || promoSpot || recall) {
        // The image cache is set up here, before its instance is read below, so that the timestamp
        // and ids can come from it. Without a current session or key the file cache gets an empty
        // key.
        TallyFileCache* files = TallyFileCache::createInstanceWithApiKey(
            current && current->apiKey() ? current->apiKey()->str() : std::string(), getAgentVersion());
        TallyImageCache::createInstanceWithFileCache(files);
        P::appendUshort(3, d);
        P::appendUshort(offerRing || video || recall ? 4 : 0, d);
        P::appendUshort(promoSpot ? 1 : 0, d);
    } else {
        P::appendUshort(0, d);
    }
    // May be null when no flag was set; the timestamp and the id count then go out as 0.
    TallyImageCache* images = TallyImageCache::instance();
    P::appendLong(images ? images->cacheUpdateTimestamp() : 0, d);
    pf::Array* ids = images ? images->storedIds() : nullptr;
    P::appendUshort(ids ? static_cast<unsigned>(ids->count()) : 0, d);
    if (ids) {
        for (pf::Object* id : *ids) {
            P::appendByte(1, d);
            auto* text = dynamic_cast<pf::String*>(id);
            // An id that is no string is still written, as 0, because the count above already
            // includes it.
            P::appendLong(text ? text->longLongValue() : 0, d);
        }
    }
    P::appendUshort(TallyUtil::isIPad() ? 8 : 2, d);
    P::appendUshort(68, d);
    P::appendTimestamp(pf::Date::now(), d);
    P::appendString(current ? current->apiKey() : nullptr, d);
    P::appendString(current ? current->appVersion() : nullptr, d);
    P::appendUshort(3, d);
    P::appendUshort(0, d);
    P::appendString(phoneID(), d);
    P::appendUshort(2, d);
    P::appendShortData(getMACBasedUID(), d);
    P::appendUshort(3, d);
    // The call fills status while producing the string, so the byte that follows must be appended
    // after it.
    int status = 0;
    P::appendString(getCFUUIDBasedUIDAndStatus(&status), d);
    P::appendByte(status, d);
    P::appendTimestamp(initialTimestamp(), d);
    P::appendTimestamp(current ? current->startTime() : nullptr, d);

    pf::Dictionary* properties = pf::Dictionary::create();
    properties->setObject(pf::String::create(devicePlatform()), "device.model.1");
    properties->setObject(pf::String::create(std::to_string(static_cast<int>(pf::device().pointsWide))), "scr.width");
    properties->setObject(pf::String::create(std::to_string(static_cast<int>(pf::device().pointsHigh))), "scr.height");
    P::appendUshort(static_cast<unsigned>(properties->count()), d);
    for (auto [key, value] : *properties) {
        P::appendString(key->description(), d);
        P::appendString(value->description(), d);
    }

    // Records are gathered in a buffer of their own because their count precedes them in the
    // payload and is known only after the loop.
    auto records = pf::make<pf::Data>();
    unsigned count = 0;
    if (sessions) {
        for (pf::Object* element : *sessions) {
            // The guard is per element: a session that fails to serialize is reported and left
            // out, and the others still go. The count rises only after a record is appended, so of
            // three elements with one failing it is 2.
            try {
                pf::Data* record = nullptr;
                if (auto* session = dynamic_cast<TallySession*>(element)) {
                    record = session->data();
                } else {
                    record = dynamic_cast<pf::Data*>(element);
                }
                if (!record) continue;
                records->appendData(record);
                ++count;
            } catch (...) {
                TallyUtil::handleCurrentException();
            }
        }
    }
    P::appendUshort(count, d);
    d.appendData(records);
    appendSessionsDataChecksum(d);
    return out;
}

// ---------------------------------------------------------------- upload

std::mutex& TallySession::getNetworkLock() {
    static std::mutex lock;  // made once, safely, on first use
    return lock;
}

// Runs one upload at a time under the network lock, which is held until the reply has been read. A
// call that finds the lock taken is dropped, not queued. Exceptions from the body end in
// tallyGuard, so callers see neither them nor a result.
void TallySession::sendSessionsToServer(bool withTimeout, bool useWebView, bool offerRing, bool video, bool promoSpot,
                                        bool recall, bool sendCurrentSession) {
    std::unique_lock<std::mutex> lock(getNetworkLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        TallyUtil::debugLog("Could not acquire network lock. Skipping");
        return;
    }
    tallyGuard([&] {
        TallyUtil::debugLog("TallyAnalytics: Sending sessions to server withTimeout[%d]", withTimeout ? 1 : 0);
        pf::AutoreleasePool pool;
        pf::Array* stored = savedSessions();
        pf::Array* sessions = stored;
        Ref<TallySession> current = currentSession();
        if (sendCurrentSession) {
            pf::Data* record = current ? current->data() : nullptr;
            // Caught by the guard around this body: the upload is given up before anything is sent
            // or removed.
            if (!record) throw TallyException("NSInvalidArgumentException", "no record of the current session to add");
            // The current record goes into a copy, so stored still names just the sessions from
            // the store when they are removed below.
            sessions = pf::Array::arrayWithArray(stored);
            sessions->addObject(record);
        }
        pf::Dictionary* headers = pf::Dictionary::create();
        headers->setObject(pf::String::create("application/octet-stream"), "Content-Type");
        int timeout = withTimeout ? 5 : 20;

        TallyHTTPResponse* response = nullptr;
        // With a saved response URL set nothing is posted; the reply is read from there and
        // handled like one from the collector.
        std::string saved = TallyAnalytics::savedResponseURL();
        if (!saved.empty()) {
            response = TallyHTTPResponse::readFromURL(saved);
        } else {
            pf::Data* body = dataForSessions(sessions, offerRing, video, promoSpot, recall);
            response = TallyHTTPEater::sendMethod("POST", pf::URL::URLWithString(TallyAnalytics::serverURL()), body,
                                                  headers, timeout, useWebView);
            if (response && TallyUtil::isDebugLogEnabled()) response->saveToDisk();
        }
        // Leaves only the guarded body. A timed upload does no bookkeeping and reads no reply, so
        // the sessions it carried are not removed from the store here.
        if (withTimeout) return;
        // Fetched again after the send, so the availability flag goes to the session that is
        // current now.
        current = currentSession();
        if (response && response->isSuccess()) {
            if (current) current->setInternetAvailable(true);
            // Only what this upload carried leaves the store: a session stored
            // while it ran waits for the next upload.
            removeSentSessions(stored);
            setSentSession();
            TallyUtil::debugLog("TallyAnalytics: Sent %d session(s).", static_cast<int>(sessions->count()));
        } else {
            if (current) current->setInternetAvailable(false);
            TallyUtil::debugLog("TallyAnalytics: Could not connect to server.");
        }
        if ((offerRing || video || promoSpot || recall) && response && response->isSuccess())
            readReply(response->body());
    });
}

// Reads the four switches once, so the upload and the decision about the callbacks agree even if a
// switch changes meanwhile. The callbacks go out whether or not the upload succeeded.
void TallySession::sendSessionsToServerForOfferRing() {
    pf::AutoreleasePool pool;
    bool offerRing = TallyAnalytics::offerRingEnabled(), video = TallyAnalytics::videoAdsEnabled();
    bool promoSpot = TallyAnalytics::promoSpotEnabled(), recall = TallyAnalytics::recallEnabled();
    sendSessionsToServer(false, false, offerRing, video, promoSpot, recall, false);
    if (offerRing || video || promoSpot || recall) sendSavedAdStateCallbacks();
}

// The inner block drains the pool before the background task is stopped, so the upload and its
// temporaries are finished by then.
void TallySession::sendSessionsToServerForSessionPause() {
    {
        pf::AutoreleasePool pool;
        sendSessionsToServer(true, false, false, false, false, false, true);
    }
    TallyAnalytics::stopBackgroundTask();
}

void TallySession::sendSessionsToServerForEndOfSession() {
    sendSessionsToServer(true, false, false, false, false, false, true);
}

// The one variant that asks for the web view; it carries stored sessions without the current one.
void TallySession::sendSessionsToServerForAdditionalInfo() {
    sendSessionsToServer(true, true, false, false, false, false, false);
}

namespace {
// One row per parser. The switch is held as a function, so it is read when a reply arrives, not
// when the table is built.
struct BlockReader {
    int parser;  // index of tallyAdParser
    bool (*enabled)();
    const char* name;      // in the log lines
    const char* variable;  // the parser's slot, in the log lines
    bool announces;        // writes "about to invoke" and "not available"
};

// Row order matters: each parser starts where the one before it stopped.
const BlockReader kOfferReaders[] = {
    {0, &TallyAnalytics::offerRingEnabled, "OfferRing", "gOfferRingAdParser", true},
    {1, &TallyAnalytics::videoAdsEnabled, "Reel", "gVideoAdParser", true},
    {3, &TallyAnalytics::recallEnabled, "Recall", "gRecallAdParser", false},
};
const BlockReader kPromoReaders[] = {
    {2, &TallyAnalytics::promoSpotEnabled, "PromoSpot", "gPromoSpotAdParser", true},
};
}  // namespace

// Walks the reply block by block. The tag selects a table of readers but is not skipped here, so
// the first parser that runs is handed the tag as well. Each parser returns the position after
// what it read.
void TallySession::readReply(const pf::Data* body) {
    if (!body || body->length() == 0) return;
    const uint8_t* start = body->bytes();
    const uint8_t* end = start + body->length();
    const uint8_t* cursor = start;
    const int total = static_cast<int>(std::min<size_t>(body->length(), INT32_MAX));
    int remaining = total;
    TallyUtil::debugLog("TallyAnalytics: about to invoke Parser(s). bufferLength [%d] remainingBufferLength [%d]",
                        total, remaining);
    while (true) {
        // A tag needs two bytes; a lone last byte ends the reading.
        if (remaining < 2) break;
        // Big-endian: bytes 01 02 give 258 and 02 01 give 513.
        int16_t tag = static_cast<int16_t>((cursor[0] << 8) | cursor[1]);
        const BlockReader* readers = nullptr;
        size_t count = 0;
        if (tag == 258) {
            readers = kOfferReaders;
            count = std::size(kOfferReaders);
        } else if (tag == 513) {
            readers = kPromoReaders;
            count = std::size(kPromoReaders);
        } else {
            TallyUtil::debugLog("TallyAnalytics: unrecognized block tag [%d].", tag);
            break;
        }
        // Kept to notice a round without progress. If every reader of the block is switched off,
        // the cursor stays put and the loop would otherwise never end.
        const uint8_t* before = cursor;
        bool stop = false;
        for (size_t i = 0; i < count; ++i) {
            const BlockReader& r = readers[i];
            if (!r.enabled()) continue;
            if (r.announces) TallyUtil::debugLog("TallyAnalytics: about to invoke %s ad parser", r.name);
            TallyAdParser* parser = tallyAdParser(r.parser);
            if (!parser) {
                if (r.announces) TallyUtil::debugLog("TallyAnalytics: %s ad parser is not available.", r.name);
                // Later rows still get their turn at the same position, but no further block is
                // read.
                stop = true;
                continue;
            }
            TallyUtil::debugLog("TallyAnalytics: %s class [%s] address [%p]", r.variable, parser->parserClassName(),
                                static_cast<void*>(parser));
            if (!parser->respondsToParseData()) {
                TallyUtil::debugLog("TallyAnalytics: %s ad parser did not respond to parseData:bufferLength.", r.name);
                stop = true;
                continue;
            }
            const uint8_t* next = parser->parseData(cursor, static_cast<int32_t>(end - cursor));
            // A parser may only move forward within the reply.
            if (!next || next < cursor || next > end) {
                // The cursor keeps the last accepted position, and the remaining rows are dropped,
                // since their starting point is unknown.
                stop = true;
                break;
            }
            cursor = next;
            TallyUtil::debugLog("TallyAnalytics: %s ad parser finished. aggregate bytes scanned [%d]", r.name,
                                static_cast<int>(cursor - start));
        }
        // Measured from the start of the reply: after 40 of 100 bytes, 60 remain.
        remaining = total - static_cast<int>(cursor - start);
        TallyUtil::debugLog("TallyAnalytics: buffer length [%d] remaining buffer length [%d].", total, remaining);
        if (stop || remaining <= 0 || cursor == before) break;
    }
}
