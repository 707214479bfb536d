/*
 * Turns sound files into PCM data that OpenAL accepts and loads it into the sound engine under
 * integer ids. A path is resolved against the bundle, and its extension then decides between
 * reading the samples as they are and decoding them to 16 bits. The engine loads a single file on
 * the caller's thread or a list on a thread of its own, with progress and a closing notification.
 * The buffer manager maps paths to ids, so a path already loaded is not loaded again and released
 * ids are reused.
 */
#include "audio/engine/CDAudioLoading.h"

#include "audio/engine/CDSoundEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>

namespace {

// Atomic so that different threads can set and read it without a lock; 0 until a rate has been
// set.
std::atomic<double> gMixerOutputRate{0.0};

// Anything but 8 bits counts as 16 and anything but two channels as mono, so callers have to check
// both beforehand.
ALenum formatFor(int channels, int bits) {
    if (bits == 8) return channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

}  // namespace

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath) {
    if (!relPath.empty() && relPath[0] == '/') return relPath;
    const std::string file = pf::path::lastPathComponent(relPath);
    const std::string directory = pf::path::deletingLastPathComponent(relPath);
    // For "fx/hit.wav" this looks for "hit.wav" in the bundle's "fx" folder. If it is not there,
    // the path is returned as given and the failure shows when the file is opened.
    std::string found = pf::Bundle::main().pathForResource(file, "", directory);
    return found.empty() ? relPath : found;
}

// ---------------------------------------------------------------------------
// Decoding

std::optional<CDSoundFileData> loadSoundFileData(const std::string& path) {
    std::string ext = pf::path::pathExtension(path);
    // Makes "WAV" and "wav" alike. The unsigned char matters because tolower is undefined for
    // negative values other than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!ext.empty() && ext != "wav") return decodeFileToPcm16(path);
    return readPcmFileIntoBuffer(path);
}

std::optional<CDSoundFileData> readPcmFileIntoBuffer(const std::string& path) {
    auto file = pf::AudioFileReader::open(path);
    if (!file) return std::nullopt;
    const pf::AudioStreamDescription& f = file->dataFormat();
    // Only data that OpenAL takes without conversion passes. A float or 24-bit file gives nothing,
    // and the decoder is not tried in its place.
    const bool accepted = f.linearPCM && !f.isFloat && !f.isBigEndian &&
                          (f.channelsPerFrame == 1 || f.channelsPerFrame == 2) &&
                          (f.bitsPerChannel == 8 || f.bitsPerChannel == 16);
    if (!accepted) return std::nullopt;
    const int64_t bytes = file->audioDataByteCount();
    // OpenAL takes sizes as a signed int, so a larger file cannot be passed on.
    if (bytes < 0 || bytes > INT_MAX) return std::nullopt;
    CDSoundFileData out;
    out.data.resize(static_cast<size_t>(bytes));
    size_t got = out.data.size();
    // The count goes in as the bytes wanted and comes back as the bytes read. A short read rejects
    // the file, since the rest of the buffer would be zeros and not sound.
    if (file->readBytes(0, &got, out.data.data()) != pf::AudioFileOK || got != out.data.size()) return std::nullopt;
    // OpenAL's 8-bit formats are unsigned.
    if (f.bitsPerChannel == 8 && f.isSignedInteger)
        for (uint8_t& b : out.data) b ^= 0x80;
    out.format = formatFor(f.channelsPerFrame, f.bitsPerChannel);
    out.frequency = static_cast<ALsizei>(f.sampleRate);
    return out;
}

std::optional<CDSoundFileData> decodeFileToPcm16(const std::string& path) {
    auto file = pf::AudioFileDecoder::open(path);
    if (!file) return std::nullopt;
    const int channels = file->fileDataFormat().channelsPerFrame;
    if (channels < 1 || channels > 2) return std::nullopt;
    // Read in chunks: the header's frame count is only a hint for the reserve.
    constexpr int64_t kChunk = 16384;
    // Each sample takes two bytes, so this limit keeps the final byte count within an int.
    constexpr int64_t kMaxSamples = INT_MAX / 2;
    std::vector<int16_t> pcm;
    // The cap of 4,194,304 frames keeps a wrong length in the header from reserving more than 16
    // MiB for stereo.
    pcm.reserve(static_cast<size_t>(std::min<int64_t>(file->lengthFrames(), 1 << 22) * channels));
    for (;;) {
        const size_t used = pcm.size();
        if (int64_t(used) + kChunk * channels > kMaxSamples) return std::nullopt;
        // The buffer grows by a full chunk, takes the read at its end and is then trimmed to what
        // arrived. A stereo read of 1000 frames grows it by 32768 samples and leaves 2000 of them;
        // a read of 0 frames is the end of the file.
        pcm.resize(used + static_cast<size_t>(kChunk * channels));
        int64_t frames = kChunk;
        if (file->read(&frames, pcm.data() + used) != pf::AudioFileOK) return std::nullopt;
        pcm.resize(used + static_cast<size_t>(frames * channels));
        if (frames == 0) break;
    }
    CDSoundFileData out;
    out.data.resize(pcm.size() * sizeof(int16_t));
    std::copy_n(reinterpret_cast<const uint8_t*>(pcm.data()), out.data.size(), out.data.data());
    out.format = formatFor(channels, 16);
    out.frequency = static_cast<ALsizei>(file->fileDataFormat().sampleRate);
    return out;
}

void setMixerOutputRate(double hertz) { gMixerOutputRate.store(hertz); }

double mixerOutputRate() { return gMixerOutputRate.load(); }

// ---------------------------------------------------------------------------
// Loading into the engine

bool CDSoundEngine::loadBuffer(int soundId, const std::string& filePath) {
    const std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    if (path.empty()) return false;
    std::optional<CDSoundFileData> pcm = loadSoundFileData(path);
    if (!pcm) return loadBufferFromData(soundId, nullptr, 0, 0, 0);  // marks the id failed
    return loadBufferFromData(soundId, pcm->data.empty() ? nullptr : pcm->data.data(), pcm->format, pcm->size(),
                              pcm->frequency);
}

void CDSoundEngine::loadBuffersAsynchronously(pf::Array* loadRequests) {
    std::lock_guard<std::mutex> lock(_engineLock);
    asynchLoadProgress_ = 0.0f;
    pf::Ref<CDAsynchBufferLoader> loader = pf::make<CDAsynchBufferLoader>(loadRequests, this);
    // The lambda holds its own reference, so the loader lives until its main returns, although the
    // local one goes with this method.
    pf::Thread::detachNewThread([loader] { loader->main(); }, "CDAsynchBufferLoader");
}

CDBufferLoadRequest* CDBufferLoadRequest::create(int soundId, const std::string& filePath) {
    return pf::autoreleaseNew(new CDBufferLoadRequest(soundId, filePath));
}

// A null array becomes an empty one, so main still runs through and posts its notification. The
// copy is already owned, and adopt takes it over without another retain.
CDAsynchBufferLoader::CDAsynchBufferLoader(pf::Array* loadRequests, CDSoundEngine* soundEngine)
    : _soundEngine(soundEngine) {
    // A copy of its own: the caller may change the array while the loader runs.
    _loadRequests =
        loadRequests ? pf::Ref<pf::Array>::adopt(static_cast<pf::Array*>(loadRequests->copy())) : pf::make<pf::Array>();
}

void CDAsynchBufferLoader::main() {
    _soundEngine->setAsynchLoadProgress(0.0f);
    const size_t total = _loadRequests->count();
    for (pf::Object* o : *_loadRequests) {
        if (auto* request = pf::cast<CDBufferLoadRequest>(o))
            _soundEngine->loadBuffer(request->soundId(), request->filePath());  // failures are not reported
        // Failed requests and entries of another type count too: with four entries each adds 0.25.
        // An empty list never gets here, so there is no division by zero.
        _soundEngine->setAsynchLoadProgress(_soundEngine->asynchLoadProgress() + 1.0f / float(total));
    }
    // Set outright because rounded float steps need not add up to 1, and before the notification,
    // so that observers read the finished value. An empty list ends at 1 as well.
    _soundEngine->setAsynchLoadProgress(1.0f);
    pf::NotificationCenter::defaultCenter().postNotification(kCDN_AsynchLoadComplete);
}

// ---------------------------------------------------------------------------

CDBufferManager::CDBufferManager(CDSoundEngine* theSoundEngine) : soundEngine(theSoundEngine) {
    loadedBuffers.reserve(64);
}

// Gives the id of a loaded file, or -1 when there is none and it may not or cannot be loaded.
// Paths are compared as written, so two spellings of one file get two ids.
int CDBufferManager::bufferForFile(const std::string& filePath, bool create) {
    auto it = loadedBuffers.find(filePath);
    if (it != loadedBuffers.end()) return it->second;
    CDSoundEngine* engine = soundEngine.get();
    if (!create || !engine) return -1;
    int soundId;
    // Released ids are used again, latest first, and a new one is taken only when none is free.
    if (!freedBuffers.empty()) {
        soundId = freedBuffers.back();
        freedBuffers.pop_back();
    } else {
        soundId = nextBufferId++;
    }
    if (!engine->loadBuffer(soundId, filePath)) {
        // The id goes back to the free list and the path is not recorded, so a later call tries
        // the file again.
        freedBuffers.push_back(soundId);
        return -1;
    }
    loadedBuffers[filePath] = soundId;
    return soundId;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath) {
    // With false this is a pure lookup, so releasing a file that was never loaded does not load
    // it.
    const int soundId = bufferForFile(filePath, false);
    if (soundId == -1) return;
    // If the engine is already gone there is nothing to unload, but the path and id are still
    // given up.
    if (CDSoundEngine* engine = soundEngine.get()) engine->unloadBuffer(soundId);
    loadedBuffers.erase(filePath);
    freedBuffers.push_back(soundId);
}
