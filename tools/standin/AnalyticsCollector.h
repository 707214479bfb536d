// The analytics collector of the stand-in: the upload body decoded, each part
// checked (checksum, head, session records), for the route and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

struct AnalyticsEvent {
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
    int64_t startOffset = 0;
    int64_t duration = 0;
};

struct AnalyticsError {
    int64_t when = 0;
    std::string id, message, exception;
};

struct AnalyticsRecord {
    unsigned serializationVersion = 0;
    std::string appVersion;
    int64_t start = 0, length = 0, pause = 0;
    std::string locale, timeZone;
    bool internetAvailable = false;
    std::string userID;
    double latitude = 0, longitude = 0;
    float accuracy = 0;
    int32_t pageViews = 0;
    int gender = -1;
    bool hasAge = false;
    int64_t age = 0;
    std::vector<std::pair<std::string, int32_t>> eventCounts;
    std::vector<AnalyticsEvent> events;
    bool eventLogComplete = false;
    int32_t totalErrors = 0;
    std::vector<AnalyticsError> errors;
    unsigned adImpressions = 0, promoSpotImpressions = 0;
};

struct AnalyticsPayload {
    bool ok = false;
    std::string error;                // why it could not be decoded
    uint32_t checksum = 0;            // as sent
    uint32_t computedChecksum = 0;    // over the bytes before it
    std::vector<unsigned> adRequest;  // the ad-request block's numbers after its count
    int64_t imageCacheStamp = 0;
    std::vector<int64_t> storedImageIds;
    unsigned deviceKind = 0, agentMark = 0;
    int64_t sentAt = 0;
    std::string apiKey, appVersion;
    std::string phoneID;
    std::string macDigest;  // 20 bytes
    std::string generatedID;
    int generatedIDStatus = 0;
    int64_t firstUse = 0, sessionStart = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<AnalyticsRecord> records;
};

// The collector's checksum of some bytes (0 for fewer than four).
uint32_t analyticsChecksum(std::string_view bytes);
AnalyticsPayload decodeAnalyticsPayload(std::string_view body);

// Reply bodies the collector answers, chosen by the path segment before
// "aas.do" ("/analytics/<kind>/aas.do"; none: "ok").
std::string analyticsReplyBody(std::string_view kind);

}  // namespace standin
