// A handle on one OpenAL source of a CDSoundEngine, with a sound attached; and a
// group that mutes and enables audio objects together.
#pragma once

#include "audio/engine/CDAudioProtocols.h"
#include "platform/audio/OpenAL.h"
#include "platform/foundation/Object.h"

#include <atomic>
#include <utility>
#include <vector>

class CDSoundEngine;

// Handed out by CDSoundEngine::soundSourceForSound. While it lives its source
// is locked in the engine, so group plays never take it.
class CDSoundSource : public pf::Object, public CDAudioTransportProtocol, public CDAudioInterruptProtocol {
public:
    PF_CLASS(CDSoundSource)
    CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine);
    ~CDSoundSource() override;

    float pitch() const;
    void setPitch(float pitch);
    // While muted, the value restored on unmute.
    float gain() const;
    void setGain(float gain);
    // Left -1 to right 1.
    float pan() const;
    void setPan(float pan);
    bool looping() const;
    void setLooping(bool looping);
    bool isPlaying() const;
    int soundId() const { return _soundId; }
    // Attaches another sound (stops the source first when it plays).
    void setSoundId(int soundId);
    float durationInSeconds() const;
    // The OpenAL error of the latest operation, 0 for none.
    int lastError() const { return lastError_.load(); }
    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return static_cast<int>(_sourceIndex); }

    // NO while disabled or when OpenAL refuses.
    bool play() override;
    bool pause() override;
    bool stop() override;
    bool rewind() override;

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    friend class CDSoundEngine;
    int keepError() const;

    mutable std::atomic<int> lastError_{0};
    ALuint _sourceId;
    ALuint _sourceIndex;
    pf::Weak<CDSoundEngine> _engine;  // not retained
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
};

// Mutes and enables its targets together. A target added later takes on the
// group's current mute and enabled values. Targets are retained.
class CDAudioInterruptTargetGroup : public pf::Object, public CDAudioInterruptProtocol {
public:
    PF_CLASS(CDAudioInterruptTargetGroup)
    CDAudioInterruptTargetGroup();

    // The target must implement CDAudioInterruptProtocol; other objects are ignored.
    void addAudioInterruptTarget(pf::Object* target);
    // Removes that very object.
    void removeAudioInterruptTarget(pf::Object* target);
    size_t count() const { return children_.size(); }

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    bool mute_ = false;
    bool enabled_ = true;
    std::vector<std::pair<pf::Ref<pf::Object>, CDAudioInterruptProtocol*>> children_;
};
