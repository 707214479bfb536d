// Interfaces and notification names shared by the classes of the audio engine.
#pragma once

// Objects that can be muted and enabled together (sound sources, long audio
// sources, engines, the manager, interrupt target groups).
class CDAudioInterruptProtocol {
public:
    virtual ~CDAudioInterruptProtocol() = default;
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// Transport of one playing sound; each operation tells whether it succeeded.
class CDAudioTransportProtocol {
public:
    virtual ~CDAudioTransportProtocol() = default;
    virtual bool play() = 0;
    virtual bool pause() = 0;
    virtual bool stop() = 0;
    virtual bool rewind() = 0;
};

// Posted with no object: a play failed because no OpenAL context was current.
inline constexpr const char* kCDN_BadAlContext = "kCDN_BadAlContext";
// Posted with no object, on the loading thread, when an asynchronous load ends.
inline constexpr const char* kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";
// Posted with no object when the shared audio manager has been created.
inline constexpr const char* kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
