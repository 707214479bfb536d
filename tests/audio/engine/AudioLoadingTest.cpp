/*
 * Tests the way from a sound's file name to a playable buffer: resolving the name, decoding the
 * file to PCM, filling an engine's buffer id, sharing ids between files and loading a list in the
 * background. The fixture makes a temporary directory the bundle's resource path, so a test can
 * write a file there and load it by a relative name. Decoding is tested directly through
 * loadSoundFileData; above it, a refused file shows up as an id that does not validate.
 */
#include "audio/engine/CDAudioLoading.h"
#include "audio/engine/CDSoundEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace audiotest;

namespace {

class AudioLoadingTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.file("sounds"));
        pf::Bundle::setMainResourcePath(tmp.path());
    }
    // The resource path is shared by the whole process, so it is cleared here lest a later test
    // resolve names against this test's directory.
    void TearDown() override { pf::Bundle::setMainResourcePath(""); }
    TempDir tmp;
};

// Remembers the progress it finds at the start of each load.
class RecordingEngine : public CDSoundEngine {
public:
    // Filled on the loader's thread; the test reads it after it has seen the completion flag under
    // its mutex.
    std::vector<float> progressAtLoad;
    bool loadBuffer(int soundId, const std::string& filePath) override {
        // Read before the base class loads, so the value counts the requests already finished and
        // not this one.
        progressAtLoad.push_back(asynchLoadProgress());
        return CDSoundEngine::loadBuffer(soundId, filePath);
    }
};

TEST_F(AudioLoadingTest, FullPathFromRelativePath) {
    writeWav(tmp.file("sounds/hit.wav"), {});
    writeWav(tmp.file("top.caf"), {});
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("sounds/hit.wav"), tmp.file("sounds/hit.wav"));
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("top.caf"), tmp.file("top.caf"));
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("/abs/none.wav"), "/abs/none.wav");
    // A relative name with no file behind it comes back as given, so a missing sound is not
    // noticed here but when the loader tries to open it.
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("sounds/none.wav"), "sounds/none.wav");
}

TEST_F(AudioLoadingTest, ReaderChosenByExtension) {
    // The plain reader refuses big-endian and 24-bit data; the converting reader takes them.
    writeWav(tmp.file("be.bin"), {1, 22050, 16, true, 1000});
    // The fields are channels, sample rate, bits per sample, big-endian and frames: here 1000
    // stereo frames of 24 bits.
    writeWav(tmp.file("p24.bin"), {2, 22050, 24, false, 1000});
    writeWav(tmp.file("u8.bin"), {2, 11025, 8, false, 1000});
    writeWav(tmp.file("le.bin"), {1, 22050, 16, false, 1000});
    writeWav(tmp.file("six.bin"), {6, 22050, 16, false, 1000});
    writeCaf(tmp.file("alac6.bin"), 6, 22050, 1000, true);
    writeCaf(tmp.file("stereo.bin"), 2, 32000, 1000);
    // The expected size is frames times channels times output bytes per sample. The 1000 stereo
    // frames of u8.bin give 1000 * 2 * 1 = 2000 bytes from the plain reader, but 4000 from the
    // converting one, which widens them to 16 bits. A name without an extension goes to the plain
    // reader, and the extension's case does not matter.
    const struct {
        const char* source;
        const char* name;
        bool loads;
        ALenum format;
        ALsizei frequency;
        ALsizei size;
    } cases[] = {
        {"be.bin", "be.WAV", false, 0, 0, 0},
        {"be.bin", "be", false, 0, 0, 0},
        {"be.bin", "be.caf", true, AL_FORMAT_MONO16, 22050, 2000},
        {"p24.bin", "p24.Wav", false, 0, 0, 0},
        {"p24.bin", "p24.mp3", true, AL_FORMAT_STEREO16, 22050, 4000},
        {"u8.bin", "u8.wav", true, AL_FORMAT_STEREO8, 11025, 2000},
        {"u8.bin", "u8.caf", true, AL_FORMAT_STEREO16, 11025, 4000},
        {"le.bin", "le.wav", true, AL_FORMAT_MONO16, 22050, 2000},
        {"le.bin", "le", true, AL_FORMAT_MONO16, 22050, 2000},
        {"six.bin", "six.wav", false, 0, 0, 0},
        {"six.bin", "six.caf", false, 0, 0, 0},
        {"alac6.bin", "alac6.caf", false, 0, 0, 0},
        {"stereo.bin", "stereo.caf", true, AL_FORMAT_STEREO16, 32000, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(c.name);
        // The same bytes are stored under the name being tested, so rows with one source differ in
        // nothing but the reader that the name selects.
        writeBytes(path, readBytes(tmp.file(c.source)));
        std::optional<CDSoundFileData> pcm = loadSoundFileData(path);
        ASSERT_EQ(pcm.has_value(), c.loads);
        // A refused row ends here; the zeros in its last three columns are not compared.
        if (!pcm) continue;
        EXPECT_EQ(pcm->format, c.format);
        EXPECT_EQ(pcm->frequency, c.frequency);
        EXPECT_EQ(pcm->size(), c.size);
    }
    // The plain reader hands out the stored bytes unchanged.
    const std::vector<uint8_t> raw = readBytes(tmp.file("le.bin"));
    // Skips the 44 header bytes of a plain WAV: 12 for RIFF, 24 for the fmt chunk and 8 for the
    // data chunk's header. The loop above made le.wav, so its row has to stay in the table.
    EXPECT_EQ(loadSoundFileData(tmp.file("le.wav"))->data, std::vector<uint8_t>(raw.begin() + 44, raw.end()));
}

TEST_F(AudioLoadingTest, BadFilesLoadNothing) {
    writeWav(tmp.file("good.wav"), {1, 22050, 16, false, 4000});
    writeRandomBytes(tmp.file("noise.wav"), 3000, 11);
    writeRandomBytes(tmp.file("noise.caf"), 3000, 12);
    writeRandomBytes(tmp.file("noise"), 64, 13);
    writeBytes(tmp.file("empty.caf"), {});
    writeBytes(tmp.file("cut.wav"), readBytes(tmp.file("good.wav")));
    // The good file has 4000 * 2 = 8000 bytes of samples, so the cut leaves a header that promises
    // more than is there. Such a file must be refused, not loaded short.
    truncateFile(tmp.file("cut.wav"), 3000);
    // WAV bytes under a .caf name, so that the converting reader meets the same cut.
    writeBytes(tmp.file("cut.caf"), readBytes(tmp.file("good.wav")));
    truncateFile(tmp.file("cut.caf"), 3000);
    for (const char* name : {"noise.wav", "noise.caf", "noise", "empty.caf", "cut.wav", "cut.caf", "missing.wav"}) {
        EXPECT_FALSE(loadSoundFileData(tmp.file(name))) << name;
    }
}

TEST_F(AudioLoadingTest, EngineMarksRefusedFilesFailed) {
    // 22050 frames at 22050 Hz last one second, the duration expected below.
    writeWav(tmp.file("sounds/ok.wav"), {1, 22050, 16, false, 22050});
    writeWav(tmp.file("sounds/be.wav"), {1, 22050, 16, true, 100});
    pf::Ref<CDSoundEngine> engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
    EXPECT_TRUE(engine->loadBuffer(0, "sounds/ok.wav"));
    EXPECT_TRUE(engine->validateBufferId(0));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(0), 1.0f);
    EXPECT_FALSE(engine->loadBuffer(1, "sounds/be.wav"));
    EXPECT_FALSE(engine->validateBufferId(1));
    EXPECT_EQ(engine->playSound(1, 0, 1, 0, 1, false), CDSoundEngine::kSoundNotPlayed);
    EXPECT_FALSE(engine->loadBuffer(2, ""));
    // Refusing a file over a loaded id leaves that id failed too.
    EXPECT_FALSE(engine->loadBuffer(0, "sounds/be.wav"));
    EXPECT_FALSE(engine->validateBufferId(0));
}

TEST_F(AudioLoadingTest, BufferManagerHandsOutAndReusesIds) {
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) writeWav(tmp.file(n), {});
    pf::Ref<CDSoundEngine> engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
    pf::Ref<CDBufferManager> manager = pf::make<CDBufferManager>(engine.get());

    // With false the call only looks the file up, and -1 says that it has no id yet.
    EXPECT_EQ(manager->bufferForFile("a.wav", false), -1);
    EXPECT_EQ(manager->bufferForFile("a.wav", true), 0);
    EXPECT_EQ(manager->bufferForFile("a.wav", true), 0);
    EXPECT_EQ(manager->bufferForFile("b.wav", true), 1);
    // A failed load gives its id back for the next file.
    EXPECT_EQ(manager->bufferForFile("missing.wav", true), -1);
    EXPECT_EQ(manager->bufferForFile("c.wav", true), 2);
    // Releasing frees the id for the next file and unloads its buffer.
    manager->releaseBufferForFile("a.wav");
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(manager->bufferForFile("a.wav", false), -1);
    // The file exists now, so its earlier failure must not be remembered. It takes the freed id 0,
    // not the unused 3.
    writeWav(tmp.file("missing.wav"), {});
    EXPECT_EQ(manager->bufferForFile("missing.wav", true), 0);
    EXPECT_TRUE(engine->validateBufferId(0));
    manager->releaseBufferForFile("never-loaded.wav");
    EXPECT_EQ(manager->bufferForFile("b.wav", false), 1);
}

TEST_F(AudioLoadingTest, AsynchronousLoadReportsProgress) {
    for (int i = 0; i < 3; ++i) writeWav(tmp.file("sounds/s" + std::to_string(i) + ".wav"), {});
    writeRandomBytes(tmp.file("sounds/bad.wav"), 500, 3);
    pf::Ref<RecordingEngine> engine = pf::Ref<RecordingEngine>::adopt(new RecordingEngine());
    ASSERT_TRUE(engine->functioning());

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool onWorker = false;
    const pf::ObserverToken token =
        pf::NotificationCenter::defaultCenter().addObserver(kCDN_AsynchLoadComplete, nullptr, [&](pf::Notification*) {
            std::lock_guard<std::mutex> lock(m);
            done = true;
            onWorker = !pf::RunLoop::isMainThread();
            cv.notify_all();
        });
    pf::Array* requests = pf::Array::create();
    requests->addObject(CDBufferLoadRequest::create(0, "sounds/s0.wav"));
    requests->addObject(CDBufferLoadRequest::create(1, "sounds/bad.wav"));
    requests->addObject(CDBufferLoadRequest::create(70, "sounds/s1.wav"));
    requests->addObject(CDBufferLoadRequest::create(3, "sounds/s2.wav"));
    engine->loadBuffersAsynchronously(requests);
    requests->removeAllObjects();  // the loader keeps its own list
    {
        std::unique_lock<std::mutex> lock(m);
        // This blocks the main thread without turning its run loop, so the load has to finish
        // without help from there.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
    }
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(onWorker);
    // Before request i of the four, progress is i / 4, and the bad file counts like the others.
    // Quarters are exact in a float, so plain equality will do.
    EXPECT_EQ(engine->progressAtLoad, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    EXPECT_TRUE(engine->validateBufferId(0));
    EXPECT_FALSE(engine->validateBufferId(1));
    EXPECT_TRUE(engine->validateBufferId(70));
    // Id 70 needs a table of at least 71 entries; it ends up with 80.
    EXPECT_EQ(engine->bufferTotal(), 80);
    EXPECT_TRUE(engine->validateBufferId(3));
}

}  // namespace
