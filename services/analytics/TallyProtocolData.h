// The byte writers of the upload format: every number big-endian; a string is
// an unsigned-short UTF-8 byte count and the bytes, after cutting it to 255
// UTF-16 code units; a time is a signed 64-bit count of milliseconds since 1970.
#pragma once

#include <cstdint>
#include <string_view>

namespace pf {
class Data;
class Date;
class String;
}  // namespace pf

class TallyProtocolData {
public:
    static void appendBoolean(bool value, pf::Data& data);
    static void appendByte(int value, pf::Data& data);         // low 8 bits
    static void appendUshort(unsigned value, pf::Data& data);  // low 16 bits
    static void appendInt(int32_t value, pf::Data& data);
    static void appendLong(int64_t value, pf::Data& data);
    static void appendFloat(float value, pf::Data& data);
    static void appendDouble(double value, pf::Data& data);
    // nullptr writes 0.
    static void appendTimestamp(const pf::Date* date, pf::Data& data);
    // nullptr writes 00 00.
    static void appendString(const pf::String* text, pf::Data& data);
    static void appendString(std::string_view utf8, pf::Data& data);
    // One length byte (length mod 256), then that many bytes of the blob.
    static void appendTinyData(const pf::Data* blob, pf::Data& data);
    // Length mod 65536 as an unsigned short, then the whole blob.
    static void appendShortData(const pf::Data* blob, pf::Data& data);

    // The text itself when it has at most 255 UTF-16 units, else its first 255.
    static const pf::String* limitStringLength(const pf::String* text);
    // Milliseconds from `from` to `to`, truncated toward zero; 0 when either is nullptr.
    static int64_t timeIntervalFrom(const pf::Date* from, const pf::Date* to);
    // Seconds times 1000, truncated toward zero and kept in the 64-bit range.
    static int64_t millis(double seconds);
};
