/*
 * Turns typed values into bytes at the end of a pf::Data that the caller passes in. Numbers,
 * string and blob lengths included, pass through appendBigEndian, which gets the value widened to
 * 64 bits and a byte count. Times and intervals go through millis first, so they share one rule
 * for rounding and range. Nothing is tagged or padded, so a reader must know the order of the
 * fields.
 */
#include "services/analytics/TallyProtocolData.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/Value.h"

namespace {
void appendBigEndian(uint64_t value, int bytes, pf::Data& data) {
    uint8_t out[8];
    // The highest of the wanted bytes goes first and higher ones are dropped: 0x1234 as two bytes
    // is 12 34, and -1 through appendByte is FF.
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    data.appendBytes(out, static_cast<size_t>(bytes));
}
}  // namespace

void TallyProtocolData::appendBoolean(bool value, pf::Data& data) { appendBigEndian(value ? 1 : 0, 1, data); }
void TallyProtocolData::appendByte(int value, pf::Data& data) { appendBigEndian(static_cast<uint8_t>(value), 1, data); }
void TallyProtocolData::appendUshort(unsigned value, pf::Data& data) {
    appendBigEndian(static_cast<uint16_t>(value), 2, data);
}
void TallyProtocolData::appendInt(int32_t value, pf::Data& data) {
    appendBigEndian(static_cast<uint32_t>(value), 4, data);
}
void TallyProtocolData::appendLong(int64_t value, pf::Data& data) {
    appendBigEndian(static_cast<uint64_t>(value), 8, data);
}
void TallyProtocolData::appendFloat(float value, pf::Data& data) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendBigEndian(bits, 4, data);
}
void TallyProtocolData::appendDouble(double value, pf::Data& data) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    appendBigEndian(bits, 8, data);
}

int64_t TallyProtocolData::millis(double seconds) {
    double ms = std::trunc(seconds * 1000.0);
    // NaN fails both comparisons below, so it is caught before them. The limits there are plus and
    // minus 2^63; INT64_MAX itself has no exact double, and casting 2^63 would be undefined, hence
    // >=.
    if (std::isnan(ms)) return 0;
    if (ms >= 9.2233720368547758e18) return INT64_MAX;
    if (ms <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(ms);
}

void TallyProtocolData::appendTimestamp(const pf::Date* date, pf::Data& data) {
    appendLong(date ? millis(date->timeIntervalSince1970()) : 0, data);
}

const pf::String* TallyProtocolData::limitStringLength(const pf::String* text) {
    if (!text || text->length() <= 255) return text;
    return text->substringToIndex(255);
}

void TallyProtocolData::appendString(const pf::String* text, pf::Data& data) {
    const pf::String* limited = limitStringLength(text);
    if (!limited) {
        appendUshort(0, data);
        return;
    }
    const std::string& bytes = limited->str();
    // 255 UTF-16 units take at most 765 bytes of UTF-8, so the count fits the two bytes.
    appendUshort(static_cast<unsigned>(bytes.size()), data);
    data.appendBytes(bytes.data(), bytes.size());
}

void TallyProtocolData::appendString(std::string_view utf8, pf::Data& data) {
    pf::String text(utf8);
    appendString(&text, data);
}

void TallyProtocolData::appendTinyData(const pf::Data* blob, pf::Data& data) {
    // A blob of 300 bytes writes 44 and its first 44 bytes, so length and body agree; one of 256
    // writes a lone 0.
    size_t n = blob ? blob->length() % 256 : 0;
    appendByte(static_cast<int>(n), data);
    if (n) data.appendBytes(blob->bytes(), n);
}

void TallyProtocolData::appendShortData(const pf::Data* blob, pf::Data& data) {
    size_t n = blob ? blob->length() : 0;
    appendUshort(static_cast<unsigned>(n % 65536), data);
    if (n) data.appendBytes(blob->bytes(), n);
}

// Negative when the second date is the earlier one; resumeSession and sessionLength deal with that
// themselves.
int64_t TallyProtocolData::timeIntervalFrom(const pf::Date* from, const pf::Date* to) {
    if (!from || !to) return 0;
    return millis(to->timeIntervalSince1970() - from->timeIntervalSince1970());
}
