/*
 * Runs audio managers against the process-wide pf::AudioSession, whose other-audio flag,
 * interruptions and activation failures the tests set by hand, and checks what reaches the
 * session, the sound engine and the music players. The last two tests use the shared manager; the
 * others make their own. Application events arrive as posted notifications. Sound plays in real
 * time, so tests that depend on it turn the run loop until a condition holds or a time limit
 * passes.
 */
#include "audio/engine/CDAudioManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

class AudioManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // The session outlives each test, so it is reset on both sides: a category, delegate or
        // other-audio flag left over would change what the next manager does.
        pf::AudioSession::sharedInstance().reset();
        writeWav(music, {2, 22050, 16, false, 22050 * 3});
        // A tenth of a second, short enough to play to its end within a test, while the music
        // lasts three seconds.
        writeWav(jingle, {2, 22050, 16, false, 22050 / 10});
    }
    void TearDown() override {
        CDAudioManager::end();
        pf::AudioSession::sharedInstance().reset();
    }
    // The volume at the player, which is what is heard. It can differ from the one set on the
    // source: a muted source has 0 here and keeps its own setting.
    static float playerVolume(CDLongAudioSource* s) { return s->audioSourcePlayer()->volume(); }

    // Must stay above the two paths, which are built from it when the fixture is constructed.
    TempDir tmp;
    const std::string music = tmp.file("music.wav");
    const std::string jingle = tmp.file("jingle.wav");
};

struct Listener : pf::Object {
    int calls = 0;
    void finished() { ++calls; }
};

TEST_F(AudioManagerTest, ModesChooseCategoryAndMusic) {
    // Mode 2 is the one that depends on other audio: without it the manager takes the solo
    // category and plays music, with it the ambient category and no music. Mode 1 takes the solo
    // category even over other audio. Mode 9, outside the modes 0 to 4, ends up ambient and
    // without music.
    const struct {
        int mode;
        bool otherAudio;
        const char* category;
        bool music;
    } cases[] = {
        {0, false, pf::AudioSessionCategoryAmbient, false},    {1, true, pf::AudioSessionCategorySoloAmbient, true},
        {2, false, pf::AudioSessionCategorySoloAmbient, true}, {2, true, pf::AudioSessionCategoryAmbient, false},
        {3, true, pf::AudioSessionCategoryPlayback, true},     {4, false, pf::AudioSessionCategoryPlayAndRecord, true},
        {9, true, pf::AudioSessionCategoryAmbient, false},
    };
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " other audio " << c.otherAudio);
        // Set before the manager is made, because the category is decided from it.
        session.setOtherAudioPlaying(c.otherAudio);
        pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(c.mode));
        EXPECT_EQ(m->audioSessionCategory(), c.category);
        EXPECT_EQ(session.category(), c.category);
        EXPECT_EQ(m->willPlayBackgroundMusic(), c.music);
        EXPECT_EQ(session.delegate(), static_cast<pf::AudioSessionDelegate*>(m.get()));
    }
    // The last manager was freed at the end of its loop pass and must have taken itself off the
    // session, which would otherwise keep a pointer to a dead delegate.
    EXPECT_EQ(session.delegate(), nullptr);
}

TEST_F(AudioManagerTest, OtherAudioKeepsMusicLoadedButSilent) {
    pf::AudioSession::sharedInstance().setOtherAudioPlaying(true);
    pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(2));
    m->playBackgroundMusic(music, true);
    EXPECT_EQ(m->backgroundMusic()->state(), 1);
    ASSERT_TRUE(m->backgroundMusic()->audioSourcePlayer());
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Resuming is no way round the mode: the music has a player but still may not sound.
    m->resumeBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ReloadingTheSameMusicRewindsTheSamePlayer) {
    pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(1));
    m->playBackgroundMusic(music, true);
    ASSERT_TRUE(m->isBackgroundMusicPlaying());
    // -1 loops without end; the unlooped jingle below gets 0.
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), -1);
    pf::AudioPlayer* player = m->backgroundMusic()->audioSourcePlayer();
    // The output device plays in real time; a loaded machine may take a while.
    ASSERT_TRUE(runUntil([&] { return player->currentTime() > 0.05; }, 30.0));
    // The position is past 0.05 by now, so finding 0.0 afterwards proves a rewind and not a player
    // that never started. Preloading the loaded file also stops it.
    m->preloadBackgroundMusic(music);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer(), player);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
    // Another file gets another player.
    m->playBackgroundMusic(jingle, false);
    EXPECT_NE(m->backgroundMusic()->audioSourcePlayer(), player);
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), 0);
}

TEST_F(AudioManagerTest, MissingMusicLeavesTheChannelWithoutPlayer) {
    pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(1));
    m->playBackgroundMusic(tmp.file("none.caf"), true);
    // The state is 1 here too, just as for music that loaded, so it does not tell whether there is
    // a player.
    EXPECT_EQ(m->backgroundMusic()->state(), 1);
    EXPECT_FALSE(m->backgroundMusic()->audioSourcePlayer());
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // With no player behind the channel these three calls have nothing to act on and must simply
    // return.
    m->pauseBackgroundMusic();
    m->rewindBackgroundMusic();
    m->resumeBackgroundMusic();
    EXPECT_EQ(m->audioSourceForChannel(2), nullptr);
    // The file is good, so the null comes from the channel number: 5 is refused, whereas other
    // tests load into channel 1.
    EXPECT_EQ(m->audioSourceLoad(music, 5), nullptr);
}

TEST_F(AudioManagerTest, ResignBehaviours) {
    // Behaviour 0 plays on, 1 stops and later resumes, 2 stops for good.
    const struct {
        int behaviour;
        bool stopped;  // at resign
        bool resumed;  // at become-active
    } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "behaviour " << c.behaviour);
        pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(1));
        m->setResignBehavior(c.behaviour, true);
        m->playBackgroundMusic(music, true);
        // Loaded but never played. It must come through resign and activation neither marked as
        // paused nor started, since resuming is for sources that were playing.
        CDLongAudioSource* idle = m->audioSourceLoad(jingle, 1);
        ASSERT_TRUE(idle);
        ASSERT_TRUE(runUntil([&] { return m->backgroundMusic()->audioSourcePlayer()->currentTime() > 0.05; }, 30.0));
        const double before = m->backgroundMusic()->audioSourcePlayer()->currentTime();

        pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillResignActiveNotification");
        // The category turns ambient on resigning under all three behaviours, and the solo
        // category of mode 1 returns on activation.
        EXPECT_EQ(pf::AudioSession::sharedInstance().category(), pf::AudioSessionCategoryAmbient);
        EXPECT_EQ(m->isBackgroundMusicPlaying(), !c.stopped);
        // Only behaviour 1 marks the source as paused by the system, and that mark goes with its
        // resuming on activation. Behaviour 2 stops the music without it.
        EXPECT_EQ(m->backgroundMusic()->systemPaused(), c.behaviour == 1);
        EXPECT_FALSE(idle->systemPaused());

        pf::NotificationCenter::defaultCenter().postNotification("UIApplicationDidBecomeActiveNotification");
        EXPECT_EQ(pf::AudioSession::sharedInstance().category(), pf::AudioSessionCategorySoloAmbient);
        // True for behaviour 0, which never stopped, and for 1, which resumed; for 2 both sides
        // are false.
        EXPECT_EQ(m->isBackgroundMusicPlaying(), !c.stopped || c.resumed);
        EXPECT_FALSE(idle->isPlaying());
        EXPECT_FALSE(m->backgroundMusic()->systemPaused());
        if (c.resumed) {
            // A position no earlier than the one before resigning shows that the music went on
            // from there and did not start over.
            EXPECT_GE(m->backgroundMusic()->audioSourcePlayer()->currentTime(), before);
        }

        pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillTerminateNotification");
        EXPECT_FALSE(m->isBackgroundMusicPlaying());
    }
    // Freed managers no longer observe.
    pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillResignActiveNotification");
}

TEST_F(AudioManagerTest, InterruptionReleasesAndRestoresTheContext) {
    pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(1));
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    ALCcontext* engineContext = m->soundEngine()->openALContext();
    ASSERT_TRUE(engineContext);
    const std::vector<int16_t> pcm = sinePcm(2205, 1, 22050);
    // 2205 mono samples of two bytes make the 4410 bytes passed as the size.
    ASSERT_TRUE(m->soundEngine()->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, 4410, 22050));

    session.beginInterruption();
    // An interruption takes the OpenAL context away as well as deactivating the session, and
    // ending it without the resume flag restores neither.
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(session.isActive());
    session.endInterruption(0);  // the session should not resume
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(session.isActive());

    // A play failing meanwhile brings the context back.
    EXPECT_EQ(m->soundEngine()->playSound(0, 0, 1, 0, 1, false), CDSoundEngine::kNoSourceAvailable);
    // The play itself is lost, as its return value says, although buffer 0 is loaded. What it
    // brings back is the engine's own context, not a new one, so loaded buffers stay usable.
    EXPECT_EQ(alcGetCurrentContext(), engineContext);
    EXPECT_TRUE(session.isActive());

    // With flags asking to resume, and an activation that fails once first.
    session.beginInterruption();
    // Has to be set before the interruption ends, because activation is tried inside that call.
    // The session is active afterwards, so one failure must lead to another try.
    session.failNextActivations(1);
    session.endInterruption(pf::AudioSessionInterruptionFlagShouldResume);
    EXPECT_EQ(alcGetCurrentContext(), engineContext);
    EXPECT_TRUE(session.isActive());
}

TEST_F(AudioManagerTest, MuteReachesEngineAndChannels) {
    pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(1));
    m->playBackgroundMusic(music, true);
    CDLongAudioSource* second = m->audioSourceLoad(jingle, 1);
    m->backgroundMusic()->setVolume(0.8f);
    m->setMute(true);
    EXPECT_TRUE(m->soundEngine()->mute());
    EXPECT_TRUE(m->backgroundMusic()->mute());
    EXPECT_TRUE(second->mute());
    EXPECT_FLOAT_EQ(playerVolume(m->backgroundMusic()), 0.0f);
    EXPECT_FLOAT_EQ(playerVolume(second), 0.0f);
    // A volume set while muted is kept for later; so is a new file.
    m->backgroundMusic()->setVolume(0.4f);
    EXPECT_FLOAT_EQ(playerVolume(m->backgroundMusic()), 0.0f);
    // This puts another file into the channel while it is muted, and the new player has to start
    // out silent too.
    m->preloadBackgroundMusic(jingle);
    EXPECT_FLOAT_EQ(playerVolume(m->backgroundMusic()), 0.0f);
    m->playBackgroundMusic(music, true);  // muted: loads only
    EXPECT_FALSE(m->isBackgroundMusicPlaying());

    m->setMute(false);
    EXPECT_FALSE(m->soundEngine()->mute());
    // The volume set during the mute counts, not the earlier 0.8, and it has survived two changes
    // of file.
    EXPECT_FLOAT_EQ(playerVolume(m->backgroundMusic()), 0.4f);
    EXPECT_FLOAT_EQ(playerVolume(second), 1.0f);

    m->setEnabled(false);
    EXPECT_FALSE(m->soundEngine()->enabled());
    // A disabled manager ignores a play made directly on the source, and the same call works once
    // it is enabled again.
    m->backgroundMusic()->play();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->setEnabled(true);
    m->backgroundMusic()->play();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, CompletionListenerHearsTheEndOfTheMusic) {
    pf::Ref<CDAudioManager> m = pf::Ref<CDAudioManager>::adopt(new CDAudioManager(1));
    pf::Ref<Listener> listener = pf::make<Listener>();
    m->setBackgroundMusicCompletionListener(listener, callfunc_selector(Listener::finished));
    m->playBackgroundMusic(jingle, false);
    ASSERT_TRUE(runUntil([&] { return listener->calls > 0; }, 30.0));
    // Turns the loop a little longer, so that a second call for the same ending would be counted.
    runFor(0.1);
    EXPECT_EQ(listener->calls, 1);
    // Looping music: no end.
    m->playBackgroundMusic(music, true);
    // Jumps to 0.05 seconds before the end of the three-second file, so the 0.3 seconds that
    // follow carry playback past the loop point.
    m->backgroundMusic()->audioSourcePlayer()->setCurrentTime(2.95);
    runFor(0.3);
    EXPECT_EQ(listener->calls, 1);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, SharedManagerLifecycle) {
    int posts = 0;
    const pf::ObserverToken token = pf::NotificationCenter::defaultCenter().addObserver(
        kCDN_AudioManagerInitialised, nullptr, [&](pf::Notification*) { ++posts; });
    // The mode must be set before the first sharedManager call, which makes the manager with it.
    CDAudioManager::configure(3);
    CDAudioManager* m = CDAudioManager::sharedManager();
    ASSERT_TRUE(m);
    EXPECT_EQ(CDAudioManager::sharedManager(), m);
    EXPECT_EQ(m->mode(), 3);
    EXPECT_EQ(CDAudioManager::sharedManagerState(), CDAudioManager::kStateInitialised);
    // Two calls to sharedManager but one post: it announces the making of the manager, not each
    // access.
    EXPECT_EQ(posts, 1);
    CDAudioManager::end();
    CDAudioManager::configure(2);
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AudioManagerTest, InitialisesAsynchronously) {
    // The asynchronous start can be tested only from the uninitialised state, which another test
    // in the same process may already have left.
    if (CDAudioManager::sharedManagerState() != CDAudioManager::kStateUninitialised)
        GTEST_SKIP() << "the shared manager was already made in this process";
    // Atomic, so the flag holds up even if the notification is posted from another thread.
    std::atomic<bool> posted{false};
    const pf::ObserverToken token = pf::NotificationCenter::defaultCenter().addObserver(
        kCDN_AudioManagerInitialised, nullptr, [&](pf::Notification*) { posted = true; });
    CDAudioManager::initAsynchronously(1);
    // The state has moved on by the time the call returns, before the manager need be ready.
    EXPECT_NE(CDAudioManager::sharedManagerState(), CDAudioManager::kStateUninitialised);
    ASSERT_TRUE(runUntil([&] { return posted.load(); }, 30.0));
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(CDAudioManager::sharedManagerState(), CDAudioManager::kStateInitialised);
    EXPECT_EQ(CDAudioManager::sharedManager()->mode(), 1);
    CDAudioManager::initAsynchronously(0);  // only once
    // The second call asked for mode 0; the manager keeps the 1 it was made with.
    EXPECT_EQ(CDAudioManager::sharedManager()->mode(), 1);
    CDAudioManager::configure(2);
}

}  // namespace
