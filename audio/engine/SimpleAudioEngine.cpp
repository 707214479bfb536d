/*
 * Forwards music calls to the shared audio manager and effect calls to its sound engine, turning
 * each effect path into a sound id through the buffer manager. The three pointers it works with
 * are file-level state rather than members: the constructor fills them, and end() or the
 * destructor clears them. The other methods test the pointer they need, so after end() they do
 * nothing or return a neutral value until a new facade is built. The lock covers creation and
 * teardown.
 */
#include "audio/engine/SimpleAudioEngine.h"

#include "audio/engine/CDAudioLoading.h"
#include "audio/engine/CDAudioManager.h"
#include "audio/engine/CDSoundEngine.h"
#include "audio/engine/CDSoundSource.h"

#include <mutex>

namespace {

// Recursive because the lock is taken twice on one thread: sharedEngine() holds it while the
// constructor locks again, and end() holds it while release() may run the destructor.
std::recursive_mutex gEngineLock;
SimpleAudioEngine* gSharedEngine = nullptr;  // owns one retain
CDAudioManager* am = nullptr;                // the shared manager, not retained
CDSoundEngine* soundEngine = nullptr;        // its sound engine
CDBufferManager* bufferManager = nullptr;    // owns one retain

}  // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    if (!gSharedEngine) gSharedEngine = new SimpleAudioEngine();
    return gSharedEngine;
}

// The borrowed pointers are cleared before the manager that owns their objects ends. The facade is
// moved to a local and released last, because its destructor clears the same globals again and
// must find them null, or the buffer manager would be released twice.
void SimpleAudioEngine::end() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    am = nullptr;
    soundEngine = nullptr;
    CDAudioManager::end();
    if (bufferManager) bufferManager->release();
    bufferManager = nullptr;
    SimpleAudioEngine* facade = gSharedEngine;
    gSharedEngine = nullptr;
    if (facade) facade->release();
}

SimpleAudioEngine::SimpleAudioEngine() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    am = CDAudioManager::sharedManager();
    soundEngine = am->soundEngine();
    // A facade built while another one exists replaces the buffer manager, so the old one gives up
    // its retain first.
    if (bufferManager) bufferManager->release();
    bufferManager = new CDBufferManager(soundEngine);
}

SimpleAudioEngine::~SimpleAudioEngine() {
    std::lock_guard<std::recursive_mutex> lock(gEngineLock);
    am = nullptr;
    soundEngine = nullptr;
    if (bufferManager) bufferManager->release();
    bufferManager = nullptr;
}

// --- music ---

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath) {
    if (am) am->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath) { playBackgroundMusic(filePath, true); }

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop) {
    if (am) am->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic() {
    if (am) am->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic() {
    if (am) am->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic() {
    if (am) am->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic() {
    if (am) am->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() const { return am && am->isBackgroundMusicPlaying(); }

bool SimpleAudioEngine::willPlayBackgroundMusic() const { return am && am->willPlayBackgroundMusic(); }

float SimpleAudioEngine::backgroundMusicVolume() const { return am ? am->backgroundMusic()->volume() : 0.0f; }

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) {
    if (am) am->backgroundMusic()->setVolume(volume);
}

// --- effects ---

ALuint SimpleAudioEngine::playEffect(const std::string& filePath) { return playEffect(filePath, 1.0f, 0.0f, 1.0f); }

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, float pitch, float pan, float gain) {
    if (!bufferManager || !soundEngine) return CDSoundEngine::kSoundNotPlayed;
    // The buffer manager answers -1 when it has no sound id for the file; that must not reach
    // playSound().
    const int soundId = bufferManager->bufferForFile(filePath, true);
    if (soundId == -1) return CDSoundEngine::kSoundNotPlayed;
    return soundEngine->playSound(soundId, 0, pitch, pan, gain, false);
}

// Takes the number playEffect() returned, not a sound id of the buffer manager, and hands it on
// unchanged.
void SimpleAudioEngine::stopEffect(ALuint soundId) {
    if (soundEngine) soundEngine->stopSound(soundId);
}

void SimpleAudioEngine::preloadEffect(const std::string& filePath) {
    // The result is dropped, so a file that fails to load shows up later, when playEffect()
    // returns kSoundNotPlayed.
    if (bufferManager) bufferManager->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath) {
    if (bufferManager) bufferManager->releaseBufferForFile(filePath);
}

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath) {
    if (!bufferManager || !soundEngine) return nullptr;
    const int soundId = bufferManager->bufferForFile(filePath, true);
    if (soundId == -1) return nullptr;
    return soundEngine->soundSourceForSound(soundId, 0);
}

float SimpleAudioEngine::effectsVolume() const { return soundEngine ? soundEngine->masterGain() : 0.0f; }

void SimpleAudioEngine::setEffectsVolume(float volume) {
    if (soundEngine) soundEngine->setMasterGain(volume);
}

void SimpleAudioEngine::setMute(bool mute) {
    // Repeating the current value does not reach the manager again. The flag is kept even when
    // there is no manager to pass it to.
    if (mute == mute_) return;
    mute_ = mute;
    if (am) am->setMute(mute);
}

void SimpleAudioEngine::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (am) am->setEnabled(enabled);
}
