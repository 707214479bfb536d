// Text textures (platform fonts, the font library's fonts, unknown names),
// text labels and the director's frame-rate display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/labels/CCLabelTTF.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GL.h"
#include "support/font/FontManager.h"
#include "support/font/TTFStringDrawing.h"
#include "support/font/ZFont.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/LogCapture.h"

namespace {

// The box of pixels brighter than half grey, with y counted from the bottom.
struct LitBox {
    int count = 0;
    // The minimums start at 2^30 and the maximums at -1, so the first lit pixel replaces all four.
    // With nothing lit, maxX and maxY stay -1 and pass an upper-bound check, so such checks need
    // one on count beside them.
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

// Reads the red channel alone, which is enough for text that is white or near grey: the frame-rate
// colour gives a red of about 175, well over 128.
LitBox litBox(const pf::RGBAImage& img) {
    LitBox b;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (img.pixel(x, y)[0] <= 128) continue;
            // Row 0 of the image is its top row, so in a 64-pixel-high image y = 0 becomes 63,
            // which matches GL's upward y axis.
            const int up = img.height - 1 - y;
            ++b.count;
            b.minX = std::min(b.minX, x);
            b.maxX = std::max(b.maxX, x);
            b.minY = std::min(b.minY, up);
            b.maxY = std::max(b.maxY, up);
        }
    return b;
}

class TextTexture : public kltex::EngineGLTest {
protected:
    TextTexture() : kltex::EngineGLTest(128, 64) {}

    // Draws the texture in white at the origin, as the frame-rate display does.
    void draw(CCTexture2D* texture) {
        glClear(GL_COLOR_BUFFER_BIT);
        // With the colour array off, the constant colour below applies to the whole quad. An A8
        // texture supplies alpha alone, so the white has to come from there.
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4ub(255, 255, 255, 255);
        // The texture's alpha is not premultiplied, so the source colour is weighted by it while
        // blending. The premultiplied blend function and the colour array are set again after the
        // draw for whatever draws next.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        texture->drawAtPoint(CGPointZero);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_COLOR_ARRAY);
    }
};

TEST_F(TextTexture, PlatformFontNamesDrawTheirTextAtTheTopLeft) {
    for (const char* name : {"Arial", "Marker Felt", "Helvetica-Bold"}) {
        SCOPED_TRACE(name);
        auto texture = pf::make<CCTexture2D>();
        ASSERT_TRUE(texture->initWithString("Hello", name, 20));
        EXPECT_EQ(texture->pixelFormat(), kCCTexture2DPixelFormat_A8);
        EXPECT_FALSE(texture->hasPremultipliedAlpha());
        // As large as the text measures with the platform font.
        auto text = pf::make<pf::String>("Hello");
        const CGSize measured = sizeWithZFont(text, ZFont::fontWithUIFont(pf::Font::fontWithName(name, 20)));
        EXPECT_EQ(texture->contentSizeInPixels(), measured);
        // Only the backing store is rounded up to a power of two. The content size stays as
        // measured, so the texture has unused texels to the right of and below the text.
        EXPECT_EQ(texture->pixelsWide(), ccNextPowerOfTwo(static_cast<uint32_t>(measured.width)));
        EXPECT_EQ(texture->pixelsHigh(), ccNextPowerOfTwo(static_cast<uint32_t>(measured.height)));

        draw(texture);
        const LitBox box = litBox(readBack());
        EXPECT_GT(box.count, 20);
        // Pixel indices start at 0, so a measured width of 45 would allow columns 0 to 44. Text
        // placed anywhere but in the content corner would spill into the padding and break these
        // bounds.
        EXPECT_LT(box.maxX, static_cast<int>(measured.width));
        EXPECT_LT(box.maxY, static_cast<int>(measured.height));
    }
}

TEST_F(TextTexture, BoxAlignsTheTextAndKeepsItsSize) {
    struct Case {
        pf::TextAlignment alignment;
        bool left, right;  // lit pixels in the left / right third of the box
    };
    // Centred text expects neither outer third to be lit, because "ii" at size 16 is narrow enough
    // to fit in the middle one.
    for (Case c : {Case{pf::TextAlignmentLeft, true, false}, Case{pf::TextAlignmentRight, false, true},
                   Case{pf::TextAlignmentCenter, false, false}}) {
        SCOPED_TRACE(c.alignment);
        auto texture = pf::make<CCTexture2D>();
        ASSERT_TRUE(texture->initWithString("ii", CGSizeMake(90, 40), c.alignment, "Arial", 16));
        EXPECT_EQ(texture->contentSizeInPixels(), CGSizeMake(90, 40));
        EXPECT_EQ(texture->pixelsWide(), 128u);
        EXPECT_EQ(texture->pixelsHigh(), 64u);
        // The box is 90 wide in a texture of 128, so maxS ends the drawn part at 90/128 and leaves
        // out the padding.
        EXPECT_FLOAT_EQ(texture->maxS(), 90.0f / 128);
        draw(texture);
        const LitBox box = litBox(readBack());
        ASSERT_GT(box.count, 0);
        // A third of 90 is 30: columns 0 to 29 form the left third and 60 to 89 the right one.
        EXPECT_EQ(box.minX < 30, c.left);
        EXPECT_EQ(box.maxX >= 60, c.right);
        // The first line sits at the top of the box.
        EXPECT_GT(box.minY, 20);
        EXPECT_LT(box.maxY, 40);
    }
}

TEST_F(TextTexture, FontLibraryServesNamesThePlatformLacksAndUnknownNamesFail) {
    kltex::TempDir dir;
    // Declared after the directory, so it is destroyed first and does not outlive the path it was
    // given.
    kltex::ScopedBundle bundle(dir.path());
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.file("TextTestSans.ttf"));
    // The platform must not know this name. If it did, the texture would be made without the font
    // library and the rest of the test would prove nothing.
    ASSERT_EQ(pf::Font::fontWithName("TextTestSans", 20), nullptr);

    auto fromLibrary = pf::make<CCTexture2D>();
    ASSERT_TRUE(fromLibrary->initWithString("Hello", "TextTestSans", 20));
    auto text = pf::make<pf::String>("Hello");
    EXPECT_EQ(fromLibrary->contentSizeInPixels(),
              sizeWithZFont(text, FontManager::sharedManager()->zFontWithName("TextTestSans", 20)));
    draw(fromLibrary);
    EXPECT_GT(litBox(readBack()).count, 20);

    LogCapture log;
    auto unknown = pf::make<CCTexture2D>();
    EXPECT_FALSE(unknown->initWithString("Hello", "NoSuchFontAnywhere", 20));
    // Both overloads look the font up, so both must refuse an unknown name. A GL name of 0
    // afterwards shows that no texture object was made.
    EXPECT_FALSE(unknown->initWithString("Hello", CGSizeMake(64, 32), pf::TextAlignmentLeft, "NoSuchFontAnywhere", 20));
    EXPECT_EQ(unknown->name(), 0u);
    EXPECT_TRUE(log.contains("quillet: CCTexture2D: no font named 'NoSuchFontAnywhere'"));
}

TEST_F(TextTexture, EmptyTextAndEmptyBoxMakeNoTexture) {
    LogCapture log;
    auto texture = pf::make<CCTexture2D>();
    EXPECT_FALSE(texture->initWithString("", "Arial", 20));
    EXPECT_FALSE(texture->initWithString("x", CGSizeMake(0, 20), pf::TextAlignmentLeft, "Arial", 20));
    EXPECT_EQ(texture->name(), 0u);
    // Empty input fails silently, unlike an unknown font name, which is logged.
    EXPECT_TRUE(log.lines.empty());
}

// --------------------------------------------------------------------- labels

class TextLabel : public kltex::EngineGLTest {
protected:
    TextLabel() : kltex::EngineGLTest(64, 32) {}
};

TEST_F(TextLabel, DrawsItsText) {
    CCLabelTTF* label = CCLabelTTF::labelWithString("Hi!", "Arial", 24);
    ASSERT_NE(label, nullptr);
    label->setPosition(CGPointMake(32, 16));
    label->setColor(ccc3(255, 200, 0));
    label->visit();
    EXPECT_TRUE(kl::matchesGolden(readBack(), "label_ttf", 2));
}

TEST_F(TextLabel, SizeFollowsTheTextOrTheBox) {
    CCLabelTTF* fitted = CCLabelTTF::labelWithString("Hello", "Arial", 20);
    ASSERT_NE(fitted, nullptr);
    ASSERT_NE(fitted->texture(), nullptr);
    EXPECT_EQ(fitted->contentSize(), fitted->texture()->contentSize());
    // The rectangle covers the content alone. Using the power-of-two size instead would draw the
    // padding as part of the label.
    EXPECT_EQ(fitted->textureRect(), CGRectMake(0, 0, fitted->contentSize().width, fitted->contentSize().height));
    EXPECT_EQ(fitted->string(), "Hello");

    // Every setString renders a new texture, even for the same text.
    CCTexture2D* before = fitted->texture();
    // The GL name is copied before setString, so the comparison does not have to read a texture
    // the label may have released by then.
    const GLuint beforeName = before->name();
    fitted->setString("Hello");
    EXPECT_NE(fitted->texture()->name(), beforeName);
    const float shortWidth = fitted->contentSize().width;
    fitted->setString("Hello, world");
    EXPECT_GT(fitted->contentSize().width, shortWidth);
    EXPECT_EQ(fitted->contentSize(), fitted->texture()->contentSize());

    CCLabelTTF* boxed =
        CCLabelTTF::labelWithString("Hi", CGSizeMake(100, 30), pf::TextAlignmentCenter, "Marker Felt", 12);
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->contentSize(), CGSizeMake(100, 30));
    boxed->setString("A longer text that wraps");
    // A label made with a box keeps the box size whatever its text, while a fitted label grows
    // with it.
    EXPECT_EQ(boxed->contentSize(), CGSizeMake(100, 30));

    // At content scale 2 the box and the size are kept in pixels.
    ccSetContentScaleFactor(2);
    CCLabelTTF* retina = CCLabelTTF::labelWithString("Hi", CGSizeMake(50, 20), pf::TextAlignmentLeft, "Arial", 12);
    ASSERT_NE(retina, nullptr);
    // The 50 x 20 box becomes 100 x 40 pixels and size 12 becomes 24, while contentSize still
    // answers in points.
    EXPECT_EQ(retina->dimensions(), CGSizeMake(100, 40));
    EXPECT_FLOAT_EQ(retina->fontSize(), 24);
    EXPECT_EQ(retina->contentSize(), CGSizeMake(50, 20));
    // The scale factor is global, so it goes back to 1 before other code measures anything.
    ccSetContentScaleFactor(1);

    auto bare = pf::make<CCLabelTTF>();
    EXPECT_FALSE(bare->init());
}

TEST_F(TextLabel, UnknownFontGivesAnEmptyLabel) {
    LogCapture log;
    CCLabelTTF* label = CCLabelTTF::labelWithString("Hello", "NoSuchFontAnywhere", 20);
    // The factory still returns a label when its texture cannot be made, so callers have to look
    // at texture() to notice the failure.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->texture(), nullptr);
    EXPECT_EQ(label->contentSize(), CGSizeZero);
    EXPECT_TRUE(log.contains("no font named 'NoSuchFontAnywhere'"));
    label->visit();  // draws nothing
    EXPECT_EQ(litBox(readBack()).count, 0);
    // The description keeps the requested text, font name and size even though no texture came of
    // them.
    EXPECT_NE(label->description().find("| Label = Hello, FontName = NoSuchFontAnywhere, FontSize = 20.0>"),
              std::string::npos);
}

// ----------------------------------------------------------- frame-rate display

TEST(FrameRateDisplay, DrawsTheRateInTheBottomLeftCorner) {
    // This test has no fixture to prepare GL, so it starts the headless context itself unless an
    // earlier test already did.
    ASSERT_TRUE(pf::egl::isInitialized() || pf::egl::initHeadless());
    // Time moves only when the test advances it, so the measured rate does not depend on how fast
    // the machine draws.
    pf::ScopedManualClock clock(100.0);
    CCDirector* director = CCDirector::sharedDirector();
    EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 160, 48), kEAGLColorFormatRGBA8);
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    view->layoutIfNeeded();
    director->setProjection(kCCDirectorProjection2D);
    director->setDepthTest(false);
    director->runWithScene(CCScene::node());

    pf::RGBAImage shot;
    // The hook reads the frame at presentation, so after each drawScene shot holds the latest
    // picture. It captures shot by reference, so shot must outlive the drawing.
    view->layer()->setPresentHook([&](int w, int h) { shot = kl::readPixels(0, 0, w, h); });
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The clock advances before the draw, so each frame sees 1/60 s since the one before.
            clock->advance(1.0 / 60);
            director->drawScene();
        }
    };
    frames(2);
    ASSERT_EQ(shot.width, 160);
    // With the display off the empty scene is black, so anything lit later comes from the display.
    EXPECT_EQ(litBox(shot).count, 0);

    director->setDisplayFPS(true);
    // Ten frames span about 0.17 s, long enough for the display to work out a rate.
    frames(10);
    EXPECT_NEAR(director->frameRate(), 60.0f, 0.5f);
    const LitBox box = litBox(shot);
    EXPECT_GT(box.count, 30);
    // Inside the 100 x 30 box drawn at (5, 2).
    EXPECT_GE(box.minX, 5);
    EXPECT_LT(box.maxX, 105);
    EXPECT_GE(box.minY, 2);
    EXPECT_LT(box.maxY, 32);
    // The display's colour: (224, 224, 244) at alpha 200 over black.
    int bright = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.pixel(x, y)[0] >= 172) {
                ++bright;
                EXPECT_NEAR(shot.pixel(x, y)[0], 224 * 200 / 255, 4);
                EXPECT_NEAR(shot.pixel(x, y)[2], 244 * 200 / 255, 4);
            }
    // Without this, the loop above would pass even if no pixel reached the limit.
    EXPECT_GT(bright, 0);

    // The director is ended before it is purged, and the scheduler goes after it. These are
    // process-wide objects, so a later test must not inherit this view, scene or time source.
    director->end();
    CCDirector::purgeSharedDirector();
    CCScheduler::purgeSharedScheduler();
    CCDirector::setTimeSource(nullptr);
}

}  // namespace
