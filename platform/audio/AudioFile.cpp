/*
 * Opens audio files through libsndfile and hands out their contents either as stored bytes or as
 * 16-bit samples. Both classes open through openSndFile, which checks the path, the header and,
 * for WAV and CAF, the declared data size before any object is made. describe() then translates
 * libsndfile's format word into the description that later calls rely on, such as the frame size
 * in readBytes. Each reader or decoder owns its own handle, and with it one file position that its
 * reads and seeks move.
 */
#include "platform/audio/AudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pf {

namespace detail {

// Closes the handle on destruction, so each early return in openSndFile after a successful sf_open
// releases the file without further code.
struct SndFile {
    SNDFILE* handle = nullptr;
    SF_INFO info{};
    ~SndFile() {
        if (handle) sf_close(handle);
    }
};

}  // namespace detail

namespace {

constexpr bool kHostBigEndian = (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);

// The top byte is widened before the shift, because a byte of 0x80 or more shifted by 24 does not
// fit a signed int.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
// The halves are joined unsigned and converted at the end, so eight 0xFF bytes come out as -1, the
// value that the CAF check below tests for.
int64_t be64(const unsigned char* p) { return int64_t((uint64_t(be32(p)) << 32) | be32(p + 4)); }

// True when a WAV or CAF file declares more sample data than it holds.
// Other containers are left to libsndfile.
bool dataChunkTruncated(const std::string& path, int64_t fileSize) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened here is not called truncated; the caller goes by libsndfile's
    // verdict alone.
    if (!f) return false;
    unsigned char head[12];
    bool truncated = false;
    auto readAt = [f](int64_t offset, unsigned char* out, size_t n) {
        return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
    };
    if (readAt(0, head, 12) && (!std::memcmp(head, "RIFF", 4) || !std::memcmp(head, "RIFX", 4)) &&
        !std::memcmp(head + 8, "WAVE", 4)) {
        // RIFX is the big-endian form of RIFF, so its chunk sizes are read in the other byte
        // order.
        const bool big = head[3] == 'X';
        int64_t offset = 12;
        unsigned char chunk[8];
        while (offset + 8 <= fileSize && readAt(offset, chunk, 8)) {
            const uint32_t size = big ? be32(chunk + 4) : le32(chunk + 4);
            if (!std::memcmp(chunk, "data", 4)) {
                // The chunk header takes 8 bytes. In a file of 1044 bytes with the data chunk at
                // 36, a size of 1000 ends exactly at 1044 and passes, while 1001 counts as
                // truncated. Widening the size to 64 bits keeps the sum from wrapping.
                truncated = size != 0xFFFFFFFFu && offset + 8 + int64_t(size) > fileSize;
                break;
            }
            // RIFF chunks are padded to an even length: a size of 5 moves the offset by 8 + 5 + 1
            // = 14. Without the pad the scan would read later headers one byte off.
            offset += 8 + int64_t(size) + (size & 1);
        }
    } else if (readAt(0, head, 8) && !std::memcmp(head, "caff", 4)) {
        // A CAF file header is 8 bytes long, and each chunk header 12: a four-byte type and a
        // 64-bit size, with no padding between chunks.
        int64_t offset = 8;
        unsigned char chunk[12];
        while (offset + 12 <= fileSize && readAt(offset, chunk, 12)) {
            const int64_t size = be64(chunk + 4);
            if (!std::memcmp(chunk, "data", 4)) {
                // CAF allows -1 for a data chunk of unknown length, so that passes; other negative
                // sizes are rejected.
                truncated = size != -1 && (size < 0 || offset + 12 + size > fileSize);
                break;
            }
            // A negative size could move the scan backwards and keep it from ending.
            if (size < 0) break;
            offset += 12 + size;
        }
    }
    std::fclose(f);
    return truncated;
}

std::string containerName(int major) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "wav";
        case SF_FORMAT_CAF: return "caf";
        case SF_FORMAT_AIFF: return "aiff";
        case SF_FORMAT_FLAC: return "flac";
        case SF_FORMAT_OGG: return "ogg";
        case SF_FORMAT_MPEG: return "mp3";
        case SF_FORMAT_W64: return "w64";
        case SF_FORMAT_RF64: return "rf64";
        case SF_FORMAT_AU: return "au";
        default: return "other";
    }
}

AudioStreamDescription describe(detail::SndFile& f) {
    AudioStreamDescription d;
    d.sampleRate = f.info.samplerate;
    d.channelsPerFrame = f.info.channels;
    d.container = containerName(f.info.format & SF_FORMAT_TYPEMASK);
    int bits = 0;
    // The format word carries container and sample encoding in separate bit fields, hence the two
    // masks. Encodings not listed here leave bits at 0, so linearPCM stays false and readBytes
    // refuses the file.
    switch (f.info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
            bits = 8;
            d.isSignedInteger = true;
            break;
        case SF_FORMAT_PCM_U8: bits = 8; break;
        case SF_FORMAT_PCM_16:
            bits = 16;
            d.isSignedInteger = true;
            break;
        case SF_FORMAT_PCM_24:
            bits = 24;
            d.isSignedInteger = true;
            break;
        case SF_FORMAT_PCM_32:
            bits = 32;
            d.isSignedInteger = true;
            break;
        case SF_FORMAT_FLOAT:
            bits = 32;
            d.isFloat = true;
            break;
        case SF_FORMAT_DOUBLE:
            bits = 64;
            d.isFloat = true;
            break;
        default: break;  // compressed
    }
    if (bits > 0) {
        d.linearPCM = true;
        d.bitsPerChannel = bits;
        // Counts all channels: 24-bit stereo gives 24 / 8 * 2 = 6 bytes.
        d.bytesPerFrame = bits / 8 * f.info.channels;
        if (bits > 8) {
            const bool swapped = sf_command(f.handle, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
            // libsndfile tells only whether the file's order differs from the host's. On a
            // little-endian host a needed swap means big-endian data; on a big-endian host it
            // means little-endian.
            d.isBigEndian = swapped != kHostBigEndian;
        }
    }
    return d;
}

std::unique_ptr<detail::SndFile> openSndFile(const std::string& path, long* status) {
    auto fail = [status](long s) {
        if (status) *status = s;
        return nullptr;
    };
    struct stat st {};
    // Missing paths and directories are turned away before libsndfile sees them. The same stat
    // result later gives the truncation check its file size.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(AudioFileNotFound);
    auto f = std::make_unique<detail::SndFile>();
    f->handle = sf_open(path.c_str(), SFM_READ, &f->info);
    if (!f->handle) {
        // A failed open leaves no handle to ask, so the error is fetched with a null one, which
        // reports the most recent open failure.
        const int err = sf_error(nullptr);
        if (err == SF_ERR_UNRECOGNISED_FORMAT) return fail(AudioFileUnknownFormat);
        if (err == SF_ERR_SYSTEM) return fail(AudioFileNotFound);
        return fail(AudioFileMalformed);
    }
    if (f->info.channels <= 0 || f->info.samplerate <= 0 || f->info.frames < 0) return fail(AudioFileMalformed);
    // The reader's answer for a header without a length (a FLAC stream with no
    // total sample count): neither the frame count nor the sizes made from it
    // would mean anything.
    if (f->info.frames == SF_COUNT_MAX) return fail(AudioFileUnsupportedData);
    if (dataChunkTruncated(path, st.st_size)) return fail(AudioFileMalformed);
    if (status) *status = AudioFileOK;
    return f;
}

}  // namespace

const char* audioFileStatusText(long status) {
    switch (status) {
        case AudioFileOK: return "no error";
        case AudioFileNotFound: return "file not found";
        case AudioFileUnknownFormat: return "not an audio file";
        case AudioFileMalformed: return "malformed or truncated audio file";
        case AudioFileUnsupportedData: return "unsupported audio data";
        case AudioFileReadError: return "read error";
        case AudioFileBadParameter: return "bad parameter";
        default: return "unknown error";
    }
}

// ---------------------------------------------------------------------------

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, long* status) {
    auto f = openSndFile(path, status);
    if (!f) return nullptr;
    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<AudioFileReader> r(new AudioFileReader());
    r->format_ = describe(*f);
    r->frames_ = f->info.frames;
    // Moved last, because the format and frame count are read through f, which is null afterwards.
    r->file_ = std::move(f);
    return r;
}

// Defined here, where SndFile is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
AudioFileReader::~AudioFileReader() = default;

int64_t AudioFileReader::audioDataByteCount() const {
    if (!format_.linearPCM || format_.bytesPerFrame <= 0) return 0;
    // Dividing first detects an overflow without performing it; readBytes answers the -1 with
    // AudioFileUnsupportedData.
    if (frames_ > INT64_MAX / format_.bytesPerFrame) return -1;
    return frames_ * format_.bytesPerFrame;
}

long AudioFileReader::readBytes(int64_t startByte, size_t* byteCount, void* out) {
    if (!byteCount || (!out && *byteCount)) return AudioFileBadParameter;
    if (!format_.linearPCM) {
        *byteCount = 0;
        return AudioFileUnsupportedData;
    }
    const int64_t total = audioDataByteCount();
    if (total < 0) {
        *byteCount = 0;
        return AudioFileUnsupportedData;
    }
    // With 4-byte frames a start of 8 is accepted and 6 is refused, since libsndfile can only seek
    // to whole frames.
    if (startByte < 0 || startByte % format_.bytesPerFrame != 0) {
        *byteCount = 0;
        return AudioFileBadParameter;
    }
    if (startByte >= total) {
        *byteCount = 0;
        return AudioFileOK;
    }
    if (sf_seek(file_->handle, startByte / format_.bytesPerFrame, SEEK_SET) < 0) {
        *byteCount = 0;
        return AudioFileReadError;
    }
    int64_t want = std::min<int64_t>(int64_t(*byteCount), total - startByte);
    // sf_read_raw takes whole frames only. With 4-byte frames, 1000 bytes in all, a start of 992
    // and room for 7, the smaller of 7 and 8 is cut down to 4.
    want -= want % format_.bytesPerFrame;
    const sf_count_t got = sf_read_raw(file_->handle, out, want);
    // A short read is an error only if libsndfile reports one; otherwise the caller just gets
    // fewer bytes.
    if (got < 0 || (got < want && sf_error(file_->handle) != SF_ERR_NO_ERROR)) {
        *byteCount = 0;
        return AudioFileReadError;
    }
    *byteCount = static_cast<size_t>(got);
    return AudioFileOK;
}

// ---------------------------------------------------------------------------

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string& path, long* status) {
    auto f = openSndFile(path, status);
    if (!f) return nullptr;
    // Float data is read as full-scale integers, not truncated values.
    sf_command(f->handle, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    std::unique_ptr<AudioFileDecoder> d(new AudioFileDecoder());
    d->format_ = describe(*f);
    d->frames_ = f->info.frames;
    d->file_ = std::move(f);
    return d;
}

AudioFileDecoder::~AudioFileDecoder() = default;

AudioStreamDescription AudioFileDecoder::clientDataFormat() const {
    AudioStreamDescription d;
    d.sampleRate = format_.sampleRate;
    d.channelsPerFrame = format_.channelsPerFrame;
    d.bitsPerChannel = 16;
    d.bytesPerFrame = 2 * format_.channelsPerFrame;
    d.linearPCM = true;
    d.isSignedInteger = true;
    d.isBigEndian = kHostBigEndian;
    d.container = format_.container;
    return d;
}

long AudioFileDecoder::read(int64_t* frames, int16_t* out) {
    if (!frames || *frames < 0 || (!out && *frames)) return AudioFileBadParameter;
    if (*frames == 0) return AudioFileOK;
    // Counts frames, not samples: 512 stereo frames write 1024 values to out.
    const sf_count_t got = sf_readf_short(file_->handle, out, *frames);
    if (got < 0 || (got < *frames && sf_error(file_->handle) != SF_ERR_NO_ERROR)) {
        *frames = 0;
        return AudioFileReadError;
    }
    *frames = got;
    return AudioFileOK;
}

long AudioFileDecoder::seek(int64_t frame) {
    // The position just past the last frame is allowed; a read from there returns 0 frames.
    if (frame < 0 || frame > frames_) return AudioFileBadParameter;
    return sf_seek(file_->handle, frame, SEEK_SET) < 0 ? AudioFileReadError : AudioFileOK;
}

// Seeking by zero from the current position reports that position without moving it.
int64_t AudioFileDecoder::tell() const { return sf_seek(file_->handle, 0, SEEK_CUR); }

}  // namespace pf
