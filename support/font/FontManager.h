// Loads font files of the application bundle once and keeps them by name.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/GraphicsFont.h"
#include "support/font/ZFont.h"

class FontManager : public pf::Object {
public:
    PF_CLASS(FontManager)

    // The shared manager, created on first use.
    static FontManager* sharedManager();

    // Loads the bundle resource "<name>.ttf", else the resource named exactly
    // `name` (a name with its own extension), and records the name. False when
    // neither exists or the file is no font.
    bool loadFont(std::string_view name);
    // Loads the font file at the path (once per path). False when it cannot be
    // read or is no font.
    bool loadFontURL(const std::string& path);

    // The font program of a name, loading it on demand; nullptr when it cannot
    // be loaded. Owned by the manager.
    pf::GraphicsFont* fontWithName(std::string_view name);
    // Autoreleased; nullptr when the name or file cannot be loaded.
    ZFont* zFontWithName(std::string_view name, float pointSize);
    ZFont* zFontWithURL(const std::string& path, float pointSize);

    // Every loaded font program, in loading order.
    pf::Ref<pf::Array> copyAllFonts() const;

private:
    FontManager();
    pf::GraphicsFont* fontForPath(const std::string& path) const;

    pf::Ref<pf::Dictionary> fonts_;  // path -> GraphicsFont
    pf::Ref<pf::Dictionary> urls_;   // name as given -> path
};
