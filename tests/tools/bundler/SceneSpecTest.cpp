// Scene descriptions become the scene files the reader reads.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Foundation.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/SceneSpec.h"

namespace {

// Gives JSON text to bundler::sceneFromText and judges what comes back. The first test parses the
// returned property list again and walks down from the root to a child node, so that nesting and
// value types are checked and not the wording of the XML. The second test goes through faulty
// descriptions and expects a BundleError for each. The path passed along with the text is what the
// error messages start with.
const char* kScene = R"({
  "nodeGraph": {"class": "CCLayer", "properties": {"tag": 1, "position": [10.5, 2]},
                "children": [{"class": "CCSprite", "properties": {"spriteFile": "a.png", "visible": true}}]}
})";

TEST(SceneSpec, DescriptionBecomesThePropertyListTree) {
    // The parsed tree is reached through plain pointers, so the pool has to last for the whole
    // test.
    pf::AutoreleasePool pool;
    // The output name drops the folder and changes the extension.
    EXPECT_EQ(bundler::sceneOutputName("scenes/ks_popup.json"), "ks_popup.ccb");
    const std::string xml = bundler::sceneFromText(kScene, "scenes/t.json");
    auto* root = pf::cast<pf::Dictionary>(pf::propertyListFromData(xml.data(), xml.size()));
    ASSERT_TRUE(root);
    // The description gives neither fileType nor fileVersion, so these two values are filled in by
    // the conversion.
    EXPECT_EQ(root->stringForKey("fileType")->str(), "NodeBuilder");
    EXPECT_EQ(root->numberForKey("fileVersion")->intValue(), 1);
    auto* graph = root->dictionaryForKey("nodeGraph");
    ASSERT_TRUE(graph);
    auto* props = graph->dictionaryForKey("properties");
    EXPECT_EQ(props->numberForKey("tag")->intValue(), 1);
    // Array elements stay numbers with their fraction; 10.5 has an exact float value.
    EXPECT_FLOAT_EQ(pf::cast<pf::Number>(props->arrayForKey("position")->objectAtIndex(0))->floatValue(), 10.5f);
    auto* child = pf::cast<pf::Dictionary>(graph->arrayForKey("children")->objectAtIndex(0));
    EXPECT_TRUE(child->dictionaryForKey("properties")->numberForKey("visible")->boolValue());
}

TEST(SceneSpec, MistakesStopTheToolWithThePlace) {
    // `message` is a part of the expected text, not all of it. For a fault in a child it includes
    // the way there, as in "children[0]: ".
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[1]", "must be an object"},
        {"{", "not valid JSON"},
        {R"({"fileVersion": 1})", "\"nodeGraph\" is missing"},
        {R"({"nodeGraph": {}, "extra": 1})", "unknown key \"extra\""},
        {R"({"nodeGraph": {"class": "CCButton", "properties": {}}})", "unknown class \"CCButton\""},
        {R"({"nodeGraph": {"class": "CCNode"}})", "\"properties\" (an object) is missing"},
        {R"({"nodeGraph": {"class": "CCNode", "properties": {"tag": null}}})", "properties.tag: null has no"},
        {R"({"nodeGraph": {"class": "CCNode", "properties": {}, "children": {}}})", "\"children\" must be an array"},
        {R"({"nodeGraph": {"class": "CCNode", "properties": {}, "children": [{"class": "X", "properties": {}}]}})",
         "children[0]: unknown class \"X\""},
        {R"({"nodeGraph": {"class": "CCNode", "properties": {}, "kids": []}})", "unknown key \"kids\""},
        {R"({"fileType": 3, "nodeGraph": {"class": "CCNode", "properties": {}}})", "\"fileType\" must be a string"},
    };
    for (const Case& c : cases) {
        try {
            bundler::sceneFromText(c.text, "scenes/bad.json");
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run; an exception of another type is not caught here and ends the test.
            ADD_FAILURE() << c.text;
        } catch (const bundler::BundleError& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("scenes/bad.json: ")) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << c.text << " -> " << what;
        }
    }
}

}  // namespace
