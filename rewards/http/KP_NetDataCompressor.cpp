/*
 * Compresses to gzip and inflates gzip or zlib data through zlib streams. Both classes follow one
 * order: setupStream, buffers in sequence, closeStream, with the destructor ending a stream still
 * open. The one-shot and file forms create their own object for this, and the file forms pass
 * convertFile a lambda that handles one chunk. The decompressor also remembers whether the stream
 * ended and how much it produced, which is how cut-off and oversized input are caught. Failures
 * come back as nullptr, false or an Error.
 */
#include "rewards/http/KP_NetDataCompressor.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace kp {

using pf::Data;
using pf::Error;

namespace {

// Also the test for the end of a file: a read shorter than this is taken as the last.
constexpr size_t kFileChunk = 262144;
// Smallest output step: a tiny input still gets room for the gzip header and
// trailer, so the buffer never starts empty.
constexpr size_t kMinStep = 1024;
// Atomic because it is process-wide. Each decompressor copies it when constructed, so a change
// affects only those made later.
std::atomic<uint64_t> gMaxInflated{KP_NetDataDecompressor::kDefaultMaxInflatedLength};

Error* codeError(const std::string& text) {
    return Error::errorWithDescription(kNetHTTPRequestErrorDomain, kNetCompressionErrorType, text);
}

Error* fileError(const std::string& text, Error* underlying) {
    auto* info = pf::Dictionary::create();
    info->setObject(pf::String::create(text), pf::NSLocalizedDescriptionKey);
    if (underlying) info->setObject(underlying, pf::NSUnderlyingErrorKey);
    return Error::errorWithDomain(kNetHTTPRequestErrorDomain, kNetCompressionErrorType, info);
}

Error* ioError(const std::string& path) {
    // An errno of 0 would read as success, so 5 (EIO) is reported then.
    return Error::errorWithDescription("NSPOSIXErrorDomain", errno ? errno : 5, "I/O error on " + path);
}

// Converts a file chunk by chunk into a temporary file beside the
// destination, renamed over it once whole; `step` turns one chunk (last: the
// final one) into output bytes or answers nullptr with the error set.
// `whole`, when given, is asked before the destination is replaced: an error
// leaves the destination as it was.
template <class Step>
bool convertFile(const char* verb, const std::string& source, const std::string& destination, Error** error,
                 Step step, const std::function<Error*()>& whole = nullptr) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(pf::openFileStreamForReading(source), &std::fclose);
    if (!in) {
        // As callers know it: a missing source leaves an empty destination.
        pf::writeFileAtomically(destination, "", 0);
        pf::setError(error, codeError(std::string(verb) + " of " + source + " failed the file does not exist"));
        return false;
    }
    pf::LockedFile out;
    Error* outError = nullptr;
    if (!out.createBeside(destination, pf::FileAccess::Shared, &outError)) {
        pf::setError(error, fileError(std::string(verb) + " of " + source +
                                          " failed because we were to create a file at " + destination,
                                      outError));
        return false;
    }
    // Shared by a failed write and a failed commit. It captures `outError` by reference, so it
    // reports whichever error was set last, and returns false for the caller to pass on.
    auto writeFailed = [&] {
        out.discard();
        pf::setError(error, fileError(std::string(verb) + " of " + source +
                                          " failed because we were unable to write to the destination data file at " +
                                          destination,
                                      outError));
        return false;
    };
    std::vector<char> chunk(kFileChunk);
    for (;;) {
        size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
        // Has to come before the `last` test: a failed read also returns a short count and would
        // pass for the end of the file.
        if (std::ferror(in.get())) {
            pf::setError(error, fileError(std::string(verb) + " of " + source +
                                              " failed because we were unable to read from the source data file",
                                          ioError(source)));
            out.discard();
            return false;
        }
        // A file of 300000 bytes gives reads of 262144 and 37856, the second being last. One of
        // exactly 262144 gives a full read and then an empty last one, so `step` must accept zero
        // bytes.
        bool last = got < kFileChunk;
        Error* stepError = nullptr;
        Data* produced = step(reinterpret_cast<const uint8_t*>(chunk.data()), got, last, &stepError);
        if (!produced) {
            pf::setError(error, stepError);
            out.discard();
            return false;
        }
        if (!out.write(produced->bytes(), produced->length(), &outError)) return writeFailed();
        if (last) break;
    }
    if (Error* partial = whole ? whole() : nullptr) {
        out.discard();
        pf::setError(error, partial);
        return false;
    }
    // A failed commit falls through to writeFailed, which discards the temporary file and answers
    // false.
    return out.commit(destination, &outError) || writeFailed();
}

}  // namespace

// ---------------------------------------------------------------------------

KP_NetDataCompressor::~KP_NetDataCompressor() {
    // The flag keeps zlib from ending a stream that was never set up or is already closed.
    if (streamReady_) closeStream();
}

KP_NetDataCompressor* KP_NetDataCompressor::compressor() {
    auto* c = pf::autoreleased<KP_NetDataCompressor>();
    // An error here is dropped; streamReady() tells the caller whether the stream can be used.
    c->setupStream();
    return c;
}

Error* KP_NetDataCompressor::setupStream() {
    // An open stream is kept as it is, so calling this twice neither leaks it nor restarts it.
    if (streamReady_) return nullptr;
    zStream_ = z_stream{};
    // In zlib's terms 31 is 15, the largest window, plus 16, which asks for a gzip header and
    // trailer.
    int rc = deflateInit2(&zStream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return deflateErrorWithCode(rc);
    streamReady_ = true;
    return nullptr;
}

Error* KP_NetDataCompressor::closeStream() {
    // Cleared first, so the destructor doesn't end the stream again when deflateEnd reports an
    // error.
    streamReady_ = false;
    int rc = deflateEnd(&zStream_);
    // deflateEnd answers Z_DATA_ERROR when a stream is dropped before it was finished. Its memory
    // is freed all the same, so that counts as a normal close.
    if (rc != Z_OK && rc != Z_DATA_ERROR) return deflateErrorWithCode(rc);
    return nullptr;
}

Error* KP_NetDataCompressor::deflateErrorWithCode(int code) {
    return codeError(pf::format("Compression of data failed with code %hi", static_cast<short>(code)));
}

// Results must be joined in call order. Without `shouldFinish` zlib may hold the input back, so
// empty data is a normal answer; the finishing call flushes what is held and writes the trailer.
// To compress anything more after that, close the stream and set it up again.
Data* KP_NetDataCompressor::compressBytes(const uint8_t* bytes, size_t length, Error** error, bool shouldFinish) {
    if (length == 0 && !shouldFinish) return nullptr;
    // Nothing to finish: the answer is nullptr with `error` left unset, unlike real input on a
    // closed stream, which is an error.
    if (length == 0 && !streamReady_) return nullptr;
    if (!streamReady_) {
        pf::setError(error, deflateErrorWithCode(Z_STREAM_ERROR));
        return nullptr;
    }
    // The buffer grows in steps of half the input, never by less than kMinStep,
    // and zlib is only ever told the room that really is left.
    size_t step = std::max(length / 2, kMinStep);
    std::vector<uint8_t> out(step);
    size_t used = 0;
    zStream_.next_in = const_cast<Bytef*>(bytes);
    zStream_.avail_in = static_cast<uInt>(length);
    for (;;) {
        // For 10000 input bytes the step is 5000: once 5000 bytes are used the buffer grows to
        // 10000. Growing may move the storage, so `next_out` is worked out afresh on each pass.
        if (used == out.size()) out.resize(out.size() + step);
        zStream_.next_out = out.data() + used;
        zStream_.avail_out = static_cast<uInt>(out.size() - used);
        int rc = deflate(&zStream_, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        used = out.size() - zStream_.avail_out;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only means no progress was possible, as when the previous pass filled the
        // buffer exactly and nothing was pending. The room left then ends the loop below.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            pf::setError(error, deflateErrorWithCode(rc));
            return nullptr;
        }
        if (zStream_.avail_out != 0) break;  // all input taken and nothing more pending
    }
    return Data::dataWithBytes(out.data(), used);
}

Data* KP_NetDataCompressor::compressData(const Data* data, Error** error) {
    if (!data || data->length() == 0) return nullptr;
    // Early returns need no close: releasing the last reference runs the destructor, which ends
    // the stream.
    pf::Ref<KP_NetDataCompressor> c = pf::make<KP_NetDataCompressor>();
    if (Error* e = c->setupStream()) {
        pf::setError(error, e);
        return nullptr;
    }
    Error* e = nullptr;
    Data* out = c->compressBytes(data->bytes(), data->length(), &e, true);
    if (!out) {
        pf::setError(error, e);
        return nullptr;
    }
    if (Error* closing = c->closeStream()) {
        pf::setError(error, closing);
        return nullptr;
    }
    return out;
}

bool KP_NetDataCompressor::compressDataFromFile(const std::string& source, const std::string& destination,
                                                Error** error) {
    pf::Ref<KP_NetDataCompressor> c = pf::make<KP_NetDataCompressor>();
    if (Error* e = c->setupStream()) {
        pf::setError(error, e);
        return false;
    }
    // An input that ends on a chunk boundary (an empty file too) is finished
    // by the last, empty, read: the gzip trailer is always written.
    return convertFile("Compression", source, destination, error,
                       [&](const uint8_t* bytes, size_t n, bool last, Error** e) -> Data* {
                           if (n == 0 && !last) return Data::create();
                           Data* d = c->compressBytes(bytes, n, e, last);
                           // nullptr without an error means there was nothing to compress. It
                           // becomes empty data, since convertFile takes nullptr as a failure.
                           return d ? d : (*e ? nullptr : Data::create());
                       }) &&
           [&] {
               // Reached only when the conversion succeeded; otherwise the destructor ends the
               // stream.
               Error* e = c->closeStream();
               pf::setError(error, e);
               return e == nullptr;
           }();
}

// ---------------------------------------------------------------------------

KP_NetDataDecompressor::~KP_NetDataDecompressor() {
    if (streamReady_) closeStream();
}

KP_NetDataDecompressor* KP_NetDataDecompressor::decompressor() {
    auto* d = pf::autoreleased<KP_NetDataDecompressor>();
    d->setupStream();
    return d;
}

void KP_NetDataDecompressor::setMaxInflatedLength(uint64_t bytes) { gMaxInflated.store(bytes); }
uint64_t KP_NetDataDecompressor::maxInflatedLength() { return gMaxInflated.load(); }

Error* KP_NetDataDecompressor::setupStream() {
    if (streamReady_) return nullptr;
    zStream_ = z_stream{};
    // 47 is 15, the largest window, plus 32, which makes zlib detect a gzip or zlib header by
    // itself.
    int rc = inflateInit2(&zStream_, 47);
    if (rc != Z_OK) return inflateErrorWithCode(rc);
    streamReady_ = true;
    streamEnded_ = false;
    // The limit applies per setup: a decompressor closed and set up again counts from zero.
    produced_ = 0;
    return nullptr;
}

Error* KP_NetDataDecompressor::closeStream() {
    // `streamEnded_` is left alone, so it can still be asked after the close.
    streamReady_ = false;
    int rc = inflateEnd(&zStream_);
    if (rc != Z_OK) return inflateErrorWithCode(rc);
    return nullptr;
}

Error* KP_NetDataDecompressor::inflateErrorWithCode(int code) {
    return codeError(pf::format("Decompression of data failed with code %hi", static_cast<short>(code)));
}

Error* KP_NetDataDecompressor::truncatedError() {
    return codeError("Decompression of data failed because the compressed data ended early");
}

// The position in the compressed stream is kept in `zStream_` between calls, so input may be split
// at any byte. Once the end was read, further bytes give empty data and no error.
Data* KP_NetDataDecompressor::uncompressBytes(const uint8_t* bytes, size_t length, Error** error) {
    if (!streamReady_) {
        pf::setError(error, inflateErrorWithCode(Z_STREAM_ERROR));
        return nullptr;
    }
    if (length == 0 || streamEnded_) return Data::create();
    size_t step = std::max(length / 2, kMinStep);
    // Starts with room for the input and half as much again: 10000 bytes get 15000 and grow by
    // 5000, while 100 bytes get 1124 and grow by 1024.
    std::vector<uint8_t> out(length + step);
    size_t used = 0;
    zStream_.next_in = const_cast<Bytef*>(bytes);
    zStream_.avail_in = static_cast<uInt>(length);
    uint64_t limit = maxLength_;
    while (zStream_.avail_in > 0) {
        if (used == out.size()) out.resize(out.size() + step);
        zStream_.next_out = out.data() + used;
        zStream_.avail_out = static_cast<uInt>(out.size() - used);
        int rc = inflate(&zStream_, Z_NO_FLUSH);
        used = out.size() - zStream_.avail_out;
        // Checked after each pass, so output that swells is stopped within about one buffer step
        // of the limit. Earlier calls count too: with a limit of 1000 and 900 already produced,
        // 100 more bytes pass and 150 fail.
        if (produced_ + used > limit) {
            pf::setError(error,
                         codeError(pf::format("Decompression of data failed because it inflates beyond %llu bytes",
                                              static_cast<unsigned long long>(limit))));
            return nullptr;
        }
        if (rc == Z_STREAM_END) {
            streamEnded_ = true;
            break;
        }
        // With room left, zlib can't go on without more input and another pass would loop forever.
        // With the buffer full, the next pass adds a step and tries again.
        if (rc == Z_BUF_ERROR && zStream_.avail_out != 0) break;
        // Also catches Z_NEED_DICT, a positive code: streams that need a preset dictionary are
        // refused.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            pf::setError(error, inflateErrorWithCode(rc));
            return nullptr;
        }
    }
    produced_ += used;
    return Data::dataWithBytes(out.data(), used);
}

Data* KP_NetDataDecompressor::uncompressData(const Data* data, Error** error, uint64_t maxLength) {
    if (!data || data->length() == 0) return nullptr;
    pf::Ref<KP_NetDataDecompressor> d = pf::make<KP_NetDataDecompressor>();
    d->setMaximumLength(maxLength);
    if (Error* e = d->setupStream()) {
        pf::setError(error, e);
        return nullptr;
    }
    Error* e = nullptr;
    Data* out = d->uncompressBytes(data->bytes(), data->length(), &e);
    if (!out) {
        pf::setError(error, e);
        return nullptr;
    }
    // inflate reports no error when its input simply stops, so this flag is what tells a cut
    // stream from a whole one.
    if (!d->streamEnded()) {
        pf::setError(error, truncatedError());
        return nullptr;
    }
    return out;
}

// Counts output while overwriting one 65536-byte buffer, so memory use stays flat whatever the
// data inflates to. With a limit of 100000, two full passes make 131072 and answer true. Damaged
// data answers false unless the limit was passed before the damage.
bool KP_NetDataDecompressor::inflatesBeyond(const Data* data, uint64_t limit) {
    if (!data || data->length() == 0) return false;
    z_stream z{};
    if (inflateInit2(&z, 47) != Z_OK) return false;  // gzip or zlib, as setupStream reads
    std::vector<uint8_t> sink(65536);
    z.next_in = const_cast<Bytef*>(data->bytes());
    z.avail_in = static_cast<uInt>(data->length());
    uint64_t produced = 0;
    bool beyond = false;
    for (;;) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        produced += sink.size() - z.avail_out;
        if (produced > limit) {
            beyond = true;
            break;
        }
        // With the input used up but the buffer full, output may still be pending, so the loop
        // goes round once more.
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) break;
    }
    inflateEnd(&z);
    return beyond;
}

// The `last` flag goes unused because the data marks its own end, which is checked once all chunks
// are read. An empty source therefore fails as truncated. The destructor ends the stream on
// success as well as on failure.
bool KP_NetDataDecompressor::uncompressDataFromFile(const std::string& source, const std::string& destination,
                                                    Error** error, uint64_t maxLength) {
    pf::Ref<KP_NetDataDecompressor> d = pf::make<KP_NetDataDecompressor>();
    d->setMaximumLength(maxLength);
    if (Error* e = d->setupStream()) {
        pf::setError(error, e);
        return false;
    }
    // A stream cut short leaves no part of it at the destination.
    return convertFile(
        "Decompression", source, destination, error,
        [&](const uint8_t* bytes, size_t n, bool, Error** e) { return d->uncompressBytes(bytes, n, e); },
        [&] { return d->streamEnded() ? nullptr : truncatedError(); });
}

}  // namespace kp
