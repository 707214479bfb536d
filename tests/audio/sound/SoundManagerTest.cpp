// The sound manager: its set-up, the effect source pool, music, volumes, fades,
// playlists, the audio session, and keys and files that are unknown or bad.

#include <climits>
#include <functional>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/audio/sound/SoundTestSupport.h"
#include "tests/helpers/LogCapture.h"

using namespace audiotest;

namespace {

using SoundManagerTest = SoundManagerFixture;

// Drives the sound manager through its public calls and reads the outcome back from the OpenAL
// sources and buffers, the music player and the captured log. Effects are keys bound to buffers
// and played on a fixed pool of sources, where a result of 0 means nothing was played. Music is a
// key bound to a path and played on a player that is replaced at each start. Playback in real time
// is awaited with runUntil, while delays and fades use a manual clock that must be advanced before
// the run loop is run. The FadeTest fixture starts looping music first and then steps fades tick
// by tick.
TEST_F(SoundManagerTest, StartsWithItsFixedSetUp) {
    // The fixture already has a manager, so it is shut down first; otherwise the set-up would not
    // run again while the log is being captured.
    sm->shutdownSoundManager();
    LogCapture log;
    sm = SoundManager::sharedSoundManager();
    EXPECT_EQ(SoundManager::sharedSoundManager(), sm);
    EXPECT_TRUE(log.contains("INFO - Sound Manager: Initializing sound manager"));
    EXPECT_TRUE(log.contains("INFO - Sound Manager: Finished initializing the sound manager"));

    EXPECT_EQ(sm->musicVolume(), 0.5f);
    EXPECT_EQ(sm->currentMusicVolume(), 0.5f);
    EXPECT_EQ(sm->fxVolume(), 0.5f);
    EXPECT_FALSE(sm->isMusicPlaying());
    EXPECT_FALSE(sm->usePlaylist());
    EXPECT_FALSE(sm->loopLastPlaylistTrack());
    EXPECT_EQ(sm->soundCategory(), pf::AudioSessionCategoryAmbient);
    EXPECT_EQ(pf::AudioSession::sharedInstance().category(), pf::AudioSessionCategoryAmbient);

    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE_CLAMPED);
    ASSERT_EQ(sm->soundSources().size(), 16u);
    // With these distances and the linear clamped model, an effect is at full gain up to 25 units
    // from the listener. The rolloff of 6 makes it silent at 25 + 125 / 6, about 46 units, long
    // before the maximum distance of 150.
    for (ALuint s : sm->soundSources()) {
        EXPECT_TRUE(alIsSource(s));
        EXPECT_EQ(sourceFloat(s, AL_REFERENCE_DISTANCE), 25.0f);
        EXPECT_EQ(sourceFloat(s, AL_MAX_DISTANCE), 150.0f);
        EXPECT_EQ(sourceFloat(s, AL_ROLLOFF_FACTOR), 6.0f);
    }
    ALfloat o[6] = {};
    alGetListenerfv(AL_ORIENTATION, o);
    // The first three values are the facing direction and the last three the up vector, so the
    // listener faces +y with +z up.
    EXPECT_EQ(std::vector<ALfloat>(o, o + 6), (std::vector<ALfloat>{0, 1, 0, 0, 0, 1}));

    sm->setListenerPosition({3, 4});
    sm->setOrientation({1, -1});
    // z starts at 1 so that the expected 0 has to come from OpenAL and not from the initial value.
    ALfloat x = 0, y = 0, z = 1;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(std::vector<ALfloat>({x, y, z}), (std::vector<ALfloat>{3, 4, 0}));
    EXPECT_EQ(sm->listenerPosition(), (CGPoint{3, 4}));
    alGetListenerfv(AL_ORIENTATION, o);
    // The two-dimensional orientation replaces the facing direction only; the up vector stays at
    // +z.
    EXPECT_EQ(std::vector<ALfloat>(o, o + 6), (std::vector<ALfloat>{1, -1, 0, 0, 0, 1}));
}

TEST_F(SoundManagerTest, SixteenSourcesInCreationOrderThenNewSoundsAreDropped) {
    // The blip must outlast the plays that fill the pool. If it ended sooner, its source would be
    // free again and the seventeenth sound would not be refused.
    loadTone("blip", 0.3);
    loadTone("loop");
    // Copied once, so that the expected order stays fixed while sounds come and go.
    const std::vector<unsigned> sources = sm->soundSources();
    EXPECT_EQ(sm->playSoundWithKey("blip"), sources[0]);
    // Replaying a key takes another source.
    for (size_t i = 1; i < 16; ++i) EXPECT_EQ(sm->playSoundWithKey("loop", 1, 1, {0, 0}, true), sources[i]);
    {
        LogCapture log;
        // The pool is full, so the new sound is dropped with a warning; no sounding effect is
        // stopped to make room.
        EXPECT_EQ(sm->playSoundWithKey("loop"), 0u);
        EXPECT_EQ(log.lines,
                  std::vector<std::string>{"WARNING - SoundManager: No sound sources available to play loop"});
    }
    for (ALuint s : sources) EXPECT_TRUE(playing(s));  // nothing was cut

    // The blip ends; its source is the lowest free one again.
    ASSERT_TRUE(runUntil([&] { return !playing(sources[0]); }, 30.0));
    EXPECT_EQ(sm->playSoundWithKey("loop"), sources[0]);
    // A reused source must carry the new sound's buffer, not the blip it played before.
    EXPECT_EQ(ALuint(sourceInt(sources[0], AL_BUFFER)), sm->soundBuffer("loop"));
}

TEST_F(SoundManagerTest, EffectsTakeGainPitchLoopAndPlaceFromTheCallAndTheFxVolume) {
    loadTone("loop");
    // The expected gain is the effect volume times the gain of the call, with 0 as the lower
    // limit: 0.5 * 0.4 gives 0.2, and -1 * 1 gives 0.
    struct Case {
        float fx, gain, pitch;
        CGPoint at;
        bool loop;
        float expectedGain;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f, {0, 0}, false, 0.5f},  {0.5f, 0.4f, 1.5f, {10, -20}, true, 0.2f},
        {1.0f, 1.0f, 0.5f, {0, 0}, false, 1.0f},  {0.0f, 1.0f, 1.0f, {0, 0}, true, 0.0f},
        {-1.0f, 1.0f, 1.0f, {0, 0}, false, 0.0f},  // a negative volume is silence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fx " << c.fx << " gain " << c.gain);
        sm->setFxVolume(c.fx);
        const ALuint s = sm->playSoundWithKey("loop", c.gain, c.pitch, c.at, c.loop);
        // A muted effect still takes a source and plays at gain 0; only a refused or dropped one
        // returns 0.
        ASSERT_NE(s, 0u);
        EXPECT_TRUE(playing(s));
        EXPECT_FLOAT_EQ(sourceFloat(s, AL_GAIN), c.expectedGain);
        EXPECT_FLOAT_EQ(sourceFloat(s, AL_PITCH), c.pitch);
        EXPECT_EQ(sourceInt(s, AL_LOOPING), c.loop ? AL_TRUE : AL_FALSE);
        ALfloat x, y, z;
        alGetSource3f(s, AL_POSITION, &x, &y, &z);
        // Positions are two-dimensional, so z is expected to be 0.
        EXPECT_EQ(std::vector<ALfloat>({x, y, z}), (std::vector<ALfloat>{c.at.x, c.at.y, 0}));
        EXPECT_EQ(ALuint(sourceInt(s, AL_BUFFER)), sm->soundBuffer("loop"));
    }

    // A new effect volume leaves sounding effects alone.
    sm->setFxVolume(0.5f);
    const ALuint before = sm->playSoundWithKey("loop", 1, 1, {0, 0}, true);
    sm->setFxVolume(0.0f);
    const ALuint after = sm->playSoundWithKey("loop", 1, 1, {0, 0}, true);
    // The effect volume is multiplied in when a sound starts, so the first loop keeps 0.5 while
    // the one started after the change gets 0.
    EXPECT_FLOAT_EQ(sourceFloat(before, AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(after, AL_GAIN), 0.0f);
    EXPECT_TRUE(playing(before) && playing(after));

    // A setting OpenAL refuses plays nothing and says so.
    LogCapture log;
    // OpenAL rejects a negative pitch. The caller gets 0, the same result as for a full pool, and
    // the log tells the two apart.
    EXPECT_EQ(sm->playSoundWithKey("loop", 1, -1, {0, 0}, false), 0u);
    EXPECT_TRUE(log.contains("ERROR - SoundManager: "));
}

TEST_F(SoundManagerTest, ADelayedEffectPlaysWhenItsTimeComes) {
    // The manual clock has to be in place before the delay is scheduled, so that the due time is
    // counted on the clock the test moves.
    pf::ScopedManualClock clock;
    loadTone("loop");
    sm->playSoundWithDelay("loop", 0.5f);
    auto anyPlaying = [&] {
        for (ALuint s : sm->soundSources())
            if (playing(s)) return true;
        return false;
    };
    // Time is taken to 0.49 s, just short of the delay, and then to 0.50 s. The loop is run after
    // each step, since advancing the clock alone is not expected to start the sound.
    clock->advance(0.49);
    pf::RunLoop::main().runOnce();
    EXPECT_FALSE(anyPlaying());
    clock->advance(0.01);
    pf::RunLoop::main().runOnce();
    EXPECT_TRUE(anyPlaying());
}

TEST_F(SoundManagerTest, RemovingOrStoppingAKeyStopsOnlyItsSources) {
    loadTone("a");
    loadTone("b");
    // The buffer's name is kept because the key can no longer be looked up after the removal.
    const ALuint bufferA = sm->soundBuffer("a");
    const ALuint a1 = sm->playSoundWithKey("a", 1, 1, {0, 0}, true);
    const ALuint a2 = sm->playSoundWithKey("a", 1, 1, {0, 0}, true);
    const ALuint b = sm->playSoundWithKey("b", 1, 1, {0, 0}, true);

    sm->removeSoundWithKey("a");
    for (ALuint s : {a1, a2}) {
        EXPECT_FALSE(playing(s));
        // The sources must let go of the buffer, as OpenAL refuses to delete one that is still
        // attached to a source.
        EXPECT_EQ(sourceInt(s, AL_BUFFER), 0);
    }
    EXPECT_FALSE(alIsBuffer(bufferA));
    EXPECT_FALSE(sm->hasSoundKey("a"));
    EXPECT_EQ(sm->playSoundWithKey("a"), 0u);
    EXPECT_TRUE(playing(b));

    // Stopping also detaches the buffer but keeps it and its key, so the sound can be played
    // again, unlike after a removal.
    sm->stopSoundWithKey("b");
    EXPECT_FALSE(playing(b));
    EXPECT_EQ(sourceInt(b, AL_BUFFER), 0);
    EXPECT_TRUE(sm->hasSoundKey("b"));
    EXPECT_NE(sm->playSoundWithKey("b"), 0u);
}

TEST_F(SoundManagerTest, UnknownKeysChangeNothing) {
    const std::string music = tone("music.caf", 2.0);
    sm->loadMusicWithKey("m", music);
    // Music is started first, so that the end of the test can show that no failed call stopped or
    // replaced it.
    sm->playMusicWithKey("m", 0);
    pf::AudioPlayer* player = sm->musicPlayer();
    ASSERT_TRUE(player);

    struct Case {
        const char* what;
        std::function<void()> op;
        const char* log;  // nullptr: silent
    };
    const Case cases[] = {
        {"play", [&] { EXPECT_EQ(sm->playSoundWithKey("nope"), 0u); }, nullptr},
        {"remove sound", [&] { sm->removeSoundWithKey("nope"); }, nullptr},
        {"stop", [&] { sm->stopSoundWithKey("nope"); },
         "WARNING - SoundManager: No sound with key 'nope' was found so cannot be stopped"},
        {"remove music", [&] { sm->removeMusicWithKey("nope"); },
         "WARNING - SoundManager: No music found with key 'nope' was found so cannot be removed"},
        {"play music", [&] { sm->playMusicWithKey("nope", 0); },
         "ERROR - SoundManager: The music key 'nope' could not be found"},
        {"add track", [&] { sm->addToPlaylistNamed("list", "nope"); },
         "WARNING - SoundManager: Track 'nope' does not exist in the music library and cannot be added to the play "
         "list."},
        {"start list", [&] { sm->startPlaylistNamed("nope"); },
         "WARNING - SoundManager: No play list exists with the name 'nope'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        c.op();
        // The whole log is compared, so an extra line fails as well as a missing one.
        EXPECT_EQ(log.lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
    }
    // The refused track must not leave an empty playlist behind.
    EXPECT_EQ(sm->playlist("list"), nullptr);
    // Asking for unknown music keeps the current player going, whereas a known key with an
    // unreadable file ends it, as a later test shows.
    EXPECT_EQ(sm->musicPlayer(), player);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(sm->isMusicPlaying());
}

TEST_F(SoundManagerTest, RegisteringAKeyAgainKeepsTheFirstFile) {
    sm->loadSoundWithKey("k", tone("short.caf", 0.1));
    const ALuint buffer = sm->soundBuffer("k");
    sm->loadSoundWithKey("k", tone("long.caf", 0.5));
    EXPECT_EQ(sm->soundBuffer("k"), buffer);
    // The size tells the two files apart: 0.1 s at 22050 Hz is 2205 mono frames of 2 bytes, so the
    // longer file was not loaded.
    EXPECT_EQ(bufferInt(buffer, AL_SIZE), 2205 * 2);

    const std::string first = tone("first.caf", 0.2), second = tone("second.caf", 0.2);
    sm->loadMusicWithKey("m", first);
    LogCapture log;
    sm->loadMusicWithKey("m", second);
    EXPECT_EQ(sm->musicPath("m"), first);
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARNING - SoundManager: Music with the key 'm' already exists."});

    log.lines.clear();
    // Removing the key is the way to bind it to another file; the load after it succeeds where the
    // earlier one was refused.
    sm->removeMusicWithKey("m");
    EXPECT_EQ(log.lines, std::vector<std::string>{"INFO - SoundManager: Removed music with key 'm'"});
    sm->loadMusicWithKey("m", second);
    EXPECT_EQ(sm->musicPath("m"), second);
}

TEST_F(SoundManagerTest, EffectsDecodeAnyReadableFileToSixteenBits) {
    // The shape lists channels, rate, bits, byte order and frames. The CAF writer takes no bit
    // depth or byte order, so those two fields do not affect that case.
    struct Case {
        const char* name;
        WavShape shape;  // written as WAV unless the name ends in .caf
    };
    const Case cases[] = {
        {"mono16.caf", {1, 22050, 16, false, 2205}},
        {"stereo16.wav", {2, 44100, 16, false, 4410}},
        {"mono8.wav", {1, 11025, 8, false, 1000}},
        {"stereo24be.wav", {2, 8000, 24, true, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (std::string(c.name).ends_with(".caf"))
            writeCaf(path, c.shape.channels, c.shape.rate, c.shape.frames);
        else
            writeWav(path, c.shape);
        sm->loadSoundWithKey(c.name, path);
        const ALuint buffer = sm->soundBuffer(c.name);
        ASSERT_NE(buffer, 0u);
        // The size follows from the decoded format and not from the file: 800 stereo frames of 24
        // bits hold 4800 bytes on disk but become 800 * 2 * 2 = 3200 in the buffer.
        EXPECT_EQ(bufferInt(buffer, AL_SIZE), c.shape.frames * c.shape.channels * 2);
        EXPECT_EQ(bufferInt(buffer, AL_CHANNELS), c.shape.channels);
        EXPECT_EQ(bufferInt(buffer, AL_BITS), 16);
        EXPECT_EQ(bufferInt(buffer, AL_FREQUENCY), c.shape.rate);
    }
}

TEST_F(SoundManagerTest, AMissingOrBrokenEffectFileIsReportedAndItsKeyPlaysSilence) {
    // The failures split in two: a path that is no file is reported in the platform log, and a
    // file that cannot be decoded is reported on standard output. A null field means that nothing
    // is expected, or checked, on that side.
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the path to load
        const char* log;                    // platform log
        const char* out;                    // the decoder's standard output
    };
    const Case cases[] = {
        {"missing", [&] { return std::string("NOT_THERE.caf"); },
         "ERROR - SoundManager: Could not find file 'NOT_THERE.caf'", nullptr},
        {"a folder", [&] { return dir.path(); }, "ERROR - SoundManager: Could not find file '", nullptr},
        {"not audio",
         [&] {
             writeRandomBytes(dir.file("noise.caf"), 3000, 7);
             return dir.file("noise.caf");
         },
         nullptr, "MyGetOpenALAudioData: ExtAudioFileOpenURL FAILED, Error = "},
        {"cut short",
         [&] {
             const std::string p = tone("cut.caf", 1.0);
             truncateFile(p, 3000);
             return p;
         },
         nullptr, "MyGetOpenALAudioData: ExtAudioFileOpenURL FAILED, Error = "},
        {"three channels",
         [&] {
             writeWav(dir.file("three.wav"), {3, 22050, 16, false, 100});
             return dir.file("three.wav");
         },
         nullptr, "MyGetOpenALAudioData - Unsupported Format, channel count is greater than stereo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is made before either capture starts, so its making cannot add to the captured
        // output.
        const std::string path = c.make();
        LogCapture log;
        // Google Test allows one standard output capture at a time, so it is closed right after
        // the load and before any check can leave the test.
        testing::internal::CaptureStdout();
        sm->loadSoundWithKey(c.name, path);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << (log.lines.empty() ? "" : log.lines[0]);
        }
        if (c.out) {
            EXPECT_NE(out.find(c.out), std::string::npos) << out;
        }
        if (!c.log) {
            EXPECT_TRUE(log.lines.empty());
        }

        // The key is registered even though loading failed, bound to an empty buffer, so game code
        // can go on using it.
        ASSERT_TRUE(sm->hasSoundKey(c.name));
        EXPECT_EQ(bufferInt(sm->soundBuffer(c.name), AL_SIZE), 0);
        const ALuint s = sm->playSoundWithKey(c.name);
        // Both outcomes are accepted: no source at all, or a source that stops by itself because
        // there is nothing to play.
        if (s) {
            EXPECT_TRUE(runUntil([&] { return !playing(s); }, 30.0));
        }
        sm->removeSoundWithKey(c.name);
        EXPECT_FALSE(sm->hasSoundKey(c.name));
    }
}

TEST_F(SoundManagerTest, AMissingOrBrokenMusicFileIsReportedAndNothingPlays) {
    LogCapture log;
    sm->loadMusicWithKey("gone", "NOT_THERE.caf");
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARNING - SoundManager: Cannot find file 'NOT_THERE.caf'"});
    EXPECT_EQ(sm->musicPath("gone"), "");

    sm->loadMusicWithKey("m", tone("music.caf", 2.0));
    sm->playMusicWithKey("m", 0);
    // The reference keeps the old player alive after the manager drops it, so that it can still be
    // asked whether it plays.
    pf::Ref<pf::AudioPlayer> old = sm->musicPlayer();
    writeRandomBytes(dir.file("bad.caf"), 3000, 3);
    sm->loadMusicWithKey("bad", dir.file("bad.caf"));
    // Drops whatever the calls above logged, so that the next comparison sees the failed start
    // alone.
    log.lines.clear();
    sm->playMusicWithKey("bad", 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR - SoundManager: Could not play music for key 'bad'"});
    EXPECT_FALSE(sm->isMusicPlaying());
    // A failed start does not fall back to the earlier music: that is stopped and the manager is
    // left without a player.
    EXPECT_EQ(sm->musicPlayer(), nullptr);
    EXPECT_FALSE(old->isPlaying());
    // With no player to resume, the call must not set the playing flag.
    sm->resumeMusic();
    EXPECT_FALSE(sm->isMusicPlaying());
}

TEST_F(SoundManagerTest, MusicPlaysLoopsPausesResumesAndStops) {
    sm->loadMusicWithKey("m", tone("music.caf", 2.0));
    // The unsigned repeat count reaches the player as a signed loop count: 2147483647 still fits
    // and stays, while UINT_MAX turns into -1, which loops without end.
    struct Case {
        unsigned repeats;
        int loops;
    };
    // Holding the old player also keeps its address from being reused, without which the check for
    // a new player could fail by chance.
    pf::Ref<pf::AudioPlayer> previous;
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{2147483647u, INT_MAX}, Case{UINT_MAX, -1}}) {
        SCOPED_TRACE(c.repeats);
        sm->setMusicVolume(0.25f);
        sm->playMusicWithKey("m", c.repeats);
        pf::AudioPlayer* player = sm->musicPlayer();
        ASSERT_TRUE(player);
        EXPECT_NE(player, previous.get());  // the same key plays on a new player
        if (previous) {
            EXPECT_FALSE(previous->isPlaying());
        }
        EXPECT_EQ(player->numberOfLoops(), c.loops);
        // The volume was set before this player existed, so a new player has to take it over from
        // the manager.
        EXPECT_EQ(player->volume(), 0.25f);
        EXPECT_TRUE(player->isPlaying());
        EXPECT_TRUE(sm->isMusicPlaying());
        previous = player;
    }
    pf::AudioPlayer* player = sm->musicPlayer();
    sm->pauseMusic();
    EXPECT_FALSE(sm->isMusicPlaying());
    EXPECT_FALSE(player->isPlaying());
    sm->resumeMusic();
    EXPECT_TRUE(sm->isMusicPlaying());
    EXPECT_TRUE(player->isPlaying());
    // Switched on so that the check below can show that stopping music also leaves playlist mode.
    sm->setUsePlaylist(true);
    sm->stopMusic();
    EXPECT_FALSE(sm->isMusicPlaying());
    EXPECT_FALSE(sm->usePlaylist());
    EXPECT_FALSE(player->isPlaying());

    // Removing the key leaves playing music alone.
    sm->playMusicWithKey("m", 0);
    // The key is needed to start music, not to keep it going; the current player lives on without
    // it.
    sm->removeMusicWithKey("m");
    EXPECT_TRUE(sm->musicPlayer()->isPlaying());
}

TEST_F(SoundManagerTest, VolumesClampAndFollowTheSettings) {
    sm->loadMusicWithKey("m", tone("music.caf", 2.0));
    sm->playMusicWithKey("m", 0);
    // The stored volume is limited at the top only: 1.5 is kept as 1.0, but -0.5 is kept as it is
    // and becomes 0 just for the player.
    struct Case {
        float set, stored, applied;
    };
    for (const Case c : {Case{1.5f, 1.0f, 1.0f}, Case{-0.5f, -0.5f, 0.0f}, Case{0.3f, 0.3f, 0.3f}}) {
        SCOPED_TRACE(c.set);
        sm->setMusicVolume(c.set);
        EXPECT_EQ(sm->musicVolume(), c.stored);
        EXPECT_EQ(sm->currentMusicVolume(), c.stored);
        EXPECT_EQ(sm->musicPlayer()->volume(), c.applied);
    }

    // Without registered settings both volumes default to 0.5. With them, a switched-off kind
    // defaults to 0 and leaves the other at 0.5.
    struct Defaults {
        bool registered, bgm, sound;
        float music, fx;
    };
    TestSettings settings;
    for (const Defaults d : {Defaults{false, false, false, 0.5f, 0.5f}, Defaults{true, true, true, 0.5f, 0.5f},
                             Defaults{true, false, true, 0.0f, 0.5f}, Defaults{true, true, false, 0.5f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << d.registered << d.bgm << d.sound);
        settings.bgm = d.bgm;
        settings.sound = d.sound;
        SoundManager::setSettings(d.registered ? &settings : nullptr);
        // Both volumes are moved to 0.9, which is no default, so a reset that did nothing would be
        // noticed.
        sm->setMusicVolume(0.9f);
        sm->setFxVolume(0.9f);
        sm->setMusicVolumeToDefault();
        sm->setSoundVolumeToDefault();
        EXPECT_EQ(sm->musicVolume(), d.music);
        EXPECT_EQ(sm->currentMusicVolume(), d.music);
        EXPECT_EQ(sm->musicPlayer()->volume(), d.music);
        EXPECT_EQ(sm->fxVolume(), d.fx);
    }
}

// Fades run on the run loop's timers; a manual clock steps them one by one.
class FadeTest : public SoundManagerFixture {
protected:
    // The tone lasts 1 s and is looped without end, so the music cannot run out during a fade and
    // be mistaken for one that was stopped.
    void SetUp() override {
        SoundManagerFixture::SetUp();
        sm->loadMusicWithKey("m", tone("music.caf", 1.0));
        sm->playMusicWithKey("m", UINT_MAX);
    }
    // Advances one fade interval at a time and runs the loop after each, so every step of a fade
    // gets its own turn. One large advance would not show the steps in between.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock->advance(SoundManager::kFadeInterval);
            pf::RunLoop::main().runOnce();
        }
    }
    // As a member it is in place before SetUp runs and lasts until after TearDown, so no fade
    // timer of these tests is started on the real clock.
    pf::ScopedManualClock clock;
};

TEST_F(FadeTest, AFadeStepsEverySixtiethOfASecondAndLandsOnItsTarget) {
    sm->fadeMusicVolumeFrom(0.5f, 0.0f, 2.0f, false);
    EXPECT_TRUE(sm->isFading());
    // Two seconds are 120 steps of 0.5 / 120, about 0.0042 each. After step 60 the volume is 0.25,
    // and after step 119 the fade is still running.
    for (int k = 1; k < 120; ++k) {
        tick();
        ASSERT_NEAR(sm->currentMusicVolume(), 0.5f - k * 0.5f / 120, 1e-4f) << k;
        ASSERT_EQ(sm->musicPlayer()->volume(), sm->currentMusicVolume());
        ASSERT_TRUE(sm->isFading());
    }
    tick();
    EXPECT_FALSE(sm->isFading());
    // Compared exactly, unlike the steps before: the last step must give the target itself,
    // without rounding left over from 120 subtractions.
    EXPECT_EQ(sm->currentMusicVolume(), 0.0f);
    EXPECT_EQ(sm->musicVolume(), 0.5f);  // the remembered volume stays
    EXPECT_TRUE(sm->isMusicPlaying());
    // A finished fade must take its timer out of the run loop.
    EXPECT_EQ(pf::RunLoop::main().timerCount(), 0u);
}

TEST_F(FadeTest, FadesOfEveryLengthEndOnTimeAndStopWhenAsked) {
    // The expected ticks are the seconds times 60, so 0.5 s takes 30, with a minimum of one for a
    // zero or negative length.
    struct Case {
        float from, to, seconds;
        bool stop;
        int ticks;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 2.0f, true, 120},
        {0.0f, 0.8f, 0.5f, false, 30},
        {0.3f, 0.9f, 0.0f, false, 1},  // no time: the first step reaches the target
        {0.3f, 0.1f, -1.0f, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " in " << c.seconds);
        // Started again for each case, since a fade that stops the music leaves nothing playing
        // for the next one.
        sm->playMusicWithKey("m", UINT_MAX);
        sm->fadeMusicVolumeFrom(c.from, c.to, c.seconds, c.stop);
        // The starting volume applies at once, before the first tick.
        EXPECT_EQ(sm->currentMusicVolume(), c.from);
        int ticks = 0;
        // The limit turns a fade that does not end into a failed count instead of a hanging test.
        while (sm->isFading() && ticks < 1000) {
            tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_FLOAT_EQ(sm->currentMusicVolume(), c.to);
        EXPECT_EQ(sm->isMusicPlaying(), !c.stop);
        EXPECT_EQ(sm->musicPlayer()->isPlaying(), !c.stop);
        if (!c.stop) {
            EXPECT_FLOAT_EQ(sm->musicPlayer()->volume(), c.to);
        }
    }
}

TEST_F(FadeTest, ANewFadeReplacesARunningOne) {
    sm->fadeMusicVolumeFrom(0.5f, 0.0f, 2.0f, true);
    tick(10);
    // Ten ticks in, the first fade stands near 0.458. The second jumps to its own start of 0.2 and
    // needs 6 ticks for its 0.1 s.
    sm->fadeMusicVolumeFrom(0.2f, 0.6f, 0.1f, false);
    tick(6);
    EXPECT_FALSE(sm->isFading());
    EXPECT_FLOAT_EQ(sm->currentMusicVolume(), 0.6f);
    // The replaced fade was to stop the music at its end; that request must go with it.
    EXPECT_TRUE(sm->isMusicPlaying());
    EXPECT_EQ(pf::RunLoop::main().timerCount(), 0u);
}

TEST_F(FadeTest, TheEndingFadeStopsTheMusicAfterTwoSecondsAndRestoresTheDefault) {
    TestSettings settings;
    SoundManager::setSettings(&settings);
    for (bool bgm : {true, false}) {
        SCOPED_TRACE(bgm);
        settings.bgm = bgm;
        sm->playMusicWithKey("m", UINT_MAX);
        sm->setMusicVolume(0.5f);
        sm->runEndingBGM();
        // 60 of 120 steps is halfway, so 0.5 has dropped to 0.25 and the music still plays.
        tick(60);
        EXPECT_NEAR(sm->currentMusicVolume(), 0.25f, 1e-4f);
        EXPECT_TRUE(sm->isMusicPlaying());
        // Makes 121 ticks in all, one more than the 120 steps of a two-second fade, so the stop
        // and the restored volume are both due by now.
        tick(61);
        EXPECT_FALSE(sm->isFading());
        EXPECT_FALSE(sm->isMusicPlaying());
        EXPECT_FALSE(sm->musicPlayer()->isPlaying());
        // Both the remembered and the current volume go back to the default, which is 0 when music
        // is switched off in the settings. Otherwise the next music would start at the faded-out
        // level.
        EXPECT_EQ(sm->musicVolume(), bgm ? 0.5f : 0.0f);
        EXPECT_EQ(sm->currentMusicVolume(), bgm ? 0.5f : 0.0f);
        EXPECT_EQ(pf::RunLoop::main().timerCount(), 0u);
    }
}

TEST_F(SoundManagerTest, PlaylistsKeepTheirOrderAndAdvance) {
    for (const char* key : {"a", "b", "c"}) sm->loadMusicWithKey(key, tone(std::string(key) + ".caf", 2.0));
    // A track may be listed twice. Removing "a" from a, b, a, c takes the first one and leaves b,
    // a, c.
    for (const char* key : {"a", "b", "a", "c"}) sm->addToPlaylistNamed("list", key);
    sm->removeFromPlaylistNamed("list", "a");  // the first one only
    // Removing a track that is not in the list changes nothing.
    sm->removeFromPlaylistNamed("list", "zzz");
    ASSERT_TRUE(sm->playlist("list"));
    EXPECT_EQ(*sm->playlist("list"), (std::vector<std::string>{"b", "a", "c"}));

    sm->startPlaylistNamed("list");
    EXPECT_TRUE(sm->usePlaylist());
    EXPECT_EQ(sm->playlistIndex(), 0);
    EXPECT_EQ(sm->musicPlayer()->path(), sm->musicPath("b"));
    // Playlist tracks play once, because a looping track would not come to the end that starts the
    // next one.
    EXPECT_EQ(sm->musicPlayer()->numberOfLoops(), 0);

    sm->playNextTrack();
    EXPECT_EQ(sm->playlistIndex(), 1);
    EXPECT_EQ(sm->musicPlayer()->path(), sm->musicPath("a"));
    EXPECT_EQ(sm->musicPlayer()->numberOfLoops(), 0);
    // The last track can be made to loop for good.
    sm->setLoopLastPlaylistTrack(true);
    sm->playNextTrack();
    EXPECT_EQ(sm->playlistIndex(), 2);
    EXPECT_EQ(sm->musicPlayer()->path(), sm->musicPath("c"));
    EXPECT_EQ(sm->musicPlayer()->numberOfLoops(), -1);
    // Kept to show that neither running past the end nor starting an empty list replaces the
    // player.
    pf::AudioPlayer* last = sm->musicPlayer();
    sm->playNextTrack();  // past the end: nothing
    EXPECT_EQ(sm->playlistIndex(), 2);
    EXPECT_EQ(sm->musicPlayer(), last);

    sm->clearPlaylistNamed("list");
    // Clearing empties the list but keeps its name, while removing it makes the lookup return
    // null.
    EXPECT_TRUE(sm->playlist("list")->empty());
    sm->startPlaylistNamed("list");  // empty: plays nothing new
    EXPECT_EQ(sm->musicPlayer(), last);
    sm->removePlaylistNamed("list");
    EXPECT_EQ(sm->playlist("list"), nullptr);
}

TEST_F(SoundManagerTest, TheEndOfATrackPlaysTheNextOne) {
    sm->loadMusicWithKey("a", tone("a.caf", 0.15));
    sm->loadMusicWithKey("b", tone("b.caf", 0.15));
    sm->addToPlaylistNamed("list", "a");
    sm->addToPlaylistNamed("list", "b");
    sm->startPlaylistNamed("list");
    // Nothing here asks for the next track: runUntil keeps the run loop going, and the end of the
    // first tone moves the index to 1.
    ASSERT_TRUE(runUntil([&] { return sm->playlistIndex() == 1; }, 30.0));
    EXPECT_EQ(sm->musicPlayer()->path(), sm->musicPath("b"));
    EXPECT_TRUE(sm->isMusicPlaying());
    // The end of the last track clears the playing flag but keeps the index and playlist mode; the
    // list does not start over.
    ASSERT_TRUE(runUntil([&] { return !sm->isMusicPlaying(); }, 30.0));
    EXPECT_EQ(sm->playlistIndex(), 1);
    EXPECT_TRUE(sm->usePlaylist());

    // Without a playlist the end of a track only clears the flag.
    sm->setUsePlaylist(false);
    sm->playMusicWithKey("a", 0);
    ASSERT_TRUE(runUntil([&] { return !sm->isMusicPlaying(); }, 30.0));
    EXPECT_EQ(sm->musicPlayer()->path(), sm->musicPath("a"));
}

TEST_F(SoundManagerTest, InterruptionsSilenceEffectsAndResumeOnlyPlayingMusic) {
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    loadTone("fx");
    sm->loadMusicWithKey("m", tone("music.caf", 2.0));
    sm->playMusicWithKey("m", UINT_MAX);
    pf::AudioPlayer* player = sm->musicPlayer();

    LogCapture log;
    session.beginInterruption();
    EXPECT_TRUE(log.contains("INFO - SoundManager: OpenAL Inactive"));
    EXPECT_FALSE(player->isPlaying());
    // The key is loaded and sources are free, so the 0 comes from the interruption alone.
    EXPECT_EQ(sm->playSoundWithKey("fx"), 0u);
    session.endInterruption();
    EXPECT_TRUE(log.contains("INFO - SoundManager: OpenAL Active"));
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(sm->isMusicPlaying());
    EXPECT_NE(sm->playSoundWithKey("fx"), 0u);

    // Music the game paused stays paused.
    sm->pauseMusic();
    // The end of an interruption must bring back what was playing before it, not whatever player
    // exists, so the pause has to survive the whole round.
    session.beginInterruption();
    session.endInterruption();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(sm->isMusicPlaying());

    // A session that cannot be activated keeps effects silent.
    sm->resumeMusic();
    sm->setActivated(false);
    // Arranges for a single failure, so the first activation below is refused and the second goes
    // through.
    session.failNextActivations(1);
    log.lines.clear();
    sm->setActivated(true);
    EXPECT_TRUE(log.contains("ERROR - SoundManager: Unable to set the audio session state to YES with error"));
    // After a failed activation the manager must still count as inactive, or it would play into a
    // session it does not have.
    EXPECT_EQ(sm->playSoundWithKey("fx"), 0u);
    sm->setActivated(true);
    EXPECT_NE(sm->playSoundWithKey("fx"), 0u);

    EXPECT_FALSE(sm->isExternalAudioPlaying());
    session.setOtherAudioPlaying(true);
    EXPECT_TRUE(sm->isExternalAudioPlaying());
}

}  // namespace
