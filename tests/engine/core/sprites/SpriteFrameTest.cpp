// Sprite frames, the frame cache and its sheet formats, animations and their cache.

#include <gtest/gtest.h>

#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Value.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Checks how sheet dictionaries and plist files turn into named sprite frames, and how frames are
// gathered into animations. Small helpers build sheets in memory, which lets the FrameCache tests
// pass dictionaries straight to the cache with a null texture. The SheetFiles tests instead write
// plists and images into a temporary bundle directory and load them by name, so texture lookup
// takes part too. The caches and the content scale factor are shared by the whole process, so what
// one test leaves in them can reach the next.
pf::Dictionary* dict(std::initializer_list<std::pair<const char*, pf::Object*>> entries) {
    pf::Dictionary* d = pf::Dictionary::create();
    for (const auto& [k, v] : entries) d->setObject(v, k);
    return d;
}
pf::String* str(const char* s) { return pf::String::create(s); }
pf::Number* num(double v) { return pf::Number::numberWithDouble(v); }
pf::Number* integer(int v) { return pf::Number::numberWithInt(v); }

pf::Dictionary* sheet(pf::Dictionary* frames, int format) {
    // A negative format leaves the metadata out altogether, which the loader treats as format 0.
    if (format < 0) return dict({{"frames", frames}});
    return dict({{"frames", frames}, {"metadata", dict({{"format", integer(format)}})}});
}

class FrameCache : public testing::Test {
protected:
    // Drops the shared caches, so frames and animations added by one test cannot satisfy a lookup
    // in the next.
    void TearDown() override {
        CCSpriteFrameCache::purgeSharedSpriteFrameCache();
        CCAnimationCache::purgeSharedAnimationCache();
        ccSetContentScaleFactor(1);
    }
    // Looks the cache up on each call instead of storing a pointer, which would dangle after the
    // purge in TearDown.
    CCSpriteFrameCache* cache() { return CCSpriteFrameCache::sharedSpriteFrameCache(); }
};

// Describes one frame in four layouts and expects equal results. Two inputs differ on purpose:
// format 0 gives an original width of -12 and must yield 12, so the sign is dropped, and format 3
// gives a textureRect size of 99 x 99, which must lose to the spriteSize of 10 x 6.
TEST_F(FrameCache, EveryFormatGivesTheSameFrame) {
    struct Case {
        const char* what;
        pf::Dictionary* sheet;
    } cases[] = {
        {"format 0 without metadata", sheet(dict({{"f", dict({{"x", num(2)},
                                                              {"y", num(3)},
                                                              {"width", num(10)},
                                                              {"height", num(6)},
                                                              {"offsetX", num(1)},
                                                              {"offsetY", num(-2)},
                                                              {"originalWidth", integer(-12)},
                                                              {"originalHeight", integer(9)}})}}),
                                            -1)},
        {"format 1", sheet(dict({{"f", dict({{"frame", str("{{2,3},{10,6}}")},
                                             {"offset", str("{1,-2}")},
                                             {"sourceSize", str("{12,9}")}})}}),
                           1)},
        {"format 2", sheet(dict({{"f", dict({{"frame", str("{{2,3},{10,6}}")},
                                             {"offset", str("{1,-2}")},
                                             {"rotated", pf::Number::numberWithBool(true)},
                                             {"sourceSize", str("{12,9}")}})}}),
                           2)},
        {"format 3", sheet(dict({{"f", dict({{"textureRect", str("{{2,3},{99,99}}")},
                                             {"spriteSize", str("{10,6}")},
                                             {"spriteOffset", str("{1,-2}")},
                                             {"textureRotated", pf::Number::numberWithBool(true)},
                                             {"spriteSourceSize", str("{12,9}")},
                                             {"aliases", pf::Array::arrayWithObjects({str("alias")})}})}}),
                           3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reuses the name "f", so a frame left from the previous case would hide a
        // format that failed to load.
        cache()->removeSpriteFrames();
        cache()->addSpriteFramesWithDictionary(c.sheet, nullptr);
        CCSpriteFrame* f = cache()->spriteFrameByName("f");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->rectInPixels(), CGRectMake(2, 3, 10, 6));
        EXPECT_EQ(f->offsetInPixels(), CGPointMake(1, -2));
        EXPECT_EQ(f->originalSizeInPixels(), CGSizeMake(12, 9));
        // The character at index 7 of the label is the format digit, as in "format 2", so the
        // labels must keep that shape. Formats 2 and 3 are the ones that carry a rotation flag
        // here.
        EXPECT_EQ(f->rotated(), c.what[7] == '2' || c.what[7] == '3');
    }
    // The format 3 sheet was loaded last and is still in the cache. Its alias must lead to the
    // same frame object, not to an equal copy.
    EXPECT_EQ(cache()->spriteFrameByName("alias"), cache()->spriteFrameByName("f"));
    EXPECT_EQ(cache()->spriteFrameByName("nothing"), nullptr);
}

TEST_F(FrameCache, UnknownFormatsAndHostileSheetsAddNothing) {
    LogCapture log;
    // A frame that would be acceptable in a known format, so the unknown format number 4 is what
    // keeps it out.
    pf::Dictionary* frames = dict({{"f", dict({{"frame", str("{{0,0},{1,1}}")}})}});
    cache()->addSpriteFramesWithDictionary(sheet(frames, 4), nullptr);
    cache()->addSpriteFramesWithDictionary(dict({{"frames", str("not a dictionary")}}), nullptr);
    cache()->addSpriteFramesWithDictionary(dict({}), nullptr);
    cache()->addSpriteFramesWithDictionary(nullptr, nullptr);
    // Bad entries are judged one by one. "odd" is not a dictionary and is skipped, while "g" is
    // still added: its numeric frame reads as an empty rectangle and the string "yes" counts as
    // true.
    cache()->addSpriteFramesWithDictionary(
        sheet(dict({{"odd", str("not a frame")}, {"g", dict({{"frame", integer(7)}, {"rotated", str("yes")}})}}), 2),
        nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("f"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("odd"), nullptr);
    CCSpriteFrame* g = cache()->spriteFrameByName("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->rectInPixels(), CGRectZero);
    EXPECT_TRUE(g->rotated());

    kltex::TempDir dir;
    // The XML breaks off inside a key. Neither loading nor removing by such a file, nor loading a
    // missing one, has a result to compare; getting through the calls is the check.
    kl::writeFile(dir.file("junk.plist"), std::string("<plist><dict><key>frames"));
    cache()->addSpriteFramesWithFile(dir.file("junk.plist"));
    cache()->addSpriteFramesWithFile(dir.file("missing.plist"));
    cache()->removeSpriteFramesFromFile(dir.file("junk.plist"));
}

TEST_F(FrameCache, Removal) {
    pf::Dictionary* frames =
        dict({{"a", dict({{"frame", str("{{0,0},{1,1}}")}})}, {"b", dict({{"frame", str("{{1,0},{1,1}}")}})}});
    pf::Dictionary* s3 = sheet(dict({{"c", dict({{"aliases", pf::Array::arrayWithObjects({str("cee")})}})}}), 3);
    cache()->addSpriteFramesWithDictionary(sheet(frames, 1), nullptr);
    cache()->addSpriteFramesWithDictionary(s3, nullptr);
    // The strong reference is what makes "a" count as used. "b" is held by nothing but the cache,
    // so removeUnusedSpriteFrames drops it.
    pf::Ref<CCSpriteFrame> held = cache()->spriteFrameByName("a");
    cache()->removeUnusedSpriteFrames();
    EXPECT_EQ(cache()->spriteFrameByName("a"), held.get());
    EXPECT_EQ(cache()->spriteFrameByName("b"), nullptr);

    cache()->removeSpriteFrameByName("cee");
    EXPECT_EQ(cache()->spriteFrameByName("c"), nullptr);
    // An empty name must be accepted without effect.
    cache()->removeSpriteFrameByName("");
    cache()->addSpriteFramesWithDictionary(sheet(frames, 1), nullptr);
    // The sheet passed here is a newly built dictionary, not the one that was loaded. Unlike the
    // removal of unused frames, this also drops "a" although held still refers to it.
    cache()->removeSpriteFramesFromDictionary(sheet(frames, 1));
    EXPECT_EQ(cache()->spriteFrameByName("a"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("b"), nullptr);

    // held kept the frame alive after the cache let it go. Its texture is null, so removing the
    // frames of the null texture matches it.
    cache()->addSpriteFrame(held, "mine");
    cache()->removeSpriteFramesFromTexture(nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("mine"), nullptr);
    EXPECT_NE(cache()->description().find("num of sprite frames =  0"), std::string::npos);
}

// With a scale factor of 2, pixel values are twice the point values: (1, 2, 3, 4) in points is (2,
// 4, 6, 8) in pixels, and setting (10, 10, 4, 4) in pixels gives (5, 5, 2, 2) in points. Setting
// either side must update the other.
TEST(SpriteFrame, PointsAndPixelsStayInStep) {
    ccSetContentScaleFactor(2);
    CCSpriteFrame* f = CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(f->rectInPixels(), CGRectMake(2, 4, 6, 8));
    EXPECT_EQ(f->originalSizeInPixels(), CGSizeMake(6, 8));
    f->setRectInPixels(CGRectMake(10, 10, 4, 4));
    EXPECT_EQ(f->rect(), CGRectMake(5, 5, 2, 2));
    f->setOffsetInPixels(CGPointMake(1, 1));
    f->setRotated(true);
    // adopt takes over the reference that copy() returns instead of adding another, which would
    // leak the copy. Copying after the setters shows that the edited values are carried over, not
    // the ones given at creation.
    pf::Ref<CCSpriteFrame> copy = pf::Ref<CCSpriteFrame>::adopt(static_cast<CCSpriteFrame*>(f->copy()));
    EXPECT_NE(copy.get(), f);
    EXPECT_EQ(copy->rectInPixels(), f->rectInPixels());
    EXPECT_EQ(copy->offsetInPixels(), f->offsetInPixels());
    EXPECT_TRUE(copy->rotated());
    // No fixture resets the factor for this test, so it puts the default back itself.
    ccSetContentScaleFactor(1);
}

class SheetFiles : public kltex::EngineGLTest {
protected:
    kltex::TempDir dir;
    // Needs dir to be constructed already, so the order of these two members matters.
    kltex::ScopedBundle bundle{dir.path()};
};

TEST_F(SheetFiles, TextureComesFromMetadataOrBesideThePlist) {
    kltex::writeSheet(dir.path());
    CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
    cache->addSpriteFramesWithFile("sheet.plist");
    CCSpriteFrame* plain = cache->spriteFrameByName("plain.png");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->texture(), CCTextureCache::sharedTextureCache()->textureForKey("sheet.png"));

    // Without metadata: format 0 and name.png beside name.plist.
    kltex::writePNGFile(dir.file("bare.png"), kl::solidImage(4, 4, 9, 9, 9, 255));
    pf::AutoreleasePool pool;
    // The frame has no x or y, and both must default to 0, which the rectangle check below relies
    // on.
    sheet(dict({{"dot", dict({{"width", num(2)}, {"height", num(2)}})}}), -1)->writeToFile(dir.file("bare.plist"));
    cache->addSpriteFramesWithFile("bare.plist");
    CCSpriteFrame* dot = cache->spriteFrameByName("dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->texture(), CCTextureCache::sharedTextureCache()->textureForKey("bare.png"));
    EXPECT_EQ(dot->rectInPixels(), CGRectMake(0, 0, 2, 2));

    // An explicit texture file that cannot be loaded adds nothing.
    LogCapture log;
    // Clears the "dot" loaded above; otherwise the null check after the failed load would find the
    // old frame.
    cache->removeSpriteFrames();
    // bare.png still exists beside the plist, but a texture named by the caller is not replaced by
    // it.
    cache->addSpriteFramesWithFile("bare.plist", "missing.png");
    EXPECT_EQ(cache->spriteFrameByName("dot"), nullptr);
    // The cache is empty by now, so this removes names that are no longer there.
    cache->removeSpriteFramesFromFile("sheet.plist");
}

// At scale 2 the "-hd" list and image are preferred, but here that image is missing or broken and
// s.png takes its place. The frames must then come from s.plist as well. The two lists give "dot"
// different sizes, 2 and 4, so the resulting rectangle tells which one was used.
TEST_F(SheetFiles, AScaleOneImageStandingInForTheScaleTwoOneBringsItsOwnFrames) {
    ccSetContentScaleFactor(2);
    pf::AutoreleasePool pool;
    auto write = [&](const char* name, const char* image, float width) {
        pf::Dictionary* s = sheet(dict({{"dot", dict({{"width", num(width)}, {"height", num(width)}})}}), 0);
        // The metadata dictionary exists because sheet() was given format 0; with a negative
        // format this lookup would find nothing to add to.
        static_cast<pf::Dictionary*>(s->objectForKey("metadata"))->setObject(str(image), "textureFileName");
        s->writeToFile(dir.file(name));
    };
    write("s.plist", "s.png", 2);
    write("s-hd.plist", "s-hd.png", 4);
    kltex::writePNGFile(dir.file("s.png"), kl::solidImage(4, 4, 9, 9, 9, 255));
    // Missing and corrupt scale-2 images alike.
    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "corrupt" : "missing");
        // A PNG signature followed by junk, so the file looks like an image at first and fails
        // later. The length of 17 counts the literal's terminating zero.
        if (corrupt) kl::writeFile(dir.file("s-hd.png"), std::string("\x89PNG\r\n\x1a\n garbage", 17));
        LogCapture log;
        CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
        cache->addSpriteFramesWithFile("s.plist");
        CCSpriteFrame* dot = cache->spriteFrameByName("dot");
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->rectInPixels(), CGRectMake(0, 0, 2, 2));  // the scale-1 list's frame
        EXPECT_TRUE(log.contains("using the scale-1 image " + dir.file("s.png")));
        EXPECT_TRUE(log.contains(dir.file("s-hd.png")));
        cache->removeSpriteFrames();
        // Both caches must be emptied between the passes, or the second would reuse the s.png
        // texture and never try the corrupt file.
        CCTextureCache::sharedTextureCache()->removeAllTextures();
    }
    ccSetContentScaleFactor(1);
}

TEST_F(SheetFiles, AnimationsHoldFramesAndTheCacheHoldsAnimations) {
    CCAnimation* empty = CCAnimation::animationWithName("run");
    EXPECT_EQ(empty->delay(), 0.0f);
    EXPECT_EQ(empty->frames()->count(), 0u);
    empty->addFrame(CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(0, 0, 1, 1)));
    EXPECT_EQ(empty->frames()->count(), 1u);

    pf::Array* source = pf::Array::create();
    source->addObject(CCSpriteFrame::frameWithTexture(nullptr, CGRectZero));
    CCAnimation* copied = CCAnimation::animationWithFrames(source, 0.1f);
    // Added after the animation was made, so a count of 1 shows that the animation keeps its own
    // array.
    source->addObject(CCSpriteFrame::frameWithTexture(nullptr, CGRectZero));
    EXPECT_EQ(copied->frames()->count(), 1u);
    EXPECT_FLOAT_EQ(copied->delay(), 0.1f);
    EXPECT_NE(copied->description().find("frames=1, delay:0.100000"), std::string::npos) << copied->description();

    LogCapture log;
    kltex::writePNGFile(dir.file("pic.png"), kl::solidImage(6, 5, 1, 2, 3, 255));
    CCAnimation* files = CCAnimation::animationWithName("files", 0.2f, nullptr);
    files->addFrameWithFilename("pic.png");
    // A file that cannot be loaded still adds a frame, with a null texture and an empty rectangle,
    // so the later frames keep their positions in the sequence.
    files->addFrameWithFilename("missing.png");
    ASSERT_EQ(files->frames()->count(), 2u);
    auto* first = static_cast<CCSpriteFrame*>(files->frames()->objectAtIndex(0));
    auto* second = static_cast<CCSpriteFrame*>(files->frames()->objectAtIndex(1));
    EXPECT_EQ(first->rect(), CGRectMake(0, 0, 6, 5));
    EXPECT_NE(first->texture(), nullptr);
    EXPECT_EQ(second->texture(), nullptr);
    EXPECT_EQ(second->rect(), CGRectZero);

    CCAnimationCache* cache = CCAnimationCache::sharedAnimationCache();
    cache->addAnimation(copied, "walk");
    // Adding under a name already in use replaces the earlier animation.
    cache->addAnimation(files, "walk");
    EXPECT_EQ(cache->animationByName("walk"), files);
    cache->removeAnimationByName("");
    EXPECT_EQ(cache->animationByName("walk"), files);
    cache->removeAnimationByName("walk");
    EXPECT_EQ(cache->animationByName("walk"), nullptr);
    // The next request after a purge must create a new cache rather than return the old pointer.
    CCAnimationCache::purgeSharedAnimationCache();
    EXPECT_NE(CCAnimationCache::sharedAnimationCache(), nullptr);
}

}  // namespace
