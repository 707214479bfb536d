/*
 * Wraps one OpenAL source as an object whose properties are written to and read from OpenAL
 * directly, and passes mute and enabled states on to groups of audio objects. A CDSoundSource
 * turns to its engine to change its sound, to learn the duration and, on destruction, to unlock
 * its source; each use allows for an engine that is gone. A CDAudioInterruptTargetGroup keeps its
 * own mute and enabled flags and hands each change to its children.
 */
#include "audio/engine/CDSoundSource.h"

#include "audio/engine/CDSoundEngine.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

CDSoundSource::CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine)
    : _sourceId(sourceId), _sourceIndex(static_cast<ALuint>(sourceIndex)), _engine(engine) {
    alGetSourcef(_sourceId, AL_GAIN, &_preMuteGain);
    keepError();
}

CDSoundSource::~CDSoundSource() {
    if (CDSoundEngine* engine = _engine.get()) engine->_soundSourcePreRelease(this);
}

// Reading the error also clears it in OpenAL. lastError_ thus describes the latest call that
// reached OpenAL, getters included, and a success overwrites an earlier failure.
int CDSoundSource::keepError() const {
    const int err = alGetError();
    lastError_ = err;
    return err;
}

void CDSoundSource::setPitch(float pitch) {
    alSourcef(_sourceId, AL_PITCH, pitch);
    keepError();
}

float CDSoundSource::pitch() const {
    ALfloat v = 0;
    alGetSourcef(_sourceId, AL_PITCH, &v);
    keepError();
    return v;
}

void CDSoundSource::setGain(float gain) {
    // While muted the gain is kept for setMute(false) to apply, and OpenAL stays at 0.
    if (mute_) {
        _preMuteGain = gain;
        return;
    }
    alSourcef(_sourceId, AL_GAIN, gain);
    keepError();
}

float CDSoundSource::gain() const {
    if (mute_) return _preMuteGain;
    ALfloat v = 0;
    alGetSourcef(_sourceId, AL_GAIN, &v);
    keepError();
    return v;
}

void CDSoundSource::setPan(float pan) {
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    keepError();
}

float CDSoundSource::pan() const {
    ALfloat x = 0, y = 0, z = 0;
    alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    keepError();
    return x;
}

void CDSoundSource::setLooping(bool looping) {
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    keepError();
}

bool CDSoundSource::looping() const {
    ALint v = AL_FALSE;
    alGetSourcei(_sourceId, AL_LOOPING, &v);
    keepError();
    return v == AL_TRUE;
}

bool CDSoundSource::isPlaying() const {
    ALint state = AL_STOPPED;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    keepError();
    return state == AL_PLAYING;
}

void CDSoundSource::setSoundId(int soundId) {
    // A sound that is not loaded leaves the current one attached and _soundId unchanged.
    if (CDSoundEngine* engine = _engine.get()) engine->_soundSourceAttachToBuffer(this, soundId);
}

float CDSoundSource::durationInSeconds() const {
    CDSoundEngine* engine = _engine.get();
    return engine ? engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

bool CDSoundSource::play() {
    // A disabled source refuses before reaching OpenAL, so lastError_ keeps its earlier value.
    if (!enabled_) return false;
    alSourcePlay(_sourceId);
    if (keepError() == AL_NO_ERROR) return true;
    if (!alcGetCurrentContext()) pf::NotificationCenter::defaultCenter().postNotification(kCDN_BadAlContext);
    return false;
}

bool CDSoundSource::stop() {
    alSourceStop(_sourceId);
    return keepError() == AL_NO_ERROR;
}

bool CDSoundSource::pause() {
    alSourcePause(_sourceId);
    return keepError() == AL_NO_ERROR;
}

bool CDSoundSource::rewind() {
    alSourceRewind(_sourceId);
    return keepError() == AL_NO_ERROR;
}

void CDSoundSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        _preMuteGain = gain();
        // Has to run before mute_ is set. Afterwards setGain would store the 0 in _preMuteGain,
        // losing the gain to restore and leaving the sound audible.
        setGain(0.0f);
        mute_ = true;
    } else {
        // Cleared first so that setGain passes the stored gain on to OpenAL.
        mute_ = false;
        setGain(_preMuteGain);
    }
}

void CDSoundSource::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) stop();
}

// ---------------------------------------------------------------------------

CDAudioInterruptTargetGroup::CDAudioInterruptTargetGroup() { children_.reserve(32); }

void CDAudioInterruptTargetGroup::addAudioInterruptTarget(pf::Object* target) {
    auto* interruptible = dynamic_cast<CDAudioInterruptProtocol*>(target);
    // Null and objects without the interrupt protocol are ignored.
    if (!interruptible) return;
    // A new child takes on the group's present state at once, replacing its own. Adding a target
    // twice makes two entries.
    interruptible->setMute(mute_);
    interruptible->setEnabled(enabled_);
    children_.emplace_back(target, interruptible);
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(pf::Object* target) {
    auto same = [target](const auto& c) { return c.first.get() == target; };
    // Removes every entry of the target. Its mute and enabled states stay as the group last set
    // them.
    children_.erase(std::remove_if(children_.begin(), children_.end(), same), children_.end());
}

void CDAudioInterruptTargetGroup::setMute(bool mute) {
    // An unchanged value is not passed on, so a child that was muted or unmuted directly keeps its
    // state until the group's flag really changes.
    if (mute == mute_) return;
    mute_ = mute;
    for (auto& c : children_) c.second->setMute(mute);
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    for (auto& c : children_) c.second->setEnabled(enabled);
}
