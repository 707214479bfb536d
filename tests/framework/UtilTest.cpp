// Device facts, paths, the frame interval, the device's link-layer address and
// atlases loaded with a reference count.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15Util.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/gles/DisplayLink.h"
#include "platform/gles/GL.h"
#include "tests/framework/FrameworkFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Checks V15Util's device facts, paths, frame interval and atlas bookkeeping, along with the free
// functions for the bundle version and the link-layer address. Tests script the machine by writing
// to pf::device() under a ScopedDevice, and purge the shared V15Util after changing the model,
// version or scale so that the next call builds it from the new values. The atlas tests instead
// run with the GL fixture and a temporary bundle. There each add raises a count for the name and
// each del lowers it, and the frames and texture go when the last load is released.
class UtilFacts : public testing::Test {
protected:
    void TearDown() override { V15Util::purgeSharedClass(); }
    klfw::ScopedDevice device;
};

// An id the table does not know becomes its own display name and gets speed 3. That is why
// "X86_64", which differs from a known id only in case, is not taken for the simulator with speed
// 0.
TEST_F(UtilFacts, ModelTableGivesNameSpeedAndAds) {
    struct Case {
        const char* id;
        const char* name;
        int speed;
        bool ads;
    } cases[] = {
        {"i386", "Simulator", 0, true},
        {"x86_64", "Simulator", 0, true},
        {"KL-Phone1,1", "KL-Phone1,1", 3, true},
        {"X86_64", "X86_64", 3, true},  // exact, case-sensitive match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        pf::device().machineModel = c.id;
        V15Util::purgeSharedClass();
        EXPECT_EQ(V15Util::sharedClass()->platform(), c.id);
        EXPECT_EQ(V15Util::getPlatform(), c.name);
        EXPECT_EQ(V15Util::getDeviceSpeed(), c.speed);
        EXPECT_EQ(V15Util::isUseCrossBaner(), c.ads);
    }
}

// isRetina answers true in every row, even at scale 1, so it says nothing about the screen.
// isRealRetina needs both a scale of 2 and a new enough system: 3.2 fails and 4.0 already passes.
TEST_F(UtilFacts, RetinaAndVersion) {
    struct Case {
        const char* version;
        float scale;
        bool real;
    } cases[] = {{"5.1", 2, true}, {"5.1", 1, false}, {"3.2", 2, false}, {"4.0", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " at " + std::to_string(c.scale));
        pf::device().systemVersion = c.version;
        pf::device().contentScale = c.scale;
        V15Util::purgeSharedClass();
        EXPECT_TRUE(V15Util::isRetina());
        EXPECT_EQ(V15Util::isRealRetina(), c.real);
        EXPECT_FLOAT_EQ(V15Util::getVersion(), std::strtof(c.version, nullptr));
    }
}

// The result does not prove that a file exists. An absolute path and a name the bundle lacks both
// come back unchanged, and only a name found in the bundle gains the bundle's path.
TEST_F(UtilFacts, FullPath) {
    klfw::TempBundle bundle;
    std::ofstream(bundle.file("here.txt")) << "x";
    EXPECT_EQ(V15Util::getFullPath("/abs/never.plist"), "/abs/never.plist");
    EXPECT_EQ(V15Util::getFullPath("absent.plist"), "absent.plist");
    EXPECT_EQ(V15Util::getFullPath("here.txt"), bundle.file("here.txt"));
}

TEST_F(UtilFacts, BundleVersionFromInfoPlist) {
    klfw::TempBundle bundle;
    // With no Info.plist the answer is an empty string, and it is not remembered: the same call
    // reads the version once the file is there.
    EXPECT_EQ(getBundleVersion(), "");
    pf::Dictionary* info = pf::Dictionary::create();
    info->setObject(pf::String::create("1.2.3"), "CFBundleVersion");
    ASSERT_TRUE(pf::writePropertyListToFile(info, bundle.file("Info.plist"), pf::PropertyListFormat::XML));
    EXPECT_EQ(getBundleVersion(), "1.2.3");
}

// setInterval acts on the running display link and remembers the value in V15Util, while the
// director's own interval stays as it was. A new link therefore starts at 1 until resetInterval
// applies the remembered 2 again.
TEST_F(UtilFacts, FrameIntervalFollowsTheDisplayLinkFromSystemFive) {
    // The director type can only be chosen while no shared director exists, so any earlier one is
    // purged first.
    CCDirector::purgeSharedDirector();
    ASSERT_TRUE(CCDirector::setDirectorType(kCCDirectorTypeDisplayLink));
    CCDirector* director = CCDirector::sharedDirector();
    // The display link is made by starting the animation, so this has to come before setInterval,
    // which needs a link to act on.
    director->startAnimation();
    V15Util::setInterval(2);
    ASSERT_NE(director->getDisplayLink(), nullptr);
    EXPECT_EQ(director->getDisplayLink()->frameInterval(), 2);
    EXPECT_EQ(V15Util::sharedClass()->displayLink(), director->getDisplayLink());
    EXPECT_EQ(V15Util::getInterval(), 2);

    // A restart makes a new link at the director's own interval.
    director->stopAnimation();
    director->startAnimation();
    EXPECT_EQ(director->getDisplayLink()->frameInterval(), 1);
    V15Util::resetInterval();
    EXPECT_EQ(director->getDisplayLink()->frameInterval(), 2);

    // Below 5.0 nothing changes.
    pf::device().systemVersion = "4.3";
    // The purge discards the remembered interval along with the old version. Under 4.3
    // setInterval(3) is then not even stored: the link keeps 2 and getInterval gives 0.
    V15Util::purgeSharedClass();
    V15Util::setInterval(3);
    EXPECT_EQ(director->getDisplayLink()->frameInterval(), 2);
    EXPECT_EQ(V15Util::getInterval(), 0);
    CCDirector::purgeSharedDirector();
}

// Eighteen characters are six pairs of digits (12), five colons and the terminating zero. Asking
// for 8 bytes would need 24, so the output stops after six. The leading 0x00 shows that small
// values are padded to two digits.
TEST(MacAddress, FormatsUpperCaseHexPairs) {
    char out[18];
    const unsigned char bytes[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70};
    formatMacAddress(bytes, 6, out);
    EXPECT_STREQ(out, "00:1A:2B:3C:4D:5E");
    formatMacAddress(bytes, 8, out);  // never more than the buffer holds
    EXPECT_STREQ(out, "00:1A:2B:3C:4D:5E");
    formatMacAddress(bytes, 0, out);
    EXPECT_STREQ(out, "");
}

TEST(MacAddress, ConfiguredInterfaceOrEmpty) {
    klfw::ScopedDevice device;
    pf::device().networkInterface = "no-such-if0";
    EXPECT_EQ(getMacAddressString(), "");
    pf::device().networkInterface = "lo";  // not an Ethernet interface
    EXPECT_EQ(getMacAddressString(), "");
    char out[18] = "untouched";
    // On failure the caller's buffer is left as it was, so its old text comes back. Callers must
    // not take a non-empty result as proof of success unless they cleared the buffer first.
    EXPECT_STREQ(getMacAddress("lo", out), "untouched");

    // Any real Ethernet interface reads as the system reports it; a machine
    // without a readable /sys/class/net (a bare chroot) has nothing to compare.
    std::error_code ec;
    // The error_code overload does not throw when the directory is missing. It yields an empty
    // range, so the test falls through to the skip.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        std::string type, address;
        std::ifstream(entry.path() / "type") >> type;
        std::ifstream(entry.path() / "address") >> address;
        // Type 1 is Linux's number for Ethernet, and 17 characters are six pairs and five colons.
        // A file that could not be read leaves its string empty and is passed over here too.
        if (type != "1" || address.size() != 17) continue;
        // The system reports lower-case digits. The cast to unsigned char is needed because
        // toupper is undefined for negative char values.
        for (char& c : address) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        pf::device().networkInterface = entry.path().filename().string();
        EXPECT_EQ(getMacAddressString(), address) << pf::device().networkInterface;
        return;
    }
    GTEST_SKIP() << "no Ethernet interface";
}

class Atlases : public klfw::FrameworkGLTest {
protected:
    // This and texture() ask the engine's shared caches directly, not V15Util, so they show what
    // is really loaded; nullptr means it is not there.
    CCSpriteFrame* frame(const char* name) {
        return CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name);
    }
    CCTexture2D* texture(const char* key) { return CCTextureCache::sharedTextureCache()->textureForKey(key); }
    klfw::TempBundle bundle;
};

// The count for "game_ui" goes 1, 2, 1, 0. Frames and texture must outlive the first
// delAtlasSprite and vanish with the second.
TEST_F(Atlases, LoadedTwiceUnloadedOnceKeepsTheFrames) {
    klfw::writeAtlas(bundle.path(), "game_ui", {"a.png", "b.png"});
    V15Util::addAtlasSprite("game_ui");
    ASSERT_NE(frame("a.png"), nullptr);
    EXPECT_EQ(frame("b.png")->texture(), texture("game_ui.png"));
    // Frames lie side by side, 4 wide, so the second name starts at x = 4.
    EXPECT_EQ(frame("b.png")->rect(), CGRectMake(4, 0, 4, 4));

    // The second load reads nothing: frames removed behind its back stay away.
    CCSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("b.png");
    V15Util::addAtlasSprite("game_ui");
    EXPECT_EQ(frame("b.png"), nullptr);
    // The list holds one entry for each load, so the same name stands in it twice.
    EXPECT_EQ(V15Util::sharedClass()->getAtlasImgArray().size(), 2u);

    V15Util::delAtlasSprite("game_ui");
    EXPECT_TRUE(V15Util::isLoadAtlasSprite("game_ui"));
    EXPECT_NE(frame("a.png"), nullptr);
    EXPECT_NE(texture("game_ui.png"), nullptr);

    V15Util::delAtlasSprite("game_ui");
    EXPECT_FALSE(V15Util::isLoadAtlasSprite("game_ui"));
    EXPECT_EQ(frame("a.png"), nullptr);
    EXPECT_EQ(texture("game_ui.png"), nullptr);
}

TEST_F(Atlases, UnloadWithoutLoadDropsAtOnceAndMissingFilesKeepTheCount) {
    klfw::writeAtlas(bundle.path(), "menu", {"m.png"});
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("menu.plist");
    ASSERT_NE(frame("m.png"), nullptr);
    // These frames came in through the engine's cache, so V15Util has no count for them. An unload
    // at zero still removes the frames and the texture.
    V15Util::delAtlasSprite("menu");
    EXPECT_EQ(frame("m.png"), nullptr);
    EXPECT_EQ(texture("menu.png"), nullptr);

    LogCapture log;
    V15Util::addAtlasSprite("missing");
    // A load whose files are missing is counted all the same, which keeps each caller's add and
    // del paired.
    EXPECT_TRUE(V15Util::isLoadAtlasSprite("missing"));
    V15Util::delAtlasSprite("missing");
    EXPECT_FALSE(V15Util::isLoadAtlasSprite("missing"));
}

// At scale 2 the "-hd" files are read: the texture is 8 pixels wide, not 4, and 8 pixels divided
// by 2 give a frame of 4 points. The cache key stays the plain "hero.png", which is how the unload
// finds it.
TEST_F(Atlases, HighResolutionFilesLoadAndTheListUnloads) {
    ccSetContentScaleFactor(2);
    klfw::writeAtlas(bundle.path(), "hero", {"h.png"}, 4, 4);
    klfw::writeAtlas(bundle.path(), "hero", {"h.png"}, 8, 8, "-hd");
    V15Util::addAtlasSprite("hero");
    ASSERT_NE(frame("h.png"), nullptr);
    EXPECT_EQ(frame("h.png")->rectInPixels(), CGRectMake(0, 0, 8, 8));
    EXPECT_EQ(frame("h.png")->rect(), CGRectMake(0, 0, 4, 4));  // points
    ASSERT_NE(texture("hero.png"), nullptr);
    EXPECT_EQ(texture("hero.png")->pixelsWide(), 8u);
    V15Util::delAtlasSprite("hero");
    EXPECT_EQ(frame("h.png"), nullptr);
    EXPECT_EQ(texture("hero.png"), nullptr);
}

TEST_F(Atlases, AliasingJpegAndSingleImages) {
    klfw::writeAtlas(bundle.path(), "pix", {"p.png"});
    V15Util::addAtlasSpriteAliasing("pix");
    ASSERT_NE(texture("pix.png"), nullptr);
    // Filter settings belong to the bound texture, so it must be bound before the query.
    glBindTexture(GL_TEXTURE_2D, texture("pix.png")->name());
    GLint mag = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(mag, GL_NEAREST);

    // One name through both kinds counts twice.
    V15Util::addAtlasSpriteJPG("pix");
    // Both kinds share one count per name. It stands at 2 after the aliasing and JPG loads, this
    // call brings it to 1 and the frames stay, and the plain unload below brings it to 0.
    V15Util::delAtlasSpriteJPG("pix");
    EXPECT_NE(frame("p.png"), nullptr);
    V15Util::delAtlasSprite("pix");
    EXPECT_EQ(frame("p.png"), nullptr);

    // Single images and sprites by frame or by file.
    klfw::writeAtlas(bundle.path(), "single", {"s.png"});
    EXPECT_FALSE(V15Util::isLoadImageFile("single.png"));
    CCTexture2D* t = V15Util::loadImageFile("single.png");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(V15Util::isLoadImageFile("single.png"));
    // No frame is called "single.png", so the lookup falls back to the image file and reuses the
    // texture already loaded. Below, "s.png" is found as a frame instead, and a name that is
    // neither gives nullptr.
    CCSprite* byFile = V15Util::getLoadedSprite("single.png");
    ASSERT_NE(byFile, nullptr);
    EXPECT_EQ(byFile->texture(), t);
    V15Util::delImageFile("single.png");
    EXPECT_FALSE(V15Util::isLoadImageFile("single.png"));

    V15Util::addAtlasSprite("single");
    CCSprite* byFrame = V15Util::getLoadedSprite("s.png");
    ASSERT_NE(byFrame, nullptr);
    EXPECT_TRUE(byFrame->isFrameDisplayed(V15Util::getFrame("s.png")));
    LogCapture log;
    EXPECT_EQ(V15Util::getLoadedSprite("nothing.png"), nullptr);
}

}  // namespace
