// The low-level sound engine: one OpenAL device and context, up to 32 sources
// divided into source groups, and a growable table of OpenAL buffers indexed by
// a small integer sound id.
//
// playSound takes the next free source of a group round-robin; unless the group
// is non-interruptible, the oldest sound of the group is cut when all of its
// sources are busy. Sources held by a CDSoundSource are locked and never taken
// by playSound.
//
// Buffer loading may run on a worker thread (loadBuffersAsynchronously); the
// buffer table is guarded by the buffer-load lock, every other operation
// belongs to the caller's thread.
#pragma once

#include "audio/engine/CDAudioProtocols.h"
#include "platform/audio/OpenAL.h"
#include "platform/foundation/Object.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace pf {
class Array;
}
class CDSoundSource;

class CDSoundEngine : public pf::Object, public CDAudioInterruptProtocol {
public:
    PF_CLASS(CDSoundEngine)

    static constexpr int kSourceLimit = 32;
    static constexpr int kInitialBufferTotal = 64;
    static constexpr int kBufferTableIncrement = 16;
    // What playSound answers when nothing plays: the engine is disabled or not
    // functioning, the sound is not loaded or the group is silenced ...
    static constexpr ALuint kSoundNotPlayed = 0xFEEDBAB;
    // ... or no source of the group is free, or OpenAL refused to play.
    static constexpr ALuint kNoSourceAvailable = 0xFEEDFAC;

    enum BufferState { kBufferStateEmpty = 0, kBufferStateLoaded = 1, kBufferStateFailed = 2 };

    // The output rate of the next engine's OpenAL mixer (44100 Hz when never set).
    static void setMixerSampleRate(float hertz);

    // Opens the default device. Without one (or without a context on it) the
    // engine is not functioning and plays nothing.
    CDSoundEngine();
    ~CDSoundEngine() override;

    // --- buffers ---
    // Copies PCM data into the buffer of a sound id, growing the table by
    // multiples of 16 entries when the id lies beyond it. Thread-safe.
    virtual bool loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq);
    // Decodes a file (a bundle-relative or absolute path) into a sound id.
    virtual bool loadBuffer(int soundId, const std::string& filePath);
    // Loads CDBufferLoadRequest objects on a thread of their own; progress in
    // asynchLoadProgress, kCDN_AsynchLoadComplete posted at the end.
    void loadBuffersAsynchronously(pf::Array* loadRequests);
    // Stops and detaches every source playing the buffer, then replaces it by
    // a fresh empty one.
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId);
    // -1 for an id that is not loaded.
    float bufferDurationInSeconds(int soundId);
    ALsizei bufferSizeInBytes(int soundId);
    ALsizei bufferFrequencyInHertz(int soundId);
    int bufferTotal() const;

    // --- source groups ---
    // One group per element (an element that is not a number counts 0). Groups
    // take consecutive sources from source 0; a group reaching past the
    // sources made gets only those that remain (possibly none).
    void defineSourceGroups(pf::Array* sourceGroupDefinitions);
    void defineSourceGroups(const int* sourceGroupDefinitions, int total);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // YES silences the group (its plays answer kSoundNotPlayed) and stops its sources.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    // The silenced flag set by setSourceGroupEnabled.
    bool sourceGroupEnabled(int sourceGroupId) const;
    unsigned sourceGroupTotal() const { return _sourceGroupTotal; }

    // --- playing ---
    // The OpenAL source name that plays, kSoundNotPlayed or kNoSourceAvailable.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // An autoreleased handle on a free source of the group with the sound
    // attached, or nullptr. The source stays locked while the handle lives.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);
    void stopSound(ALuint sourceId);
    void stopSourceGroup(int sourceGroupId);
    void stopAllSounds();

    // --- gain, mute, enable ---
    float masterGain() const;
    void setMasterGain(float gain);
    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    int lastErrorCode() const { return lastErrorCode_.load(); }
    bool functioning() const { return functioning_.load(); }
    float asynchLoadProgress() const { return asynchLoadProgress_.load(); }
    void setAsynchLoadProgress(float progress) { asynchLoadProgress_.store(progress); }
    bool getGainWorks() const { return getGainWorks_.load(); }
    int sourceTotal() const { return sourceTotal_.load(); }
    ALCcontext* openALContext() const { return context; }
    void _dumpSourceGroupsInfo() const {}

    // --- used by CDSoundSource ---
    bool _soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId);
    void _soundSourcePreRelease(CDSoundSource* soundSource);
    void _lockSource(int sourceIndex, bool lock);

private:
    struct _bufferInfo {
        ALuint bufferId = 0;
        int bufferState = kBufferStateEmpty;
        void* bufferData = nullptr;  // always null: OpenAL keeps its own copy
        ALenum format = 0;
        ALsizei sizeInBytes = 0;
        ALsizei frequencyInHertz = 0;
    };
    struct _sourceInfo {
        bool usable = false;
        ALuint sourceId = 0;
        ALuint attachedBufferId = 0;
    };
    struct _sourceGroup {
        int startIndex = 0;
        int currentIndex = 0;
        int totalSources = 0;
        bool enabled = false;  // the silenced flag
        bool nonInterruptible = false;
        std::vector<int> sourceStatuses;  // source index << 1, bit 0 set while locked
    };

    bool _initOpenAL();
    void _generateBuffers(int startIndex, int endIndex);
    void _generateSources();
    void _testGetGain();
    bool _setUpSourceGroups(const int* definitions, int total);
    void _freeSourceGroups();
    bool _resizeBuffers(int increment);
    int _getSourceIndexForSourceGroup(int sourceGroupId);
    bool _validSourceGroup(int sourceGroupId) const;
    bool _sourceIsPlaying(int sourceIndex) const;
    bool _validBufferIdLocked(int soundId) const;

    std::vector<_bufferInfo> _buffers;
    std::vector<_sourceInfo> _sources;
    std::vector<_sourceGroup> _sourceGroups;
    ALCcontext* context = nullptr;
    unsigned _sourceGroupTotal = 0;
    float _preMuteGain = 1.0f;
    mutable std::recursive_mutex _mutexBufferLoad;
    std::mutex _engineLock;  // taken while an asynchronous load starts
    bool mute_ = false;
    bool enabled_ = false;
    std::atomic<int> lastErrorCode_{0};
    std::atomic<bool> functioning_{false};
    std::atomic<float> asynchLoadProgress_{0.0f};
    std::atomic<bool> getGainWorks_{false};
    std::atomic<int> sourceTotal_{0};
    int bufferTotal_ = 0;
};
