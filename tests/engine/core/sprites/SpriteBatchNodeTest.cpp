// The sprite batch node: atlas order, growth, removal and drawing.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/gles/GL.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Builds a fresh sprite batch node over a white 16x16 image for each test and checks that its
// atlas stays in step with the node tree. The tests edit the tree by adding, reordering and
// removing sprites. They then call expectConsistent, which works out the expected order from the
// tree itself and compares the descendants array, the atlas indices and the quads with it. Other
// tests look at capacity, detaching and the GL calls made by a visit.
class BatchNode : public kltex::EngineGLTest {
protected:
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        kltex::writePNGFile(dir.file("tiles.png"), kl::solidImage(16, 16, 255, 255, 255, 255));
        batch = CCSpriteBatchNode::batchNodeWithFile("tiles.png");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // batch.
        ASSERT_NE(batch, nullptr);
    }
    // A sprite whose quad's texture x marks it, so slots can be followed.
    CCSprite* sprite(int mark = 0) {
        // Marks wrap at 16, so 1 and 17 give the same texture x. The pointer comparison in
        // expectConsistent tells such sprites apart.
        CCSprite* s = CCSprite::spriteWithFile("tiles.png", CGRectMake(static_cast<float>(mark % 16), 0, 2, 2));
        return s;
    }
    // Children with a negative z come before their parent and the others after it, at every level.
    // The walk takes siblings in array order without sorting, so it relies on children() already
    // being ordered by z.
    static std::vector<CCSprite*> zOrder(CCNode* node, CCNode* batchNode) {
        std::vector<CCSprite*> out;
        std::function<void(CCNode*)> walk = [&](CCNode* n) {
            CCArray* children = n->children();
            if (children)
                for (pf::Object* o : *children)
                    if (static_cast<CCNode*>(o)->zOrder() < 0) walk(static_cast<CCNode*>(o));
            // The batch node has no quad of its own, so it takes no place in the list.
            if (n != batchNode) out.push_back(static_cast<CCSprite*>(n));
            if (children)
                for (pf::Object* o : *children)
                    if (static_cast<CCNode*>(o)->zOrder() >= 0) walk(static_cast<CCNode*>(o));
        };
        walk(node);
        return out;
    }
    // Every descendant's atlas index is its place in the depth-first z order,
    // and the atlas holds its quad there.
    void expectConsistent() {
        const std::vector<CCSprite*> order = zOrder(batch, batch);
        CCArray* d = batch->descendants();
        ASSERT_EQ(d->count(), order.size());
        ASSERT_EQ(batch->textureAtlas()->totalQuads(), order.size());
        // Drawing comes before the quads are read, so that changes still pending on a sprite, such
        // as a new position, go through the draw path first.
        batch->draw();
        for (uint32_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(d->objectAtIndex(i), order[i]) << "slot " << i;
            ASSERT_EQ(order[i]->atlasIndex(), i);
            ASSERT_EQ(order[i]->batchNode(), batch);
            ASSERT_EQ(batch->textureAtlas()->quads()[i].bl.texCoords.u, order[i]->quad().bl.texCoords.u) << i;
        }
    }
    kltex::TempDir dir;
    // Built from dir, so it must stay declared after it; members are initialised in declaration
    // order and destroyed in reverse.
    kltex::ScopedBundle bundle{dir.path()};
    CCSpriteBatchNode* batch = nullptr;
};

TEST_F(BatchNode, ChildrenGoWhereTheZOrderSays) {
    CCSprite* first = sprite(1);
    batch->addChild(first);
    EXPECT_EQ(first->atlasIndex(), 0u);
    for (int i = 0; i < 4; ++i) batch->addChild(sprite(2 + i), 1);
    CCSprite* parent = sprite(6);
    batch->addChild(parent, 2);
    ASSERT_EQ(parent->atlasIndex(), 5u);
    // With z -1 it takes its parent's slot 5 and pushes the parent to 6. The next child, at z -2,
    // takes 5 in turn.
    CCSprite* below = sprite(7);
    parent->addChild(below, -1);
    EXPECT_EQ(below->atlasIndex(), 5u);
    EXPECT_EQ(parent->atlasIndex(), 6u);
    CCSprite* further = sprite(8);
    parent->addChild(further, -2);
    EXPECT_EQ(further->atlasIndex(), 5u) << "the lower z goes first";
    expectConsistent();

    // A sprite that already has children brings its whole subtree in z order.
    CCSprite* tree = sprite(9);
    tree->addChild(sprite(10), 1);
    tree->addChild(sprite(11), -1);
    CCSprite* deep = sprite(12);
    // The last child is the one at z 1, so deep lands between tree and that child.
    static_cast<CCSprite*>(tree->children()->lastObject())->addChild(deep, -1);
    batch->addChild(tree, 0);
    expectConsistent();
    // Eight sprites were there before, and tree brings four.
    EXPECT_EQ(batch->descendants()->count(), 12u);
}

TEST_F(BatchNode, AtlasGrowsByAThirdPlusOne) {
    EXPECT_EQ(batch->textureAtlas()->capacity(), 29u);
    for (int i = 0; i < 29; ++i) batch->addChild(sprite(i));
    EXPECT_EQ(batch->textureAtlas()->capacity(), 29u);
    batch->addChild(sprite());
    // The 30th sprite is one more than 29 slots hold. The sizes follow (n + 1) * 4 / 3 rounded
    // down: 29 gives 40, 40 gives 54 and 54 gives 73.
    EXPECT_EQ(batch->textureAtlas()->capacity(), 40u);
    // Eleven more make 41 sprites, one past the 40 slots.
    for (int i = 0; i < 11; ++i) batch->addChild(sprite());
    EXPECT_EQ(batch->textureAtlas()->capacity(), 54u);
    EXPECT_TRUE(batch->increaseAtlasCapacity());
    EXPECT_EQ(batch->textureAtlas()->capacity(), 73u);
    expectConsistent();
}

// An atlas that cannot grow.
struct FullAtlas : CCTextureAtlas {
    PF_CLASS(FullAtlas)
    bool resizeCapacity(uint32_t) override { return false; }
};

TEST_F(BatchNode, AChildIsRefusedWhenTheAtlasCannotGrow) {
    LogCapture log;
    pf::Ref<FullAtlas> atlas = pf::make<FullAtlas>();
    ASSERT_TRUE(atlas->initWithTexture(batch->texture(), 2));
    batch->setTextureAtlas(atlas);
    batch->addChild(sprite(1));
    CCSprite* two = sprite(2);
    batch->addChild(two);
    ccV3F_C4B_T2F_Quad* block = atlas->quads();

    CCSprite* refused = sprite(3);
    batch->addChild(refused);
    EXPECT_EQ(refused->parent(), nullptr);
    EXPECT_FALSE(refused->usesBatchNode());
    // A child added through a sprite already in the batch needs a slot too, so this path must
    // refuse as well.
    CCSprite* grandchild = sprite(4);
    two->addChild(grandchild);
    EXPECT_EQ(grandchild->parent(), nullptr);
    EXPECT_EQ(atlas->quads(), block) << "the old blocks are kept";
    EXPECT_EQ(atlas->capacity(), 2u);
    expectConsistent();
    EXPECT_FALSE(batch->increaseAtlasCapacity());
}

TEST_F(BatchNode, RemovingASubtreeShiftsTheRestDown) {
    CCSprite* a = sprite(1);
    CCSprite* b = sprite(2);
    CCSprite* c = sprite(3);
    batch->addChild(a);
    batch->addChild(b);
    b->addChild(sprite(4), -1);
    b->addChild(sprite(5), 1);
    batch->addChild(c);
    // The slots are a 0, the z -1 child 1, b 2, the z 1 child 3 and c 4. Removing b frees three of
    // them, which brings c down to 1.
    ASSERT_EQ(c->atlasIndex(), 4u);
    batch->removeChild(b, true);
    EXPECT_EQ(c->atlasIndex(), 1u);
    EXPECT_FALSE(b->usesBatchNode());
    EXPECT_FALSE(static_cast<CCSprite*>(b->children()->objectAtIndex(0))->usesBatchNode());
    expectConsistent();
    // Null and an index past the two remaining children must both leave the tree as it is.
    batch->removeChild(nullptr, true);
    batch->removeChildAtIndex(7, true);
    expectConsistent();

    // Reordering moves the quads along.
    batch->reorderChild(a, 5);
    EXPECT_EQ(a->atlasIndex(), 1u);
    expectConsistent();
}

TEST_F(BatchNode, RemovingAllChildrenOrTheBatchNodeFreesTheWholeSubtree) {
    CCSprite* parent = sprite(1);
    CCSprite* child = sprite(2);
    batch->addChild(parent);
    parent->addChild(child);
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    EXPECT_FALSE(parent->usesBatchNode());
    EXPECT_FALSE(child->usesBatchNode());
    EXPECT_EQ(child->textureAtlas(), nullptr);

    // The batch node goes while a sprite of it lives on.
    pf::Ref<CCSprite> kept = sprite(5);
    {
        pf::Ref<CCSpriteBatchNode> gone = pf::make<CCSpriteBatchNode>();
        ASSERT_TRUE(gone->initWithTexture(batch->texture(), 4));
        gone->addChild(kept);
        EXPECT_TRUE(kept->usesBatchNode());
    }
    EXPECT_FALSE(kept->usesBatchNode());
    EXPECT_EQ(kept->parent(), nullptr);
    kept->setColor(ccc3(1, 2, 3));  // would write into the freed atlas otherwise
}

TEST_F(BatchNode, OnlySpritesAreChildren) {
    LogCapture log;
    batch->addChild(CCNode::node());
    batch->addChild(nullptr);
    EXPECT_EQ(batch->children()->count(), 0u);
    CCSprite* s = sprite(1);
    batch->addChild(s);
    s->addChild(CCNode::node());
    // Still null, not merely empty: the refusal comes before a child array is created.
    EXPECT_EQ(s->children(), nullptr);
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(BatchNode, DrawsEverythingInOneCall) {
    for (int i = 0; i < 100; ++i) {
        CCSprite* s = sprite(i);
        // A 10 by 10 grid with a step of 6. Sprite 0 sits at (3, 3) and sprite 99 at (57, 57), the
        // two points sampled below.
        s->setPosition(CGPointMake(static_cast<float>(i % 10) * 6 + 3, static_cast<float>(i / 10) * 6 + 3));
        batch->addChild(s);
    }
    pf::gl::setCounting(true);
    batch->visit();
    EXPECT_EQ(pf::gl::counters().drawCalls, 1u);
    const pf::RGBAImage img = readBack();
    EXPECT_EQ(at(img, 3, 3)[0], 255);
    EXPECT_EQ(at(img, 57, 57)[0], 255);
}

TEST_F(BatchNode, AnEmptyBatchNodeDrawsNothing) {
    batch->setBlendFunc({GL_SRC_ALPHA, GL_ONE});
    pf::gl::setCounting(true);
    batch->visit();
    EXPECT_EQ(pf::gl::counters().drawCalls, 0u);
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_DST, &dst);
    // The batch's own GL_ONE must not be left in the GL state when there is nothing to draw.
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

TEST_F(BatchNode, RandomEditsKeepTheAtlasInZOrder) {
    // A fixed seed and plain modulo make the edits repeatable, as the standard fixes this
    // generator's sequence but not the results of its distributions.
    std::mt19937 rng(20240611);
    std::vector<CCSprite*> live;  // every sprite in the batch's tree
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto refresh = [&] { live = zOrder(batch, batch); };
    int mark = 0;
    for (int step = 0; step < 400; ++step) {
        // Half of the steps add, three in ten reorder and two in ten remove; an empty tree forces
        // an add.
        const int op = static_cast<int>(rng() % 10);
        const int z = static_cast<int>(rng() % 5) - 2;
        if (op < 5 || live.empty()) {
            CCSprite* s = sprite(++mark);
            // The children are attached before s joins the batch, so the whole subtree arrives at
            // once.
            if (rng() % 4 == 0) {  // a small tree of its own
                s->addChild(sprite(++mark), -1);
                s->addChild(sprite(++mark), 1);
            }
            CCNode* parent = live.empty() || rng() % 3 == 0 ? static_cast<CCNode*>(batch) : live[pick(live.size())];
            parent->addChild(s, z);
        } else if (op < 8) {
            CCSprite* s = live[pick(live.size())];
            s->parent()->reorderChild(s, z);
        } else {
            CCSprite* s = live[pick(live.size())];
            s->removeFromParentAndCleanup(true);
        }
        // Removing a sprite takes its subtree along, so the list must be rebuilt before the next
        // pick or it could hold sprites that have left the tree.
        refresh();
        if (!live.empty() && rng() % 5 == 0) live[pick(live.size())]->setPosition(CGPointMake(1, 2));
        // A fatal assertion only returns from the helper; the wrapper is what ends the test at the
        // first bad step.
        ASSERT_NO_FATAL_FAILURE(expectConsistent()) << "after step " << step;
    }
    // Guards against a run whose tree stayed too small to exercise much.
    EXPECT_GT(live.size(), 20u);
}

}  // namespace
