/*
 * Converts a JSON scene description into an XML property list and writes it as a file. writeScene
 * reads the source and passes the text to sceneFromText, which parses it, fills in missing header
 * fields, has SceneChecker walk the node tree and then serialises it. Problems are thrown as
 * BundleError with the source's display name in front. The output is touched only after the whole
 * description has passed.
 */
#include "tools/bundler/SceneSpec.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Foundation.h"
#include "support/json/TextJSON.h"
#include "tools/bundler/AtlasSpec.h"

namespace bundler {

namespace {

// The class names a node may use, compared exactly; a node of any other class is refused.
constexpr const char* kClasses[] = {"CCNode", "CCLayer",         "CCLayerColor",  "CCLayerGradient", "CCSprite",
                                    "CCMenu", "CCMenuItemImage", "CCLabelBMFont", "CCParticleSystem"};

// Walks the tree depth first and stops at the first problem. The `where` argument grows with each
// level, so a message names the exact place, such as nodeGraph (CCLayer).children[0].
class SceneChecker {
public:
    explicit SceneChecker(std::string file) : file_(std::move(file)) {}

    // Never returns, which is why the checks below can use a pointer straight after testing it.
    // `where` is empty for problems of the whole document.
    [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
        throw BundleError(file_ + ": " + (where.empty() ? "" : where + ": ") + problem);
    }

    // Refuses values a property list cannot hold.
    void checkValue(const pf::Object* o, const std::string& where) const {
        // Runs at each level of the recursion, so a null deep inside nested arrays or objects is
        // found too.
        if (pf::cast<const pf::Null>(o)) fail(where, "null has no property-list form");
        if (auto* a = pf::cast<const pf::Array>(o)) {
            for (size_t i = 0; i < a->count(); ++i)
                checkValue(a->objectAtIndex(i), where + "[" + std::to_string(i) + "]");
        } else if (auto* d = pf::cast<const pf::Dictionary>(o)) {
            for (auto entry : *d) checkValue(entry.value, where + "." + entry.key->description());
        }
    }

    void checkNode(const pf::Object* o, const std::string& where) const {
        auto* node = pf::cast<const pf::Dictionary>(o);
        if (!node) fail(where, "a node must be an object");
        // Unknown keys are errors, so a misspelt "children" is reported instead of silently losing
        // a subtree.
        for (auto entry : *node) {
            const std::string key = entry.key->description();
            if (key != "class" && key != "properties" && key != "children") fail(where, "unknown key \"" + key + "\"");
        }
        auto* cls = node->stringForKey("class");
        if (!cls) fail(where, "\"class\" (a string) is missing");
        bool known = false;
        for (const char* c : kClasses) known = known || cls->isEqualToString(c);
        if (!known) fail(where, "unknown class \"" + cls->str() + "\"");
        const std::string here = where + " (" + cls->str() + ")";
        // Required even if it is an empty object, whereas "children" may be left out.
        auto* props = node->objectForKey("properties");
        if (!pf::cast<const pf::Dictionary>(props)) fail(here, "\"properties\" (an object) is missing");
        checkValue(props, here + ".properties");
        if (auto* children = node->objectForKey("children")) {
            auto* list = pf::cast<const pf::Array>(children);
            if (!list) fail(here, "\"children\" must be an array");
            for (size_t i = 0; i < list->count(); ++i)
                checkNode(list->objectAtIndex(i), here + ".children[" + std::to_string(i) + "]");
        }
    }

private:
    std::string file_;
};

}  // namespace

// Drops directories and the last extension: "scenes/menu.json" becomes "menu.ccb". Sources with
// the same stem in different directories therefore get the same name.
std::string sceneOutputName(const std::string& relativePath) {
    return std::filesystem::path(relativePath).stem().string() + ".ccb";
}

std::string sceneFromText(const std::string& text, const std::string& displayName) {
    SceneChecker check(displayName);
    pf::AutoreleasePool pool;
    pf::Ref<TextJSON> json = pf::make<TextJSON>();
    pf::Error* error = nullptr;
    auto* root = pf::cast<pf::Dictionary>(json->objectWithString(text, &error));
    // The cast also yields null for valid JSON whose root is, say, an array; `error` tells the two
    // cases apart.
    if (!root)
        check.fail("",
                   error ? "not valid JSON: " + error->localizedDescription() : "the description must be an object");
    for (auto entry : *root) {
        const std::string key = entry.key->description();
        if (key != "fileType" && key != "fileVersion" && key != "nodeGraph")
            check.fail("", "unknown key \"" + key + "\"");
    }
    // Defaults go in only where the key is absent, and before the type checks, so a missing field
    // passes while one of the wrong type is still refused.
    if (!root->objectForKey("fileType")) root->setObject(pf::String::create("NodeBuilder"), "fileType");
    if (!root->objectForKey("fileVersion")) root->setObject(pf::Number::numberWithInt(1), "fileVersion");
    if (!root->stringForKey("fileType")) check.fail("", "\"fileType\" must be a string");
    if (!root->numberForKey("fileVersion")) check.fail("", "\"fileVersion\" must be a number");
    if (!root->objectForKey("nodeGraph")) check.fail("", "\"nodeGraph\" is missing");
    check.checkNode(root->objectForKey("nodeGraph"), "nodeGraph");

    pf::Data* data = pf::dataFromPropertyList(root, pf::PropertyListFormat::XML, &error);
    if (!data) check.fail("", "cannot be written: " + (error ? error->localizedDescription() : std::string()));
    // Copies the bytes, so the result doesn't depend on objects released with the pool.
    return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

void writeScene(const std::string& path, const std::string& displayName, const std::string& outPath) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BundleError(displayName + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    // Conversion comes before any writing: a faulty description throws here and leaves an existing
    // output as it was.
    const std::string xml = sceneFromText(ss.str(), displayName);
    std::error_code ec;
    // The error code isn't tested here; if the directory is missing, opening the temporary file
    // fails and is reported below.
    std::filesystem::create_directories(std::filesystem::path(outPath).parent_path(), ec);
    const std::string tmp = outPath + ".tmp";
    {
        // The inner block closes the stream before the rename. The flush pushes out buffered data,
        // so its test catches a failed open as well as a failed write.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << xml;
        if (!out.flush()) throw BundleError(displayName + ": cannot write " + outPath);
    }
    // The temporary file sits beside the target, so the finished file takes its place by a rename
    // within one directory and a failed write never leaves a partial outPath.
    std::filesystem::rename(tmp, outPath, ec);
    if (ec) throw BundleError(displayName + ": cannot write " + outPath + ": " + ec.message());
}

}  // namespace bundler
