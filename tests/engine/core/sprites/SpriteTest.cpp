// Sprites: texture rectangles, flips, colour and opacity, frames, and the quads
// of batched sprites.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/core/textures/CCTextureCache.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Checks how a sprite's rectangle, trim offset, flips, colour and parent transform end up in its
// quad. The base fixture writes a small sheet and loads its frames into the shared cache, where
// the tests look them up by name. Standalone sprites are checked through their own quad. The
// batched fixture adds a batch node over the same sheet image and reads the quads from its atlas,
// usually after a draw() on the batch, which brings moved, hidden or newly added sprites up to
// date there.
class Sprite : public kltex::EngineGLTest {
protected:
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        kltex::writeSheet(dir.path());
        frames()->addSpriteFramesWithFile("sheet.plist");
    }
    static CCSpriteFrameCache* frames() { return CCSpriteFrameCache::sharedSpriteFrameCache(); }
    static CCSpriteFrame* frame(const char* name) { return frames()->spriteFrameByName(name); }
    kltex::TempDir dir;
    kltex::ScopedBundle bundle{dir.path()};
};

// Adds no behaviour; it shows that the templated factory creates the requested type and that the
// class reports its own name.
struct HeroSprite : CCSprite {
    PF_CLASS(HeroSprite)
};

TEST_F(Sprite, ConstructionPaths) {
    CCTexture2D* sheet = CCTextureCache::sharedTextureCache()->textureForKey("sheet.png");
    ASSERT_NE(sheet, nullptr);
    // Each way of making a sprite is paired with the texture rectangle it must end up with.
    // Factories given no rectangle or frame take the whole 32 x 32 sheet.
    struct Case {
        const char* what;
        CCSprite* sprite;
        CGRect rect;
    } cases[] = {
        {"whole texture", CCSprite::spriteWithTexture(sheet), CGRectMake(0, 0, 32, 32)},
        {"texture rect", CCSprite::spriteWithTexture(sheet, CGRectMake(1, 2, 3, 4)), CGRectMake(1, 2, 3, 4)},
        {"file", CCSprite::spriteWithFile("sheet.png"), CGRectMake(0, 0, 32, 32)},
        {"file rect", CCSprite::spriteWithFile("sheet.png", CGRectMake(8, 0, 8, 4)), CGRectMake(8, 0, 8, 4)},
        {"frame", CCSprite::spriteWithSpriteFrame(frame("wide.png")), CGRectMake(8, 0, 8, 4)},
        {"frame name", CCSprite::spriteWithSpriteFrameName("trimmed.png"), CGRectMake(0, 0, 8, 8)},
        {"cache", frames()->createSpriteWithFrameName("white.png"), CGRectMake(24, 0, 8, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.sprite, nullptr);
        EXPECT_EQ(c.sprite->textureRect(), c.rect);
        // Compares pointers: sprites made from the file name must share the cached texture instead
        // of loading a second one.
        EXPECT_EQ(c.sprite->texture(), sheet);
        EXPECT_EQ(c.sprite->anchorPoint(), CGPointMake(0.5f, 0.5f));
        // No sprite here has joined a batch, so none may claim a place in an atlas.
        EXPECT_EQ(c.sprite->atlasIndex(), CCSpriteIndexNotInitialized);
    }
    // The content size is that of the untrimmed picture, 14 x 12, although just 8 x 8 of it is
    // stored in the sheet.
    EXPECT_EQ(CCSprite::spriteWithSpriteFrameName("trimmed.png")->contentSize(), CGSizeMake(14, 12));

    HeroSprite* hero = CCSprite::spriteWithSpriteFrameName<HeroSprite>("plain.png");
    ASSERT_NE(hero, nullptr);
    EXPECT_STREQ(hero->className(), "HeroSprite");

    LogCapture log;
    // Unknown names give a null pointer, not a sprite without a texture, so callers have to check
    // the result.
    EXPECT_EQ(CCSprite::spriteWithSpriteFrameName("nope.png"), nullptr);
    EXPECT_EQ(CCSprite::spriteWithFile("nope.png"), nullptr);
    EXPECT_TRUE(log.contains("nope.png"));
}

TEST_F(Sprite, NullTextureGivesAnEmptyRectAndBindsNothing) {
    CCSprite* s = CCSprite::spriteWithTexture(nullptr);
    EXPECT_EQ(s->textureRect(), CGRectZero);
    EXPECT_EQ(s->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    // Binds a real texture first, so the 0 read back afterwards must come from the draw and not
    // from the initial GL state.
    glBindTexture(GL_TEXTURE_2D, CCTextureCache::sharedTextureCache()->textureForKey("sheet.png")->name());
    s->draw();
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(src, GL_ONE) << "the default blend is restored";
}

// The stored part is 8 x 8 inside 14 x 12, leaving margins of 3 and 2 when centred. The unflipped
// offset (5, 1) is therefore 2 right of and 1 below centre. A flip negates that shift on its axis:
// 3 - 2 = 1 across, 2 + 1 = 3 up.
TEST_F(Sprite, FlipsMirrorTheTrimmedOffset) {
    CCSprite* s = CCSprite::spriteWithSpriteFrameName("trimmed.png");
    EXPECT_EQ(s->offsetPositionInPixels(), CGPointMake(5, 1));
    const ccV3F_C4B_T2F_Quad plain = s->quad();
    s->setFlipX(true);
    EXPECT_EQ(s->offsetPositionInPixels(), CGPointMake(1, 1));
    const ccV3F_C4B_T2F_Quad flipped = s->quad();
    // Flipping swaps the texture coordinates between the left and right corners and leaves the
    // corners in place.
    EXPECT_EQ(flipped.bl.texCoords.u, plain.br.texCoords.u);
    s->setFlipX(true);
    const ccV3F_C4B_T2F_Quad again = s->quad();
    EXPECT_EQ(std::memcmp(&flipped, &again, sizeof flipped), 0) << "the same flip twice changes nothing";
    s->setFlipX(false);
    s->setFlipY(true);
    EXPECT_EQ(s->offsetPositionInPixels(), CGPointMake(5, 3));
    EXPECT_EQ(s->quad().bl.texCoords.v, plain.tl.texCoords.v);
}

TEST_F(Sprite, RotatedFramesSwapTheirTextureAxes) {
    CCSprite* s = CCSprite::spriteWithSpriteFrameName("turned.png");
    EXPECT_TRUE(s->textureRectRotated());
    EXPECT_EQ(s->contentSize(), CGSizeMake(8, 4));
    const ccV3F_C4B_T2F_Quad q = s->quad();
    // Stored 4 wide and 8 high at (16, 0) of the 32 x 32 sheet.
    EXPECT_FLOAT_EQ(q.bl.texCoords.u, 0.5f);
    // The opposite corner lies at (20, 8) on the sheet, so its coordinates are 20 / 32 = 0.625 and
    // 8 / 32 = 0.25. The vertices still span the upright 8 x 4.
    EXPECT_FLOAT_EQ(q.bl.texCoords.v, 0.0f);
    EXPECT_FLOAT_EQ(q.tr.texCoords.u, 0.625f);
    EXPECT_FLOAT_EQ(q.tr.texCoords.v, 0.25f);
    EXPECT_FLOAT_EQ(q.tr.vertices.x, 8);
    EXPECT_FLOAT_EQ(q.tr.vertices.y, 4);
}

TEST_F(Sprite, OpacityAndColour) {
    CCSprite* s = CCSprite::spriteWithSpriteFrameName("white.png");
    // The premultiplied texture is why the sprite starts out scaling its colour by the opacity,
    // which the values below depend on.
    ASSERT_TRUE(s->texture()->hasPremultipliedAlpha());
    EXPECT_TRUE(s->doesOpacityModifyRGB());
    s->setOpacity(128);
    const ccV3F_C4B_T2F_Quad q = s->quad();
    EXPECT_EQ(q.tl.colors, (ccColor4B{128, 128, 128, 128}));
    EXPECT_EQ(q.br.colors, (ccColor4B{128, 128, 128, 128}));
    EXPECT_EQ(s->color(), ccWHITE);
    s->setColor(ccc3(255, 0, 100));
    // Each channel is multiplied by 128 / 255, so 100 becomes 50 after rounding down. color() must
    // keep returning the value that was set, or repeated opacity changes would darken the sprite
    // step by step.
    EXPECT_EQ(s->quad().tl.colors, (ccColor4B{128, 0, 50, 128}));
    EXPECT_EQ(s->color(), ccc3(255, 0, 100));
    // Switching the mode rebuilds the quad at once from the unscaled colour, and later opacity
    // changes touch just the alpha.
    s->setOpacityModifyRGB(false);
    EXPECT_EQ(s->quad().tl.colors, (ccColor4B{255, 0, 100, 128}));
    EXPECT_EQ(s->color(), ccc3(255, 0, 100));
    s->setOpacity(64);
    EXPECT_EQ(s->quad().br.colors, (ccColor4B{255, 0, 100, 64}));
}

TEST_F(Sprite, FramesAndAnimations) {
    CCSprite* s = CCSprite::spriteWithSpriteFrameName("plain.png");
    const ccBlendFunc custom{GL_SRC_ALPHA, GL_ONE};
    s->setBlendFunc(custom);
    s->setDisplayFrame(frame("wide.png"));
    EXPECT_EQ(s->blendFunc(), custom) << "a frame of the same texture keeps the blend";
    EXPECT_TRUE(s->isFrameDisplayed(frame("wide.png")));
    EXPECT_FALSE(s->isFrameDisplayed(frame("plain.png")));

    // Holds the frame across the next change so that it can be put back, content size included.
    pf::Ref<CCSpriteFrame> shown = s->displayedFrame();
    s->setDisplayFrame(frame("trimmed.png"));
    EXPECT_TRUE(s->isFrameDisplayed(frame("trimmed.png")));
    s->setDisplayFrame(shown);
    EXPECT_TRUE(s->isFrameDisplayed(frame("wide.png")));
    EXPECT_EQ(s->contentSize(), CGSizeMake(8, 4));

    pf::Array* list = pf::Array::create();
    list->addObject(frame("plain.png"));
    list->addObject(frame("white.png"));
    s->addAnimation(CCAnimation::animationWithName("blink", 0.1f, list));
    EXPECT_NE(s->animationByName("blink"), nullptr);
    s->setDisplayFrame("blink", 1);
    EXPECT_TRUE(s->isFrameDisplayed(frame("white.png")));
    CCAnimationCache::sharedAnimationCache()->addAnimation(CCAnimation::animationWithFrames(list), "shared");
    // Looks in the shared animation cache, whereas setDisplayFrame above uses the animations added
    // to this sprite.
    s->setDisplayFrameWithAnimationName("shared", 0);
    EXPECT_TRUE(s->isFrameDisplayed(frame("plain.png")));

    LogCapture log;
    // The list has two frames, so index 2 is one past the end. A bad index or an unknown name must
    // leave the current frame showing.
    s->setDisplayFrame("blink", 2);
    s->setDisplayFrame("none", 0);
    s->setDisplayFrameWithAnimationName("none", 0);
    EXPECT_TRUE(s->isFrameDisplayed(frame("plain.png")));
    EXPECT_EQ(s->animationByName("none"), nullptr);
}

class BatchedSprite : public Sprite {
protected:
    void SetUp() override {
        Sprite::SetUp();
        batch = CCSpriteBatchNode::batchNodeWithFile("sheet.png");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use batch
        // without checking it.
        ASSERT_NE(batch, nullptr);
    }
    CCSprite* sprite(const char* name, CGPoint position) {
        CCSprite* s = CCSprite::spriteWithSpriteFrameName(name);
        s->setPosition(position);
        return s;
    }
    // Refers straight into the atlas array, so its contents change with the next draw; tests that
    // compare states copy the quad first.
    const ccV3F_C4B_T2F_Quad& slot(uint32_t i) { return batch->textureAtlas()->quads()[i]; }
    CCSpriteBatchNode* batch = nullptr;
};

TEST_F(BatchedSprite, ColourBeforeAnAtlasIndexOnlyMarksDirty) {
    CCSprite* s = batch->createSpriteWithRect(CGRectMake(0, 0, 8, 8));
    EXPECT_TRUE(s->usesBatchNode());
    // Clears the flag so that finding it set afterwards can be credited to setColor alone. The
    // sprite belongs to the batch but is not yet its child, so it has no quad to write to.
    s->setDirty(false);
    s->setColor(ccc3(1, 2, 3));
    EXPECT_TRUE(s->dirty());
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);

    batch->addChild(s);
    batch->draw();
    // There is no draw between this call and the check, so the new alpha must have been written to
    // slot 0 directly.
    s->setOpacity(10);
    EXPECT_EQ(slot(0).tl.colors.a, 10) << "with an index the colour goes to the atlas at once";
}

TEST_F(BatchedSprite, InvisibleSpritesKeepTheirSlotAtTheOrigin) {
    CCSprite* parent = sprite("plain.png", CGPointMake(20, 20));
    CCSprite* child = sprite("white.png", CGPointMake(4, 4));
    CCSprite* other = sprite("white.png", CGPointMake(40, 40));
    batch->addChild(parent);
    parent->addChild(child);
    batch->addChild(other);
    batch->draw();
    EXPECT_NE(slot(1).tr.vertices.x, 0);

    // The child's own visible flag stays set; it must vanish because its parent does. Slots 0, 1
    // and 2 hold parent, child and other.
    parent->setVisible(false);
    other->setVisible(false);
    batch->draw();
    // Hidden sprites keep their quads, collapsed to a point that covers no pixels, so the atlas
    // indices of the others do not shift.
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        for (const ccV3F_C4B_T2F* v : {&slot(i).tl, &slot(i).bl, &slot(i).tr, &slot(i).br}) {
            EXPECT_EQ(v->vertices.x, 0) << i;
            EXPECT_EQ(v->vertices.y, 0) << i;
        }
    }
    parent->setVisible(true);
    batch->draw();
    EXPECT_NE(slot(1).tr.vertices.x, 0) << "the child follows its parent back";
}

TEST_F(BatchedSprite, HonourParentTransformSelectsWhatAChildFollows) {
    CCSprite* parent = sprite("plain.png", CGPointMake(20, 10));
    parent->setRotation(90);
    parent->setScale(2);
    CCSprite* child = sprite("white.png", CGPointMake(4, 4));
    child->setHonorParentTransform(CC_HONOR_PARENT_TRANSFORM_TRANSLATE);
    batch->addChild(parent);
    parent->addChild(child);
    batch->draw();
    // Only translated: parent position minus its anchor (4, 4), plus the child's
    // own transform (position 4, 4 minus anchor 4, 4).
    const ccV3F_C4B_T2F_Quad q = slot(child->atlasIndex());
    // The translation is (20 - 4, 10 - 4) = (16, 6), and the child adds nothing, so its 8 x 8 quad
    // ends at (24, 14).
    EXPECT_NEAR(q.bl.vertices.x, 16, 1e-4);
    EXPECT_NEAR(q.bl.vertices.y, 6, 1e-4);
    EXPECT_NEAR(q.tr.vertices.x, 24, 1e-4);
    EXPECT_NEAR(q.tr.vertices.y, 14, 1e-4);

    child->setHonorParentTransform(CC_HONOR_PARENT_TRANSFORM_ALL);
    // Marks the child for recalculation, so the next draw applies the new setting even though
    // nothing has moved.
    child->setDirty(true);
    batch->draw();
    // Scaled by 2 and turned a quarter clockwise about the parent's anchor.
    const ccV3F_C4B_T2F_Quad r = slot(child->atlasIndex());
    // The child's corner (0, 0) is (-4, -4) from the parent's anchor, (-8, -8) after scaling and
    // (-8, 8) after the clockwise turn, which lands on (20 - 8, 10 + 8) = (12, 18).
    EXPECT_NEAR(r.bl.vertices.x, 12, 1e-4);
    EXPECT_NEAR(r.bl.vertices.y, 18, 1e-4);
    EXPECT_NEAR(r.tr.vertices.x, 28, 1e-4);
    EXPECT_NEAR(r.tr.vertices.y, 2, 1e-4);
}

}  // namespace
