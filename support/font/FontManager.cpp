/*
 * Keeps each font program under its file path and each requested name as a link to such a path. A
 * lookup by name therefore takes two steps, and names that lead to the same file share one font.
 * Both lookups load on a miss and then read the dictionaries again; failures are not recorded, so
 * a later call tries the file again.
 */
#include "support/font/FontManager.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Shared.h"

FontManager::FontManager() : fonts_(pf::make<pf::Dictionary>()), urls_(pf::make<pf::Dictionary>()) {}

FontManager* FontManager::sharedManager() {
    static pf::SharedInstance<FontManager> instance;  // kept for the process
    return instance.get([] { return new FontManager(); });
}

bool FontManager::loadFont(std::string_view name) {
    const pf::Bundle& bundle = pf::Bundle::main();
    std::string path = bundle.pathForResource(name, "ttf");
    if (path.empty()) path = bundle.pathForResource(name, "");
    if (path.empty() || !loadFontURL(path)) return false;
    // Recorded only after the font has loaded, so a path in urls_ has its font in fonts_.
    urls_->setObject(pf::String::create(path), name);
    return true;
}

bool FontManager::loadFontURL(const std::string& path) {
    if (fontForPath(path)) return true;
    pf::GraphicsFont* font = pf::GraphicsFont::fontWithContentsOfFile(path);
    if (!font) return false;
    fonts_->setObject(font, path);
    return true;
}

pf::GraphicsFont* FontManager::fontForPath(const std::string& path) const {
    // A missing path gives a null object, which the cast passes on as nullptr.
    return dynamic_cast<pf::GraphicsFont*>(fonts_->objectForKey(path));
}

pf::GraphicsFont* FontManager::fontWithName(std::string_view name) {
    pf::String* path = urls_->stringForKey(name);
    if (!path && loadFont(name)) path = urls_->stringForKey(name);
    return path ? fontForPath(path->str()) : nullptr;
}

ZFont* FontManager::zFontWithName(std::string_view name, float pointSize) {
    return ZFont::fontWithCGFont(fontWithName(name), pointSize);
}

ZFont* FontManager::zFontWithURL(const std::string& path, float pointSize) {
    pf::GraphicsFont* font = fontForPath(path);
    // The URL route leaves urls_ alone: a font loaded this way is not found by name.
    if (!font && loadFontURL(path)) font = fontForPath(path);
    return ZFont::fontWithCGFont(font, pointSize);
}

pf::Ref<pf::Array> FontManager::copyAllFonts() const {
    auto all = pf::make<pf::Array>();
    for (auto entry : *fonts_) all->addObject(entry.value);
    return all;
}
