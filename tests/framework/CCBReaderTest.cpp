// The scene-file reader: file checks, every node type and its properties, the
// size switches, handler and field binding, custom classes, hostile input, the
// editor's extra-properties mode and the bundled sample scene.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/labels/CCLabelBMFont.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/menus/CCMenuItem.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/particles/CCParticleSystemPoint.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/CCBReader.h"
#include "framework/V15Util.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "support/json/TextJSON.h"
#include "tests/framework/FrameworkFixtures.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TestData.h"

namespace {

// --- Owners and custom classes the scenes bind to.

class SceneOwner : public pf::Object {
public:
    // Stands for the owner passed to the reader. It counts handler calls and offers two fields, so
    // a test can tell from its state whether a binding took effect.
    PF_CLASS(SceneOwner)
    void touchedYES(pf::Object* sender) {
        // The count separates a button that reached this owner from one that did nothing. The
        // sender lets a test check that the activated item itself was passed as the argument.
        ++yes;
        lastSender = sender;
    }
    int yes = 0;
    // Kept for identity checks: the tests compare this pointer with a button and do not
    // dereference it.
    pf::Object* lastSender = nullptr;
    // The two fields differ in type on purpose. Declared as CCNode, this one can take a sprite,
    // while m_Sprite below has to refuse a plain CCNode.
    CCNode* m_Title = nullptr;
    CCSprite* m_Sprite = nullptr;
};
// Has no handler or field registrations of its own, so touchedYES can be found on it solely
// through its base SceneOwner.
class DerivedOwner : public SceneOwner {
public:
    PF_CLASS(DerivedOwner)
};
// A pf::Object that is not a CCNode. Registered as a custom class, it can be created but must then
// fail the subclass check, even for a scene class as general as CCNode.
class OtherOwner : public pf::Object {};

// A custom layer that also implements the load hook. It serves as document root, with its own
// handler and field, and as a class that fits CCLayer and CCNode but not CCLayerColor or
// CCLayerGradient.
class LoadedLayer : public CCLayer, public CCBDidLoad {
public:
    PF_CLASS(LoadedLayer)
    void didLoadFromCCB() override {
        // A count rather than a flag, so that a second call for the same node would also be
        // noticed.
        ++loads;
        // The child count is taken inside the hook, which shows whether the children were attached
        // before it ran. The child array can be null on a node without children, and that is
        // recorded as 0.
        childrenAtLoad = children() ? static_cast<int>(children()->count()) : 0;
    }
    void pressed(pf::Object*) { ++presses; }
    // childrenAtLoad starts at -1 so that a hook that did not run can be told apart from one that
    // ran on a childless layer, which gives 0.
    int loads = 0, childrenAtLoad = -1, presses = 0;
    CCNode* m_Child = nullptr;
};

// These registrations pair a class with the handler and field names that scenes give as "selector"
// and "memberVarAssignmentName". A renamed member needs the same change in the JSON strings below,
// because the compiler does not check those.
CCB_SELECTOR(SceneOwner, touchedYES);
CCB_MEMBER(SceneOwner, m_Title);
CCB_MEMBER(SceneOwner, m_Sprite);
CCB_SELECTOR(LoadedLayer, pressed);
CCB_MEMBER(LoadedLayer, m_Child);
CCB_CUSTOM_CLASS(LoadedLayer);
// The lambda runs when this constant is initialised, and the bool exists just to give the two
// calls a place at namespace scope. "Failing" has a factory that returns null, which covers a
// class that is registered but yields no object.
const bool registeredOther = [] {
    CCBReader::registerCustomClass<OtherOwner>("OtherOwner");
    CCBReader::registerCustomClass("Failing", [] { return static_cast<pf::Object*>(nullptr); });
    return true;
}();

// --- Building scenes from JSON text.

pf::Object* json(const std::string& text) {
    // Parses the text and reports it in full if the parser gives no object. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and so cannot be used in a function
    // that returns a pointer; null is therefore passed on to the caller.
    pf::Ref<TextJSON> parser = pf::make<TextJSON>();
    pf::Object* o = parser->objectWithString(text);
    EXPECT_TRUE(o) << text;
    return o;
}

// A node dictionary: class, properties (JSON object body) and children (JSON array body).
std::string node(const std::string& cls, const std::string& props, const std::string& children = "") {
    // Plain concatenation without escaping, so the arguments must already be valid JSON fragments.
    // For example, node("CCNode", "") gives {"class": "CCNode", "properties": {}}.
    std::string s = "{\"class\": \"" + cls + "\", \"properties\": {" + props + "}";
    // With no children the key is left out altogether instead of being written as an empty array,
    // so leaf nodes built here also rely on the reader accepting a missing "children".
    if (!children.empty()) s += ", \"children\": [" + children + "]";
    return s + "}";
}

// Visible at scale 1, as the editor writes nodes.
const std::string kShown = "\"scaleX\": 1, \"scaleY\": 1, \"visible\": true";

// Puts the root node under "nodeGraph", next to the header fields. The default header is one the
// reader accepts without a warning; the file check test passes its own variants.
pf::Dictionary* sceneDict(const std::string& root,
                          const std::string& header = R"("fileType": "NodeBuilder", "fileVersion": 1)") {
    // The comma is added just when there is a header, so an empty header still gives valid JSON.
    return pf::cast<pf::Dictionary>(json("{" + header + (header.empty() ? "" : ", ") + "\"nodeGraph\": " + root + "}"));
}

// Shortcut for tests that are not about the header. Without an owner, bindings aimed at the owner
// have no object to go to.
CCNode* load(const std::string& root, pf::Object* owner = nullptr) {
    return CCBReader::nodeGraphFromDictionary(sceneDict(root), owner);
}

// Gives each test a temporary bundle with small atlases and a font, and puts the reader's switches
// back afterwards. The sizes written in SetUp are the numbers the tests expect later.
class CCBReaderTest : public klfw::FrameworkGLTest {
protected:
    void SetUp() override {
        klfw::FrameworkGLTest::SetUp();
        // Font look-ups are cached beyond a single test, failed ones included, so a result from an
        // earlier test could hide the files written below.
        CCLabelBMFont::purgeCachedData();
        // Three frames of 8 by 6. Tests that expect a width of 8 are checking that the size came
        // from these frames.
        klfw::writeAtlas(bundle.path(), "ui", {"a.png", "b.png", "c.png"}, 8, 6);
        // Its one frame is named "x", so "plain.png" names the image file and not a frame. The
        // image is 10 wide, which sets it apart from the 8 wide frames above.
        klfw::writeAtlas(bundle.path(), "plain", {"x"}, 10, 4);
        // The image the reader falls back to when a sprite or button image cannot be found. Tests
        // recognise the fallback by comparing textures with it.
        klfw::writeAtlas(bundle.path(), "missing-texture", {"m"}, 2, 2);
        klfw::writeAtlas(bundle.path(), "font", {"A"}, 4, 4);
        // Uses the image of the "font" atlas written just above as its glyph page.
        writeFont("font.fnt", "font.png");
        // Of the atlases written here, "ui" alone is registered, so a.png, b.png and c.png can be
        // found as frames by name.
        V15Util::addAtlasSprite("ui");
    }
    void TearDown() override {
        // The switches are static state of the reader and would carry over into the next test. The
        // values set here are the ones the other tests take for granted: no scaling, full
        // positions, no auto load.
        CCBReader::setHalfPosition(false);
        CCBReader::setDoubleSize(false);
        CCBReader::setUseAutoLoad(false);
        CCBReader::setLoadScale(0);
        CCLabelBMFont::purgeCachedData();
        klfw::FrameworkGLTest::TearDown();
    }
    void writeFont(const std::string& name, const std::string& image) {
        // Writes a one-glyph font: character 65, "A", 4 by 4 pixels with an advance of 4. The
        // stream is a temporary, so the file is flushed and closed at the end of the statement,
        // before a reader opens it.
        std::ofstream(bundle.file(name))
            << "info face=\"t\" size=4\ncommon lineHeight=4 base=4 scaleW=4 scaleH=4 pages=1\n"
               "page id=0 file=\""
            << image
            << "\"\nchars count=1\n"
               "char id=65 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=4 page=0\n";
    }
    // Goes through the shared cache, so asking again for a file gives the same texture object and
    // tests can compare pointers. It also loads a file that is not cached yet, which means that
    // calling it changes what a later load will find.
    CCTexture2D* texture(const std::string& file) { return CCTextureCache::sharedTextureCache()->addImage(file); }

    // As a member it is created before SetUp runs and destroyed after TearDown, so the files exist
    // for the whole test.
    klfw::TempBundle bundle;
};

// ---------------------------------------------------------------- file checks

TEST_F(CCBReaderTest, FileTypeAndVersionChecks) {
    // The same valid root is used for all headers, so a difference in the result comes from the
    // header alone.
    const std::string root = node("CCNode", kShown);
    struct Case {
        const char* header;
        // The two checks differ in weight. A wrong or missing file type gives a warning but the
        // tree is still built, while a version above 1 stops the load. A missing or lower version
        // passes without a message.
        bool built;
        const char* log;
    } cases[] = {
        {R"("fileType": "NodeBuilder", "fileVersion": 1)", true, nullptr},
        {R"("fileType": "NodeBuilder", "fileVersion": 0)", true, nullptr},
        {R"("fileType": "NodeBuilder")", true, nullptr},
        {R"("fileVersion": 1)", true, "WARNING! Trying to load invalid file type"},
        {R"("fileType": "Other", "fileVersion": 1)", true, "WARNING! Trying to load invalid file type"},
        {R"("fileType": "NodeBuilder", "fileVersion": 2)", false,
         "WARNING! Trying to load file made with a newer version of NodeBuilder, please update the CCBReader class"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each header keeps a warning from one case from satisfying the next.
        LogCapture log;
        CCNode* n = CCBReader::nodeGraphFromDictionary(sceneDict(root, c.header), nullptr);
        EXPECT_EQ(n != nullptr, c.built) << c.header;
        // A case without an expected message demands an empty log. The streamed log.lines.front()
        // is evaluated just when that check fails, and then there is at least one line.
        if (c.log)
            EXPECT_TRUE(log.contains(c.log)) << c.header;
        else
            EXPECT_TRUE(log.lines.empty()) << c.header << ": " << log.lines.front();
    }
}

TEST_F(CCBReaderTest, MissingTruncatedOrForeignFilesGiveNoTree) {
    // All the broken files are set against this good one. It is loaded first, to show that writing
    // and finding files works before the failures are tested.
    pf::Dictionary* good = sceneDict(node("CCNode", kShown));
    ASSERT_TRUE(pf::writePropertyListToFile(good, bundle.file("good.ccb"), pf::PropertyListFormat::XML));
    std::ifstream in(bundle.file("good.ccb"));
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half of the XML text has lost its closing tags, so it starts like a property list but cannot
    // be parsed to the end.
    std::ofstream(bundle.file("truncated.ccb")) << xml.substr(0, xml.size() / 2);
    std::ofstream(bundle.file("text.ccb")) << "not a property list";
    // A well-formed property list whose top level is an array, so parsing succeeds and the failure
    // comes from the missing dictionary.
    ASSERT_TRUE(
        pf::writePropertyListToFile(pf::Array::create(), bundle.file("array.ccb"), pf::PropertyListFormat::XML));

    EXPECT_TRUE(CCBReader::nodeGraphFromFile("good.ccb"));
    for (const char* file : {"absent.ccb", "truncated.ccb", "text.ccb", "array.ccb"}) {
        // The four failures share one warning, whether the file is absent, unreadable or of the
        // wrong shape.
        LogCapture log;
        EXPECT_FALSE(CCBReader::nodeGraphFromFile(file)) << file;
        EXPECT_TRUE(log.contains("WARNING! Trying to load invalid file type")) << file;
    }
    CCScene* scene = CCBReader::sceneWithNodeGraphFromFile("good.ccb");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->children()->count(), 1u);
    // Unlike nodeGraphFromFile, the scene variant does not return null on failure. The caller gets
    // a scene without children and has to look inside to notice.
    CCScene* empty = CCBReader::sceneWithNodeGraphFromFile("absent.ccb");
    ASSERT_TRUE(empty);
    // An empty scene may have a null child array or one with no entries, and either is accepted.
    EXPECT_TRUE(!empty->children() || empty->children()->count() == 0);
}

// ---------------------------------------------------------------- node types

TEST_F(CCBReaderTest, NodeTypesAndTheirProperties) {
    // Each row holds a node as JSON and a check on what was built from it. A new node type or
    // property can be covered by adding a row.
    struct Case {
        const char* name;
        std::string json;
        // Returns void because the ASSERT macros used in the checks need that. A failed ASSERT
        // there leaves just the lambda, and the loop goes on with the next row.
        std::function<void(CCNode*)> check;
    } cases[] = {
        {"node", node("CCNode", R"("position": [100, 50], "contentSize": [30, 20], "scaleX": 1.5, "scaleY": 0.5,
                                   "anchorPoint": [0.25, 1], "rotation": 45, "isRelativeAnchorPoint": true,
                                   "visible": true, "tag": 7)"),
         [](CCNode* n) {
             EXPECT_STREQ(n->className(), "CCNode");
             EXPECT_EQ(n->position().x, 100);
             EXPECT_EQ(n->position().y, 50);
             EXPECT_EQ(n->contentSize().width, 30);
             EXPECT_EQ(n->contentSize().height, 20);
             EXPECT_FLOAT_EQ(n->scaleX(), 1.5f);
             EXPECT_FLOAT_EQ(n->scaleY(), 0.5f);
             EXPECT_FLOAT_EQ(n->anchorPoint().x, 0.25f);
             EXPECT_FLOAT_EQ(n->rotation(), 45);
             EXPECT_TRUE(n->isRelativeAnchorPoint());
             EXPECT_TRUE(n->visible());
             EXPECT_EQ(n->tag(), 7);
         }},
        {"missing values read as zero", node("CCNode", ""),
         [](CCNode* n) {
             // Absent values are zeros, not the usual defaults of a node: scale 0 and invisible.
             // This is why the other rows put kShown in front of their own properties.
             EXPECT_EQ(n->scaleX(), 0);
             EXPECT_FALSE(n->visible());
             EXPECT_EQ(n->tag(), 0);
             EXPECT_EQ(n->anchorPoint().x, 0);
         }},
        {"layer", node("CCLayer", kShown + R"(, "touchEnabled": true, "accelerometerEnabled": true)"),
         [](CCNode* n) {
             auto* l = dynamic_cast<CCLayer*>(n);
             ASSERT_TRUE(l);
             EXPECT_TRUE(l->isTouchEnabled());
             EXPECT_TRUE(l->isAccelerometerEnabled());
         }},
        {"colour layer", node("CCLayerColor", kShown + R"(, "contentSize": [40, 30], "color": [10, 20, 30],
                                                           "opacity": 513, "blendFunc": [770, 771])"),
         [](CCNode* n) {
             auto* l = dynamic_cast<CCLayerColor*>(n);
             ASSERT_TRUE(l);
             EXPECT_EQ(l->color().g, 20);
             // 513 is 2 * 256 + 1, so 1 is what remains after the cut to a byte. It is neither
             // clamped to 255 nor rejected.
             EXPECT_EQ(l->opacity(), 1);  // low 8 bits
             EXPECT_EQ(l->blendFunc().src, 770u);
             EXPECT_EQ(l->blendFunc().dst, 771u);
             EXPECT_EQ(l->contentSize().width, 40);
         }},
        {"gradient", node("CCLayerGradient", kShown + R"(, "color": [1, 2, 3], "opacity": 200,
                                                         "endColor": [4, 5, 6], "endOpacity": 100, "vector": [1, 0],
                                                         "blendFunc": [1, 771])"),
         [](CCNode* n) {
             auto* g = dynamic_cast<CCLayerGradient*>(n);
             ASSERT_TRUE(g);
             EXPECT_EQ(g->startColor().b, 3);
             EXPECT_EQ(g->startOpacity(), 200);
             EXPECT_EQ(g->endColor().r, 4);
             EXPECT_EQ(g->endOpacity(), 100);
             EXPECT_EQ(g->vector().x, 1);
         }},
        {"sprite from a loaded frame", node("CCSprite", kShown + R"(, "spriteFile": "b.png", "contentSize": [99, 99],
                                                                  "opacity": 128, "color": [9, 8, 7], "flipX": true,
                                                                  "flipY": false, "blendFunc": [1, 771])"),
         [](CCNode* n) {
             auto* s = dynamic_cast<CCSprite*>(n);
             ASSERT_TRUE(s);
             EXPECT_EQ(s->contentSize().width, 8);  // from the frame, not the file
             EXPECT_EQ(s->opacity(), 128);
             EXPECT_EQ(s->color().r, 9);
             EXPECT_TRUE(s->flipX());
             EXPECT_FALSE(s->flipY());
         }},
        {"sprite from an image file", node("CCSprite", kShown + R"(, "spriteFile": "plain.png")"),
         [](CCNode* n) { EXPECT_EQ(n->contentSize().width, 10); }},
        {"menu", node("CCMenu", kShown + R"(, "touchEnabled": true)"),
         [](CCNode* n) {
             auto* m = dynamic_cast<CCMenu*>(n);
             ASSERT_TRUE(m);
             EXPECT_TRUE(m->isTouchEnabled());
         }},
        {"menu item image", node("CCMenuItemImage", kShown + R"(, "spriteFileNormal": "a.png",
                                                               "spriteFileSelected": "b.png",
                                                               "spriteFileDisabled": "c.png", "isEnabled": false)"),
         [](CCNode* n) {
             auto* item = dynamic_cast<CCMenuItemImage*>(n);
             ASSERT_TRUE(item);
             EXPECT_FALSE(item->isEnabled());
             // Checked before the size, since a button with a missing image could still report a
             // plausible width from another one.
             ASSERT_TRUE(item->normalImage() && item->selectedImage() && item->disabledImage());
             // The button takes its size from its frames, 8 wide, as the JSON gives no
             // contentSize.
             EXPECT_EQ(item->contentSize().width, 8);
         }},
        {"label", node("CCLabelBMFont", kShown + R"(, "fontFile": "font.fnt", "string": "AA", "opacity": 77,
                                                   "color": [1, 2, 3])"),
         [](CCNode* n) {
             auto* l = dynamic_cast<CCLabelBMFont*>(n);
             ASSERT_TRUE(l);
             EXPECT_EQ(l->string(), "AA");
             EXPECT_EQ(l->opacity(), 77);
             EXPECT_EQ(l->color().b, 3);
         }},
        {"gravity particles", node("CCParticleSystem", kShown + R"(, "spriteFile": "unloaded.png", "emitterMode": 0,
             "emissionRate": 30.5, "duration": 2, "posVar": [3, 4], "totalParticles": 50, "life": 1.5,
             "lifeVar": 0.5, "startSize": 12.7, "startSizeVar": 2.9, "endSize": 5.5, "endSizeVar": 1.2,
             "startColor": [1, 0.5, 0, 1], "startColorVar": [0, 0, 0, 0], "endColor": [0, 0, 1, 0.5],
             "endColorVar": [0, 0, 0, 0], "blendFunc": [770, 1], "gravity": [0, -10], "angle": 90.9,
             "angleVar": 10.2, "speed": 100.7, "speedVar": 5, "tangentialAccel": 1.5, "tangentialAccelVar": 0,
             "radialAccel": -2.5, "radialAccelVar": 0, "startSpin": 30)"),
         [](CCNode* n) {
             // The scene class CCParticleSystem is built as the more specific
             // CCParticleSystemPoint, so the cast is to that type.
             auto* p = dynamic_cast<CCParticleSystemPoint*>(n);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->emitterMode(), kCCParticleModeGravity);
             // The emission rate keeps its fraction, in contrast to the sizes, angle and speed
             // below.
             EXPECT_FLOAT_EQ(p->emissionRate(), 30.5f);
             EXPECT_EQ(p->totalParticles(), 50u);
             // The fraction is dropped, not rounded: 12.7 becomes 12, and the variance of 2.9
             // becomes 2.
             EXPECT_EQ(p->startSize(), 12.0f);
             EXPECT_EQ(p->startSizeVar(), 2.0f);
             EXPECT_EQ(p->endSize(), 5.0f);
             EXPECT_EQ(p->angle(), 90.0f);
             EXPECT_EQ(p->speed(), 100.0f);
             // Shows the direction of the cut for negative values: -2.5 becomes -2, towards zero,
             // where rounding down would give -3.
             EXPECT_EQ(p->radialAccel(), -2.0f);
             EXPECT_EQ(p->gravity().y, -10);
             EXPECT_FLOAT_EQ(p->startColor().g, 0.5f);
             EXPECT_FLOAT_EQ(p->endColor().a, 0.5f);
             EXPECT_EQ(p->posVar().y, 4);
             // Nothing in the JSON asks for this; the reader sets grouped positioning by itself.
             EXPECT_EQ(p->positionType(), kCCPositionTypeGrouped);
             EXPECT_EQ(p->blendFunc().dst, 1u);
             EXPECT_EQ(p->texture(), nullptr);  // auto load off and not in the cache
         }},
        {"radius particles", node("CCParticleSystem", kShown + R"(, "emitterMode": 1, "startRadius": 40.8,
             "endRadius": 10.1, "rotatePerSecond": 33.3, "totalParticles": 5000)"),
         [](CCNode* n) {
             auto* p = dynamic_cast<CCParticleSystem*>(n);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->emitterMode(), kCCParticleModeRadius);
             // The radius values lose their fractions in the same way: 40.8 becomes 40, 10.1
             // becomes 10 and 33.3 becomes 33.
             EXPECT_EQ(p->startRadius(), 40.0f);
             EXPECT_EQ(p->endRadius(), 10.0f);
             EXPECT_EQ(p->rotatePerSecond(), 33.0f);
             EXPECT_EQ(p->totalParticles(), 2048u);  // held to the capacity
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCNode* n = load(c.json);
        ASSERT_TRUE(n);
        c.check(n);
    }
}

TEST_F(CCBReaderTest, ChildrenKeepOrderZOrderAndTags) {
    // The three children are listed with z orders 5, none and -1, so file order and z order
    // disagree.
    CCNode* root = load(node("CCNode", kShown,
                             node("CCSprite", kShown + R"(, "spriteFile": "a.png", "tag": 1, "zOrder": 5)") + "," +
                                 node("CCNode", kShown + R"(, "tag": 2)") + "," +
                                 node("CCLayer", kShown + R"(, "tag": 3, "zOrder": -1)")));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children()->count(), 3u);
    // Children are looked up by tag, which keeps the checks independent of where z ordering places
    // them in the array.
    EXPECT_EQ(root->getChildByTag(1)->zOrder(), 5);
    EXPECT_EQ(root->getChildByTag(3)->zOrder(), -1);
    // The node without "zOrder" gets 0.
    EXPECT_EQ(root->getChildByTag(2)->zOrder(), 0);
}

TEST_F(CCBReaderTest, AutoLoadReadsFrameListsAndImages) {
    CCBReader::setUseAutoLoad(true);
    // Written but not registered, unlike "ui". The frame e.png can therefore be found just by the
    // reader loading the list named in "spriteFramesFile".
    klfw::writeAtlas(bundle.path(), "extra", {"e.png"}, 5, 5);
    auto* fromList = dynamic_cast<CCSprite*>(
        load(node("CCSprite", kShown + R"(, "spriteFile": "e.png", "spriteFramesFile": "extra.plist")")));
    ASSERT_TRUE(fromList);
    EXPECT_EQ(fromList->contentSize().width, 5);
    // The frames loaded for one sprite stay registered, so later look-ups by name find them as
    // well.
    EXPECT_TRUE(V15Util::getFrame("e.png"));

    auto* particles =
        dynamic_cast<CCParticleSystem*>(load(node("CCParticleSystem", kShown + R"(, "spriteFile": "plain.png")")));
    ASSERT_TRUE(particles);
    // Pointer equality shows that the particle system uses the shared cached texture. The image is
    // in the cache from here on, which the next load depends on.
    EXPECT_EQ(particles->texture(), texture("plain.png"));
    // With auto load off the texture must already be in the cache.
    CCBReader::setUseAutoLoad(false);
    // Same JSON as before, but now the reader may not load the image itself and has to take the
    // cached one.
    particles =
        dynamic_cast<CCParticleSystem*>(load(node("CCParticleSystem", kShown + R"(, "spriteFile": "plain.png")")));
    ASSERT_TRUE(particles);
    EXPECT_EQ(particles->texture(), texture("plain.png"));
    CCBReader::setUseAutoLoad(true);

    // A frame list that lacks the frame falls back to the missing-texture image.
    auto* missing = dynamic_cast<CCSprite*>(
        load(node("CCSprite", kShown + R"(, "spriteFile": "nope.png", "spriteFramesFile": "extra.plist")")));
    ASSERT_TRUE(missing);
    // The list exists but has no nope.png, so the sprite is still built and just its picture is
    // replaced.
    EXPECT_EQ(missing->texture(), texture("missing-texture.png"));
}

// ---------------------------------------------------------------- size switches

TEST_F(CCBReaderTest, DoubleSizeLoadScaleAndHalfPosition) {
    // The two size switches multiply, and a load scale of 0 counts as not set. Double size with
    // load scale 2 gives 2 * 2 = 4, double size alone gives 2, and load scale 2 alone also gives
    // 2. Half position is separate and touches positions, not scale.
    struct Case {
        bool doubleSize;
        int loadScale;
        bool half;
        float spriteScale;
        float x;
    } cases[] = {
        {false, 0, false, 1, 100}, {true, 0, false, 2, 100}, {true, 2, false, 4, 100},
        {false, 2, false, 2, 100}, {true, 1, true, 2, 50},
    };
    const std::string pos = R"(, "position": [100, 50])";
    // One tree holds the kinds that are scaled (sprite, menu item, label) next to a plain node and
    // a layer that are not, so a single load shows both sides.
    const std::string tree =
        node("CCNode", kShown + pos,
             node("CCSprite", kShown + pos + R"(, "spriteFile": "a.png", "tag": 1)") + "," +
                 node("CCMenuItemImage", kShown + pos + R"(, "spriteFileNormal": "a.png", "tag": 2)") + "," +
                 node("CCLabelBMFont", kShown + pos + R"(, "fontFile": "font.fnt", "string": "A", "tag": 3)") + "," +
                 node("CCLayer", kShown + pos + R"(, "tag": 4)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.doubleSize << " " << c.loadScale << " " << c.half);
        // The switches are read while a tree is being loaded, so they have to be set before load
        // is called.
        CCBReader::setDoubleSize(c.doubleSize);
        CCBReader::setLoadScale(c.loadScale);
        CCBReader::setHalfPosition(c.half);
        CCNode* root = load(tree);
        ASSERT_TRUE(root);
        // The root stays at 1 in all cases. If containers were scaled too, the factor would apply
        // a second time to the sprites inside them.
        EXPECT_EQ(root->scaleX(), 1);
        EXPECT_EQ(root->position().x, c.x);
        // Works because the scene position is [100, 50], so y is half of x in both modes: 50 for
        // 100, and 25 for 50.
        EXPECT_EQ(root->position().y, c.x / 2);
        for (int tag : {1, 2, 3}) {
            CCNode* n = root->getChildByTag(tag);
            ASSERT_TRUE(n) << tag;
            EXPECT_EQ(n->scaleX(), c.spriteScale) << tag;
            EXPECT_EQ(n->scaleY(), c.spriteScale) << tag;
        }
        EXPECT_EQ(root->getChildByTag(4)->scaleX(), 1);
    }
    // These read back what the last row of the table set, so a change to that row has to be
    // matched here.
    EXPECT_TRUE(CCBReader::isUseHalfPosition());
    EXPECT_TRUE(CCBReader::isUseDoubleSize());
    EXPECT_EQ(CCBReader::getLoadScale(), 1);
}

// ---------------------------------------------------------------- binding

TEST_F(CCBReaderTest, MenuItemsCallHandlersOfOwnerOrDocumentRoot) {
    auto owner = pf::make<DerivedOwner>();  // handlers of a base class count
    // The properties the three buttons share. They differ in tag, target and selector.
    const std::string item = R"("spriteFileNormal": "a.png", "isEnabled": true)";
    // The buttons cover the three target kinds: 2 is the owner, 1 is the document root, here a
    // LoadedLayer, and 0 is no target. The third one names a handler the owner does have, so its
    // silence must come from the target.
    CCNode* root =
        load(node("CCLayer", kShown + R"(, "customClass": "LoadedLayer")",
                  node("CCMenu", kShown,
                       node("CCMenuItemImage",
                            kShown + ", " + item + R"(, "tag": 1, "target": 2, "selector": "touchedYES")") +
                           "," +
                           node("CCMenuItemImage",
                                kShown + ", " + item + R"(, "tag": 2, "target": 1, "selector": "pressed")") +
                           "," +
                           node("CCMenuItemImage",
                                kShown + ", " + item + R"(, "tag": 3, "target": 0, "selector": "touchedYES")"))),
             owner);
    auto* layer = dynamic_cast<LoadedLayer*>(root);
    ASSERT_TRUE(layer);
    // The menu was written without a tag, and a missing tag is read as 0.
    CCNode* menu = root->getChildByTag(0);
    ASSERT_TRUE(menu);
    auto* toOwner = dynamic_cast<CCMenuItem*>(menu->getChildByTag(1));
    toOwner->activate();
    EXPECT_EQ(owner->yes, 1);
    // The handler receives the menu item that was activated, not the menu or the root.
    EXPECT_EQ(owner->lastSender, toOwner);
    dynamic_cast<CCMenuItem*>(menu->getChildByTag(2))->activate();
    EXPECT_EQ(layer->presses, 1);
    dynamic_cast<CCMenuItem*>(menu->getChildByTag(3))->activate();
    // Still 1 from the first button, so activating the item with target 0 called nothing.
    EXPECT_EQ(owner->yes, 1);
}

TEST_F(CCBReaderTest, UnknownHandlerLeavesAnInertButton) {
    // "pressed" is registered, but for LoadedLayer. The name alone is not enough; the handler has
    // to belong to the class of the target object.
    auto owner = pf::make<SceneOwner>();
    LogCapture log;
    CCNode* root = load(node("CCMenu", kShown, node("CCMenuItemImage", kShown + R"(, "spriteFileNormal": "a.png",
        "isEnabled": true, "tag": 1, "target": 2, "selector": "pressed")")),
                        owner);
    ASSERT_TRUE(root);
    EXPECT_TRUE(log.contains("WARNING! CCMenuItemImage target doesn't respond to selector pressed"));
    // The button is built in spite of the warning, and activating it must neither crash nor reach
    // the owner.
    dynamic_cast<CCMenuItem*>(root->getChildByTag(1))->activate();
    EXPECT_EQ(owner->yes, 0);
}

TEST_F(CCBReaderTest, MissingImagesOfAButtonShowTheMissingTexture) {
    // One of the three images is missing. The other two are valid frames, to show that the
    // fallback works image by image and does not spread to the whole button.
    auto* item = dynamic_cast<CCMenuItemImage*>(load(node("CCMenuItemImage", kShown + R"(, "spriteFileNormal": "a.png",
        "spriteFileSelected": "gone.png", "spriteFileDisabled": "c.png")")));
    ASSERT_TRUE(item);
    // Fetched through the cache, so it is the same object the reader uses for its fallback.
    CCTexture2D* missing = texture("missing-texture.png");
    EXPECT_EQ(dynamic_cast<CCSprite*>(item->selectedImage())->texture(), missing);
    EXPECT_NE(dynamic_cast<CCSprite*>(item->normalImage())->texture(), missing);
    EXPECT_NE(dynamic_cast<CCSprite*>(item->disabledImage())->texture(), missing);
}

TEST_F(CCBReaderTest, FieldsOfOwnerAndRootReceiveNodes) {
    auto owner = pf::make<SceneOwner>();
    LogCapture log;
    // Builds a node that asks to be stored in a field: type 2 is a field of the owner, 1 a field
    // of the document root and 0 no assignment. The class can be changed to create a node that
    // does not fit the field.
    auto assign = [](int type, const char* name, const std::string& cls = "CCSprite") {
        return node(cls, kShown + R"(, "spriteFile": "a.png", "memberVarAssignmentType": )" + std::to_string(type) +
                             R"(, "memberVarAssignmentName": ")" + name + "\"");
    };
    // The order matters, because the checks below go by child index. The children at 4 and 5 come
    // after successful assignments to m_Sprite and m_Title, so a wrongly accepted one would
    // overwrite the earlier pointer.
    CCNode* root =
        load(node("CCLayer", kShown + R"(, "customClass": "LoadedLayer")",
                  assign(2, "m_Title") + "," + assign(2, "m_Sprite") + "," + assign(1, "m_Child") + "," +
                      assign(2, "m_Nothing") + "," + assign(2, "m_Sprite", "CCNode") + "," + assign(0, "m_Title")),
             owner);
    auto* layer = dynamic_cast<LoadedLayer*>(root);
    ASSERT_TRUE(layer);
    auto* children = root->children();
    // Still child 0, so child 5, which names the same field with type 0, was not stored.
    EXPECT_EQ(owner->m_Title, children->objectAtIndex(0));
    EXPECT_EQ(owner->m_Sprite, children->objectAtIndex(1));  // the plain node did not fit
    EXPECT_EQ(layer->m_Child, children->objectAtIndex(2));
    // An unknown field and a node of the wrong class give different warnings, and neither stops
    // the nodes from being added.
    EXPECT_TRUE(log.contains("WARNING! Couldn't find member variable m_Nothing"));
    EXPECT_TRUE(log.contains("WARNING! Member variable m_Sprite can't hold a node of class CCNode"));

    LogCapture noOwner;
    // The assignment asks for the owner, but load passes none, so there is no object in which to
    // look for the field.
    load(node("CCNode", kShown, assign(2, "m_Title")));
    EXPECT_TRUE(noOwner.contains("WARNING! Failed to find assignment object"));
}

TEST_F(CCBReaderTest, CustomClassesAndTheLoadHook) {
    LogCapture log;
    // The custom class replaces the built-in CCLayer, while the properties and children are read
    // as for a normal layer.
    auto* loaded = dynamic_cast<LoadedLayer*>(load(node("CCLayer", kShown + R"(, "customClass": "LoadedLayer")",
                                                        node("CCNode", kShown) + "," + node("CCNode", kShown))));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->loads, 1);
    // Both children were already attached when the hook ran, so a custom class can reach its child
    // nodes from there.
    EXPECT_EQ(loaded->childrenAtLoad, 2);
    EXPECT_TRUE(log.lines.empty());

    struct Case {
        const char* cls;
        const char* custom;
        // The class the node must end up with. Where the custom class is unknown, does not fit or
        // yields null, this is the built-in class from the file; in the last row the custom class
        // wins, as it derives from CCNode through CCLayer.
        const char* plainClass;
        const char* log;
    } cases[] = {
        {"CCLayerColor", "LoadedLayer", "CCLayerColor", "WARNING! LoadedLayer is not subclass of CCLayerColor"},
        {"CCLayerGradient", "LoadedLayer", "CCLayerGradient",
         "WARNING! LoadedLayer is not subclass of CCLayerGradient"},
        {"CCLayer", "OtherOwner", "CCLayer", "WARNING! OtherOwner is not subclass of CCLayer"},
        {"CCNode", "OtherOwner", "CCNode", "WARNING! OtherOwner is not subclass of CCNode"},
        {"CCNode", "NoSuchClass", "CCNode", "WARNING! Class of type NoSuchClass couldn't be found"},
        {"CCNode", "Failing", "CCNode", nullptr},
        {"CCNode", "LoadedLayer", "LoadedLayer", nullptr},
    };
    for (const Case& c : cases) {
        LogCapture caseLog;
        CCNode* n = load(node(c.cls, kShown + R"(, "customClass": ")" + c.custom + "\""));
        ASSERT_TRUE(n) << c.custom;
        EXPECT_STREQ(n->className(), c.plainClass) << c.cls << " " << c.custom;
        // A row without a message checks just the resulting class. It does not demand an empty
        // log, unlike the file check test.
        if (c.log) {
            EXPECT_TRUE(caseLog.contains(c.log)) << c.log;
        }
    }
    EXPECT_EQ(CCBReader::createCustomClassWithName(""), nullptr);
}

// ---------------------------------------------------------------- hostile input

TEST_F(CCBReaderTest, UnknownClassesAreLeftOutWithTwoWarnings) {
    LogCapture log;
    // An unknown child followed by a valid one, to show that reading goes on after the failure.
    CCNode* root =
        load(node("CCNode", kShown, node("CCFancyNode", kShown) + "," + node("CCNode", kShown + R"(, "tag": 4)")));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children()->count(), 1u);
    EXPECT_TRUE(log.contains("WARNING! Failed to load node of type: CCFancyNode"));
    // The second warning comes from the parent, which is handed a null child and leaves it out.
    EXPECT_TRUE(log.contains("WARNING! Failed to add child=(null) to node="));

    LogCapture rootLog;
    // With an unknown root there is nothing to hang children on, so the whole tree is given up,
    // including the valid child.
    EXPECT_FALSE(load(node("CCFancyNode", kShown, node("CCNode", kShown))));
    EXPECT_TRUE(rootLog.contains("WARNING! Failed to load node of type: CCFancyNode"));
}

TEST_F(CCBReaderTest, WrongTypesAndMissingKeysFallBack) {
    struct Case {
        const char* name;
        std::string json;
        // Expected number of children, where -1 means that no tree may be built at all. Just the
        // row with a non-string class uses it, since without a class name there is nothing to
        // create.
        int children;
        const char* log;
    } cases[] = {
        {"no children key", R"({"class": "CCNode", "properties": {"visible": true}})", 0, nullptr},
        {"no properties", R"({"class": "CCNode"})", 0, nullptr},
        {"properties not a dictionary", R"({"class": "CCNode", "properties": [1, 2]})", 0,
         "WARNING! Property properties should be a dictionary"},
        {"children not an array", R"({"class": "CCNode", "properties": {}, "children": "x"})", 0,
         "WARNING! Property children should be an array"},
        {"child not a dictionary", R"({"class": "CCNode", "properties": {}, "children": [3, {"class": "CCNode"}]})", 1,
         "WARNING! Failed to load node of type: (null)"},
        {"child without class", R"({"class": "CCNode", "properties": {}, "children": [{"properties": {}}]})", 0,
         "WARNING! Failed to load node of type: (null)"},
        {"class not a string", R"({"class": 5, "properties": {}, "children": []})", -1,
         "WARNING! Property class should be a string"},
        {"point too short", node("CCNode", R"("position": [1])"), 0, "WARNING! Property position should be a point"},
        {"point of strings", node("CCNode", R"("position": ["a", {}])"), 0,
         "WARNING! Property position should be a point"},
        {"colour not an array", node("CCLayerColor", R"("color": "red")"), 0,
         "WARNING! Property color should be a colour"},
        {"number as array", node("CCNode", R"("scaleX": [1])"), 0, "WARNING! Property scaleX should be a number"},
        {"bool as dictionary", node("CCNode", R"("visible": {})"), 0, "WARNING! Property visible should be a boolean"},
        {"string as number", node("CCSprite", R"("spriteFile": 12)"), 0,
         "WARNING! Property spriteFile should be a string"},
        {"particle colour short", node("CCParticleSystem", R"("startColor": [1, 1])"), 0,
         "WARNING! Property startColor should be a colour"},
        {"blend too short", node("CCSprite", R"("blendFunc": [1])"), 0,
         "WARNING! Property blendFunc should be a blend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // In the other rows a bad value costs a warning and that property or child, not the node.
        // With children [3, {"class": "CCNode"}] the 3 is left out and the node after it is kept,
        // giving 1.
        CCNode* n = load(c.json);
        if (c.children < 0) {
            EXPECT_FALSE(n);
        } else {
            ASSERT_TRUE(n);
            // The child array is null until a child is added, so null is counted as 0.
            EXPECT_EQ(n->children() ? static_cast<int>(n->children()->count()) : 0, c.children);
        }
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << (log.lines.empty() ? "" : log.lines.front());
        }
    }
    // Numbers written as strings read as numbers.
    CCNode* n = load(node("CCNode", R"("scaleX": "2.5", "visible": "YES", "tag": "12")"));
    // The strings "2.5", "YES" and "12" are converted to 2.5, true and 12, so a string is not a
    // wrong type in itself for a number or a boolean.
    EXPECT_FLOAT_EQ(n->scaleX(), 2.5f);
    EXPECT_TRUE(n->visible());
    EXPECT_EQ(n->tag(), 12);
    // A missing "nodeGraph" gives no tree.
    EXPECT_FALSE(
        CCBReader::nodeGraphFromDictionary(pf::cast<pf::Dictionary>(json(R"({"fileType": "NodeBuilder"})")), nullptr));
}

TEST_F(CCBReaderTest, MissingFontsFallBackThenLeaveTheLabelOut) {
    // The same tree is loaded twice. Between the loads nothing changes but the fallback font file
    // and the font cache.
    const std::string tree =
        node("CCNode", kShown, node("CCLabelBMFont", kShown + R"(, "fontFile": "gone.fnt", "string": "A")"));
    LogCapture log;
    CCNode* root = load(tree);
    ASSERT_TRUE(root);
    // The label was the sole child, so the parent's child array has not been created. A label
    // without a font is left out, whereas a sprite without an image gets a substitute.
    EXPECT_EQ(root->children(), nullptr);
    EXPECT_TRUE(log.contains("WARNING! Failed to add child=(null)"));

    // Provides the font the reader falls back to. It can share font.png, since a valid glyph page
    // is enough here.
    writeFont("missing-font.fnt", "font.png");
    CCLabelBMFont::purgeCachedData();  // the failed look-up is cached
    root = load(tree);
    ASSERT_TRUE(root && root->children());
    EXPECT_TRUE(dynamic_cast<CCLabelBMFont*>(root->children()->objectAtIndex(0)));
}

// ---------------------------------------------------------------- extra properties

TEST_F(CCBReaderTest, ExtraPropertiesRecordEditorDataInsteadOfActing) {
    auto owner = pf::make<SceneOwner>();
    pf::Dictionary* extra = pf::Dictionary::create();
    // Passing a dictionary for extra properties switches the reader to editor mode: custom class,
    // touch flag, handler and field assignment are written down there and not carried out. The
    // owner is passed as well, to show that it stays untouched.
    CCNode* root = CCBReader::nodeGraphFromDictionary(
        sceneDict(node("CCLayer", kShown + R"(, "tag": -1, "customClass": "LoadedLayer", "touchEnabled": true)",
                       node("CCMenuItemImage", kShown + R"(, "tag": 5, "spriteFileNormal": "a.png", "target": 2,
                            "selector": "touchedYES", "memberVarAssignmentType": 2, "memberVarAssignmentName": "m_Title",
                            "isExpanded": false)"))),
        extra, "", owner);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->className(), "CCLayer");  // no custom class
    // The file says true, but the live layer stays off; the value is found in the recorded
    // properties below.
    EXPECT_FALSE(dynamic_cast<CCLayer*>(root)->isTouchEnabled());
    EXPECT_EQ(owner->m_Title, nullptr);
    auto* item = dynamic_cast<CCMenuItem*>(root->getChildByTag(5));
    ASSERT_TRUE(item);
    // The target and selector would match the owner in normal mode, so a count of 0 shows that the
    // handler was not connected.
    item->activate();
    EXPECT_EQ(owner->yes, 0);

    // The file gives the root a tag of -1, and the reader replaced it with 1. The tag is the key
    // into the extra dictionary, so an entry can be found from its node.
    EXPECT_EQ(root->tag(), 1);
    auto* rootProps = pf::cast<pf::Dictionary>(extra->objectForKey(pf::Number::numberWithInt(1)));
    ASSERT_TRUE(rootProps);
    EXPECT_EQ(rootProps->stringForKey("customClass")->str(), "LoadedLayer");
    EXPECT_TRUE(rootProps->numberForKey("touchEnabled")->boolValue());
    // The root has no "isExpanded" in the file, and here a missing value is recorded as true, not
    // as zero. The button below gives false explicitly and keeps it.
    EXPECT_TRUE(rootProps->numberForKey("isExpanded")->boolValue());
    auto* itemProps = pf::cast<pf::Dictionary>(extra->objectForKey(pf::Number::numberWithInt(5)));
    ASSERT_TRUE(itemProps);
    EXPECT_EQ(itemProps->stringForKey("selector")->str(), "touchedYES");
    EXPECT_EQ(itemProps->stringForKey("memberVarAssignmentName")->str(), "m_Title");
    EXPECT_EQ(itemProps->stringForKey("spriteFileNormal")->str(), "a.png");
    EXPECT_FALSE(itemProps->numberForKey("isExpanded")->boolValue());
}

// ---------------------------------------------------------------- the bundle

TEST_F(CCBReaderTest, BundledSampleSceneLoadsAndItsButtonCallsTheOwner) {
    // Points resource look-up at the real bundle in place of the temporary one, so this test
    // covers a shipped scene file and its atlas.
    pf::Bundle::setMainResourcePath(kl::bundleDir());
    V15Util::addAtlasSprite("placeholder");
    // The sample's title is stored at scale 0.5, so doubling brings it to 1. TearDown resets the
    // switch.
    CCBReader::setDoubleSize(true);
    auto owner = pf::make<SceneOwner>();
    LogCapture log;
    CCNode* root = CCBReader::nodeGraphFromFile("sample_scene.ccb", owner);
    ASSERT_TRUE(root);
    // The sample must load without a single message, so a warning added to the reader for
    // something this scene does will show up here.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_TRUE(dynamic_cast<CCLayer*>(root));
    EXPECT_TRUE(dynamic_cast<CCLayerColor*>(root->getChildByTag(2)));
    auto* title = dynamic_cast<CCSprite*>(root->getChildByTag(3));
    ASSERT_TRUE(title);
    // The scene file itself names the field m_Title, so this covers binding from a real file and
    // not from JSON built in a test.
    EXPECT_EQ(owner->m_Title, title);
    EXPECT_EQ(title->scaleX(), 1);               // 0.5 doubled
    EXPECT_EQ(title->contentSize().width, 320);  // the atlas frame

    // The tags 2, 3, 4 and 999 are those stored in the sample scene; editing the scene can mean
    // changing them here.
    CCNode* menu = root->getChildByTag(999);
    ASSERT_TRUE(dynamic_cast<CCMenu*>(menu));
    auto* button = dynamic_cast<CCMenuItemImage*>(menu->getChildByTag(4));
    ASSERT_TRUE(button);
    // Activates the item directly, so the path from the file's selector to the owner is tested
    // without touch handling.
    button->activate();
    EXPECT_EQ(owner->yes, 1);
    EXPECT_EQ(owner->lastSender, button);
    // Undoes the registration made at the start of this test, so that these frames are not left
    // for later ones.
    V15Util::delAtlasSprite("placeholder");
}

}  // namespace
