// Generated sheets read by the engine: the bundle's placeholder atlas through the
// sprite-frame cache at both scales, and a trimmed frame drawn by a sprite.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Foundation.h"
#include "platform/gles/GL.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/GLTest.h"
#include "tests/tools/bundler/ToolTestSupport.h"
#include "tools/bundler/AtlasBuilder.h"
#include "tools/bundler/AtlasSpec.h"

namespace {

// Loads generated sheets through the engine's own caches, at content scale 2 and 1, and looks at
// frame sizes and at drawn pixels. The resource path, the scale factor and the two shared caches
// are global state. Each round therefore sets the factor first, then loads the sheet by its plain
// name, checks it and purges the caches, because the same name stands for another file at the
// other scale.
class SheetLoading : public kltex::EngineGLTest {
protected:
    void TearDown() override {
        // The path is shared by the whole process and must not go on pointing at this test's
        // bundle or its temporary folder.
        pf::Bundle::setMainResourcePath("");
        kltex::EngineGLTest::TearDown();
    }
    // Frames refer to textures, so both caches are emptied together. Otherwise a lookup by name in
    // the next round could find a frame of the scale before.
    static void purge() {
        CCSpriteFrameCache::purgeSharedSpriteFrameCache();
        CCTextureCache::purgeSharedTextureCache();
    }
    static CCSpriteFrameCache* cache() { return CCSpriteFrameCache::sharedSpriteFrameCache(); }
};

TEST_F(SheetLoading, ThePlaceholderAtlasLoadsEveryFrameAtBothScales) {
    pf::Bundle::setMainResourcePath(kl::bundleDir());
    // Each of these has a frame named "ph_" + role + ".png"; the loop below builds the name.
    const char* roles[] = {"ingame_ui", "game",      "title",           "credits", "stage_select", "pause",
                           "result",    "game_over", "collection_room", "help",    "settings",     "logo",
                           "test",      "shop"};

    for (const int factor : {2, 1}) {
        SCOPED_TRACE(factor);
        // Has to come before the path lookup, which picks the "-hd" file or the plain one by this
        // factor.
        ccSetContentScaleFactor(static_cast<float>(factor));
        const std::string plistPath = CCFileUtils::fullPathFromRelativePath("placeholder.plist");
        // Checks both directions: factor 2 must lead to the "-hd" file, and factor 1 must not.
        EXPECT_EQ(plistPath.ends_with("-hd.plist"), factor == 2) << plistPath;
        pf::Ref<pf::Dictionary> sheet = pf::Dictionary::dictionaryWithContentsOfFile(plistPath);
        ASSERT_TRUE(sheet);
        const CGSize sheetSize = CGSizeFromString(sheet->dictionaryForKey("metadata")->stringForKey("size")->str());

        cache()->addSpriteFramesWithFile("placeholder.plist");
        // Goes through the names in the sheet itself, so a frame added to the placeholder atlas is
        // covered without a change here. Comparing the texture's width with the sheet's metadata
        // shows a texture that belongs to the other scale.
        for (auto entry : *sheet->dictionaryForKey("frames")) {
            const std::string name = static_cast<pf::String*>(entry.key)->str();
            CCSpriteFrame* frame = cache()->spriteFrameByName(name);
            ASSERT_NE(frame, nullptr) << name;
            ASSERT_NE(frame->texture(), nullptr) << name;
            EXPECT_EQ(frame->texture()->pixelsWide(), static_cast<uint32_t>(sheetSize.width)) << name;
        }
        for (const char* role : roles) {
            CCSpriteFrame* frame = cache()->spriteFrameByName(std::string("ph_") + role + ".png");
            ASSERT_NE(frame, nullptr) << role;
            // The placeholders are 320 x 200 points: 640 x 400 pixels at factor 2.
            EXPECT_EQ(frame->originalSizeInPixels().width, 320.0f * factor) << role;
            EXPECT_EQ(frame->originalSizeInPixels().height, 200.0f * factor) << role;
        }

        // The animation description names frames the sheet has.
        pf::Ref<pf::Dictionary> info = pf::Dictionary::dictionaryWithContentsOfFile(
            pf::Bundle::main().pathForResource("placeholder_aniinfo", "plist"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->stringForKey("name")->str(), "ph_blink");
        EXPECT_EQ(info->arrayForKey("animationlist")->count(), 2u);
        for (pf::Object* name : *info->arrayForKey("framelist"))
            EXPECT_NE(cache()->spriteFrameByName(static_cast<pf::String*>(name)->str()), nullptr)
                << name->description();
        purge();
    }
}

TEST_F(SheetLoading, ATrimmedFrameDrawsWhereTheWholeImageWould) {
    // Two squares off-centre in a 32 x 32 frame; the sheet keeps only their bounds.
    const std::string json = R"({"frames": [{"name": "corner.png", "size": [32, 32], "ops": [
        {"op": "rect", "x": 4, "y": 2, "w": 8, "h": 8, "color": "#ff0000"},
        {"op": "rect", "x": 16, "y": 20, "w": 8, "h": 6, "color": "#00ff00"}]}]})";
    kltools::TempDir dir;
    bundler::Fonts fonts;
    // Written once for both rounds; each loads "corner.plist" from this folder at its own scale.
    bundler::writeAtlas(bundler::parseAtlasText(json, "corner", "atlases/corner.json", fonts), dir.path(), fonts);
    pf::Bundle::setMainResourcePath(dir.path());

    struct Case {
        int factor;
        CGPoint position;  // points, anchor at the bottom left
    };
    // One round stands away from the origin and the other at it, so both the position and the
    // scale enter the pixel reckoning.
    for (const Case& c : {Case{1, CGPointMake(16, 16)}, Case{2, CGPointMake(0, 0)}}) {
        SCOPED_TRACE(c.factor);
        ccSetContentScaleFactor(static_cast<float>(c.factor));
        // Wipes what the round before has drawn, so that its squares cannot satisfy the checks.
        glClear(GL_COLOR_BUFFER_BIT);
        cache()->addSpriteFramesWithFile("corner.plist");
        CCSprite* sprite = CCSprite::spriteWithSpriteFrameName("corner.png");
        ASSERT_NE(sprite, nullptr);
        // Makes sure the frame really was trimmed, since the pixel checks would prove nothing
        // about an untrimmed one. The squares span x 4 to 24 and y 2 to 26, so their bounds are 20
        // of 32 points wide.
        EXPECT_LT(sprite->displayedFrame()->rectInPixels().size.width, 32.0f * c.factor);
        sprite->setAnchorPoint(CGPointMake(0, 0));
        sprite->setPosition(c.position);
        sprite->visit();
        const pf::RGBAImage img = readBack();

        // Frame point (x, y), y down, to the read-back pixel (top row first).
        const int s = c.factor;
        // GL counts y from the bottom and the read-back image from the top. The frame's top row is
        // thus the height less position and frame height: height_ - 48 in the first round and
        // height_ - 64 in the second.
        const int left = static_cast<int>(c.position.x) * s;
        const int top = height_ - (static_cast<int>(c.position.y) + 32) * s;
        auto px = [&](int x, int y) { return img.pixel(left + x * s, top + y * s); };
        // (8, 6) lies inside the red square and (20, 23) inside the green one; the other two
        // points lie outside both. If the 20 x 24 bounds were drawn from the frame's bottom left
        // corner, red would cover y 8 to 16 and miss its point.
        const uint8_t* red = px(8, 6);
        const uint8_t* green = px(20, 23);
        const uint8_t* empty1 = px(28, 4);
        const uint8_t* empty2 = px(4, 28);
        EXPECT_TRUE(red[0] > 240 && red[1] < 16 && red[2] < 16) << int(red[0]) << "," << int(red[1]);
        EXPECT_TRUE(green[1] > 240 && green[0] < 16 && green[2] < 16) << int(green[0]) << "," << int(green[1]);
        EXPECT_TRUE(empty1[0] < 16 && empty1[1] < 16 && empty2[0] < 16 && empty2[1] < 16);
        purge();
    }
}

}  // namespace
