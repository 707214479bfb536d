// Turning sound files into loaded buffers of a CDSoundEngine: path lookup in
// the bundle, decoding to PCM, asynchronous loading and a per-file buffer
// manager that recycles sound ids.
#pragma once

#include "platform/audio/OpenAL.h"
#include "platform/foundation/Object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pf {
class Array;
}
class CDSoundEngine;

class CDUtilities {
public:
    // An absolute path unchanged; otherwise the file of that relative path in
    // the application bundle when it exists, else the input unchanged.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};

// PCM samples of a sound file, in the layout alBufferData takes.
struct CDSoundFileData {
    std::vector<uint8_t> data;
    ALenum format = 0;      // AL_FORMAT_MONO8 / MONO16 / STEREO8 / STEREO16
    ALsizei frequency = 0;  // the file's rate, truncated to an integer
    ALsizei size() const { return static_cast<ALsizei>(data.size()); }
};

// Files named "*.wav" (any case) or without an extension go to
// readPcmFileIntoBuffer, every other file to decodeFileToPcm16.
std::optional<CDSoundFileData> loadSoundFileData(const std::string& path);
// The stored samples as they are: only linear PCM, little-endian, one or two
// channels of 8 or 16 bits.
std::optional<CDSoundFileData> readPcmFileIntoBuffer(const std::string& path);
// Any readable file of one or two channels, converted to 16-bit PCM.
std::optional<CDSoundFileData> decodeFileToPcm16(const std::string& path);
// The output rate of the OpenAL contexts made from now on.
void setMixerOutputRate(double hertz);
// That rate, 0 when never set.
double mixerOutputRate();

class CDBufferLoadRequest : public pf::Object {
public:
    PF_CLASS(CDBufferLoadRequest)
    CDBufferLoadRequest(int soundId, const std::string& filePath) : filePath_(filePath), soundId_(soundId) {}
    static CDBufferLoadRequest* create(int soundId, const std::string& filePath);
    const std::string& filePath() const { return filePath_; }
    int soundId() const { return soundId_; }

private:
    std::string filePath_;
    int soundId_;
};

// Loads its requests in order (main runs on a worker thread) and keeps the
// engine's asynchLoadProgress: 0, then 1/n more after each request, 1 at the end.
class CDAsynchBufferLoader : public pf::Object {
public:
    PF_CLASS(CDAsynchBufferLoader)
    CDAsynchBufferLoader(pf::Array* loadRequests, CDSoundEngine* soundEngine);
    void main();

private:
    pf::Ref<pf::Array> _loadRequests;
    pf::Ref<CDSoundEngine> _soundEngine;
};

// Hands out one sound id per file path, loading the file on first use and
// reusing the ids of released (or failed) files. Used from one thread.
class CDBufferManager : public pf::Object {
public:
    PF_CLASS(CDBufferManager)
    explicit CDBufferManager(CDSoundEngine* theSoundEngine);  // initWithEngine

    // The file's sound id; -1 when it is not loaded and `create` is false, or
    // when loading fails.
    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);

private:
    std::unordered_map<std::string, int> loadedBuffers;
    std::vector<int> freedBuffers;
    pf::Weak<CDSoundEngine> soundEngine;  // not retained
    int nextBufferId = 0;
};
