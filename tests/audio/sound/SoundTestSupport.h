// A fresh shared SoundManager per test, small generated sound files, OpenAL
// readers and a settings stand-in for the sound manager suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "audio/sound/SoundManager.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/OpenAL.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

// Every item counts as not owned until own() adds it, and both switches start on, so a test only
// states what differs from that.
class TestSettings : public SoundSettings {
public:
    bool playBGM() const override { return bgm; }
    bool playSound() const override { return sound; }
    bool ownsCollectionItem(int item) const override { return owned.count(item) != 0; }
    void own(int item) { owned.insert(item); }

    bool bgm = true;
    bool sound = true;
    std::set<int> owned;
};

class SoundManagerFixture : public testing::Test {
protected:
    void SetUp() override {
        // The audio session is shared by the whole process. Resetting it before the manager is
        // fetched keeps state from an earlier test out of this one.
        pf::AudioSession::sharedInstance().reset();
        sm = SoundManager::sharedSoundManager();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(sm->hasOpenAL());
    }
    void TearDown() override {
        sm->shutdownSoundManager();
        // Drops the static settings pointer, so a later test cannot reach a settings object that
        // belonged to this one.
        SoundManager::setSettings(nullptr);
        pf::AudioSession::sharedInstance().reset();
    }

    // A mono 440 Hz tone of `seconds` at 22050 Hz; returns its path.
    std::string tone(const std::string& name, double seconds) {
        const std::string path = dir.file(name);
        // The length is given in frames: 0.5 seconds become llround(11025.0) = 11025.
        audiotest::writeCaf(path, 1, 22050, std::llround(seconds * 22050), false, audiotest::sine(440, 22050));
        return path;
    }
    // Loads a one-second tone under `key`.
    void loadTone(const std::string& key, double seconds = 1.0) {
        // The file is named after the key, so loading a key twice in one test rewrites the same
        // file.
        sm->loadSoundWithKey(key, tone(key + ".caf", seconds));
    }

    static ALint sourceInt(ALuint source, ALenum what) {
        ALint v = 0;
        alGetSourcei(source, what, &v);
        return v;
    }
    static ALfloat sourceFloat(ALuint source, ALenum what) {
        ALfloat v = 0;
        alGetSourcef(source, what, &v);
        return v;
    }
    static bool playing(ALuint source) { return sourceInt(source, AL_SOURCE_STATE) == AL_PLAYING; }
    static ALint bufferInt(ALuint buffer, ALenum what) {
        // Starts at -1, so a failed query that writes nothing is not taken for a real 0.
        ALint v = -1;
        alGetBufferi(buffer, what, &v);
        return v;
    }

    SoundManager* sm = nullptr;
    audiotest::TempDir dir;
};
