// Nodes drawn through visit() into a headless GL framebuffer, read back as pixels.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCNode.h"
#include "platform/gles/GL.h"
#include "tests/helpers/GLTest.h"

namespace {

struct Colour {
    uint8_t r, g, b;
    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kYellow{255, 255, 0};

std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// Fills its content rectangle with one colour.
struct Quad : CCNode {
    PF_CLASS(Quad)
    Quad(Colour c, float w, float h) : colour(c) { setContentSize(CGSizeMake(w, h)); }
    void draw() override {
        const CGSize s = contentSizeInPixels();
        const GLfloat v[] = {0, 0, s.width, 0, 0, s.height, s.width, s.height};
        glColor4ub(colour.r, colour.g, colour.b, 255);
        glVertexPointer(2, GL_FLOAT, 0, v);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    Colour colour;
};

Quad* quad(Colour c, float w, float h, CGPoint position) {
    Quad* q = pf::autoreleased<Quad>(c, w, h);
    q->setPosition(position);
    return q;
}

struct PixelProbe {
    int x, y;  // pixels, origin at the bottom left
    Colour colour;
};

struct DrawCase {
    const char* what;
    float factor;
    std::function<void(CCNode* root)> build;
    std::vector<PixelProbe> probes;
};

const DrawCase kDraws[] = {
    {"children with negative z under the parent, the others over it",
     1,
     [](CCNode* root) {
         Quad* parent = quad(kRed, 32, 32, {8, 8});
         root->addChild(parent);
         parent->addChild(quad(kGreen, 32, 32, {8, 8}), -1);
         parent->addChild(quad(kBlue, 8, 8, {4, 4}), 1);
     },
     {{14, 14, kBlue}, {30, 30, kRed}, {44, 44, kGreen}, {10, 30, kRed}, {4, 4, kBlack}, {60, 60, kBlack}}},
    {"siblings of equal z in insertion order",
     1,
     [](CCNode* root) {
         root->addChild(quad(kRed, 32, 32, {0, 0}), 2);
         root->addChild(quad(kGreen, 32, 32, {16, 16}), 2);
         root->addChild(quad(kBlue, 32, 32, {32, 32}), 1);
     },
     {{8, 8, kRed}, {24, 24, kGreen}, {40, 40, kGreen}, {56, 56, kBlue}}},
    {"position, anchor point and scale",
     1,
     [](CCNode* root) {
         Quad* q = quad(kYellow, 16, 16, {32, 32});
         q->setAnchorPoint(CGPointMake(0.5f, 0.5f));
         q->setScale(2);
         root->addChild(q);
     },
     {{17, 17, kYellow}, {46, 46, kYellow}, {15, 32, kBlack}, {49, 32, kBlack}, {32, 14, kBlack}, {32, 49, kBlack}}},
    {"rotation turns clockwise about the anchor point",
     1,
     [](CCNode* root) {
         Quad* q = quad(kYellow, 32, 8, {32, 32});
         q->setAnchorPoint(CGPointMake(0.25f, 0.5f));
         q->setRotation(90);
         root->addChild(q);
     },
     // The long side points down from the anchor: x 28..36, y 8..40.
     {{32, 10, kYellow}, {32, 38, kYellow}, {32, 42, kBlack}, {32, 6, kBlack}, {26, 20, kBlack}, {38, 20, kBlack}}},
    {"origin at the position when the anchor is not relative",
     1,
     [](CCNode* root) {
         Quad* q = quad(kYellow, 16, 16, {8, 8});
         q->setAnchorPoint(CGPointMake(0.5f, 0.5f));
         q->setIsRelativeAnchorPoint(false);
         q->setScale(2);
         root->addChild(q);
     },
     {{1, 1, kYellow}, {31, 31, kYellow}, {33, 33, kBlack}}},
    {"points become pixels at content scale 2",
     2,
     [](CCNode* root) {
         Quad* q = quad(kYellow, 8, 8, {8, 8});
         root->addChild(q);
         q->addChild(quad(kBlue, 4, 4, {4, 4}));
     },
     {{17, 17, kYellow}, {30, 30, kBlue}, {25, 25, kBlue}, {23, 23, kYellow}, {15, 15, kBlack}, {33, 33, kBlack}}},
    {"a parent's transform carries its children",
     1,
     [](CCNode* root) {
         CCNode* parent = CCNode::node();
         parent->setPosition(CGPointMake(32, 32));
         parent->setRotation(180);
         root->addChild(parent);
         parent->addChild(quad(kGreen, 16, 8, {0, 0}));
     },
     {{20, 28, kGreen}, {30, 25, kGreen}, {40, 28, kBlack}, {20, 36, kBlack}}},
};

class NodeDraw : public kl::GLTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        kl::GLTest::SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(0, static_cast<float>(width_), 0, static_cast<float>(height_), -1024, 1024);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        ccSetContentScaleFactor(1);
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
        kl::GLTest::TearDown();
    }
    Colour at(const pf::RGBAImage& img, int x, int y) const {
        const uint8_t* p = img.pixel(x, height_ - 1 - y);
        return {p[0], p[1], p[2]};
    }
};

TEST_P(NodeDraw, PixelsLandWhereTheTreeSays) {
    const DrawCase& c = kDraws[GetParam()];
    SCOPED_TRACE(c.what);
    ccSetContentScaleFactor(c.factor);
    CCNode* root = CCNode::node();
    c.build(root);
    root->visit();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const pf::RGBAImage img = readBack();
    for (const PixelProbe& p : c.probes) EXPECT_EQ(at(img, p.x, p.y), p.colour) << "at " << p.x << "," << p.y;

    // The visit leaves the matrix as it found it.
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, NodeDraw, testing::Range(0, static_cast<int>(std::size(kDraws))));

TEST_F(NodeDraw, Composite) {
    CCNode* root = CCNode::node();
    Quad* back = quad(kRed, 40, 40, {4, 4});
    root->addChild(back);
    back->addChild(quad(kGreen, 40, 40, {16, 16}), -1);
    Quad* turned = quad(kBlue, 24, 12, {20, 20});
    turned->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    turned->setRotation(30);
    turned->setSkewX(15);
    back->addChild(turned, 1);
    Quad* small = quad(kYellow, 8, 6, {-4, -4});
    small->setScaleY(2);
    turned->addChild(small, -1);  // under the blue, over the red
    root->visit();
    EXPECT_TRUE(kl::matchesGolden(readBack(), "node_visit_composite", 2, 8));
}

}  // namespace
