// Number fonts drawn from the bundle's digit strips at content scale 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "framework/NumberFontMaker.h"
#include "framework/V15CCSprite.h"
#include "platform/foundation/Bundle.h"
#include "platform/gles/GL.h"
#include "tests/framework/FrameworkFixtures.h"
#include "tests/helpers/PixelCanvas.h"
#include "tests/helpers/TestData.h"

namespace {

// Loads the real digit strips at content scale 2, where positions are in points and tile sizes in
// pixels, two to the point.
class NumberFontTest : public klfw::FrameworkGLTest {
protected:
    NumberFontTest() {
        // Set in the constructor so that the size is in place before any SetUp code runs.
        width_ = 104;
        height_ = 40;
    }
    void SetUp() override {
        klfw::FrameworkGLTest::SetUp();
        pf::Bundle::setMainResourcePath(kl::bundleDir());
        // Has to follow the base SetUp, whose purge puts the scale back to 1.
        ccSetContentScaleFactor(2);
    }
    void TearDown() override {
        // Clears the process-wide path so that later tests don't find this folder.
        pf::Bundle::setMainResourcePath("");
        klfw::FrameworkGLTest::TearDown();
    }
    // Lists the children in the order they were added, which is the order the digits were drawn. A
    // parent with no child array gives an empty result, and the tests check the entries for null
    // in case a child is not a label.
    static std::vector<CCLabelAtlas*> labels(CCNode* parent) {
        std::vector<CCLabelAtlas*> out;
        if (CCArray* children = parent->children())
            for (uint32_t i = 0; i < children->count(); ++i)
                out.push_back(pf::cast<CCLabelAtlas>(children->objectAtIndex(i)));
        return out;
    }
};

// One value for each drawing method, so that the tables below can name a method as data.
enum class Drawer {
    Bonus,
    MultiplayBonus,
    LeftCollection,
    RightCollection,
    CollectionJelly,
    LeftMainMenu,
    RightMainMenu
};

// Draws with one drawer; answers the node that received the labels.
CCNode* draw(Drawer drawer, NumberFontMaker* maker, CCNode* given, int number, CGPoint at) {
    // Some drawers add to a parent passed in, others to a node the maker owns. The jelly number
    // uses returnFontNode() and the two collection numbers use fontNode(), so looking in the wrong
    // one would find no labels.
    switch (drawer) {
        case Drawer::Bonus: NumberFontMaker::makeBonusNumber(number, at, given); return given;
        case Drawer::MultiplayBonus: NumberFontMaker::makeMultiplayBonusNumber(number, at, given); return given;
        case Drawer::LeftCollection: maker->makeLeftCollectionNumber(number, at); return maker->fontNode();
        case Drawer::RightCollection: maker->makeRightCollectionNumber(number, at); return maker->fontNode();
        case Drawer::CollectionJelly: maker->makeCollectionJellyNumber(number, at); return maker->returnFontNode();
        case Drawer::LeftMainMenu: NumberFontMaker::makeLeftMainMenuNumber(given, number, at); return given;
        case Drawer::RightMainMenu: NumberFontMaker::makeRightMainMenuNumber(given, number, at); return given;
    }
    return nullptr;
}

struct Digit {
    const char* text;
    float x;
};

// One number and where its digits should land. x is where the first digit drawn goes, which is the
// last digit of the number for drawers that work leftwards.
struct LayoutCase {
    Drawer drawer;
    int number;
    float x;
    std::vector<Digit> digits;  // in the order drawn
};

// Each step depends on the digit just drawn, not on the next one. For 2500 as a bonus, the zeros
// move 29 to the left, 200 to 171 to 142, but the 5 moves only 5, so the 2 lands at 137. For 1234
// in multiplay the 1 advances 19, from 10 to 29, and the 2 and the 3 advance 27 each, to 56 and
// 83.
TEST_F(NumberFontTest, DigitsAdvanceByTheDigitJustDrawnAtHalfOnHighResolution) {
    const LayoutCase cases[] = {
        {Drawer::LeftCollection, 14, 100, {{"4", 100}, {"1", 90}}},
        {Drawer::LeftCollection, 0, 100, {{"0", 100}}},
        {Drawer::RightCollection, 30, 50, {{"3", 50}, {"0", 61}}},
        {Drawer::RightCollection, 7, 50, {{"7", 50}}},
        {Drawer::Bonus, 100, 200, {{"0", 200}, {"0", 171}, {"1", 142}}},
        {Drawer::Bonus, 2500, 200, {{"0", 200}, {"0", 171}, {"5", 142}, {"2", 137}}},
        {Drawer::MultiplayBonus, 1234, 10, {{"1", 10}, {"2", 29}, {"3", 56}, {"4", 83}}},
        {Drawer::MultiplayBonus, 0, 10, {{"0", 10}}},
        {Drawer::CollectionJelly, 907, 100, {{"7", 100}, {"0", 94}, {"9", 89}}},
        {Drawer::LeftMainMenu, 459, 100, {{"9", 100}, {"5", 88}, {"4", 76}}},
        {Drawer::RightMainMenu, 1, 0, {{"1", 0}}},
        {Drawer::RightMainMenu, 4108, 0, {{"4", 0}, {"1", 10}, {"0", 20}, {"8", 32}}},
        // No minus sign in the strips: a negative number shows as zero.
        {Drawer::LeftMainMenu, -42, 100, {{"0", 100}}},
        {Drawer::RightCollection, -42, 50, {{"0", 50}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.drawer) << " " << c.number);
        // A new maker for each case, so its nodes hold the labels of this number alone.
        pf::Ref<NumberFontMaker> maker = NumberFontMaker::node();
        pf::Ref<CCNode> given = CCNode::node();
        CCNode* parent = draw(c.drawer, maker, given, c.number, CGPointMake(c.x, 30));
        const std::vector<CCLabelAtlas*> got = labels(parent);
        // The count is asserted first because the loop below indexes both lists together.
        ASSERT_EQ(got.size(), c.digits.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_NE(got[i], nullptr);
            EXPECT_EQ(got[i]->string(), c.digits[i].text) << i;
            EXPECT_FLOAT_EQ(got[i]->position().x, c.digits[i].x) << i;
            EXPECT_FLOAT_EQ(got[i]->position().y, 30) << i;
        }
    }
}

// Drawers that run leftwards from a right edge anchor at (1, 1), and those that run rightwards at
// (0, 1), so the given point is the top corner where the number starts. The bonus drawers leave
// the anchor as the engine sets it.
TEST_F(NumberFontTest, EachDrawerUsesItsStripTileSizeAnchorAndParent) {
    struct Case {
        Drawer drawer;
        uint32_t tileW, tileH;  // pixels at scale 2
        CGPoint anchor;
    };
    // Read from a bare label and not written as a number, so the test follows the engine's
    // default.
    const CGPoint engineDefault = pf::make<CCLabelAtlas>()->anchorPoint();
    const Case cases[] = {
        {Drawer::Bonus, 66, 80, engineDefault},    {Drawer::MultiplayBonus, 58, 68, engineDefault},
        {Drawer::LeftCollection, 26, 32, {1, 1}},  {Drawer::RightCollection, 26, 32, {0, 1}},
        {Drawer::CollectionJelly, 12, 14, {1, 1}}, {Drawer::LeftMainMenu, 26, 26, {1, 1}},
        {Drawer::RightMainMenu, 26, 26, {0, 1}},
    };
    pf::Ref<NumberFontMaker> maker = NumberFontMaker::node();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.drawer));
        pf::Ref<CCNode> given = CCNode::node();
        // The maker is shared by the cases here, so labels of the one before must go, or the count
        // of one below would fail.
        maker->fontNode()->removeAllChildrenWithCleanup(true);
        maker->returnFontNode()->removeAllChildrenWithCleanup(true);
        // A single digit gives exactly one label to inspect.
        CCNode* parent = draw(c.drawer, maker, given, 5, CGPointZero);
        const std::vector<CCLabelAtlas*> got = labels(parent);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0]->itemWidth(), c.tileW);
        EXPECT_EQ(got[0]->itemHeight(), c.tileH);
        EXPECT_EQ(got[0]->anchorPoint(), c.anchor);
        // Tiles are chosen by a character's distance from this one, so '0' has to match the first
        // tile of the strip.
        EXPECT_EQ(got[0]->mapStartChar(), '0');
        // The strip holds the ten digits in its first row.
        EXPECT_GE(got[0]->itemsPerRow(), 10u);
    }
    // Nothing is drawn without a parent.
    NumberFontMaker::makeLeftMainMenuNumber(nullptr, 12, CGPointZero);
}

// Compares the drawn digits with a stored picture. The top left anchor at y = 18 is pixel 36 at
// scale 2, and the 32 pixel tile reaches down to 4, so the number fits the 40 pixel canvas.
TEST_F(NumberFontTest, CollectionCountMatchesGolden) {
    pf::Ref<NumberFontMaker> maker = NumberFontMaker::node();
    maker->makeRightCollectionNumber(1907, CGPointMake(2, 18));
    kl::setUpPixelCanvas(width_, height_);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Draws the node directly, with no scene or director involved.
    maker->fontNode()->visit();
    EXPECT_TRUE(kl::matchesGolden(readBack(), "number_font_collection_1907", 2, 4));
}

TEST_F(NumberFontTest, BonusScoreEffectFadesInDriftsLeftAndFadesOut) {
    pf::Ref<CCNode> parent = CCNode::node();
    NumberFontMaker::makeBonusNumber(5, CGPointMake(300, 100), parent);
    CCLabelAtlas* label = pf::cast<CCLabelAtlas>(parent->children()->objectAtIndex(0));
    ASSERT_NE(label, nullptr);
    // cocos2d holds back the actions of a node that isn't running, so without this the label would
    // never move.
    parent->onEnter();
    runBonusScoreEffectAction(label, 2.0f);
    // The effect hides the label at once, before any tick, so it doesn't flash at full strength.
    EXPECT_EQ(label->opacity(), 0);
    CCScheduler::sharedScheduler()->tick(0);  // an action's first step starts it
    struct Sample {
        float t, x;
        uint8_t opacity;
    };
    // Quarters of 0.5 s; the last spawn lasts the fade-out's 0.5 s.
    const Sample samples[] = {{0.5f, 230, 255}, {1.0f, 160, 255}, {1.25f, 125, 127}, {1.5f, 90, 0}};
    float now = 0;
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.t);
        // Added steps of 0.05 drift a little from the exact time; the margin keeps that from
        // causing one tick too many.
        while (now < s.t - 1e-4f) {
            CCScheduler::sharedScheduler()->tick(0.05f);
            now += 0.05f;
        }
        // The tolerances absorb the same drift and the rounding of the opacity to whole numbers.
        EXPECT_NEAR(label->position().x, s.x, 0.5f);
        EXPECT_NEAR(label->opacity(), s.opacity, 2);
    }
    // Matches the onEnter above and stops the label's activity before the parent is released.
    parent->onExit();
}

}  // namespace
