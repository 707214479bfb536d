// gzip streams for the HTTP library: the compressor makes gzip request bodies,
// the decompressor inflates gzip or zlib response bodies, buffer by buffer, a
// whole data object at once, or one file into another.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace kp {

// Domain of every error of the HTTP library.
inline constexpr const char* kNetHTTPRequestErrorDomain = "NetHTTPRequestErrorDomain";
inline constexpr long kNetCompressionErrorType = 11;

class KP_NetDataCompressor : public pf::Object {
public:
    PF_CLASS(KP_NetDataCompressor)
    ~KP_NetDataCompressor() override;

    // A new autoreleased compressor with its stream set up.
    static KP_NetDataCompressor* compressor();
    pf::Error* setupStream();
    pf::Error* closeStream();
    bool streamReady() const { return streamReady_; }

    // The gzip bytes this buffer produces (autoreleased), nullptr for an empty
    // buffer or on error (*error set when given).
    pf::Data* compressBytes(const uint8_t* bytes, size_t length, pf::Error** error, bool shouldFinish);
    // The gzip form of the data; nullptr for empty data (no error) or on error.
    static pf::Data* compressData(const pf::Data* data, pf::Error** error);
    static bool compressDataFromFile(const std::string& source, const std::string& destination, pf::Error** error);

    static pf::Error* deflateErrorWithCode(int code);

private:
    z_stream zStream_{};
    bool streamReady_ = false;
};

class KP_NetDataDecompressor : public pf::Object {
public:
    PF_CLASS(KP_NetDataDecompressor)
    // Inflated bytes one decompressor may produce before it fails: a small
    // hostile body must not inflate without bound.
    static constexpr uint64_t kDefaultMaxInflatedLength = 256ull << 20;

    ~KP_NetDataDecompressor() override;

    static KP_NetDataDecompressor* decompressor();
    pf::Error* setupStream();
    pf::Error* closeStream();
    bool streamReady() const { return streamReady_; }
    // True once the end of a gzip member (or zlib stream) was read.
    bool streamEnded() const { return streamEnded_; }

    // The inflated bytes of this buffer (autoreleased; empty data when it gives
    // none) or nullptr with *error set.
    pf::Data* uncompressBytes(const uint8_t* bytes, size_t length, pf::Error** error);
    // The inflated form of the data; nullptr on error, including data that ends
    // before its compressed stream does or inflates beyond `maxLength`.
    static pf::Data* uncompressData(const pf::Data* data, pf::Error** error, uint64_t maxLength = maxInflatedLength());
    static bool uncompressDataFromFile(const std::string& source, const std::string& destination, pf::Error** error,
                                       uint64_t maxLength = maxInflatedLength());
    // Whether the gzip or zlib data inflates to more than `limit` bytes
    // (found out in small steps, keeping none of the output).
    static bool inflatesBeyond(const pf::Data* data, uint64_t limit);

    static pf::Error* inflateErrorWithCode(int code);
    // The error of a stream that ended early.
    static pf::Error* truncatedError();

    // Process-wide bound on one decompressor's output, the default of each
    // new decompressor's own.
    static void setMaxInflatedLength(uint64_t bytes);
    static uint64_t maxInflatedLength();
    uint64_t maximumLength() const { return maxLength_; }
    void setMaximumLength(uint64_t bytes) { maxLength_ = bytes; }

private:
    z_stream zStream_{};
    bool streamReady_ = false;
    bool streamEnded_ = false;
    uint64_t produced_ = 0;
    uint64_t maxLength_ = maxInflatedLength();
};

}  // namespace kp
