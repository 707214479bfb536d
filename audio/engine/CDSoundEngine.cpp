/*
 * Runs a pool of OpenAL sources and a table of buffers, and plays loaded sounds through them. The
 * constructor opens the output, generates the first buffers and as many sources as OpenAL grants
 * up to the limit, and puts those sources in one group until defineSourceGroups divides them anew.
 * playSound goes from sound id to buffer and from group to source, then joins the two;
 * soundSourceForSound does likewise but locks the source for the handle it returns. Each source
 * records its attached buffer, which is how unloadBuffer finds the sources to stop. OpenAL holds
 * an error until it is read, so stale errors are cleared before a call whose result is tested.
 */
#include "audio/engine/CDSoundEngine.h"

#include "audio/engine/CDAudioLoading.h"
#include "audio/engine/CDSoundSource.h"
#include "platform/audio/DefaultDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

namespace {

float gMixerSampleRate = 0.0f;
// Tells a rate of 0 set by a caller from a rate never set; _initOpenAL puts 44100 in place of the
// latter alone.
bool gMixerSampleRateSet = false;

}  // namespace

void CDSoundEngine::setMixerSampleRate(float hertz) {
    gMixerSampleRate = hertz;
    gMixerSampleRateSet = true;
}

// When _initOpenAL fails, functioning_ and enabled_ stay false, there are no source groups and
// sourceTotal_ is 0, so loops over the sources do nothing and playSound answers kSoundNotPlayed.
CDSoundEngine::CDSoundEngine() {
    asynchLoadProgress_ = 0.0f;
    bufferTotal_ = kInitialBufferTotal;
    // The table needs its full size before _initOpenAL, which generates one buffer name per entry.
    _buffers.resize(static_cast<size_t>(bufferTotal_));
    if (_initOpenAL()) {
        const int all = sourceTotal_.load();
        _setUpSourceGroups(&all, 1);
        functioning_ = true;
        // functioning_ must be true by now, or masterGain would answer the stored _preMuteGain
        // instead of asking the listener.
        _preMuteGain = masterGain();
        mute_ = false;
        enabled_ = true;
        _testGetGain();
    } else {
        functioning_ = false;
    }
}

CDSoundEngine::~CDSoundEngine() {
    if (!context) return;
    // Tear down in our own context, whatever else is current.
    ALCcontext* previous = alcGetCurrentContext();
    if (previous != context) alcMakeContextCurrent(context);
    stopAllSounds();
    _freeSourceGroups();
    for (int i = 0; i < sourceTotal_; ++i) {
        alGetError();
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &_sources[i].sourceId);
        lastErrorCode_ = alGetError();
    }
    // The buffers go after the sources because OpenAL refuses to delete a buffer that is still
    // attached to a source.
    for (_bufferInfo& b : _buffers) alDeleteBuffers(1, &b.bufferId);
    alGetError();
    _buffers.clear();
    _sources.clear();
    ALCdevice* device = alcGetContextsDevice(context);
    // Our context must no longer be current when it is closed. A different context that was
    // current on entry becomes current again; otherwise none is.
    alcMakeContextCurrent(previous != context ? previous : nullptr);
    pf::closeAudioOutput(device, context);
    context = nullptr;
}

// ---------------------------------------------------------------------------
// Set-up

bool CDSoundEngine::_initOpenAL() {
    context = nullptr;
    if (!gMixerSampleRateSet) setMixerSampleRate(44100.0f);
    setMixerOutputRate(gMixerSampleRate);

    ALCdevice* device = pf::openDefaultAudioDevice();
    if (!device) return false;
    const ALCint rate = static_cast<ALCint>(mixerOutputRate());
    const ALCint attributes[] = {ALC_FREQUENCY, rate, 0};
    // A rate that truncates to 0 or less is left out of the request, so the choice of rate falls
    // to OpenAL.
    context = pf::createAudioContext(device, rate > 0 ? attributes : nullptr);
    if (!context) {
        // Without a context nothing can play: not functioning.
        pf::closeAudioOutput(device, nullptr);
        return false;
    }
    // The al functions act on the current context, so this has to come before buffers and sources
    // are generated.
    alcMakeContextCurrent(context);
    _generateBuffers(0, bufferTotal_ - 1);
    _generateSources();
    alGetError();
    return true;
}

// Both indexes are inclusive. An entry for which OpenAL gives no name is marked failed and the
// rest are still tried; a later loadBufferFromData on that id tries again through unloadBuffer.
void CDSoundEngine::_generateBuffers(int startIndex, int endIndex) {
    if (_buffers.empty()) return;
    alGetError();
    for (int i = startIndex; i <= endIndex; ++i) {
        _bufferInfo& b = _buffers[static_cast<size_t>(i)];
        alGenBuffers(1, &b.bufferId);
        b.bufferData = nullptr;
        b.bufferState = alGetError() == AL_NO_ERROR ? kBufferStateEmpty : kBufferStateFailed;
    }
}

// Finds by trial how many sources there are, ending at the first refusal. The working sources are
// therefore entries 0 to sourceTotal_ - 1 without gaps, which the groups and the loops over
// sources rely on. _sources keeps kSourceLimit entries in either case.
void CDSoundEngine::_generateSources() {
    _sources.assign(kSourceLimit, _sourceInfo{});
    int made = 0;
    alGetError();
    while (made < kSourceLimit) {
        _sourceInfo& s = _sources[static_cast<size_t>(made)];
        alGenSources(1, &s.sourceId);
        if (alGetError() != AL_NO_ERROR) {
            s.sourceId = 0;
            break;
        }
        alSourcei(s.sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &s.sourceId);
            s.sourceId = 0;
            alGetError();
            break;
        }
        s.usable = true;
        s.attachedBufferId = 0;
        ++made;
    }
    sourceTotal_ = made;
    for (int i = made; i < kSourceLimit; ++i) _sources[static_cast<size_t>(i)].usable = false;
}

// Checks whether a gain written to a source can be read back exactly. Writing 0 before 0.7 means
// that reading 0.7 proves the second write took effect, and a rounded value counts as not working.
// Source 0 keeps the test gain, which does no harm because playSound and soundSourceForSound set
// the gain anew.
void CDSoundEngine::_testGetGain() {
    if (sourceTotal_ <= 0) {
        getGainWorks_ = false;
        return;
    }
    const ALuint s = _sources[0].sourceId;
    alSourcef(s, AL_GAIN, 0.0f);
    alSourcef(s, AL_GAIN, 0.7f);
    ALfloat read = 0.0f;
    alGetSourcef(s, AL_GAIN, &read);
    getGainWorks_ = (read == 0.7f);
    alGetError();
}

// ---------------------------------------------------------------------------
// Buffers

bool CDSoundEngine::_validBufferIdLocked(int soundId) const {
    // Callers must hold _mutexBufferLoad, since a load on another thread can grow the table. Empty
    // and failed entries count as invalid, just like ids outside the table.
    return soundId >= 0 && soundId < bufferTotal_ &&
           _buffers[static_cast<size_t>(soundId)].bufferState == kBufferStateLoaded;
}

bool CDSoundEngine::validateBufferId(int soundId) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return _validBufferIdLocked(soundId);
}

int CDSoundEngine::bufferTotal() const {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return bufferTotal_;
}

// The sum is made in 64 bits so that a total past INT_MAX is refused instead of overflowing.
// bufferTotal_ changes after the resize has succeeded, so a failed allocation leaves the table as
// it was. Growing can move the entries: a reference to one must not be kept across this call.
bool CDSoundEngine::_resizeBuffers(int increment) {
    const int64_t newTotal = int64_t(bufferTotal_) + increment;
    if (increment <= 0 || newTotal > INT_MAX) return false;
    try {
        _buffers.resize(static_cast<size_t>(newTotal));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int first = bufferTotal_;
    bufferTotal_ = static_cast<int>(newTotal);
    _generateBuffers(first, bufferTotal_ - 1);
    return true;
}

bool CDSoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!functioning_ || soundId < 0) return false;
    if (soundId >= bufferTotal_) {
        // The smallest multiple of 16 entries that takes the table past the id.
        const int64_t needed = int64_t(soundId) - bufferTotal_ + 1;
        // With 64 entries and sound id 100, needed is 37 and the increment (37 + 15) / 16 * 16 =
        // 48, giving 112 entries. Id 64 needs 1 more and gets 16.
        const int64_t increment = (needed + kBufferTableIncrement - 1) / kBufferTableIncrement * kBufferTableIncrement;
        if (increment > INT_MAX || !_resizeBuffers(static_cast<int>(increment))) return false;
    }
    _bufferInfo& entry = _buffers[static_cast<size_t>(soundId)];
    if (!soundData) {
        entry.bufferState = kBufferStateFailed;
        return false;
    }
    // A loaded or failed entry first gets a fresh buffer, because OpenAL can refuse new data for a
    // buffer still attached to a source. unloadBuffer takes the same mutex again, which works
    // because it is recursive.
    if (entry.bufferState != kBufferStateEmpty && !unloadBuffer(soundId)) return false;
    _bufferInfo& b = _buffers[static_cast<size_t>(soundId)];
    alGetError();
    alBufferData(b.bufferId, format, soundData, size, freq);
    const ALenum err = alGetError();
    if (err != AL_NO_ERROR) {
        lastErrorCode_ = err;
        b.bufferState = kBufferStateFailed;
        return false;
    }
    b.format = format;
    b.sizeInBytes = size;
    b.frequencyInHertz = freq;
    b.bufferState = kBufferStateLoaded;
    return true;
}

bool CDSoundEngine::unloadBuffer(int soundId) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (soundId < 0 || soundId >= bufferTotal_) return false;
    _bufferInfo& b = _buffers[static_cast<size_t>(soundId)];
    // Sources without a buffer record 0, so an entry whose name is 0 would wrongly match all of
    // them.
    if (b.bufferId != 0) {
        for (int i = 0; i < sourceTotal_; ++i) {
            _sourceInfo& s = _sources[static_cast<size_t>(i)];
            if (s.attachedBufferId != b.bufferId) continue;
            alGetError();
            alSourceStop(s.sourceId);
            alSourcei(s.sourceId, AL_BUFFER, 0);
            // The record is cleared once OpenAL has really let go of the buffer; until then the
            // source still counts as a user of it.
            if (alGetError() == AL_NO_ERROR) s.attachedBufferId = 0;
        }
    }
    alGetError();
    // OpenAL ignores the name 0 here, so an entry that never got a buffer passes through and has
    // another try at the generation below.
    alDeleteBuffers(1, &b.bufferId);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        lastErrorCode_ = err;
        b.bufferState = kBufferStateFailed;
        return false;
    }
    alGenBuffers(1, &b.bufferId);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        lastErrorCode_ = err;
        // Storing 0 keeps the deleted name out of the table, so the next load of this id starts
        // cleanly from a new name.
        b.bufferId = 0;
        b.bufferState = kBufferStateFailed;
        return false;
    }
    b.bufferState = kBufferStateEmpty;
    return true;
}

float CDSoundEngine::bufferDurationInSeconds(int soundId) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!_validBufferIdLocked(soundId)) return -1.0f;
    const _bufferInfo& b = _buffers[static_cast<size_t>(soundId)];
    // The factor is one over the bytes per frame: 88200 bytes of 16-bit mono at 44100 Hz give 2 *
    // 0.5 = 1 second. Another format keeps the factor 0 and so gives a duration of 0.
    float factor = 0.0f;
    switch (b.format) {
        case AL_FORMAT_MONO8: factor = 1.0f; break;
        case AL_FORMAT_MONO16:
        case AL_FORMAT_STEREO8: factor = 0.5f; break;
        case AL_FORMAT_STEREO16: factor = 0.25f; break;
        default: break;
    }
    if (b.frequencyInHertz <= 0) return 0.0f;
    return float(b.sizeInBytes) / float(b.frequencyInHertz) * factor;
}

ALsizei CDSoundEngine::bufferSizeInBytes(int soundId) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return _validBufferIdLocked(soundId) ? _buffers[static_cast<size_t>(soundId)].sizeInBytes : -1;
}

ALsizei CDSoundEngine::bufferFrequencyInHertz(int soundId) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return _validBufferIdLocked(soundId) ? _buffers[static_cast<size_t>(soundId)].frequencyInHertz : -1;
}

// ---------------------------------------------------------------------------
// Source groups

bool CDSoundEngine::_validSourceGroup(int sourceGroupId) const {
    return sourceGroupId >= 0 && unsigned(sourceGroupId) < _sourceGroupTotal;
}

void CDSoundEngine::_freeSourceGroups() {
    _sourceGroups.clear();
    _sourceGroupTotal = 0;
}

// Hands out the sources in order, each to at most one group. With 32 sources, sizes 8, 16 and 20
// become 8, 16 and 8, and a fourth group would get none; negative sizes count as 0.
bool CDSoundEngine::_setUpSourceGroups(const int* definitions, int total) {
    if (total < 0 || (total > 0 && !definitions)) return false;
    _sourceGroups.assign(static_cast<size_t>(total), _sourceGroup{});
    int first = 0;
    for (int i = 0; i < total; ++i) {
        _sourceGroup& g = _sourceGroups[static_cast<size_t>(i)];
        // Sizes past the sources made are cut to what remains.
        const int size = std::clamp(definitions[i], 0, std::max(0, sourceTotal_ - first));
        g.totalSources = size;
        g.sourceStatuses.resize(static_cast<size_t>(size));
        // The index sits above the lock bit: source 9 is stored as 18 while free and as 19 while
        // locked.
        for (int j = 0; j < size; ++j) g.sourceStatuses[static_cast<size_t>(j)] = (first + j) << 1;
        first += size;
    }
    _sourceGroupTotal = static_cast<unsigned>(total);
    return true;
}

// The existing groups are stopped and dropped before the new definition is checked. A negative
// total, or null definitions with a total above 0, therefore leaves the engine without groups.
void CDSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total) {
    if (_sourceGroupTotal > 0) {
        stopAllSounds();
        _freeSourceGroups();
    }
    _setUpSourceGroups(sourceGroupDefinitions, total);
}

void CDSoundEngine::defineSourceGroups(pf::Array* sourceGroupDefinitions) {
    std::vector<int> sizes;
    if (sourceGroupDefinitions) {
        for (pf::Object* o : *sourceGroupDefinitions) {
            auto* n = pf::cast<pf::Number>(o);
            sizes.push_back(n ? n->intValue() : 0);
        }
    }
    // A null or empty array arrives as a total of 0, which is accepted and leaves no groups.
    defineSourceGroups(sizes.data(), static_cast<int>(sizes.size()));
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible) {
    if (_validSourceGroup(sourceGroupId))
        _sourceGroups[static_cast<size_t>(sourceGroupId)].nonInterruptible = isNonInterruptible;
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled) {
    if (!_validSourceGroup(sourceGroupId)) return;
    _sourceGroups[static_cast<size_t>(sourceGroupId)].enabled = enabled;
    // Lifting the silence restarts nothing; it merely lets later plays through.
    if (enabled) stopSourceGroup(sourceGroupId);
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId) const {
    // An unknown group answers false, so in playSound it passes the silenced test and ends as
    // kNoSourceAvailable instead.
    return _validSourceGroup(sourceGroupId) && _sourceGroups[static_cast<size_t>(sourceGroupId)].enabled;
}

bool CDSoundEngine::_sourceIsPlaying(int sourceIndex) const {
    ALint state = AL_STOPPED;
    alGetSourcei(_sources[static_cast<size_t>(sourceIndex)].sourceId, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Walks the group once, starting after the source chosen last, and answers an index into _sources
// or -1. Locked sources are passed over. An interruptible group takes the next unlocked source
// even when it is playing and others are idle; a non-interruptible one goes on until it finds one
// that is not playing. With sources 0 to 3, startIndex 3 and source 3 locked, the walk wraps,
// returns 0 and leaves startIndex at 1.
int CDSoundEngine::_getSourceIndexForSourceGroup(int sourceGroupId) {
    if (!_validSourceGroup(sourceGroupId)) return -1;
    _sourceGroup& g = _sourceGroups[static_cast<size_t>(sourceGroupId)];
    if (g.totalSources <= 0) return -1;
    if (g.startIndex >= g.totalSources) g.startIndex = 0;
    int found = -1;
    int current = g.startIndex;
    do {
        const int status = g.sourceStatuses[static_cast<size_t>(current)];
        if (!(status & 1)) {
            const int candidate = status >> 1;
            if (!g.nonInterruptible || !_sourceIsPlaying(candidate)) {
                found = candidate;
                g.startIndex = current + 1;
                break;
            }
        }
        if (++current >= g.totalSources) current = 0;
    } while (current != g.startIndex);
    g.currentIndex = current;
    if (g.startIndex >= g.totalSources) g.startIndex = 0;
    return found;
}

// Stops at the first match because a source belongs to at most one group. An index that is in no
// group changes nothing.
void CDSoundEngine::_lockSource(int sourceIndex, bool lock) {
    for (_sourceGroup& g : _sourceGroups) {
        for (int& status : g.sourceStatuses) {
            if ((status >> 1) != sourceIndex) continue;
            status = lock ? (status | 1) : (status & ~1);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Playing

ALuint CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop) {
    ALenum err = AL_NO_ERROR;
    {
        // Held from the check of the sound id until the source plays, so that a loading thread
        // cannot replace the buffer in between. The block ends before the notification below is
        // posted, so its observers run without the lock.
        std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
        if (!enabled_ || !functioning_ || !_validBufferIdLocked(soundId)) return kSoundNotPlayed;
        if (sourceGroupEnabled(sourceGroupId)) return kSoundNotPlayed;  // silenced
        const int index = _getSourceIndexForSourceGroup(sourceGroupId);
        if (index < 0) return kNoSourceAvailable;

        _sourceInfo& s = _sources[static_cast<size_t>(index)];
        const ALuint buffer = _buffers[static_cast<size_t>(soundId)].bufferId;
        alGetError();
        // OpenAL does not let the buffer of a playing source be changed, so the sound being cut
        // must stop first.
        if (_sourceIsPlaying(index)) alSourceStop(s.sourceId);
        alSourcei(s.sourceId, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcef(s.sourceId, AL_PITCH, pitch);
        alSourcei(s.sourceId, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcef(s.sourceId, AL_GAIN, gain);
        // Pan is the x position of the source. OpenAL positions mono buffers, while stereo ones
        // play without regard to it.
        alSource3f(s.sourceId, AL_POSITION, pan, 0.0f, 0.0f);
        // Discards errors left by the settings, so that err below tells of alSourcePlay alone.
        alGetError();
        alSourcePlay(s.sourceId);
        err = alGetError();
        if (err == AL_NO_ERROR) {
            s.attachedBufferId = buffer;
            return s.sourceId;
        }
        lastErrorCode_ = err;
    }
    if (!alcGetCurrentContext()) pf::NotificationCenter::defaultCenter().postNotification(kCDN_BadAlContext);
    return kNoSourceAvailable;
}

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId) {
    if (!functioning_) return nullptr;
    const int index = _getSourceIndexForSourceGroup(sourceGroupId);
    if (index < 0) return nullptr;
    auto* source = new CDSoundSource(_sources[static_cast<size_t>(index)].sourceId, index, this);
    // Locked before attaching, so that success and failure share one way out: releasing the handle
    // runs its destructor, which unlocks the source through _soundSourcePreRelease.
    _lockSource(index, true);
    if (!_soundSourceAttachToBuffer(source, soundId)) {
        source->release();  // unlocks the source again
        return nullptr;
    }
    // The source still carries the values of whatever used it before, so each handle starts from
    // these defaults.
    source->setPitch(1.0f);
    source->setPan(0.0f);
    source->setGain(1.0f);
    source->setLooping(false);
    return pf::autoreleaseNew(source);
}

bool CDSoundEngine::_soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId) {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!soundSource || !_validBufferIdLocked(soundId)) return false;
    const int index = soundSource->sourceIndex();
    if (index < 0 || index >= sourceTotal_) return false;
    const ALuint buffer = _buffers[static_cast<size_t>(soundId)].bufferId;
    // Needed before the buffer can change. The source is not started again, so a handle that was
    // playing has to be played anew after a change of sound.
    if (_sourceIsPlaying(index)) alSourceStop(soundSource->_sourceId);
    alGetError();
    alSourcei(soundSource->_sourceId, AL_BUFFER, static_cast<ALint>(buffer));
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        lastErrorCode_ = err;
        return false;
    }
    // Without this record unloadBuffer would not find the source and could not detach it before
    // deleting the buffer.
    _sources[static_cast<size_t>(index)].attachedBufferId = buffer;
    soundSource->_soundId = soundId;
    return true;
}

void CDSoundEngine::_soundSourcePreRelease(CDSoundSource* soundSource) {
    // Gives the source back to the rotation of its group without stopping it: a sound still
    // playing goes on until it ends or the source is reused.
    if (soundSource) _lockSource(soundSource->sourceIndex(), false);
}

void CDSoundEngine::stopSound(ALuint sourceId) {
    if (!functioning_) return;
    alSourceStop(sourceId);
    alGetError();
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId) {
    if (!functioning_ || !_validSourceGroup(sourceGroupId)) return;
    // Locked sources are stopped too, so this also silences sounds played through a CDSoundSource.
    for (int status : _sourceGroups[static_cast<size_t>(sourceGroupId)].sourceStatuses)
        alSourceStop(_sources[static_cast<size_t>(status >> 1)].sourceId);
    alGetError();
}

void CDSoundEngine::stopAllSounds() {
    for (int i = 0; i < sourceTotal_; ++i) alSourceStop(_sources[static_cast<size_t>(i)].sourceId);
    alGetError();
}

// ---------------------------------------------------------------------------
// Gain, mute, enable

float CDSoundEngine::masterGain() const {
    // While muted the listener gain is 0, so the answer is the gain that will return when the mute
    // ends.
    if (mute_ || !functioning_) return _preMuteGain;
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

// While muted the gain is just stored. After setMute(true), setMasterGain(0.5) stays silent and
// setMute(false) then sends 0.5 to the listener.
void CDSoundEngine::setMasterGain(float gain) {
    if (mute_ || !functioning_) {
        _preMuteGain = gain;
        return;
    }
    alListenerf(AL_GAIN, gain);
    alGetError();
}

void CDSoundEngine::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        // Read before mute_ is set, because from then on masterGain answers _preMuteGain itself
        // and the listener's gain would be lost.
        _preMuteGain = masterGain();
        mute_ = true;
        if (functioning_) {
            alListenerf(AL_GAIN, 0.0f);
            alGetError();
        }
    } else {
        // Cleared first, or setMasterGain would store the gain again instead of sending it to the
        // listener.
        mute_ = false;
        setMasterGain(_preMuteGain);
    }
}

void CDSoundEngine::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Enabling again does not resume the sounds stopped here.
    if (!enabled) stopAllSounds();
}
