// The texture cache: keys, the "-hd" variants, removal and asynchronous loads.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Drives the shared texture cache with image files written to a temporary folder that stands in
// for the bundle. The synchronous tests compare the pointers that addImage and textureForKey hand
// out, so identity shows whether an entry was shared, replaced or dropped. The asynchronous ones
// queue loads with addImageAsync, give each a LoadReceiver, and then run the main loop themselves,
// because that is where queued callbacks are delivered. Purging discards the shared cache, and the
// next cache() call makes another, which the last test uses to build one under a different CPU
// mask.
class TextureCache : public kltex::EngineGLTest {
protected:
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        // The two variants differ in size and colour, so 10 or 20 pixels across tells which file a
        // load really read.
        kltex::writePNGFile(dir.file("a.png"), kl::solidImage(10, 10, 255, 0, 0, 255));
        kltex::writePNGFile(dir.file("a-hd.png"), kl::solidImage(20, 20, 0, 255, 0, 255));
        kltex::writePNGFile(dir.file("b.png"), kl::solidImage(4, 4, 0, 0, 255, 255));
        kl::writeFile(dir.file("Photo.JPG"), kl::encodeJPEG(kl::solidImage(6, 6, 250, 250, 250, 255)));
        // The length is given because it counts the closing zero: 8 signature bytes, 8 of text and
        // that zero make 17. The signature is right, so the failure comes only once decoding goes
        // past it.
        kl::writeFile(dir.file("broken.png"), std::string("\x89PNG\r\n\x1a\n garbage", 17));
    }
    // Looked up afresh on each call, since a pointer kept across purgeSharedTextureCache() would
    // refer to the old cache.
    CCTextureCache* cache() { return CCTextureCache::sharedTextureCache(); }
    kltex::TempDir dir;
    // Must stay below dir: members are built in order, and this one takes its path from dir. It is
    // also destroyed first, while the folder still exists.
    kltex::ScopedBundle bundle{dir.path()};
};

TEST_F(TextureCache, OneEntryPerFile) {
    CCTexture2D* a = cache()->addImage("a.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cache()->addImage("a.png"), a);
    EXPECT_EQ(cache()->textureForKey("a.png"), a);
    // Asking twice and looking up once added no reference, so the raw pointer is good only while
    // the entry stays in the cache.
    EXPECT_EQ(a->retainCount(), 1u) << "the cache is the only owner";
    CCTexture2D* photo = cache()->addImage("Photo.JPG");
    ASSERT_NE(photo, nullptr);
    EXPECT_FALSE(photo->hasPremultipliedAlpha());
    EXPECT_EQ(photo->contentSizeInPixels(), CGSizeMake(6, 6));
    // Two entries after three addImage calls: the repeated request for a.png was not counted
    // again.
    EXPECT_NE(cache()->description().find("num of textures =  2"), std::string::npos) << cache()->description();
}

TEST_F(TextureCache, HighResolutionAndPlainNamesShareAnEntryAtScaleTwo) {
    ccSetContentScaleFactor(2);
    CCTexture2D* hd = cache()->addImage("a-hd.png");
    ASSERT_NE(hd, nullptr);
    // At scale 2 the plain name leads to the entry already made from a-hd.png. The entry is filed
    // under the plain name alone, which is why the lookup of "a-hd.png" below finds nothing.
    EXPECT_EQ(cache()->addImage("a.png"), hd);
    EXPECT_EQ(hd->contentSizeInPixels(), CGSizeMake(20, 20));
    // Points are pixels divided by the scale factor: 20 / 2 = 10, the size the scale-1 image would
    // have.
    EXPECT_EQ(hd->contentSize(), CGSizeMake(10, 10));
    EXPECT_EQ(cache()->textureForKey("a.png"), hd);
    EXPECT_EQ(cache()->textureForKey("a-hd.png"), nullptr);
}

TEST_F(TextureCache, MissingAndBrokenFilesStoreNothing) {
    LogCapture log;
    EXPECT_EQ(cache()->addImage("missing.png"), nullptr);
    EXPECT_EQ(cache()->addImage("broken.png"), nullptr);
    EXPECT_EQ(cache()->addImage(""), nullptr);
    EXPECT_EQ(cache()->textureForKey("broken.png"), nullptr);
    EXPECT_EQ(cache()->addPVRImage("missing.pvr"), nullptr);
    // b.png exists, so this refusal cannot be put down to a missing file.
    EXPECT_EQ(cache()->addPVRTCImage("b.png", 4, true, 8), nullptr);
}

TEST_F(TextureCache, AScaleTwoImageThatCannotBeUsedGivesWayToTheScaleOneImage) {
    ccSetContentScaleFactor(2);
    kl::writeFile(dir.file("c-hd.png"), std::string("\x89PNG\r\n\x1a\n garbage", 17));
    kltex::writePNGFile(dir.file("c.png"), kl::solidImage(8, 8, 1, 2, 3, 255));
    struct Case {
        const char* asked;
        const char* file;  // the scale-1 image that stands in
        // A std::string and not a const char*, because the expected text is put together from the
        // temporary folder's path at run time.
        std::string logged;
    };
    const Case cases[] = {
        {"c.png", "c.png", "cannot load the scale-2 image " + dir.file("c-hd.png") + ": "},             // corrupt
        {"b.png", "b.png", "no scale-2 image " + dir.file("b-hd.png") + "; using the scale-1 image "},  // missing
        {"b-hd.png", "b.png", "cannot load the scale-2 image " + dir.file("b-hd.png") + ": no such file; using "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Each case needs a real load. Without this, the entry left by "b.png" could answer the
        // request for "b-hd.png", and nothing would be logged.
        cache()->removeAllTextures();
        LogCapture log;
        CCTexture2D* texture = cache()->addImage(c.asked);
        ASSERT_NE(texture, nullptr);
        // fileForKey tells which file stood in, not which was asked for: "b-hd.png" gives the path
        // of b.png.
        EXPECT_EQ(cache()->fileForKey(c.asked), dir.file(c.file));
        // front() on an empty vector is undefined, so the failure message checks for captured
        // lines first.
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines.empty() ? "" : log.lines.front());
    }
    // With no image to stand in, the log names the file and the folder searched.
    LogCapture log;
    EXPECT_EQ(cache()->addImage("missing.png"), nullptr);
    EXPECT_TRUE(log.contains("cannot load image " + dir.file("missing.png") + ": no such file"));
    EXPECT_EQ(cache()->addImage("broken.png"), nullptr);
    EXPECT_TRUE(log.contains("cannot load image " + dir.file("broken.png") + ": "));
}

TEST_F(TextureCache, Removal) {
    // The Ref is a second owner beside the cache, and that is what spares this texture from
    // removeUnusedTextures() below.
    pf::Ref<CCTexture2D> kept = cache()->addImage("a.png");
    cache()->addImage("b.png");
    pf::Image* img = pf::Image::imageWithContentsOfFile(dir.file("b.png"));
    CCTexture2D* keyed = cache()->addCGImage(img, "image-key");
    // The key decides: a second call with the same key returns the stored texture and makes no new
    // one.
    EXPECT_EQ(cache()->addCGImage(img, "image-key"), keyed);
    CCTexture2D* unkeyed = cache()->addCGImage(img, "");
    ASSERT_NE(unkeyed, nullptr);
    EXPECT_NE(unkeyed, keyed);

    // Drops the textures that nobody but the cache holds. b.png and image-key go while a.png
    // stays, so keyed must not be dereferenced from here on.
    cache()->removeUnusedTextures();
    EXPECT_EQ(cache()->textureForKey("a.png"), kept.get());
    EXPECT_EQ(cache()->textureForKey("b.png"), nullptr);
    EXPECT_EQ(cache()->textureForKey("image-key"), nullptr);

    cache()->removeTexture(nullptr);
    // Removal by texture takes the entry out even though kept still holds the object.
    cache()->removeTexture(kept);
    EXPECT_EQ(cache()->textureForKey("a.png"), nullptr);
    // b.png is loaded again before each way of removing it, since the step before has emptied its
    // entry.
    cache()->addImage("b.png");
    cache()->removeTextureForKey("b.png");
    EXPECT_EQ(cache()->textureForKey("b.png"), nullptr);
    cache()->addImage("b.png");
    cache()->removeAllTextures();
    EXPECT_EQ(cache()->textureForKey("b.png"), nullptr);
}

// Receives the asynchronous loads.
struct LoadReceiver : pf::Object {
    PF_CLASS(LoadReceiver)
    void loaded(pf::Object* texture) {
        // Counted rather than flagged, so that a second delivery of the same load shows up as 2.
        ++calls;
        result = texture;
        onMainThread = pf::RunLoop::isMainThread();
    }
    int calls = 0;
    // Holds a reference, so the texture can still be compared after the cache has let go of it.
    pf::Ref<pf::Object> result;
    bool onMainThread = false;
};

// Runs the main loop in slices of at most about 0.01 s until done() holds or 20 seconds have
// passed. A timeout is not reported, so callers must check the outcome themselves afterwards.
void runMainLoopUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) pf::RunLoop::main().runOnce(0.01);
}

TEST_F(TextureCache, CachedImagesAreDeliveredAtOnce) {
    CCTexture2D* a = cache()->addImage("a.png");
    pf::Ref<LoadReceiver> r = pf::make<LoadReceiver>();
    // The image is already stored, so the callback comes from inside this call. The main loop is
    // not run at all in this test.
    cache()->addImageAsync("a.png", r, callfuncO_selector(LoadReceiver::loaded));
    EXPECT_EQ(r->calls, 1);
    EXPECT_EQ(r->result.get(), a);
}

TEST_F(TextureCache, AsyncLoadsCallBackOnTheMainThreadWithAUsableTexture) {
    LogCapture log;
    pf::Ref<LoadReceiver> good = pf::make<LoadReceiver>();
    pf::Ref<LoadReceiver> missing = pf::make<LoadReceiver>();
    cache()->addImageAsync("b.png", good, callfuncO_selector(LoadReceiver::loaded));
    cache()->addImageAsync("missing.png", missing, callfuncO_selector(LoadReceiver::loaded));
    // Holds however fast the loader is: delivery needs the main loop, which has not run yet.
    EXPECT_EQ(good->calls, 0);
    runMainLoopUntil([&] { return good->calls > 0 && missing->calls > 0; });
    ASSERT_EQ(good->calls, 1);
    EXPECT_TRUE(good->onMainThread);
    auto* texture = dynamic_cast<CCTexture2D*>(good->result.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(cache()->textureForKey("b.png"), texture);
    ASSERT_EQ(missing->calls, 1) << "a failed load still calls back";
    EXPECT_EQ(missing->result.get(), nullptr);

    // The texture made on the loader's context draws in this one.
    glDisableClientState(GL_COLOR_ARRAY);
    // With the colour array off, this constant white applies, and the texels reach the screen
    // untinted.
    glColor4f(1, 1, 1, 1);
    texture->drawAtPoint(CGPointZero);
    glEnableClientState(GL_COLOR_ARRAY);
    const pf::RGBAImage img = readBack();
    // b.png is 4 x 4 and drawn at the origin, so pixel (1, 1) lies well inside it and must be pure
    // blue.
    const uint8_t* p = at(img, 1, 1);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
}

// The main thread asking for an image the loader is working on gets the one
// texture that both hand out, whichever of them gets there first.
TEST_F(TextureCache, AnImageAskedForDuringItsAsyncLoadIsOneTexture) {
    // Large enough that decoding takes a while, which makes it likelier that the request below
    // overlaps the load.
    kltex::writePNGFile(dir.file("big.png"), kl::solidImage(512, 512, 9, 99, 199, 255));
    pf::Ref<LoadReceiver> r = pf::make<LoadReceiver>();
    cache()->addImageAsync("big.png", r, callfuncO_selector(LoadReceiver::loaded));
    CCTexture2D* now = cache()->addImage("big.png");
    ASSERT_NE(now, nullptr);
    runMainLoopUntil([&] { return r->calls > 0; });
    ASSERT_EQ(r->calls, 1);
    EXPECT_EQ(r->result.get(), now);
    EXPECT_EQ(cache()->textureForKey("big.png"), now);
}

// Loads decoded side by side are each stored before their callbacks come, and
// waiting for them ends when the last is stored.
TEST_F(TextureCache, WaitingForAsyncLoadsEndsWhenAllAreStored) {
    EXPECT_TRUE(cache()->waitForAsyncLoads(0));  // none under way
    std::vector<pf::Ref<LoadReceiver>> receivers;
    // The missing file is there because a load that fails has to end the wait too.
    const std::vector<std::string> names = {"a.png", "b.png", "Photo.JPG", "missing.png"};
    for (const std::string& name : names) {
        receivers.push_back(pf::make<LoadReceiver>());
        cache()->addImageAsync(name, receivers.back(), callfuncO_selector(LoadReceiver::loaded));
    }
    ASSERT_TRUE(cache()->waitForAsyncLoads(20));
    for (const char* name : {"a.png", "b.png", "Photo.JPG"}) EXPECT_NE(cache()->textureForKey(name), nullptr) << name;
    // Waiting only sees the textures stored. It does not run the main loop, so no receiver has
    // been called yet.
    for (const pf::Ref<LoadReceiver>& r : receivers) EXPECT_EQ(r->calls, 0);  // delivered by the main loop
    runMainLoopUntil([&] {
        return std::all_of(receivers.begin(), receivers.end(),
                           [](const pf::Ref<LoadReceiver>& r) { return r->calls > 0; });
    });
    // One comparison covers the failure as well: for missing.png both sides are null.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(receivers[i]->result.get(), cache()->textureForKey(names[i]));
}

// Shutting the cache down with loads queued waits for the one under way and
// drops the rest; every target still hears back once.
TEST_F(TextureCache, PurgingWithLoadsQueuedWaitsAndEveryTargetHearsBackOnce) {
    std::vector<pf::Ref<LoadReceiver>> receivers;
    for (const char* name : {"a.png", "b.png", "Photo.JPG", "missing.png"}) {
        receivers.push_back(pf::make<LoadReceiver>());
        cache()->addImageAsync(name, receivers.back(), callfuncO_selector(LoadReceiver::loaded));
    }
    LogCapture log;
    CCTextureCache::purgeSharedTextureCache();
    runMainLoopUntil([&] {
        return std::all_of(receivers.begin(), receivers.end(),
                           [](const pf::Ref<LoadReceiver>& r) { return r->calls > 0; });
    });
    // Only the number of calls is checked. Which loads finished before the purge depends on
    // timing, so the results may differ from run to run.
    for (const pf::Ref<LoadReceiver>& r : receivers) EXPECT_EQ(r->calls, 1);
}

// A cache made while the process may use one core decodes one image at a time:
// loads queued behind that one still all arrive, and purging with them queued
// neither hangs nor leaves a target without its answer.
TEST_F(TextureCache, OneDecoderAtATimeStillLoadsEverythingAndPurgesCleanly) {
    // Keeps the mask the test started with, both to pick a core from and to put back afterwards.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    auto oneCoreCache = [&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first core in the starting mask instead of core 0, which may not be allowed
        // here. With cores 2 to 5 allowed, it picks 2.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        // The old cache has to go first, or cache() below would return it with the decoder count
        // it already has.
        CCTextureCache::purgeSharedTextureCache();
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        cache();  // made now, with one core to count
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    };
    const std::vector<std::string> names = {"a.png", "b.png", "Photo.JPG", "missing.png", "big.png", "c.png"};
    kltex::writePNGFile(dir.file("big.png"), kl::solidImage(256, 256, 9, 99, 199, 255));
    kltex::writePNGFile(dir.file("c.png"), kl::solidImage(3, 3, 1, 2, 3, 255));
    // Returns the receivers so that the caller keeps them alive until their callbacks have come.
    auto askAll = [&] {
        std::vector<pf::Ref<LoadReceiver>> receivers;
        for (const std::string& name : names) {
            receivers.push_back(pf::make<LoadReceiver>());
            cache()->addImageAsync(name, receivers.back(), callfuncO_selector(LoadReceiver::loaded));
        }
        return receivers;
    };
    auto allHeard = [](const std::vector<pf::Ref<LoadReceiver>>& receivers) {
        runMainLoopUntil([&] {
            return std::all_of(receivers.begin(), receivers.end(),
                               [](const pf::Ref<LoadReceiver>& r) { return r->calls > 0; });
        });
        for (const pf::Ref<LoadReceiver>& r : receivers) EXPECT_EQ(r->calls, 1);
    };

    LogCapture log;
    oneCoreCache();
    std::vector<pf::Ref<LoadReceiver>> loaded = askAll();
    ASSERT_TRUE(cache()->waitForAsyncLoads(20));
    allHeard(loaded);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(loaded[i]->result.get() != nullptr, names[i] != "missing.png") << names[i];

    // A new cache also means an empty one. With the first round's textures still stored, the
    // requests would be answered at once and the purge would find nothing queued.
    oneCoreCache();
    std::vector<pf::Ref<LoadReceiver>> dropped = askAll();
    CCTextureCache::purgeSharedTextureCache();
    allHeard(dropped);
}

}  // namespace
