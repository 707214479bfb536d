// A fresh shared SoundManager per test, small generated sound files, OpenAL
// readers and a settings stand-in for the sound manager suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AudioFixtures.h"
#include "AudioSession.h"
#include "OpenAL.h"
#include "SoundManager.h"
#include "Value.h"

class TestSettings : public SoundSettings {
public:
    bool playBGM() const override { return bgm; }
    bool playSound() const override { return sound; }
    pf::Dictionary* collectionDataDict() const override { return collection.get(); }

    // Marks a collection item owned (or not) the way the saved game keeps it.
    void own(int item, bool owned = true) {
        if (!collection) collection = pf::make<pf::Dictionary>();
        pf::Ref<pf::Array> entry = pf::make<pf::Array>();
        entry->adoptObject(new pf::Number(item));
        entry->adoptObject(new pf::Number(owned));
        collection->setObject(entry, "collection" + std::to_string(item));
    }

    bool bgm = true;
    bool sound = true;
    pf::Ref<pf::Dictionary> collection;
};

class SoundManagerFixture : public testing::Test {
protected:
    void SetUp() override {
        pf::AudioSession::sharedInstance().reset();
        sm = SoundManager::sharedSoundManager();
        ASSERT_TRUE(sm->hasOpenAL());
    }
    void TearDown() override {
        sm->shutdownSoundManager();
        SoundManager::setSettings(nullptr);
        pf::AudioSession::sharedInstance().reset();
    }

    // A mono 440 Hz tone of `seconds` at 22050 Hz; returns its path.
    std::string tone(const std::string& name, double seconds) {
        const std::string path = dir.path(name);
        audiotest::writeCaf(path, 1, 22050, std::llround(seconds * 22050), false, audiotest::sine(440, 22050));
        return path;
    }
    // Loads a one-second tone under `key`.
    void loadTone(const std::string& key, double seconds = 1.0) { sm->loadSoundWithKey(key, tone(key + ".caf", seconds)); }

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
        ALint v = -1;
        alGetBufferi(buffer, what, &v);
        return v;
    }

    SoundManager* sm = nullptr;
    audiotest::TempDir dir;
};
