// Draws an atlas's frames, packs them into sheets and writes the bundle files:
// "<name>-hd.png" + "<name>-hd.plist" (scale 2), "<name>.png" + "<name>.plist"
// (scale 1; JPEG sheets when the atlas asks) and one "<file>_aniinfo.plist" per
// animation description.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/PngFile.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/Packer.h"

namespace bundler {

// Frames keep this many transparent pixels between them on the sheet.
inline constexpr int kSheetPadding = 2;
// The largest sheet side, in pixels.
inline constexpr int kMaxSheetSide = 2048;

// The frame drawn at `scale` pixels per point, untrimmed.
pf::RGBAImage renderFrame(const FrameSpec& frame, int scale, Fonts& fonts);

struct SheetFrame {
    PackRect rect;        // on the sheet, pixels
    double offsetX = 0;   // centre of the kept part from the centre of the
    double offsetY = 0;   // whole frame, pixels, y up
    int sourceWidth = 0;  // the whole frame, pixels
    int sourceHeight = 0;
};

struct Sheet {
    pf::RGBAImage image;
    std::vector<SheetFrame> frames;  // in the order of the atlas's frames
};

// Renders, trims the transparent border of, and packs every frame. Throws
// BundleError when the frames do not fit one sheet.
Sheet buildSheet(const AtlasSpec& atlas, int scale, Fonts& fonts);

// The sprite-sheet property list in the atlas's format.
pf::Ref<pf::Dictionary> sheetPlist(const AtlasSpec& atlas, const Sheet& sheet, const std::string& textureFileName);
// An animation description: "name", "framelist", "animationlist".
pf::Ref<pf::Dictionary> aniinfoPlist(const AnimationSet& set);

// The names of the files writeAtlas makes.
std::vector<std::string> atlasOutputs(const AtlasSpec& atlas);
// Writes them into `dir`. Throws BundleError.
void writeAtlas(const AtlasSpec& atlas, const std::string& dir, Fonts& fonts);

}  // namespace bundler
